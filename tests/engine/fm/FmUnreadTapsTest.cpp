// A span in which nothing reads the oscillators' taps ("SUPER PWM" without FM)
// leaves them only on its last sample, for the next span, sets its FM values once
// and renders each oscillator once. Switched between such spans and FM that reads
// them, the voice must render as one that leaves every tap, works out every FM
// value and asks for every extra rendering of every sample.

#include "SameBits.h"
#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct TapsCase
{
    const char* name;
    int mode;          // the FM target's mode
    bool postEq;       // the target reads post-equaliser taps
    bool preClip;      // the pre-clip shaper runs inside the oscillators
    bool fmLast;
    bool magma;
    bool tapChorus;    // the source's taps run through chorus units
    bool thirdBypassed;
    bool even;         // the target folds "Even": the taps' statistics run
    float fmMix;       // below 1 an FM-free copy of the target is blended in
};

void setUp (SynthVoice& v, const TapsCase& c)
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
        s.lforate = 3.0f;
        s.lfo1pitch = 0.5f;
        v.updateFmLowpass (k);
    }

    // Oscillator 1 pulses and is the source; a band makes its post tap differ.
    setSuperPwmDirection (v, 0, 1);
    v.eqBands[1].gain = 6.0f;
    auto& target = v.oscillators[1].settings;
    target.fmsrc = 1;
    target.fmmode = c.mode;
    target.fmPostEqOn = c.postEq;
    target.fmPostEqFold = c.even;
    target.fmPostEqEven = c.even;

    if (c.tapChorus)
        for (auto& set : v.chorus)
        {
            set[0].enabled = true;
            set[0].lfoRate = 1.3f;
        }

    v.oscillators[2].settings.bypass = c.thirdBypassed;
    v.settings.fm_mix = c.fmMix;
    v.settings.preClipActive = c.preClip;
    v.settings.fm_last = c.fmLast;
    v.settings.preamp = c.magma ? 2 : 0;
    v.settings.magma = c.magma;
    v.syncPreClipState();
}
} // namespace

TEST (FmUnreadTaps, SpansThatLeaveOnlyTheLastTapsRenderAsFullOnes)
{
    const TapsCase cases[] = {
        { "Normal FM, pre taps", fm::normalMode, false, false, false, false, false, false, false, 1.0f },
        { "Normal FM, post taps", fm::normalMode, true, false, false, false, false, false, false, 1.0f },
        { "AX FM", fm::axMode, false, false, false, false, false, false, false, 1.0f },
        { "pre-clip in the oscillators", fm::normalMode, true, true, false, false, false, false, false, 1.0f },
        { "fm_last", fm::normalMode, false, false, true, false, false, false, false, 1.0f },
        { "Magma with fm_last", fm::normalMode, false, false, true, true, false, false, false, 1.0f },
        { "taps through chorus units", fm::normalMode, true, false, false, false, true, false, false, 1.0f },
        { "oscillator 3 bypassed", fm::normalMode, false, false, false, false, false, true, false, 1.0f },
        { "an Even target", fm::normalMode, true, false, false, false, false, false, true, 1.0f },
        { "an Even target under Magma", fm::normalMode, true, false, true, true, false, false, true, 1.0f },
        { "an FM-free copy blended in", fm::normalMode, false, false, false, false, false, false, false, 0.5f },
    };

    // The target's FM amount for each stretch: 0 leaves the taps unread.
    const std::pair<float, int> stretches[] = { { 0.0f, 1500 }, { 35.0f, 1500 }, { 0.0f, 6000 }, { 35.0f, 1500 } };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        std::vector<double> referenceState;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that leave every tap.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 50, 1.0f);

            std::vector<float> out;
            // What each stretch leaves for the next sample to read (not the FM input:
            // an "AX FM" target leaves it unread).
            std::vector<double> state;
            for (const auto& [amount, length] : stretches)
            {
                v.oscillators[1].settings.fmamt = amount;
                rig.renderBothInto (out, length, blockSize > 0 ? blockSize : 512);
                // The stretches without FM take the short way (not the quiet one: a pulse runs).
                EXPECT_EQ (v.fmState.onlyLastTaps, amount == 0.0f && blockSize > 0) << c.name;
                EXPECT_FALSE (v.fmState.quiet) << c.name;

                for (int k = 0; k < 3; ++k)
                {
                    const auto& f = v.fmState.oscillators[(size_t) k];
                    state.insert (state.end(), { f.heardGain, f.phaseOffset, f.oscillatorOffset, f.superPwmTerm,
                                                 (double) f.dx.blend, (double) v.mix.previousPreEqTap[(size_t) k],
                                                 (double) v.mix.previousPostEqTap[(size_t) k],
                                                 (double) v.mix.delayModulation[(size_t) k] });
                }
            }

            const std::string what = std::string (c.name) + ", blocks of " + std::to_string (blockSize);
            ASSERT_NO_FATAL_FAILURE (takeOrMatchReference (reference, out, what));
            ASSERT_NO_FATAL_FAILURE (takeOrMatchReferenceState (referenceState, state, what));
        }
    }
}
