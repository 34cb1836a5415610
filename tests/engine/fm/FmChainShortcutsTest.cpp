// What the full chain leaves out or takes without a call, against spans that
// compute everything: an "AX FM" target's FM input (read only by a fold or a
// "DX7" path fading out), and the unison sum of a main rendering without "DX7"
// (which the "DX7" sub-steps start from).

#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}

TEST (FmDx7Start, SubstepsStartFromTheLastSumOfTheFullChain)
{
    // "DX7" starts its sub-steps from the oscillator's last unison sum, which the
    // full chain leaves for it on every main rendering without "DX7": switched
    // on mid-note (after FM, and after a plain stretch), then off and on again
    // while it still fades out, the voice must render as a chain taking every
    // sum through the "DX7" path's own call.
    struct SwitchCase
    {
        const char* name;
        int firstMode;
        float firstAmount; // the target's FM before "DX7": 0 leaves it plain
    };
    const SwitchCase cases[] = {
        { "after Normal FM", fm::normalMode, 35.0f },
        { "after a plain stretch", fm::normalMode, 0.0f },
        { "after AX FM", fm::axMode, 35.0f },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 7 })
        {
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, { c.name, c.firstMode, 0, true, false, false });
            auto& target = v.oscillators[0].settings;
            target.fmamt = c.firstAmount;
            rig.synth.noteOn (1, 57, 1.0f);

            const int block = blockSize > 0 ? blockSize : 512;
            std::vector<float> out;
            rig.renderBothInto (out, 1200, block);
            target.fmamt = 40.0f;
            target.fmmode = fm::dx7Mode;
            rig.renderBothInto (out, 1500, block);
            target.fmmode = c.firstMode;
            rig.renderBothInto (out, 100, block);
            target.fmmode = fm::dx7Mode;
            rig.renderBothInto (out, 1500, block);

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
