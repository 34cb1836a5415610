// A span in which nothing reads the oscillators' taps ("SUPER PWM" without FM)
// leaves them only on its last sample, for the next span. Switched between such
// spans and FM that reads them, the voice must render as one that leaves every
// tap of every sample.

#include "VoiceTestRig.h"
#include "engine/FmModulation.h"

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
    bool magmaFmLast;  // "Magma" with "fm_last"
    bool tapChorus;    // the source's taps run through chorus units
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

    if (c.tapChorus)
        for (auto& set : v.chorus)
        {
            set[0].enabled = true;
            set[0].lfoRate = 1.3f;
        }

    v.settings.preClipActive = c.preClip;
    v.settings.fm_last = c.magmaFmLast;
    v.settings.preamp = c.magmaFmLast ? 2 : 0;
    v.settings.magma = c.magmaFmLast;
    v.syncPreClipState();
}
} // namespace

TEST (FmUnreadTaps, SpansThatLeaveOnlyTheLastTapsRenderAsFullOnes)
{
    const TapsCase cases[] = {
        { "Normal FM, pre taps", fm::normalMode, false, false, false, false },
        { "Normal FM, post taps", fm::normalMode, true, false, false, false },
        { "AX FM", fm::axMode, false, false, false, false },
        { "pre-clip in the oscillators", fm::normalMode, true, true, false, false },
        { "Magma with fm_last", fm::normalMode, false, false, true, false },
        { "taps through chorus units", fm::normalMode, true, false, false, true },
    };

    // The target's FM amount for each stretch: 0 leaves the taps unread.
    const std::pair<float, int> stretches[] = { { 0.0f, 1500 }, { 35.0f, 1500 }, { 0.0f, 6000 }, { 35.0f, 1500 } };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 0, 512, 37, 1 })
        {
            // 0: blocks of 512 that leave every tap.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 50, 1.0f);

            std::vector<float> out;
            for (const auto& [amount, length] : stretches)
            {
                v.oscillators[1].settings.fmamt = amount;
                rig.renderBothInto (out, length, blockSize > 0 ? blockSize : 512);
                // The stretches without FM take the short way (not the quiet one: a pulse runs).
                EXPECT_EQ (v.fmState.onlyLastTaps, amount == 0.0f && blockSize > 0) << c.name;
                EXPECT_FALSE (v.fmState.quiet) << c.name;
            }

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
