// The "PHASE SHIFT" comb in the full oscillator chain (the one FM spans take)
// against the plain chunks, which work out its delay on their own: the same
// samples whether the comb runs or not.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fs = 48000.0;

struct CombCase
{
    const char* name;
    float det;
    double phase;
    bool truephase;
};
} // namespace

TEST (OscillatorChainComb, FullChainCombsAsThePlainChunksDo)
{
    // Undetuned with the delay within half a cycle and beyond it (where the comb
    // adds its extra milliseconds); detuned or "truephase", where no comb runs.
    // A glide moves voice 0's step, so the delay follows it through the render.
    const CombCase cases[] = {
        { "undetuned, a third of a cycle", 0.0f, 0.3, false },
        { "undetuned, beyond half a cycle", 0.0f, 0.8, false },
        { "detuned", 20.0f, 0.3, false },
        { "truephase", 0.0f, 0.3, true },
        { "barely detuned", 0.005f, 0.6, false },
    };

    for (const auto& c : cases)
    {
        const auto render = [&c] (int blockSize, bool shortcuts)
        {
            VoiceRig rig (fs);
            auto& v = rig.voice();
            v.prepareBuffers (fs);
            v.withoutShortcuts = ! shortcuts;
            v.oscillators[1].settings.bypass = true;
            v.oscillators[2].settings.bypass = true;
            auto& s = v.oscillators[0].settings;
            s.det = c.det;
            s.phase = c.phase;
            s.truephase = c.truephase;
            v.settings.glideEnabled = true;
            v.settings.polyMode = false;
            v.settings.portamento_time = 60.0;

            rig.synth.noteOn (1, 57, 1.0f);
            auto out = rig.render (1500, blockSize);
            rig.synth.noteOn (1, 69, 1.0f);
            const auto glide = rig.render (4000, blockSize);
            out.insert (out.end(), glide.begin(), glide.end());
            return out;
        };

        const auto reference = render (512, true);
        float peak = 0.0f;
        for (const float x : reference)
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.05f) << c.name;

        for (const int blockSize : { 512, 7 })
        {
            const auto full = render (blockSize, false);
            ASSERT_EQ (full.size(), reference.size()) << c.name;
            for (size_t i = 0; i < full.size(); ++i)
                ASSERT_EQ (full[i], reference[i]) << c.name << ", blocks of " << blockSize << ", sample " << i;
        }
    }
}
