// Frequency and ring modulation between the oscillators in a voice: identities,
// "fm_mix", the paths at every block size, and long runs of every mode at every rate.

#include <gtest/gtest.h>

#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The voice's oscillators 1 and 2 audible, 1 modulated by 2.
void hearTwo (SynthVoice& v)
{
    v.oscillators[1].settings.level = 1.0f;
    v.oscillators[1].settings.levelSquared = 1.0f;
    v.oscillators[1].settings.wave = waveShapeSquare;
    v.oscillators[1].settings.coarse = 7;
}
} // namespace

//==============================================================================
// In the voice

TEST (FmModulation, NoAmountAndNoRingLeaveTheOscillatorUnchanged)
{
    struct Case
    {
        const char* name;
        int fmsrc;
        int fmmode;
        int ring;
        bool post;
    };
    const Case cases[] = {
        { "Normal from 2", 2, fm::normalMode, 0, false },
        { "DX7 self and 2", 3, fm::dx7Mode, 0, false },
        { "AX FM all", 7, fm::axMode, 0, true },
        { "ring All", 0, 0, 3, false },
        { "ring Right", 2, fm::normalMode, 1, false },
    };

    const auto render = [] (const Case* c)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        hearTwo (v);
        if (c != nullptr)
        {
            auto& s = v.oscillators[0].settings;
            s.fmsrc = c->fmsrc;
            s.fmmode = c->fmmode;
            s.fmamt = 0.0f;
            s.fmPostEqOn = c->post;
            s.ring = c->ring;
            s.ringamt = 0.0f;
        }
        rig.synth.noteOn (1, 69, 1.0f);
        return rig.render (6000);
    };

    const auto plain = render (nullptr);
    for (const auto& c : cases)
        EXPECT_EQ (render (&c), plain) << c.name;
}

TEST (FmModulation, ModulationReachesTheOscillatorInEveryMode)
{
    VoiceRig plainRig (48000.0);
    hearTwo (plainRig.voice());
    plainRig.synth.noteOn (1, 69, 1.0f);
    const auto plain = plainRig.render (4800);

    struct Case { int mode; int fmsrc; int ring; bool fold; };
    for (const auto c : { Case { fm::normalMode, 2, 0, false }, Case { fm::dx7Mode, 1, 0, false },
                          Case { fm::axMode, 2, 0, false }, Case { fm::normalMode, 2, 0, true },
                          Case { fm::normalMode, 0, 1, false } })
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        hearTwo (v);
        auto& s = v.oscillators[0].settings;
        s.fmmode = c.mode;
        s.fmsrc = c.fmsrc;
        s.fmamt = c.fmsrc != 0 ? 60.0f : 0.0f;
        s.fmPostEqOn = s.fmPostEqFold = c.fold;
        s.ring = c.ring;
        s.ringamt = c.ring != 0 ? 60.0f : 0.0f;
        rig.synth.noteOn (1, 69, 1.0f);
        const auto out = rig.render (4800);

        double difference = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            difference = std::max (difference, (double) std::abs (out[i] - plain[i]));
        EXPECT_GT (difference, 0.05) << "mode " << c.mode << " fmsrc " << c.fmsrc << " ring " << c.ring;
    }
}

TEST (FmModulation, FmMixBlendsTheModulatedAndTheFmFreeRendering)
{
    const auto render = [] (float fmamt, float fmMix)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        hearTwo (v);
        v.oscillators[1].settings.level = 0.0f; // heard only through the FM
        v.oscillators[1].settings.levelSquared = 0.0f;
        auto& s = v.oscillators[0].settings;
        s.fmsrc = 2;
        s.fmamt = fmamt;
        v.settings.fm_mix = fmMix;
        rig.synth.noteOn (1, 69, 1.0f);
        return rig.render (4800);
    };

    const auto free = render (0.0f, 1.0f);
    const auto modulated = render (100.0f, 1.0f);
    const auto none = render (100.0f, 0.0f);
    const auto half = render (100.0f, 0.5f);

    for (size_t i = 0; i < free.size(); ++i)
    {
        ASSERT_NEAR (none[i], free[i], 1.0e-5f) << i;
        ASSERT_NEAR (half[i], 0.5f * (free[i] + modulated[i]), 1.0e-5f) << i;
    }
}

TEST (FmModulation, NormalSelfModulationReadsThePreviousSample)
{
    // A self-modulating oscillator hears its own previous tap: the first sample
    // of the note is the plain one, the next ones move.
    const auto render = [] (float fmamt)
    {
        VoiceRig rig (48000.0);
        auto& s = rig.voice().oscillators[0].settings;
        s.wave = waveShapeSquare;
        s.fmsrc = 1;
        s.fmamt = fmamt;
        rig.synth.noteOn (1, 69, 1.0f);
        return rig.render (2400);
    };

    const auto plain = render (0.0f);
    const auto self = render (30.0f);
    EXPECT_EQ (self[0], plain[0]);

    bool moved = false;
    for (size_t i = 1; i < self.size(); ++i)
        moved = moved || std::abs (self[i] - plain[i]) > 0.01f;
    EXPECT_TRUE (moved);
}

namespace
{
// A voice where every oscillator modulates another, moved by LFOs (the shape,
// the pitch) so that the analytic low pass and the fold statistics have
// something to follow.
struct PathCase
{
    const char* name;
    int mode;
    int postEq;      // 0 "Off", 1 "Post", 2 "Fold", 3 "Even"
    int ring;
    bool fmLast;
    int preamp;      // 0 "Off", 2 "Drive", 3 "Magma"
    bool preClip;    // the pre-clip shaper inside the oscillators
    bool superPwm;   // on oscillator 1
    float fmMix;
    float level;
};

void setUpPath (SynthVoice& v, const PathCase& c)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = c.level;
        s.levelSquared = c.level * c.level;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.fmsrc = k == 0 ? 6 : (k == 1 ? 4 : 1);
        s.fmamt = 45.0f;
        s.fmmode = c.mode;
        s.fmlp = 3000.0f;
        s.pwm = 0.3f;
        s.lfopwm = 0.5f;
        s.lforate = 7.0f;
        s.lfo1pitch = 2.0f;
        s.fmPostEqOn = c.postEq != 0;
        s.fmPostEqFold = c.postEq >= 2;
        s.fmPostEqEven = c.postEq == 3;
        s.ring = c.ring;
        s.ringamt = c.ring != 0 ? 60.0f : 0.0f;
        s.dig = c.superPwm && k == 0 ? 1 : 0;
        s.digOn = s.dig != 0;
        v.updateFmLowpass (k);
    }
    v.settings.fm_last = c.fmLast;
    v.settings.fm_mix = c.fmMix;
    v.settings.preamp = c.preamp == 3 ? 2 : c.preamp;
    v.settings.magma = c.preamp == 3;
    v.settings.preClipActive = c.preClip;
    v.syncPreClipState();
}
} // namespace

TEST (FmModulation, EveryPathRendersTheSameWhateverTheBlockSize)
{
    // The voice renders a host block in spans; nothing that FM, ring
    // modulation, the second passes, "SUPER PWM" or "Magma" keep may depend on
    // where a span ends (a feedback path would turn the smallest such slip into
    // a different sound).
    const PathCase cases[] = {
        { "Normal", fm::normalMode, 0, 0, false, 0, false, false, 1.0f, 1.0f },
        { "DX7 with the FM-free copy", fm::dx7Mode, 0, 0, false, 0, false, false, 0.6f, 1.0f },
        { "AX FM, post", fm::axMode, 1, 0, false, 0, false, false, 1.0f, 1.0f },
        { "Fold cycles with ring", fm::normalMode, 2, 3, false, 0, false, false, 1.0f, 1.0f },
        { "Even under Drive", fm::normalMode, 3, 0, false, 2, false, false, 1.0f, 0.7f },
        { "fm_last with SUPER PWM", fm::normalMode, 0, 1, true, 0, false, true, 1.0f, 1.0f },
        { "Magma folds with SUPER PWM", fm::normalMode, 2, 0, false, 3, false, true, 1.0f, 0.5f },
        { "pre-clip inside, folding, quiet", fm::dx7Mode, 2, 2, false, 0, true, false, 1.0f, 0.6f },
        { "pre-clip inside, Even, Drive", fm::normalMode, 3, 0, false, 2, true, true, 1.0f, 0.6f },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        for (const int blockSize : { 512, 7, 1 })
        {
            VoiceRig rig (48000.0);
            setUpPath (rig.voice(), c);
            rig.synth.noteOn (1, 57, 1.0f);
            const auto out = rig.render (4800, blockSize);

            if (reference.empty())
            {
                float peak = 0.0f;
                for (const float x : out)
                {
                    ASSERT_TRUE (std::isfinite (x)) << c.name;
                    peak = std::max (peak, std::abs (x));
                }
                EXPECT_GT (peak, 0.01f) << c.name;
                EXPECT_LT (peak, 20.0f) << c.name;
                reference = out;
                continue;
            }

            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], reference[i], 1.0e-6f) << c.name << ", blocks of " << blockSize << ", sample " << i;
        }
    }
}

TEST (FmModulation, SwitchingFmOffAndOnRendersTheSameWhateverTheBlockSize)
{
    // Without FM the voice sets what stays put once per span and leaves out the
    // taps nobody reads until the span's last sample; a span that starts while
    // the FM depth still fades out, or one in which it comes back, must render
    // as sample-sized spans do, and as spans that compute every tap.
    const PathCase cases[] = {
        { "Normal", fm::normalMode, 0, 0, false, 0, false, false, 1.0f, 1.0f },
        { "Even", fm::normalMode, 3, 0, false, 0, false, false, 1.0f, 0.7f },
    };

    for (const auto& c : cases)
    {
    std::vector<float> reference;
    for (const int blockSize : { 512, 7, 1, 0 })
    {
        // 0: spans of 512 computing every tap, what the skipped ones would hold.
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.withoutShortcuts = blockSize == 0;
        setUpPath (v, c);
        const auto setFm = [&v] (float amount)
        {
            for (auto& o : v.oscillators)
                o.settings.fmamt = amount;
        };

        setFm (0.0f);
        rig.synth.noteOn (1, 57, 1.0f);
        std::vector<float> out;
        for (const float amount : { 0.0f, 45.0f, 0.0f, 20.0f, 0.0f })
        {
            setFm (amount);
            const auto part = rig.render (1500, blockSize > 0 ? blockSize : 512);
            out.insert (out.end(), part.begin(), part.end());
        }

        if (reference.empty())
        {
            reference = out;
            continue;
        }

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << c.name << ", blocks of " << blockSize << ", sample " << i;
    }
    }
}

TEST (FmModulation, DriveCorrectionOfAFoldIsHeardByTheRingPartners)
{
    // Under "Drive" below full "VOLUME" the driven sample carries a correction
    // path; a fold takes it too, and what it changes is the difference term
    // (heard by ring partners), not the mix. At full "VOLUME" there is none.
    const auto differenceAt = [] (float level)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        hearTwo (v);
        v.settings.preamp = 2;
        auto& s = v.oscillators[0].settings;
        s.level = level;
        s.levelSquared = level * level;
        s.fmsrc = 2;
        s.fmamt = 50.0f;
        s.fmPostEqOn = s.fmPostEqFold = true;
        rig.synth.noteOn (1, 69, 1.0f);

        double largest = 0.0;
        for (int block = 0; block < 20; ++block)
        {
            rig.render (64, 64);
            largest = std::max (largest, (double) std::abs (v.mix.differenceTerm[0]));
        }
        return largest;
    };

    EXPECT_EQ (differenceAt (1.0f), 0.0);
    EXPECT_GT (differenceAt (0.5f), 1.0e-3);
}

TEST (FmModulation, AxEstimatesOfDrivenAndFoldingSources)
{
    const auto start = [] (VoiceRig& rig, int preamp, bool sourceFolds)
    {
        auto& v = rig.voice();
        hearTwo (v);
        v.oscillators[1].settings.wave = waveShapeSquareWide;
        v.oscillators[1].settings.fmPostEqOn = v.oscillators[1].settings.fmPostEqFold = sourceFolds;
        auto& s = v.oscillators[0].settings;
        s.fmmode = fm::axMode;
        s.fmsrc = 2;
        s.fmamt = 40.0f;
        v.settings.preamp = preamp;
        rig.synth.noteOn (1, 69, 1.0f);
        rig.render (1, 1);
    };

    // A driven note starts from the mean of the driven shape: "Square Wide"
    // is +1 for 99 % of its cycle, so its clip averages 1.78 * 0.98, not the
    // shape's own 0.98.
    {
        VoiceRig rig (48000.0);
        start (rig, 2, false);
        const auto& e = rig.voice().fmState.oscillators[1].dc[fm::axPreTap];
        EXPECT_TRUE (e.marked);
        EXPECT_FALSE (e.haveCycle);
        EXPECT_NEAR (e.measured, 1.78 * 0.98 - 0.98, 2.0e-3);
    }
    {
        VoiceRig rig (48000.0);
        start (rig, 0, false);
        EXPECT_EQ (rig.voice().fmState.oscillators[1].dc[fm::axPreTap].measured, 0.0) << "without Drive";
    }

    // A folding source keeps the FM out of its phase: its tap's mean is the
    // expected one, less what the tap limiter takes (nothing here).
    {
        VoiceRig rig (48000.0);
        start (rig, 0, true);
        rig.render (4800);
        const auto& f = rig.voice().fmState.oscillators[1];
        EXPECT_FALSE (f.dc[fm::axPreTap].marked);
        EXPECT_TRUE (f.dc[fm::axFoldPreTap].marked);
        EXPECT_TRUE (f.dc[fm::axFoldPreTap].haveCycle);
        EXPECT_EQ (f.dc[fm::axFoldPreTap].measured, 0.0);

        // Plain again: the other version measures, afresh.
        rig.voice().oscillators[1].settings.fmPostEqOn = rig.voice().oscillators[1].settings.fmPostEqFold = false;
        rig.render (1, 1);
        EXPECT_TRUE (f.dc[fm::axPreTap].marked);
        EXPECT_FALSE (f.dc[fm::axPreTap].haveCycle);
        EXPECT_FALSE (f.dc[fm::axFoldPreTap].marked);
    }
}

TEST (FmModulation, FoldCyclesHearEachOthersSecondPasses)
{
    // Oscillators 1 and 2 fold each other; oscillator 3, modulated by 2 after
    // its equaliser, ring-modulates 1. The second pass of 1 reads 3 as it hears
    // 2's second pass: 3 renders once more from its third sample state.
    const auto setUp = [] (SynthVoice& v, bool magma, float fmMix)
    {
        auto& a = v.oscillators[0].settings;
        auto& b = v.oscillators[1].settings;
        auto& c = v.oscillators[2].settings;
        for (auto* s : { &a, &b, &c })
            s->level = s->levelSquared = 1.0f;
        a.fmsrc = 2;
        a.fmamt = 60.0f;
        a.fmPostEqOn = a.fmPostEqFold = true;
        a.ring = 2;
        a.ringamt = 50.0f;
        b.fmsrc = 1;
        b.fmamt = 60.0f;
        b.fmPostEqOn = b.fmPostEqFold = true;
        b.wave = waveShapeSquare;
        b.coarse = 7;
        c.fmsrc = 2;
        c.fmamt = 60.0f;
        c.fmPostEqOn = true;
        c.wave = waveShapeSine;
        c.coarse = 12;
        v.settings.preamp = magma ? 2 : 0;
        v.settings.magma = magma;
        v.settings.fm_mix = fmMix;
    };

    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        setUp (v, false, 1.0f);
        rig.synth.noteOn (1, 57, 1.0f);
        double apart = 0.0;
        for (int i = 0; i < 48; ++i)
        {
            rig.render (50, 50);
            apart = std::max (apart, (double) std::abs (v.fmState.oscillators[2].secondFullOutput - v.mix.fullOutput[2]));
        }
        EXPECT_EQ (v.fmState.ringPartnerPasses, 4u);
        EXPECT_EQ (v.fmState.oscillators[2].thirdStateUse, OscillatorFmState::thirdRingPartner);
        EXPECT_GT (apart, 0.05);
    }

    {
        // The FM-free copy comes first: the partner is then heard as it is.
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        setUp (v, false, 0.5f);
        rig.synth.noteOn (1, 57, 1.0f);
        for (int i = 0; i < 48; ++i)
        {
            rig.render (50, 50);
            ASSERT_EQ (v.fmState.oscillators[2].secondFullOutput, v.mix.fullOutput[2]);
        }
        EXPECT_EQ (v.fmState.oscillators[2].thirdStateUse, OscillatorFmState::thirdFmFree);
    }

    {
        // Under "Magma" the main rendering leaves its fold to the stage; the
        // second pass folds, so the cycle still hears it (no ring here, so the
        // fold alone sets the second pass apart).
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        setUp (v, true, 1.0f);
        v.oscillators[0].settings.ring = 0;
        rig.synth.noteOn (1, 57, 1.0f);
        double apart = 0.0;
        for (int i = 0; i < 48; ++i)
        {
            rig.render (50, 50);
            apart = std::max (apart, (double) std::abs (v.fmState.oscillators[0].secondPostTap - v.mix.postEqTap[0]));
        }
        EXPECT_GT (v.fmState.foldRequests[0].weight, 0.0);
        EXPECT_GT (apart, 0.05);
    }
}

TEST (FmModulation, SuperPwmShrinksMagmasSharesWithTheMix)
{
    // With "Magma" the stage reads each oscillator's share of the mix; after
    // the "SUPER PWM" shrink the shares must still add up to the mix the stage
    // gets. A neutral stage (no folds, flat bands, unit gain, no limit reached)
    // stores that mix as its output.
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.preamp = 2;
    v.settings.magma = true;
    const int waves[] = { waveShapeSine, waveShapeSaw, waveShapeSquare };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.wave = waves[k];
        s.coarse = 5 * k;
        s.level = 0.15f;
        s.levelSquared = 1.0f; // no "Drive" correction to keep out of the shares
    }
    v.oscillators[0].settings.dig = 2; // "Left": pulsing towards oscillator 2
    v.oscillators[0].settings.digOn = true;
    rig.synth.noteOn (1, 60, 1.0f);

    int shrunk = 0;
    for (int i = 0; i < 2400; ++i)
    {
        rig.render (1, 1);
        const auto& st = v.fmState;
        ASSERT_TRUE (st.superPwm.active);
        const double shares = st.mixContribution[0] + st.mixContribution[1] + st.mixContribution[2];
        ASSERT_NEAR (shares, st.magma.storedOutput, 1.0e-5) << "sample " << i;
        shrunk += st.superPwmMix.amountFollower > 1.0e-4 ? 1 : 0;
    }
    EXPECT_GT (shrunk, 1000) << "the shrink acted";
}

//==============================================================================
// Long runs: every mode, everything modulating everything, every voice rate
// the oversampling gives. Minutes of audio without a NaN, an Inf or growth.

namespace
{
struct StabilityCase
{
    int mode;
    int factor;
};

std::string describe (const StabilityCase& c)
{
    static const char* const modes[] = { "Normal", "DX7", "AxFm" };
    return std::string (modes[c.mode]) + "x" + std::to_string (c.factor);
}

void PrintTo (const StabilityCase& c, std::ostream* os) { *os << describe (c); }

std::string stabilityName (const testing::TestParamInfo<StabilityCase>& info) { return describe (info.param); }

class FmStability : public testing::TestWithParam<StabilityCase>
{
};
} // namespace

TEST_P (FmStability, MinutesOfFullModulationStayFiniteAndBounded)
{
    const auto param = GetParam();
    // A low host rate keeps the run short; the factor sets the voice rate as the
    // oversampler does.
    const double hostRate = 8000.0;
    VoiceRig rig (hostRate * param.factor);
    auto& v = rig.voice();
    v.prepareBuffers (hostRate);

    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = s.levelSquared = 1.0f;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.fmmode = param.mode;
        s.fmsrc = 7; // itself and both others
        s.fmamt = 100.0f;
    }

    // Segments of settings the modulation runs through, each some seconds long.
    struct Segment
    {
        int postEq;     // 0 "Off", 1 "Post", 2 "Fold", 3 "Even"
        int ring;
        bool fmLast;
        int preamp;     // 0 "Off", 2 "Drive", 3 "Magma"
        int dig;
        float fmMix;
    };
    const Segment segments[] = {
        { 0, 0, false, 0, 0, 1.0f }, { 1, 3, false, 0, 0, 1.0f }, { 2, 0, false, 0, 0, 1.0f },
        { 3, 3, false, 0, 1, 0.6f }, { 0, 0, true, 0, 0, 1.0f },  { 2, 3, true, 2, 0, 1.0f },
        { 3, 0, false, 3, 0, 1.0f }, { 0, 1, true, 3, 2, 0.5f },  { 1, 0, false, 2, 3, 1.0f },
    };
    const double secondsPerSegment = 10.0; // 90 s of audio in all
    const int segmentSamples = (int) (secondsPerSegment * hostRate * param.factor);

    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer noMidi;
    rig.synth.noteOn (1, 57, 1.0f);

    std::vector<float> peaks;
    for (const auto& seg : segments)
    {
        for (auto& o : v.oscillators)
        {
            auto& s = o.settings;
            s.fmPostEqOn = seg.postEq != 0;
            s.fmPostEqFold = seg.postEq >= 2;
            s.fmPostEqEven = seg.postEq == 3;
            s.ring = seg.ring;
            s.ringamt = seg.ring != 0 ? 100.0f : 0.0f;
            s.dig = seg.dig;
            s.digOn = seg.dig != 0;
        }
        v.settings.fm_last = seg.fmLast;
        v.settings.preamp = seg.preamp == 3 ? 2 : seg.preamp;
        v.settings.magma = seg.preamp == 3;
        v.settings.fm_mix = seg.fmMix;
        v.syncPreClipState();

        float segmentPeak = 0.0f;
        for (int done = 0; done < segmentSamples;)
        {
            const int n = std::min (buffer.getNumSamples(), segmentSamples - done);
            buffer.clear();
            rig.synth.renderNextBlock (buffer, noMidi, 0, n);
            for (int c = 0; c < 2; ++c)
            {
                const float* x = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (std::isfinite (x[i])) << "segment " << peaks.size() << " sample " << done + i;
                    segmentPeak = std::max (segmentPeak, std::abs (x[i]));
                }
            }
            done += n;
        }

        ASSERT_TRUE (v.isVoiceActive()) << "the note holds";
        peaks.push_back (segmentPeak);

        // The running states stay small: the "AX FM" integral is kept within a
        // cycle and every fed-back value is finite.
        for (const auto& f : v.fmState.oscillators)
        {
            ASSERT_GE (f.axOffset, 0.0);
            ASSERT_LT (f.axOffset, 1.0);
            ASSERT_TRUE (std::isfinite (f.dx.lastOutput) && std::abs (f.dx.lastOutput) < 100.0);
            ASSERT_TRUE (std::isfinite (f.dc[0].measured) && std::isfinite (f.dc[1].measured));
        }
    }

    // Bounded: three oscillators at full level (plus the ring's tanh, the
    // chorus-free mix and the pre-amps) never pass a small multiple of full scale.
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_LT (peaks[i], 20.0f) << "segment " << i;

    // The first segment again after all the others: no growth left behind.
    for (auto& o : v.oscillators)
    {
        auto& s = o.settings;
        s.fmPostEqOn = s.fmPostEqFold = s.fmPostEqEven = false;
        s.ring = 0;
        s.ringamt = 0.0f;
        s.dig = 0;
        s.digOn = false;
    }
    v.settings.fm_last = false;
    v.settings.preamp = 0;
    v.settings.magma = false;
    v.settings.fm_mix = 1.0f;
    v.syncPreClipState();
    buffer.clear();
    rig.synth.renderNextBlock (buffer, noMidi, 0, buffer.getNumSamples());
    float again = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        again = std::max (again, std::abs (buffer.getSample (0, i)));
    EXPECT_LE (again, peaks.front() * 1.5f + 0.1f);
}

INSTANTIATE_TEST_SUITE_P (EveryModeAndFactor, FmStability,
                          testing::ValuesIn (std::vector<StabilityCase> {
                              { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 8 }, { 0, 16 },
                              { 1, 1 }, { 1, 2 }, { 1, 4 }, { 1, 8 }, { 1, 16 },
                              { 2, 1 }, { 2, 2 }, { 2, 4 }, { 2, 8 }, { 2, 16 } }),
                          stabilityName);
