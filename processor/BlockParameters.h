#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class BlockValues;

// One parameter's raw value as the audio thread reads it. A host can send NaN or
// infinity as a parameter value; such a value reads as the parameter's default,
// so it never reaches the signal.
class ParameterReader
{
public:
    // Reads the parameter tree's value itself, or with `copies` the audio thread's copy of it.
    ParameterReader (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                     const BlockValues* copies = nullptr);

    float value() const noexcept
    {
        const auto v = raw->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : fallback;
    }

    bool isOn() const noexcept { return value() >= 0.5f; }

    // A choice index, truncated toward zero.
    int index() const noexcept { return (int) juce::jlimit (-1.0e6f, 1.0e6f, value()); }

private:
    std::atomic<float>* raw = nullptr;
    float fallback = 0.0f;
};

// The parameters that block processing and the output chain read themselves,
// looked up once.
struct BlockParameters
{
    explicit BlockParameters (juce::AudioProcessorValueTreeState& state, const BlockValues* copies = nullptr);

    ParameterReader oversampling;
    ParameterReader masterVolume;
    ParameterReader clipperOn;
    ParameterReader clipperMode;
    ParameterReader preclipGain;
    ParameterReader preamp;
    ParameterReader tiltEq;
    ParameterReader monoOut;
    ParameterReader fmLast;
    ParameterReader portamentoMode;
    ParameterReader autoGlide;
    ParameterReader uniEnable;
    ParameterReader uniPost;
    ParameterReader uniVoices;
    std::array<ParameterReader, 3> uniBypass;
};
