#pragma once

// The steps the voice's FM routing (SynthVoiceFm.cpp) and its folds, ring modulation and
// second passes (SynthVoiceFmFolds.cpp) both take.

#include "engine/voice/SynthVoice.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float detunedTapGain = 1.15f;
constexpr float detuneTapThreshold = 0.01f;
// The blend weight of a second pass reaches 1 at this fade level.
constexpr float secondPassFullLevel = 0.375f;

[[maybe_unused]] float moveTowards (float value, float target, float step) noexcept
{
    if (std::abs (target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

[[maybe_unused]] bool anyActiveSource (const std::array<OscillatorUnit, 3>& oscillators, const OscillatorSettings& s) noexcept
{
    if (! (s.fmamt > 0.0f))
        return false;
    for (int k = 0; k < 3; ++k)
        if (fm::hasBit (s.fmsrc, k) && ! oscillators[(size_t) k].settings.bypass)
            return true;
    return false;
}

[[maybe_unused]] float tapGainOf (const OscillatorSettings& s) noexcept
{
    return s.det > detuneTapThreshold ? detunedTapGain : 1.0f;
}

// Sources whose second pass an FM target hears in place of their main
// rendering: one that renders with "fm_last" FM in its phase, or with its ring
// modulation (the main taps carry neither).
[[maybe_unused]] int lowestSetBit (uint32_t bits) noexcept
{
#if defined(__GNUC__)
    return __builtin_ctz (bits);
#else
    int bit = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++bit;
    }
    return bit;
#endif
}

[[maybe_unused]] uint32_t secondPassSources (const VoiceFmState& st, int reader) noexcept
{
    uint32_t mask = 0;
    for (int k = 0; k < 3; ++k)
    {
        const int kind = st.oscillators[(size_t) k].passKind;
        if (k != reader && (kind == fm::FmPassMarks::fmLastKind || kind == fm::FmPassMarks::ringKind))
            mask |= 1u << k;
    }
    return mask;
}
} // namespace

namespace
{
// The mean of an oscillator's tap as the shape, mix and offsets predict it.
[[maybe_unused]] double expectedTapMean (OscillatorUnit& o, const StaggeredStart& stagger, bool driven, bool dcAdjustPre,
                        bool post, double preDcGain) noexcept
{
    const auto& s = o.settings;
    double mean = 0.0;

    if (s.wave != waveShapeNoise && ! dcAdjustPre)
    {
        UnisonSampleContext c;
        c.shape = oscillatorShapeAmount (s, o.lfo[0].output * o.lfo[0].gain);
        c.detuneBlend = o.detVoicesRamp;
        c.staggerGains = stagger.active ? stagger.gain.data() : nullptr;
        mean = o.unison.dcOffset (s, c);
    }

    if (s.invert)
        mean = -mean;
    if (! driven)
        mean += s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
    if (s.det > 0.0f)
        mean *= detunedTapGain;
    if (post)
        mean *= preDcGain;
    return mean;
}
} // namespace
