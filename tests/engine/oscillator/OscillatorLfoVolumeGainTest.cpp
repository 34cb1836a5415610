// "LFO TO VOLUME" with both gains at zero leaves the level alone, exactly 1,
// whatever the LFOs hold; any other gain goes through the dB sum, and a zero of
// either sign counts as zero. The test keeps the two float compares as the rule
// the quick integer test must follow.

#include "engine/oscillator/OscillatorUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

double byTheRule (const OscillatorSettings& s, double output1, double gain1, double output2, double gain2)
{
    if (s.lfo1gain == 0.0f && s.lfo2gain == 0.0f)
        return 1.0;
    const double g = s.lfo2gain * output2 * gain2 + s.lfo1gain * output1 * gain1;
    return g <= -100.0 ? 0.0 : std::pow (10.0, g / 20.0);
}
} // namespace

TEST (OscillatorLfoVolumeGain, BothZeroOfEitherSignIsExactlyOne)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float tiny = std::numeric_limits<float>::denorm_min();

    struct Case
    {
        const char* name;
        float gain1, gain2;
        double output1, output2; // each LFO's output times its own gain
    };
    // An infinite output tells the paths apart: 0 times it is a NaN in the dB sum.
    const Case cases[] = {
        { "both +0", 0.0f, 0.0f, inf, 0.5 },
        { "-0 and +0", -0.0f, 0.0f, inf, -inf },
        { "+0 and -0", 0.0f, -0.0f, 0.25, inf },
        { "both -0", -0.0f, -0.0f, inf, inf },
        { "smallest gain, not zero", tiny, 0.0f, inf, 0.5 },
        { "smallest negative gain", -tiny, -0.0f, 0.5, inf },
        { "second gain only", 0.0f, 6.0f, 0.3, -0.7 },
        { "first gain only", -12.0f, 0.0f, 0.9, 0.1 },
        { "both", 3.0f, -4.5f, -0.2, 0.8 },
        { "deep cut", -120.0f, 0.0f, 1.0, 0.0 },
        { "NaN gain", nan, 0.0f, 0.5, 0.5 },
        { "highest exponent bit only", -2.0f, 0.0f, 0.5, 0.5 },
    };

    for (const auto& c : cases)
    {
        OscillatorSettings s;
        s.lfo1gain = c.gain1;
        s.lfo2gain = c.gain2;
        const double expected = byTheRule (s, c.output1, 1.0, c.output2, 1.0);
        const double got = OscillatorUnit::lfoVolumeGainOf (s, c.output1, 1.0, c.output2, 1.0);
        EXPECT_EQ (bitsOf (got), bitsOf (expected)) << c.name << ": " << got << " against " << expected;
    }
}
