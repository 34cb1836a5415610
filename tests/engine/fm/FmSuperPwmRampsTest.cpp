// "SUPER PWM" ramps that have arrived stay put for the rest of a span, and the
// voice skips their steps: it must render exactly as a voice that steps them
// every sample, through switches on, off and between directions, including a
// switch back before the level has arrived.

#include "VoiceTestRig.h"

#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
struct RampCase
{
    const char* name;
    bool fmLast;
    bool magma;
    bool secondPulsing; // oscillator 2 pulses as well, from its own settings
};

void setUp (SynthVoice& v, const RampCase& c)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.8f;
        s.levelSquared = 0.64f;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.fmsrc = k == 0 ? 4 : (k == 1 ? 1 : 2);
        s.fmamt = 30.0f;
        s.fmlp = 4000.0f;
        v.updateFmLowpass (k);
    }
    v.settings.fm_last = c.fmLast;
    v.settings.preamp = c.magma ? 2 : 0;
    v.settings.magma = c.magma;
    v.syncPreClipState();
}
} // namespace

TEST (FmSuperPwmRamps, SettledRampsRenderAsSteppedOnes)
{
    const RampCase cases[] = {
        { "FM", false, false, false },
        { "fm_last", true, false, false },
        { "fm_last and Magma", true, true, false },
        { "two pulsing", false, false, true },
    };

    // Each setting of oscillator 1's direction held for a number of samples: the
    // level (10 ms) and the directions arrive within the long ones; the short one
    // turns back on the way down, and "Off" keeps the last direction.
    const std::pair<int, int> steps[] = { { 1, 1500 }, { 2, 1500 }, { 0, 200 }, { 3, 1500 },
                                          { 0, 1500 }, { 3, 1500 }, { 1, 1500 } };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that step every ramp each sample.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            if (c.secondPulsing)
                setSuperPwmDirection (v, 1, 2);
            rig.synth.noteOn (1, 57, 1.0f);

            std::vector<float> out;
            for (const auto& [dig, length] : steps)
            {
                setSuperPwmDirection (v, 0, dig);
                rig.renderBothInto (out, length, blockSize > 0 ? blockSize : 512);
            }

            takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize));
        }
    }
}
