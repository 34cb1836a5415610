// The chorus rate a knob gives is remembered between calls (the knobs nearly always
// stand still): whatever the order of the knobs, of the oscillators and of the
// processors asking, each call must give exactly what the knob's mapping gives.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "engine/support/MappingFunctions.h"
#include "SameBits.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
} // namespace

TEST (ChorusKnobRate, EveryCallGivesTheKnobsOwnRate)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nearDefault = std::nextafter (64.0f, 65.0f);

    // Per step: the processor (0 or 1), the oscillator and the knob it sets before asking.
    struct Step
    {
        int processor, oscillator;
        float knob;
        float expectedKnob; // what the mapping is given: a knob that is not finite reads as the default
    };
    const Step steps[] = {
        { 0, 0, 64.0f, 64.0f },        { 0, 0, 64.0f, 64.0f },             // asked again unchanged
        { 0, 1, nearDefault, nearDefault }, { 0, 0, 64.0f, 64.0f },        // one ulp apart, back and forth
        { 0, 2, 0.0f, 0.0f },          { 0, 2, -0.0f, -0.0f },             // both zeros
        { 0, 2, -3.0f, -3.0f },        { 0, 1, 127.0f, 127.0f },
        { 0, 1, 200.0f, 200.0f },      { 1, 0, 12.5f, 12.5f },             // another processor, another knob
        { 0, 1, 200.0f, 200.0f },      { 1, 0, 12.5f, 12.5f },
        { 1, 1, nan, 64.0f },          { 1, 2, inf, 64.0f },               // not finite: the default
        { 1, 2, -inf, 64.0f },         { 0, 0, 1.0e-30f, 1.0e-30f },
        { 0, 0, 100.0f, 100.0f },      { 0, 0, 100.0f, 100.0f },
    };

    std::unique_ptr<QuillfenAudioProcessor> processors[2] { std::make_unique<QuillfenAudioProcessor>(),
                                                            std::make_unique<QuillfenAudioProcessor>() };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        auto& p = *processors[s.processor];
        ASSERT_FALSE (p.isChorusLfoOn (s.oscillator)) << "the knob sets the rate";
        p.chorusLfo[(size_t) s.oscillator].chorusRate->store (s.knob);

        const double expected = chorusRateFromKnob (s.expectedKnob);
        EXPECT_TRUE (sameBits<double> (p.getChorusLfoRate (s.oscillator), expected))
            << "step " << i << ": " << p.getChorusLfoRate (s.oscillator) << " against " << expected;
    }

    // An oscillator out of range reads the default knob, also right after another knob.
    auto& p = *processors[0];
    p.chorusLfo[0].chorusRate->store (5.0f);
    EXPECT_TRUE (sameBits<double> (p.getChorusLfoRate (0), chorusRateFromKnob (5.0f)));
    EXPECT_TRUE (sameBits<double> (p.getChorusLfoRate (3), chorusRateFromKnob (64.0f)));
    EXPECT_TRUE (sameBits<double> (p.getChorusLfoRate (-1), chorusRateFromKnob (64.0f)));
}
