// The chain's main passes take an oscillator's fixed phase offset, found once a
// span, while no LFO modulates the phase. Through changes of the phase settings
// mid-note, in quiet spans and in spans with FM, the voice must render as one
// that works the offset out every sample.

#include "SameBits.h"
#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct PhaseSettings
{
    double phase;
    bool truephase;
    float lfophase, lfophase2;
};

struct PhaseCase
{
    const char* name;
    PhaseSettings stretches[4]; // oscillator 1's settings, one per stretch
    bool squeeze;               // keeps the chain off the plain way
};

void setUp (SynthVoice& v, const PhaseCase& c)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.7f;
        s.levelSquared = 0.49f;
        s.wave = waves[k];
        s.coarse = k * 5;
        s.fmlp = 4000.0f;
        s.lforate = 3.0f + (float) k;
        s.lfo1pitch = 0.5f;
        s.phase = 0.25 * k;
        v.updateFmLowpass (k);
    }
    v.oscillators[1].settings.fmsrc = 1;
    v.settings.squeeze = c.squeeze;
    v.settings.fm_last = ! c.squeeze;
}
} // namespace

TEST (FixedPhaseOffset, MainPassesTakeTheSpansFixedOffsetAsWorkedOut)
{
    const PhaseCase cases[] = {
        { "phase 0.3, then LFO phase, then back",
          { { 0.3, false, 0.0f, 0.0f }, { 0.3, false, 90.0f, 0.0f }, { 0.3, false, 90.0f, 0.0f }, { 0.3, false, 0.0f, 0.0f } }, true },
        { "over half a cycle, truephase on and off",
          { { 0.7, false, 0.0f, 0.0f }, { 0.7, true, 0.0f, 0.0f }, { 0.7, false, 0.0f, 0.0f }, { 0.7, false, 0.0f, 45.0f } }, true },
        { "a -0 phase",
          { { -0.0, false, 0.0f, 0.0f }, { 0.0, false, 0.0f, 0.0f }, { -0.0, true, 30.0f, 0.0f }, { -0.0, false, 0.0f, 0.0f } }, true },
        { "fm_last instead of squeeze",
          { { 0.1, false, 0.0f, 0.0f }, { 0.4, false, 0.0f, 0.0f }, { 0.1, false, 0.0f, 120.0f }, { 0.55, false, 0.0f, 0.0f } }, false },
    };

    // The target's FM amount for each stretch: 0 makes the span quiet (the second
    // stretch changes the phase settings of a quiet span that stays quiet).
    const std::pair<float, int> stretches[] = { { 0.0f, 1100 }, { 0.0f, 900 }, { 30.0f, 1300 }, { 0.0f, 1700 } };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that work the offset out every sample.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 55, 1.0f);

            std::vector<float> out;
            for (int i = 0; i < 4; ++i)
            {
                auto& s = v.oscillators[0].settings;
                s.phase = c.stretches[i].phase;
                s.truephase = c.stretches[i].truephase;
                s.lfophase = c.stretches[i].lfophase;
                s.lfophase2 = c.stretches[i].lfophase2;
                v.oscillators[1].settings.fmamt = stretches[i].first;
                rig.renderBothInto (out, stretches[i].second, blockSize > 0 ? blockSize : 512);
            }

            ASSERT_NO_FATAL_FAILURE (takeOrMatchReference (reference, out,
                                                           std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
