// The master gain is worked out again only when the setting moves: every answer must
// be the bits a fresh masterGainFromDb gives, whatever came before it.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "KeptValueCheck.h"
#include "SameBits.h"
#include "processor/OutputChain.h"

#include <limits>
#include <string>
#include <vector>

TEST (MasterGainMemo, KeptGainIsTheFreshOne)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> runs = {
        { 0.0f, 0.0f, -0.0f, 0.0f, -0.0f },              // the default, either zero
        { -6.0f, -6.0f, 6.0f, 6.0f, -6.0f },             // moves and rests
        { -48.0f, -47.9f, -48.0f, -48.0f, -60.0f },      // the edge of silence
        { nan, nan, 0.0f, nan, -12.5f },                  // NaN: silence, never kept
        { inf, -inf, inf, 3.0e38f, -3.0e38f, 1.0e-40f }, // out of range and denormal
        { 1.0f, 1.0000001f, 1.0f, 0.99999994f },          // neighbours of one value
    };

    expectKeptAnswersFresh<MasterGain> (runs, masterGainFromDb);
}

// Through the processor: a sounding note's blocks with the volume moved, held, moved
// back and dropped to silence come out as the fresh gain gives them, in every block size.
TEST (MasterGainMemo, ProcessorRampsToTheFreshGain)
{
    struct Block
    {
        float db;
        int samples;
    };
    const Block blocks[] = {
        { 0.0f, 64 },   { 0.0f, 64 },  { -6.0f, 64 }, { -6.0f, 1 },   { -6.0f, 333 }, { 6.0f, 0 },
        { 6.0f, 64 },   { 0.0f, 512 }, { -48.0f, 7 }, { -48.0f, 64 }, { -20.0f, 64 }, { -20.0f, 64 },
    };

    QuillfenAudioProcessor p;
    testsupport::startSoundingNote (p);

    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        const auto& c = blocks[b];
        testsupport::setParameter (p, "master_volume", c.db);
        const float before = p.lastMasterGain;

        juce::AudioBuffer<float> buffer (2, c.samples);
        juce::MidiBuffer none;
        p.processBlock (buffer, none);

        const auto where = "block " + std::to_string (b);
        ASSERT_TRUE (testsupport::allFinite (buffer)) << where;
        const float fresh = masterGainFromDb (p.blockParameters.masterVolume.value());
        EXPECT_TRUE (sameBits (p.lastMasterGain, c.samples > 0 ? fresh : before)) << where;
    }
}
