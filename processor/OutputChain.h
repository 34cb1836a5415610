#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>

// Mono ring of the finished output at the host rate, drawn by the oscilloscope.
// Written by the audio thread and read without a lock: a torn read is a
// momentary display glitch and nothing else.
struct ScopeBuffer
{
    static constexpr int size = 4096;

    std::array<float, size> samples {};
    int32_t writeIndex = 0;
    float referenceFrequency = 0.0f;

    // Appends (L + R) / 2 of every sample; a mono buffer feeds its one channel.
    void feed (const juce::AudioBuffer<float>& buffer) noexcept;
};

static_assert ((ScopeBuffer::size & (ScopeBuffer::size - 1)) == 0, "the scope ring wraps by masking");

// The flat tilt's tracking and the hard clip take their loops in a build for AVX
// processors when it has them (the same results); tests switch it to compare.
extern bool outputStagesWide;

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

    // Settles at `db` with cleared states: no ramp from whatever ran before.
    void prepare (double hostRate, float db) noexcept;
    void updateCoefficients (float db) noexcept;
    // Moves towards `targetDb` (a 20 ms ramp) while filtering channels 0 and 1 in place.
    void process (juce::AudioBuffer<float>& buffer, float targetDb) noexcept;

    bool isRamping() const noexcept { return dbSmoother.isSmoothing(); }
};

// Instant-attack peak limiter, gain kept in the natural-log domain.
struct PeakLimiter
{
    double gain = 0.0;
    double release = 0.0;

    void prepare (double hostRate) noexcept;
    // Links the two channels; `right` may be null for a mono buffer.
    void process (float* left, float* right, int numSamples) noexcept;
};

// The "tilt_eq" setting as the equaliser takes it: anything under 0.05 dB is flat.
float tiltDbFromSetting (float db) noexcept;

// Master volume in dB to a linear gain: 0 dB is +2.1 dB of make-up (1.2735),
// -48 dB and below is silence, and so is anything that is not a number.
float masterGainFromDb (float db) noexcept;

// masterGainFromDb, worked out again only when the setting moves (it rests in nearly
// every block). A NaN never matches, so the first call and every NaN work it out.
struct MasterGain
{
    float db = std::numeric_limits<float>::quiet_NaN();
    float gain = 0.0f;

    float of (float newDb) noexcept
    {
        if (! (newDb == db))
        {
            db = newDb;
            gain = masterGainFromDb (newDb);
        }
        return gain;
    }
};

// Sample i of every channel is scaled by from + i * (to - from) / n.
void applyGainRamp (juce::AudioBuffer<float>& buffer, float from, float to) noexcept;

void hardClip (juce::AudioBuffer<float>& buffer) noexcept;

// Channels 0 and 1 both become (L + R) / 2; a buffer of fewer than two channels is left alone.
void sumToMono (juce::AudioBuffer<float>& buffer) noexcept;
