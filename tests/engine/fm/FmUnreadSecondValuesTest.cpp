// In a span whose taps go unread, the last sample's values (the taps and
// outputs, the second passes' and the "Even" sources') are left for the next
// span by its last sample only. Switched between such spans and ones that read them (ring
// modulation, "fm_last" second passes, "Even" folds), the voice must render as
// one that leaves them every sample.

#include "SameBits.h"
#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SecondValuesCase
{
    const char* name;
    int ring;      // oscillator 2's ring modulation source choice (0: none)
    bool fmLast;
    bool magma;
    bool even;     // oscillator 2 folds "Even" on its source
    bool pulse;    // oscillator 1 pulses ("SUPER PWM"): not the quiet way
};

void setUp (SynthVoice& v, const SecondValuesCase& c)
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
        s.fmlp = 5000.0f;
        v.updateFmLowpass (k);

        // Envelopes that move through every stretch: the heard gains change each sample.
        auto& e = v.envelopeSettings[(size_t) k];
        e.attackTime = 0.05f;
        e.decayTime = 0.3f;
        e.sustainLevel = 0.6f;
    }

    if (c.pulse)
        setSuperPwmDirection (v, 0, 1);
    v.eqBands[1].gain = 4.0f;
    auto& target = v.oscillators[1].settings;
    target.fmsrc = 1 | 4;
    target.fmmode = fm::normalMode;
    target.fmPostEqOn = true;
    target.fmPostEqFold = c.even;
    target.fmPostEqEven = c.even;
    target.ring = c.ring;

    v.settings.fm_last = c.fmLast;
    v.settings.preamp = c.magma ? 2 : 0;
    v.settings.magma = c.magma;
    v.syncPreClipState();
}
} // namespace

TEST (FmUnreadSecondValues, UnreadSpansLeaveThemForTheNextAsFullOnes)
{
    const SecondValuesCase cases[] = {
        { "fm_last second passes", 0, true, false, false, false },
        { "fm_last under Magma", 0, true, true, false, false },
        { "fm_last, pulsing", 0, true, false, false, true },
        { "ring modulation", 1, false, false, false, false },
        { "ring modulation with fm_last", 3, true, false, false, true },
        { "an Even fold", 0, false, false, true, false },
        { "an Even fold under Magma", 0, false, true, true, false },
    };

    // The target's FM and ring amounts for each stretch: 0 leaves everything unread.
    const std::pair<float, int> stretches[] = { { 0.0f, 1200 }, { 40.0f, 1300 }, { 0.0f, 3000 }, { 40.0f, 1500 } };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        std::vector<double> referenceState;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that leave every value every sample.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 52, 1.0f);

            std::vector<float> out;
            std::vector<double> state;
            for (const auto& [amount, length] : stretches)
            {
                v.oscillators[1].settings.fmamt = amount;
                v.oscillators[1].settings.ringamt = c.ring != 0 ? amount / 40.0f : 0.0f;
                rig.renderBothInto (out, length, blockSize > 0 ? blockSize : 512);

                for (int k = 0; k < 3; ++k)
                {
                    const auto& f = v.fmState.oscillators[(size_t) k];
                    state.insert (state.end(), { (double) f.previousSecondPreTap, (double) f.previousSecondPostTap,
                                                 (double) f.previousSecondFullOutput, (double) f.previousEvenSourceValue,
                                                 (double) v.mix.previousPreEqTap[(size_t) k],
                                                 (double) v.mix.previousPostEqTap[(size_t) k],
                                                 (double) v.mix.selfPreEqTap[(size_t) k],
                                                 (double) v.mix.selfPostEqTap[(size_t) k],
                                                 (double) v.mix.previousFullOutput[(size_t) k] });
                    const auto& t = f.postTracker;
                    state.insert (state.end(), { t.mean, t.peak, t.relativePeak, t.meanSquare, t.peakSquare });
                }
            }

            const std::string what = std::string (c.name) + ", blocks of " + std::to_string (blockSize);
            ASSERT_NO_FATAL_FAILURE (takeOrMatchReference (reference, out, what));
            ASSERT_NO_FATAL_FAILURE (takeOrMatchReferenceState (referenceState, state, what));
        }
    }
}
