#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The crossfade that hides a switch to a whole new set of parameter values (a loaded
// state, a program) while sound plays. The sound that was playing is rendered ahead
// for a few milliseconds with the values it was made with; it then fades out while
// whatever the new values make fades in. Each output sample lies between the two.
class SwitchFade
{
public:
    static constexpr double seconds = 0.005;
    static constexpr int maxChannels = 2;

    // Sizes the buffers for the rate (this allocates) and drops a fade in progress.
    void prepare (double sampleRate);

    int length() const noexcept { return fadeLength; }
    bool isActive() const noexcept { return position < fadeLength; }

    // Where to render the sound that plays now: `numChannels` (at most maxChannels)
    // channels of length() samples, cleared.
    juce::AudioBuffer<float>& aheadBuffer (int numChannels) noexcept;

    // Starts fading out what was rendered into aheadBuffer(); the part of an earlier
    // fade still to come goes with it, as it would have sounded.
    void start() noexcept;

    // Fades the start of `buffer`, the new sound, in against the sound that played.
    void mixInto (juce::AudioBuffer<float>& buffer) noexcept;

private:
    // Weight of the new sound at sample k of a fade.
    float newWeight (int k) const noexcept { return (float) (k + 1) / (float) (fadeLength + 1); }

    juce::AudioBuffer<float>& ahead() noexcept { return buffers[(size_t) (1 - leavingIndex)]; }
    juce::AudioBuffer<float>& leaving() noexcept { return buffers[(size_t) leavingIndex]; }

    // One holds the sound fading out, the other is rendered ahead for the next fade.
    std::array<juce::AudioBuffer<float>, 2> buffers;
    int leavingIndex = 0;
    int fadeLength = 0;
    int position = 0;
};
