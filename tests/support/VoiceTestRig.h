#pragma once

// A bare voice (or a few) at a fixed rate, driven without the processor.

#include "engine/SynthSound.h"
#include "engine/voice/SynthVoice.h"
#include "SameBits.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct VoiceRig
{
    explicit VoiceRig (double rate = 48000.0, int numVoices = 1)
        : sampleRate (rate)
    {
        for (int i = 0; i < numVoices; ++i)
        {
            auto* v = new SynthVoice();
            v->voiceEnabled = true;
            v->setLastNoteFrequencyTarget (&lastNoteFrequency);
            synth.addVoice (v);
        }

        synth.addSound (new SynthSound());
        synth.setCurrentPlaybackSampleRate (rate);
        scratch.setSize (2, 4096);
    }

    SynthVoice& voice (int i = 0) { return *static_cast<SynthVoice*> (synth.getVoice (i)); }

    // Renders n samples of every voice in blocks, returns channel 0 (and keeps channel 1).
    std::vector<float> render (int n, int blockSize = 512)
    {
        std::vector<float> out;
        out.reserve ((size_t) n);
        lastRight.clear();
        juce::MidiBuffer noMidi;

        for (int done = 0; done < n;)
        {
            const int len = std::min (blockSize, n - done);
            scratch.clear();
            synth.renderNextBlock (scratch, noMidi, 0, len);
            for (int i = 0; i < len; ++i)
            {
                out.push_back (scratch.getSample (0, i));
                lastRight.push_back (scratch.getSample (1, i));
            }
            done += len;
        }

        return out;
    }

    // render, then both channels of it added to `out`: left, then right.
    void renderBothInto (std::vector<float>& out, int n, int blockSize)
    {
        const auto left = render (n, blockSize);
        out.insert (out.end(), left.begin(), left.end());
        out.insert (out.end(), lastRight.begin(), lastRight.end());
    }

    double sampleRate;
    double lastNoteFrequency = 0.0;
    juce::Synthesiser synth;
    juce::AudioBuffer<float> scratch;
    std::vector<float> lastRight;
};

// Index of the first sample whose size is above the threshold, or -1.
// An oscillator's "SUPER PWM" direction: 0 off, 1 "Both", 2 right only, 3 left only.
inline void setSuperPwmDirection (SynthVoice& v, int oscillator, int dig)
{
    auto& s = v.oscillators[(size_t) oscillator].settings;
    s.dig = dig;
    s.digOn = dig != 0;
}

inline int firstAudible (const std::vector<float>& x, float threshold = 1.0e-6f)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}

// Index of the last sample whose size is above the threshold, or -1.
inline int lastAudible (const std::vector<float>& x, float threshold = 1.0e-6f)
{
    for (size_t i = x.size(); i-- > 0;)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}

// Mean period in samples from the rising zero crossings (linear interpolation).
inline double meanPeriod (const std::vector<float>& x, size_t from = 0)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings >= 2 ? (last - first) / (crossings - 1) : 0.0;
}

// The first sample whose bits differ between two renders (their length where none does).
inline size_t firstDifferentSample (const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;
    return n;
}

inline float peakOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

// The first of renders that must agree becomes the reference once it is finite and
// heard; each later one must match it to the bit.
inline void takeOrMatchReference (std::vector<float>& reference, const std::vector<float>& out, const std::string& what)
{
    if (reference.empty())
    {
        for (const float x : out)
            ASSERT_TRUE (std::isfinite (x)) << what;
        ASSERT_GT (peakOf (out), 0.01f) << what;
        reference = out;
        return;
    }

    ASSERT_EQ (out.size(), reference.size()) << what;
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], reference[i]) << what << ", sample " << i;
}

// The same for the state a render leaves behind: the first becomes the reference, each
// later one must match it to the bit, NaNs and zeros' signs included.
inline void takeOrMatchReferenceState (std::vector<double>& reference, const std::vector<double>& state,
                                       const std::string& what)
{
    if (reference.empty())
    {
        reference = state;
        return;
    }

    ASSERT_EQ (state.size(), reference.size()) << what;
    for (size_t i = 0; i < state.size(); ++i)
        EXPECT_TRUE (sameBits (state[i], reference[i]))
            << what << ", value " << i << ": " << state[i] << " against " << reference[i];
}

// One render of a kept-against-fresh set-up check: a voice prepared at `rate` with its
// set-up worked out every span (`fresh`) or kept where it may be, the patch applied, and
// both channels played in blocks of blockSize onto `out`.
struct SetupCheckRun
{
    template <typename Patch>
    SetupCheckRun (double rate, int blockSize, bool fresh, Patch&& patch)
        : rig (rate), v (rig.voice()), block (blockSize)
    {
        v.prepareBuffers (rate);
        v.setupAlwaysFresh = fresh;
        patch (v);
    }

    void play (int n) { rig.renderBothInto (out, n, block); }

    VoiceRig rig;
    SynthVoice& v;
    std::vector<float> out;

private:
    int block;
};

// Each case at each block size, rendered with a voice's set-up worked out every span
// (render's last argument true) and kept where it may be: the note is heard and the two
// renders agree to the bit.
template <typename Cases, typename Render>
void expectKeptSetupRendersAsFresh (const Cases& cases, std::initializer_list<int> blockSizes, Render&& render)
{
    for (const auto& c : cases)
        for (const int blockSize : blockSizes)
        {
            const auto fresh = render (c, blockSize, true);
            const auto kept = render (c, blockSize, false);
            ASSERT_EQ (fresh.size(), kept.size());
            EXPECT_GT (peakOf (fresh), 0.01f) << c.name << ": the note is heard";
            EXPECT_EQ (firstDifferentSample (fresh, kept), fresh.size()) << c.name << ", blocks of " << blockSize;
        }
}

// Lengths in samples of a switch schedule's four stretches: the note alone, the switch
// on, after it is off again, and the release.
struct SwitchSchedule
{
    int before, on, off, release;
};

// A note, the case's switch on and (where it has one) off, then all notes off; both
// channels in blocks of blockSize.
template <typename Case>
std::vector<float> renderSwitchSchedule (VoiceRig& rig, const Case& c, SwitchSchedule lengths, int blockSize)
{
    auto& v = rig.voice();
    std::vector<float> out;
    const auto play = [&] (int n) { rig.renderBothInto (out, n, blockSize); };

    rig.synth.noteOn (1, 57, 1.0f);
    play (lengths.before);
    c.on (rig, v);
    play (lengths.on);
    if (c.off)
        c.off (rig, v);
    play (lengths.off);
    rig.synth.allNotesOff (1, true);
    play (lengths.release);
    return out;
}
