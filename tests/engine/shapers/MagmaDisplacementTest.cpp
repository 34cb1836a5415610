// The "Magma" stage gathers its "fm_last" displacement sources only while
// "fm_last" is on; spans that always gather them render the same bits.

#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct DisplacementCase
{
    const char* name;
    bool fmLastBefore, fmLastAfter; // "fm_last" for the first and the second part of the note
    int pulsing;                    // "SUPER PWM" on oscillator 2: 0 off, else its direction
    bool stereoSpread;
};

void setUp (SynthVoice& v, const DisplacementCase& c)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.7f - 0.15f * (float) k;
        s.levelSquared = s.level * s.level;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.fmlp = 5000.0f;
        s.lforate = 4.0f;
        s.lfo1pitch = 1.0f;
        v.updateFmLowpass (k);
    }

    // Oscillator 1 modulated by 2 and 3, oscillator 2 by 3: both have a displacement.
    auto& first = v.oscillators[0].settings;
    first.fmsrc = 6;
    first.fmamt = 45.0f;
    auto& second = v.oscillators[1].settings;
    second.fmsrc = 4;
    second.fmamt = 25.0f;
    if (c.pulsing != 0)
        setSuperPwmDirection (v, 1, c.pulsing);
    if (c.stereoSpread)
        v.oscillators[2].settings.det = 0.2f;

    v.settings.preamp = 2;
    v.settings.magma = true;
    v.settings.fm_last = c.fmLastBefore;
}
} // namespace

TEST (MagmaDisplacement, RendersAsWhenTheSourcesAreAlwaysGathered)
{
    const DisplacementCase cases[] = {
        { "fm_last throughout", true, true, 0, false },
        { "fm_last turned on mid-note", false, true, 0, false },
        { "fm_last turned off mid-note", true, false, 0, false },
        { "fm_last with a pulsing oscillator", true, true, 1, false },
        { "fm_last on mid-note, pulsing right only, detuned", false, true, 2, true },
        { "no fm_last", false, false, 3, true },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 1, 37 })
        {
            // 0: spans of 512 that gather every source.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 50, 0.9f);

            std::vector<float> out;
            rig.renderBothInto (out, 1800, blockSize > 0 ? blockSize : 512);
            v.settings.fm_last = c.fmLastAfter;
            rig.renderBothInto (out, 2600, blockSize > 0 ? blockSize : 512);

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
