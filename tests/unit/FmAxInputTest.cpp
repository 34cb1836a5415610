// An "AX FM" target's FM input is read only by a fold or a "DX7" path fading out:
// the voice leaves it out otherwise. Spans that skip it must render what spans
// computing it render, through the paths that do read it.

#include "VoiceTestRig.h"
#include "engine/FmModulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct AxCase
{
    const char* name;
    int firstMode;  // the target's mode before it turns to "AX FM"
    int postEq;     // 0 "Off", 1 "Post", 2 "Fold"
    bool ownBit;    // the target modulates itself too
    bool fmLast;
    bool magma;
};

void setUp (SynthVoice& v, const AxCase& c)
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
        s.lforate = 5.0f;
        s.lfo1pitch = 1.0f;
        v.updateFmLowpass (k);
    }

    // Oscillator 1 the target; oscillator 2 modulated by 3, so that the target's
    // sources carry FM of their own.
    auto& target = v.oscillators[0].settings;
    target.fmsrc = 6 | (c.ownBit ? 1 : 0);
    target.fmamt = 40.0f;
    target.fmmode = c.firstMode;
    target.fmPostEqOn = c.postEq != 0;
    target.fmPostEqFold = c.postEq == 2;
    auto& second = v.oscillators[1].settings;
    second.fmsrc = 4;
    second.fmamt = 30.0f;

    v.settings.fm_last = c.fmLast;
    v.settings.preamp = c.magma ? 2 : 0;
    v.settings.magma = c.magma;
}
} // namespace

TEST (FmAxInput, TargetsRenderAsWhenTheirInputIsAlwaysRead)
{
    const AxCase cases[] = {
        { "AX FM", fm::axMode, 0, false, false, false },
        { "AX FM on its own bit, post", fm::axMode, 1, true, false, false },
        { "from DX7, which fades out", fm::dx7Mode, 0, false, false, false },
        { "from DX7 on its own bit", fm::dx7Mode, 1, true, false, false },
        { "AX FM folding", fm::axMode, 2, false, false, false },
        { "from Normal, folding", fm::normalMode, 2, true, false, false },
        { "AX FM with fm_last under Magma", fm::axMode, 0, true, true, true },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 7 })
        {
            // 0: spans of 512 that read every input.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 52, 1.0f);

            std::vector<float> out;
            rig.renderBothInto (out, 1500, blockSize > 0 ? blockSize : 512);
            v.oscillators[0].settings.fmmode = fm::axMode;
            rig.renderBothInto (out, 3000, blockSize > 0 ? blockSize : 512);

            if (reference.empty())
            {
                float peak = 0.0f;
                for (const float x : out)
                {
                    ASSERT_TRUE (std::isfinite (x)) << c.name;
                    peak = std::max (peak, std::abs (x));
                }
                ASSERT_GT (peak, 0.01f) << c.name;
                reference = out;
                continue;
            }

            ASSERT_EQ (out.size(), reference.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], reference[i]) << c.name << ", blocks of " << blockSize << ", sample " << i;
        }
    }
}
