// A plain span leaves each oscillator's output after its chorus on its last sample,
// for a ring partner that a later span turns on to read; of the chorus's samples the
// stages keep only that one. With the chorus on the partner read, on the reader, or
// on both, the voice must render what the full chain renders, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct HandOverCase
{
    const char* name;
    std::vector<int> choruses; // the oscillators with a chorus
    int reader, ring;          // the oscillator turning ring modulation on, and its ring setting
};

std::vector<float> renderHandOver (const HandOverCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    v.oscillators[1].settings.level = 0.6f;
    v.oscillators[1].settings.levelSquared = 0.36f;
    for (const int m : c.choruses)
        for (auto& set : v.chorus)
        {
            set[(size_t) m].enabled = true;
            set[(size_t) m].lfoRate = 1.3f;
        }

    const auto ringOn = [&c] (SynthVoice& voice)
    {
        voice.oscillators[(size_t) c.reader].settings.ring = c.ring;
        voice.oscillators[(size_t) c.reader].settings.ringamt = 1.0f;
    };
    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    rig.renderBothInto (out, 2500, blockSize);
    ringOn (v);
    rig.renderBothInto (out, 700, blockSize);
    v.oscillators[(size_t) c.reader].settings.ringamt = 0.0f; // plain again
    rig.renderBothInto (out, 1300, blockSize);
    ringOn (v);
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (out, 1500, blockSize);
    return out;
}
} // namespace

TEST (PlainChorusHandOver, RingPartnersReadWhatTheFullChainLeaves)
{
    // Ring 1 reads the next oscillator, ring 2 the one before.
    const HandOverCase cases[] {
        { "a chorus on the partner read", { 0 }, 1, 2 },
        { "a chorus on the reader", { 1 }, 0, 1 },
        { "choruses on both", { 0, 1 }, 1, 2 },
    };
    for (const auto& c : cases)
        for (const int blockSize : { 512, 333, 128, 64, 7 })
        {
            const auto reference = renderHandOver (c, blockSize, false);
            const auto r = renderHandOver (c, blockSize, true);
            ASSERT_EQ (r.size(), reference.size()) << c.name;
            for (size_t i = 0; i < r.size(); ++i)
                ASSERT_TRUE (sameBits (r[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << r[i] << " vs "
                    << reference[i];
        }
}
