// "Magma" reads the fold requests the main renderings leave. A quiet span clears
// them only when one was left: once the folding FM has gone, none may remain for
// the stage to read, whatever the block size.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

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

bool noFoldRequests (const SynthVoice& v)
{
    static const decltype (v.fmState.foldRequests) none {};
    return std::memcmp (&v.fmState.foldRequests, &none, sizeof none) == 0;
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
