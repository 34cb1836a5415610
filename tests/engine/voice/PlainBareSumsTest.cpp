// With bands, the first of several shares goes into a plain span's sums as it is and
// the next adds the zero that starts them. With zero shares of either sign (levels of
// -0), two and three shares, mono and stereo voices, the voice must leave a buffer of
// negative zeros as the full chain leaves it, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct BareSumsCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
};

std::vector<float> renderBare (const BareSumsCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    v.eqBands[0].gain = 9.0f;
    v.eqBands[4].gain = -6.0f;
    v.eqBands[4].q = 3.0f;
    c.setUp (v);

    // A buffer of negative zeros shows the sign of every zero the voice adds.
    const int size = blockSize;
    std::vector<float> first ((size_t) size), second ((size_t) size);
    float* channels[] { first.data(), second.data() };
    juce::AudioBuffer<float> buffer (channels, 2, size);
    juce::MidiBuffer noMidi;

    std::vector<float> out;
    const auto render = [&] (int n)
    {
        for (int done = 0; done < n; done += blockSize)
        {
            const int length = std::min (blockSize, n - done);
            std::fill (first.begin(), first.end(), -0.0f);
            std::fill (second.begin(), second.end(), -0.0f);
            rig.synth.renderNextBlock (buffer, noMidi, 0, length);
            out.insert (out.end(), first.begin(), first.begin() + length);
            out.insert (out.end(), second.begin(), second.begin() + length);
        }
    };
    const auto levelsBack = [] (SynthVoice& voice)
    {
        for (auto& o : voice.oscillators)
        {
            o.settings.level = 0.5f;
            o.settings.levelSquared = 0.25f;
        }
    };
    playMidNoteSchedule (rig, levelsBack, render);
    return out;
}

void zeroLevels (SynthVoice& v)
{
    for (auto& o : v.oscillators)
    {
        o.settings.level = -0.0f;
        o.settings.levelSquared = 0.0f;
    }
}

void stereo (SynthVoice& v)
{
    for (auto& set : v.chorus)
    {
        set[2].enabled = true; // on the bypassed oscillator: the voice turns stereo, the chorus rests
        set[2].lfoRate = 0.8f;
    }
}
} // namespace

TEST (PlainBareSums, LeaveZerosAsTheFullChain)
{
    const BareSumsCase cases[] {
        { "two shares of zero", zeroLevels },
        { "three shares of zero",
          [] (SynthVoice& v)
          {
              zeroLevels (v);
              v.oscillators[2].settings.bypass = false;
          } },
        { "two shares of zero, stereo",
          [] (SynthVoice& v)
          {
              zeroLevels (v);
              stereo (v);
          } },
        { "three shares, stereo",
          [] (SynthVoice& v)
          {
              v.oscillators[2].settings.bypass = false;
              stereo (v);
          } },
    };
    for (const auto& c : cases)
        for (const int blockSize : { 512, 333, 128, 64, 7 })
        {
            const auto reference = renderBare (c, blockSize, false);
            const auto r = renderBare (c, blockSize, true);
            ASSERT_EQ (r.size(), reference.size()) << c.name;
            for (size_t i = 0; i < r.size(); ++i)
                ASSERT_TRUE (sameBits (r[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", value " << i << ": " << r[i] << " vs "
                    << reference[i];
        }
}
