#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// Mono ring of the finished output at the host rate, drawn by the oscilloscope.
// Written by the audio thread and read without a lock: a torn read is a
// momentary display glitch and nothing else.
struct ScopeBuffer
{
    static constexpr int size = 4096;

    std::array<float, size> samples {};
    int32_t writeIndex = 0;
    float referenceFrequency = 0.0f;
};

// First-order tilt shelf pivoting at 1 kHz.
struct TiltEq
{
    juce::LinearSmoothedValue<float> dbSmoother { 0.0f };
    std::array<double, 2> state {};
    double pivot = 0.0;
    double coefficient = 0.0;
    double lowGain = 1.0;
    double highGain = 1.0;
    float lastDb = 0.0f;
};

// Instant-attack peak limiter, gain kept in the natural-log domain.
struct PeakLimiter
{
    double gain = 0.0;
    double release = 0.0;
};
