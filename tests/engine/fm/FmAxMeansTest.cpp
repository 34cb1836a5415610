// An "AX FM" target reads its sources' taps less the means it expects of them,
// and the estimates measure against the same means when the sample is done:
// the voice works each out once a sample. It must render exactly as a voice
// that works them out at both places, while the means move (a shape under an
// LFO, offsets), under "Drive", from folding sources and across a source's
// bypass.

#include "VoiceTestRig.h"

#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
struct MeansCase
{
    const char* name;
    bool post;        // the target reads the post-equaliser taps
    bool sourceFolds; // the source is a "Fold" oscillator
    bool driven;
    bool bypassSource; // the source is bypassed for a while, then back
};

void setUp (SynthVoice& v, const MeansCase& c)
{
    v.prepareBuffers (48000.0);
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 1.0f;
        s.levelSquared = 1.0f;
        s.wave = k == 1 ? waveShapeSquare : waveShapeSaw2;
        s.coarse = k * 5;
        s.pwm = 0.3f;
        s.lfopwm = 0.6f;   // the source's mean moves with its LFO
        s.lforate = 3.0f + (float) k;
        s.dcoffset = 0.2f;
        s.lfo2dc = 0.3f;
        s.lforate2 = 5.0f;
    }

    auto& target = v.oscillators[0].settings;
    target.fmmode = fm::axMode;
    target.fmsrc = 1 | 2 | 4; // its own tap and both others
    target.fmamt = 40.0f;
    target.fmPostEqOn = c.post;

    auto& source = v.oscillators[1].settings;
    source.fmPostEqOn = source.fmPostEqFold = c.sourceFolds;
    source.fmsrc = 4;
    source.fmamt = c.sourceFolds ? 30.0f : 0.0f;

    v.settings.preamp = c.driven ? 2 : 0;
    v.syncPreClipState();
}

// The estimates' sums and measured means: where a mean slips by an ulp the
// sound may not show it at once, these do.
void appendEstimates (const SynthVoice& v, std::vector<double>& out)
{
    for (const auto& f : v.fmState.oscillators)
        for (const auto& e : f.dc)
        {
            out.push_back (e.sum);
            out.push_back (e.measured);
        }
}

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}
} // namespace

TEST (FmAxMeans, MeansWorkedOutOnceRenderAsWorkedOutTwice)
{
    const MeansCase cases[] = {
        { "pre taps", false, false, false, false },
        { "post taps", true, false, false, false },
        { "folding source", false, true, false, false },
        { "post taps under Drive", true, false, true, false },
        { "source bypassed a while", false, false, false, true },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        std::vector<double> referenceEstimates;
        for (const int blockSize : { 0, 512, 7 })
        {
            // 0: blocks of 512 without the voice's shortcuts, working out every mean afresh.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c);
            rig.synth.noteOn (1, 50, 1.0f);

            std::vector<float> out;
            std::vector<double> estimates;
            for (const bool bypassed : { false, true, false })
            {
                v.oscillators[1].settings.bypass = c.bypassSource && bypassed;
                rig.renderBothInto (out, 2000, blockSize > 0 ? blockSize : 512);
                appendEstimates (v, estimates);
            }

            if (reference.empty())
            {
                ASSERT_GT (peakOf (out), 0.01f) << c.name;
                reference = out;
                referenceEstimates = estimates;
                continue;
            }

            ASSERT_EQ (firstDifferentSample (out, reference), reference.size()) << c.name << ", blocks of " << blockSize;
            EXPECT_TRUE (sameBits (estimates, referenceEstimates)) << c.name << ", blocks of " << blockSize;
        }
    }
}
