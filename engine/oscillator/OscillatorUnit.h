#pragma once

#include "engine/oscillator/FmLowpass.h"
#include "engine/oscillator/OscillatorUnison.h"
#include "engine/modulation/VoiceLfo.h"
#include "engine/voice/VoiceSettings.h"
#include "engine/oscillator/WaveStateBlock.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

// One oscillator of a voice: its settings, its two LFOs, its unison bank, its
// FM low pass and output states, and the smoothed values the renderer moves per
// sample.
struct OscillatorUnit
{
    static constexpr int mainPass = 0;
    static constexpr int secondPass = 1;
    static constexpr int fmFreePass = 2;

    OscillatorSettings settings;
    OscillatorUnison unison;
    std::array<WaveStateBlock, 3> waveState {};
    FmLowpass fmLowpass;
    OscillatorNoise noise; // "noise"; reseeded per note with "retrig"

    std::array<LfoState, 2> lfo {};
    // Next to each other: the span set-up compares the two with what it kept in one go.
    std::array<LfoParameters, 2> lfoParameters {}; // picked out of the settings per span
    std::array<LfoSpan, 2> lfoSpan {};

    // Smoothed per-sample values of the oscillator chain.
    double fmDepth = 0.0;
    float detVoicesRamp = 0.0f; // 0 "7" .. 1 "3"
    float evenRamp = 0.0f;
    float digLevel = 0.0f;       // "SUPER PWM" level
    float digRightGain = 0.0f;   // towards the next oscillator
    float digLeftGain = 0.0f;    // towards the one after it
    float secondPassFade = 0.0f;

    double currentPhaseStep = 0.0; // unison voice 0's step this sample
    double lastPhaseOffset = 0.0;  // for the anti-aliased step of a moving phase offset
    bool resting = false;          // silent and unread: its sample is not computed

    // The main pass's phaseOffset() and shape of its LFO values, for the sample's other passes.
    struct MainPassTerms
    {
        double lfoOffset = 0.0, shape = 0.0;
        int64_t clock = -1;
    };
    MainPassTerms mainPassTerms;

    const LfoState& lfo1() const noexcept { return lfo[0]; }
    const LfoState& lfo2() const noexcept { return lfo[1]; }

    // "LFO TO VOLUME": 10^(g / 20) of the two LFOs' dB sum, 1 when neither modulates.
    double lfoVolumeGain() const noexcept;
    // The same of given LFO values (each LFO's output and gain).
    static double lfoVolumeGainOf (const OscillatorSettings&, double output1, double gain1, double output2,
                                   double gain2) noexcept;

    void prepareLfos (int oscillatorIndex, double fs, double hostTempo, double keyRatio) noexcept
    {
        for (int i = 0; i < 2; ++i)
        {
            lfoParameters[(size_t) i] = LfoParameters::of (settings, i, oscillatorIndex);
            lfoSpan[(size_t) i] = LfoSpan::prepare (lfoParameters[(size_t) i], fs, hostTempo, keyRatio);
        }
    }
};

inline double OscillatorUnit::lfoVolumeGain() const noexcept
{
    return lfoVolumeGainOf (settings, lfo[0].output, lfo[0].gain, lfo[1].output, lfo[1].gain);
}

inline double OscillatorUnit::lfoVolumeGainOf (const OscillatorSettings& s, double output1, double gain1, double output2,
                                               double gain2) noexcept
{
    // Both gains zero, of either sign: one integer test where two float compares
    // each take a parity check (this runs for every oscillator every sample).
    uint32_t gain1Bits, gain2Bits;
    std::memcpy (&gain1Bits, &s.lfo1gain, sizeof gain1Bits);
    std::memcpy (&gain2Bits, &s.lfo2gain, sizeof gain2Bits);
    if (((gain1Bits | gain2Bits) << 1) == 0)
        return 1.0;

    const double g = s.lfo2gain * output2 * gain2 + s.lfo1gain * output1 * gain1;
    return g <= -100.0 ? 0.0 : std::pow (10.0, g / 20.0);
}
