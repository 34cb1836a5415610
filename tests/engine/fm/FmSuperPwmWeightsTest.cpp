// The "SUPER PWM" weights are worked out again only when a level or direction
// gain of some oscillator has moved. Whichever oscillator pulses, and whichever
// single input moves (one direction gain, the level alone with the directions
// kept), a voice must render exactly as one that works them out every sample.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

namespace
{
struct PulsingCase
{
    const char* name;
    int oscillator;                       // the one whose direction moves
    int other;                            // -1, or one that pulses "Both" throughout
    std::vector<std::pair<int, int>> steps; // direction and how many samples it holds
};

void setUp (SynthVoice& v)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSquare, waveShapeSaw2, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.7f;
        s.levelSquared = 0.49f;
        s.wave = waves[k];
        s.coarse = 5 * k;
        s.fmsrc = k == 2 ? 1 : 4;
        s.fmamt = 25.0f;
        s.fmlp = 6000.0f;
        v.updateFmLowpass (k);
    }
    v.syncPreClipState();
}
} // namespace

TEST (FmSuperPwmWeights, KeptWeightsRenderAsFreshOnes)
{
    // 1 "Both", 2 right only, 3 left only, 0 off (the directions stay).
    const PulsingCase cases[] = {
        { "left gain alone moves (oscillator 2)", 1, -1, { { 1, 1200 }, { 2, 1200 }, { 1, 1200 } } },
        { "right gain alone moves (oscillator 3)", 2, -1, { { 1, 1200 }, { 3, 1200 }, { 1, 1200 } } },
        { "level alone moves, directions kept", 0, -1, { { 2, 1200 }, { 0, 1200 }, { 2, 1200 } } },
        { "both gains cross over", 0, -1, { { 2, 1200 }, { 3, 1200 }, { 2, 300 }, { 3, 1200 } } },
        { "one moves while another holds", 2, 0, { { 3, 1200 }, { 2, 1200 }, { 0, 1200 } } },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 29 })
        {
            // 0: blocks of 512 that work every weight out each sample.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v);
            if (c.other >= 0)
                setSuperPwmDirection (v, c.other, 1);
            rig.synth.noteOn (1, 55, 1.0f);

            std::vector<float> out;
            for (const auto& [dig, length] : c.steps)
            {
                setSuperPwmDirection (v, c.oscillator, dig);
                rig.renderBothInto (out, length, blockSize > 0 ? blockSize : 512);
            }

            takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize));
        }
    }
}
