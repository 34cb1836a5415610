/*
 * Crossfades from a sound rendered ahead to the new one through two buffers that swap roles. The
 * caller renders the present sound into aheadBuffer, start swaps that buffer into the leaving role
 * and rewinds position to 0, and mixInto blends each following block against it until fadeLength
 * samples are used. prepare must run first; position equal to fadeLength means idle.
 */
#include "SwitchFade.h"

#include <cmath>

void SwitchFade::prepare (double sampleRate)
{
    // A rate that is not finite or not positive falls back to 44100; at 48000 the fade is 240
    // samples.
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    fadeLength = juce::jmax (1, (int) std::lround (seconds * rate));
    for (auto& b : buffers)
    {
        b.setSize (maxChannels, fadeLength);
        b.clear();
    }
    position = fadeLength;
}

juce::AudioBuffer<float>& SwitchFade::aheadBuffer (int numChannels) noexcept
{
    auto& b = ahead();
    b.setSize (juce::jlimit (0, maxChannels, numChannels), fadeLength, false, false, true);
    b.clear();
    return b;
}

void SwitchFade::start() noexcept
{
    auto& next = ahead();
    const auto& previous = leaving();

    if (isActive())
    {
        for (int ch = 0; ch < next.getNumChannels(); ++ch)
        {
            auto* samples = next.getWritePointer (ch);
            const auto* old = ch < previous.getNumChannels() ? previous.getReadPointer (ch) : nullptr;

            // During a fade, the rest of that fade is mixed into the new ahead buffer at the
            // weights it would have had.
            for (int k = 0; position + k < fadeLength; ++k)
            {
                const float w = newWeight (position + k);
                samples[k] = samples[k] * w + (old != nullptr ? old[position + k] * (1.0f - w) : 0.0f);
            }
        }
    }

    leavingIndex = 1 - leavingIndex;
    position = 0;
}

void SwitchFade::mixInto (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isActive())
        return;

    // E.g. a 512-sample block with 100 fade samples left mixes only 100.
    const int n = juce::jmin (buffer.getNumSamples(), fadeLength - position);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        const auto& previous = leaving();
        // A channel the leaving buffer lacks fades in from silence.
        const auto* old = ch < previous.getNumChannels() ? previous.getReadPointer (ch, position) : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const float w = newWeight (position + i);
            out[i] = out[i] * w + (old != nullptr ? old[i] * (1.0f - w) : 0.0f);
        }
    }

    position += n;
}
