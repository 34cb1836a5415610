// The chain calls an oscillator's "fm_last" delay only where it runs (with
// "fm_last" and without "Magma", whose stage has a delay of its own). Through
// every setting of the two, switched mid-note, the voice must render as one that
// makes the call for every oscillator and sample.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
void setUp (SynthVoice& v)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.7f;
        s.levelSquared = 0.49f;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.fmsrc = k == 0 ? 2 : (k == 1 ? 4 : 1);
        s.fmamt = 30.0f;
        s.fmlp = 4000.0f;
        v.updateFmLowpass (k);
    }
}

void setDelaySettings (SynthVoice& v, bool fmLast, bool magma)
{
    v.settings.fm_last = fmLast;
    v.settings.preamp = magma ? 2 : 0;
    v.settings.magma = magma;
    v.syncPreClipState();
}
} // namespace

TEST (FmLastDelayGate, RendersAsACallForEverySample)
{
    struct GateCase
    {
        const char* name;
        std::pair<bool, bool> first, second; // fm_last and "Magma" before and after the switch
    };
    const GateCase cases[] = {
        { "fm_last, then off", { true, false }, { false, false } },
        { "off, then fm_last", { false, false }, { true, false } },
        { "fm_last under Magma, then without it", { true, true }, { true, false } },
        { "fm_last, then under Magma", { true, false }, { true, true } },
        { "Magma, then fm_last with it", { false, true }, { true, true } },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that call the delay every sample.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v);
            setDelaySettings (v, c.first.first, c.first.second);
            rig.synth.noteOn (1, 55, 1.0f);

            std::vector<float> out;
            const int block = blockSize > 0 ? blockSize : 512;
            rig.renderBothInto (out, 2000, block);
            setDelaySettings (v, c.second.first, c.second.second);
            rig.renderBothInto (out, 3000, block);

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
