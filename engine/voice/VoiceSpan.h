#pragma once

#include "engine/voice/VoiceTail.h"

#include <array>
#include <cmath>
#include <cstdint>

// The values a voice prepares once per span (a piece of a block that no queued
// event interrupts), so that the sample loop needs no exp, tan or pow.
struct VoiceSpan
{
    double fs = 0.0;
    double inverseRate = 0.0;
    int32_t length = 0;

    bool stereo = false;                  // some oscillator's chorus runs: the voice has a side signal
    std::array<bool, 3> fmSource {};      // some active FM target reads this oscillator
    double keyRatio = 1.0;                // note frequency over 440 * 2^-2.75 Hz (about 65.41 Hz)
    std::array<double, 3> fmDepthTarget {};

    double coefficient5ms = 1.0;  // one-pole coefficients 1 - exp(-1 / (t fs))
    double coefficient10ms = 1.0;
    double coefficient30ms = 1.0;
    float rampStep = 1.0f;        // 10 ms linear ramp per sample
    float ramp80msStep = 1.0f;
    double coefficient2Hz = 1.0;  // 1 - exp(-4 pi / fs)
    double coefficient10Hz = 1.0; // 1 - exp(-20 pi / fs)
    double decay150ms = 0.0;      // exp(-1 / (0.15 fs))
    double decay30ms = 0.0;

    bool tailNeeded = false;
    TailTiming tailTiming;
    int32_t refreshInterval = 1; // equaliser modulation and glide tracking: 0.5 ms

    double glideRate = 0.0; // semitones per sample

    // Equaliser glide tracking inside the span
    bool eqGlideTracking = false;
    double eqGlideFrom = 0.0;
    double eqGlideTo = 0.0;

    bool eqModulationRefresh = false; // LFO-moved bands are refreshed during the span
    bool kickOffsetActive = false;
    bool hooverOffsetActive = false;

    // Per oscillator, for its sample
    std::array<double, 3> noiseGain {};
    std::array<bool, 3> analyticLowpass {};
    std::array<double, 3> lowpassCoefficient {};
    std::array<bool, 3> oscillatorRests {}; // nothing of the oscillator can be heard or read
    std::array<bool, 3> rampsSettled {};    // its FM depth, detune, "Even" and "SUPER PWM" ramps stay put
    bool evenSettled = false; // every oscillator's ramps settled: anyEven holds for the span
    bool equaliserSilent = false; // every equaliser call of the span passes its sample through
    bool anyEven = false;     // some oscillator is an "Even" target or fades from one
    bool plainChain = false;  // the chain takes the plain path through the span
    std::array<bool, 3> pitchOffsets {}; // LFO pitch amounts or "hoover_mode": the pitch offset is worked out

    static double onePole (double seconds, double fs) noexcept
    {
        return fs > 0.0 ? 1.0 - std::exp (-1.0 / (seconds * fs)) : 1.0;
    }

    static float rampFor (double seconds, double fs) noexcept
    {
        return fs > 0.0 ? (float) (1.0 / (seconds * fs)) : 1.0f;
    }

    void prepareCoefficients (double rate) noexcept
    {
        constexpr double pi = 3.141592653589793;
        fs = rate;
        inverseRate = fs > 0.0 ? 1.0 / fs : 0.0;
        coefficient5ms = onePole (0.005, fs);
        coefficient10ms = onePole (0.01, fs);
        coefficient30ms = onePole (0.03, fs);
        rampStep = rampFor (0.01, fs);
        ramp80msStep = rampFor (0.08, fs);
        coefficient2Hz = fs > 0.0 ? 1.0 - std::exp (-4.0 * pi / fs) : 1.0;
        coefficient10Hz = fs > 0.0 ? 1.0 - std::exp (-20.0 * pi / fs) : 1.0;
        decay150ms = fs > 0.0 ? std::exp (-1.0 / (0.15 * fs)) : 0.0;
        decay30ms = fs > 0.0 ? std::exp (-1.0 / (0.03 * fs)) : 0.0;
        tailTiming = TailTiming::forRate (fs);
        refreshInterval = (int32_t) std::max (1L, std::lround (0.0005 * fs));
    }
};
