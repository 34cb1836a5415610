// A lone share without bands or chorus adds a mono voice's run to the output in the
// pass that sums it. Into blocks that start anywhere in the buffer, onto what the
// buffer already holds, through one channel, two, and two on the same memory, the
// voice must leave the buffer as the full chain leaves it, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct OutputCase
{
    const char* name;
    int numChannels;
    bool sameMemory; // both channels point at one array
    int start;       // where each block starts in the buffer
};

std::vector<float> renderInto (const OutputCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    v.oscillators[1].settings.bypass = true;

    const int size = c.start + blockSize + 3;
    std::vector<float> first ((size_t) size), second ((size_t) size);
    float* channels[] { first.data(), c.sameMemory ? first.data() : second.data() };
    juce::AudioBuffer<float> buffer (channels, c.numChannels, size);
    juce::MidiBuffer noMidi;

    std::vector<float> out;
    int clock = 0;
    const auto render = [&] (int n)
    {
        for (int done = 0; done < n; done += blockSize)
        {
            const int length = std::min (blockSize, n - done);
            // What other voices left there: values of both signs, and zeros of both.
            for (int i = 0; i < size; ++i)
            {
                const float x = 0.3f * std::sin (0.013f * (float) (clock + i));
                first[(size_t) i] = i % 11 == 0 ? -0.0f : x;
                second[(size_t) i] = i % 7 == 0 ? 0.0f : -0.5f * x;
            }
            clock += length;
            rig.synth.renderNextBlock (buffer, noMidi, c.start, length);
            out.insert (out.end(), first.begin(), first.end());
            out.insert (out.end(), second.begin(), second.end());
        }
    };
    playMidNoteSchedule (rig, [] (SynthVoice&) {}, render);
    return out;
}
} // namespace

TEST (PlainLoneOutput, LeavesTheBufferAsTheFullChain)
{
    const OutputCase cases[] {
        { "two channels", 2, false, 0 },
        { "two channels, blocks starting mid-buffer", 2, false, 37 },
        { "two channels on the same memory", 2, true, 5 },
        { "one channel", 1, false, 3 },
    };
    for (const auto& c : cases)
        for (const int blockSize : { 512, 333, 128, 64, 7, 1 })
        {
            const auto reference = renderInto (c, blockSize, false);
            const auto r = renderInto (c, blockSize, true);
            ASSERT_EQ (r.size(), reference.size()) << c.name;
            for (size_t i = 0; i < r.size(); ++i)
                ASSERT_TRUE (sameBits (r[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", value " << i << ": " << r[i] << " vs "
                    << reference[i];
        }
}
