// What a quiet FM span leaves untouched. "Magma" reads the fold requests the main
// renderings leave: a quiet span clears them only when one was left, yet none may
// remain for the stage to read, whatever the block size.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
void setUpFoldingMagma (SynthVoice& v)
{
    auto& a = v.oscillators[0].settings;
    auto& b = v.oscillators[1].settings;
    for (auto* s : { &a, &b })
    {
        s->level = s->levelSquared = 1.0f;
        s->fmamt = 60.0f;
        s->fmPostEqOn = s->fmPostEqFold = true;
    }
    a.fmsrc = 2;
    b.fmsrc = 1;
    b.wave = waveShapeSquare;
    b.coarse = 7;
    v.settings.preamp = 2;
    v.settings.magma = true;
}

// Field by field: the padding between the flags and fmamt holds whatever a copy left.
bool noFoldRequests (const SynthVoice& v)
{
    const MagmaFoldRequest none {};
    const auto sameBits = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    for (const auto& r : v.fmState.foldRequests)
        if (! (sameBits (r.weight, none.weight) && sameBits (r.phase, none.phase) && sameBits (r.input, none.input)
               && sameBits (r.levelLimit, none.levelLimit) && r.self == none.self && r.dx7 == none.dx7
               && sameBits (r.fmamt, none.fmamt) && sameBits (r.eqCompensation, none.eqCompensation)))
            return false;
    return true;
}
} // namespace

TEST (QuietFoldRequests, NoneRemainOnceTheFoldingFmHasGone)
{
    for (const int blockSize : { 1, 64, 333 })
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        setUpFoldingMagma (v);
        rig.synth.noteOn (1, 57, 1.0f);
        rig.render (2400, blockSize);
        ASSERT_TRUE (v.fmState.foldRequested) << "blocks of " << blockSize;
        ASSERT_GT (v.fmState.foldRequests[0].weight, 0.0) << "blocks of " << blockSize;

        for (auto& o : v.oscillators)
            o.settings.fmamt = 0.0f;
        rig.render (4800, blockSize);
        ASSERT_TRUE (v.fmState.quiet) << "blocks of " << blockSize;
        EXPECT_TRUE (noFoldRequests (v)) << "blocks of " << blockSize;

        // A request left behind (as the last folding sample could) is gone after the next quiet sample.
        v.fmState.foldRequests[1].weight = 0.5;
        v.fmState.foldRequests[1].fmamt = 60.0f;
        v.fmState.foldRequested = true;
        rig.render (blockSize, blockSize);
        EXPECT_TRUE (v.fmState.quiet) << "blocks of " << blockSize;
        EXPECT_FALSE (v.fmState.foldRequested) << "blocks of " << blockSize;
        EXPECT_TRUE (noFoldRequests (v)) << "blocks of " << blockSize;
    }
}

// Nothing reads the heard gains through a quiet span without an "Even" target,
// so it leaves them as they were: poisoned ones must change no bit of the sound.
TEST (QuietFoldRequests, QuietSpansWithoutEvenReadNoHeardGain)
{
    for (const int blockSize : { 1, 64, 333 })
    {
        std::vector<float> outs[2];
        for (const bool poison : { false, true })
        {
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            setUpFoldingMagma (v);
            v.settings.preamp = 0;
            v.settings.magma = false;
            rig.synth.noteOn (1, 57, 1.0f);
            auto& out = outs[poison ? 1 : 0];
            for (int n = 0; n < 9600; n += blockSize)
            {
                const auto reaches = [&] (int t) { return n <= t && t < n + blockSize; };
                if (reaches (2400) || reaches (7200))
                    for (int k = 0; k < 2; ++k)
                        v.oscillators[(size_t) k].settings.fmamt = reaches (2400) ? 0.0f : 60.0f;
                if (reaches (7200))
                    EXPECT_TRUE (v.fmState.quiet && v.fmState.quietWithoutEven) << "blocks of " << blockSize;
                if (poison && v.fmState.quiet && v.fmState.quietWithoutEven)
                    for (auto& f : v.fmState.oscillators)
                        f.heardGain = std::numeric_limits<double>::quiet_NaN();
                rig.renderBothInto (out, blockSize, blockSize);
            }
        }
        ASSERT_EQ (outs[0].size(), outs[1].size());
        EXPECT_EQ (firstDifferentSample (outs[0], outs[1]), outs[0].size()) << "blocks of " << blockSize;
    }
}
