// Frequency and ring modulation between the oscillators: the blocks on their
// own (inputs, offsets, folds, ring weights, "SUPER PWM", the "DX7" sub-steps
// and their decimator, the "AX FM" estimates, the pass marks) and in a voice
// (identities, "fm_mix", and long runs of every mode at every rate).

#include <gtest/gtest.h>

#include "VoiceTestRig.h"
#include "engine/fm/DxSubstepper.h"
#include "engine/fm/FmModulation.h"
#include "engine/fm/HalfBandDecimator.h"
#include "engine/shapers/Saturation.h"
#include "engine/oscillator/WaveSegmentTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

OscillatorSettings fmTarget (int fmsrc, float fmamt, int mode = fm::normalMode)
{
    OscillatorSettings s;
    s.fmsrc = fmsrc;
    s.fmamt = fmamt;
    s.fmmode = mode;
    return s;
}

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
// The blocks

TEST (FmModulation, InputSumsTheSourcesTapsAtTheirHeardLevel)
{
    fm::FmSourceViews views {};
    views[0] = { false, 1.0, 0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f };
    views[1] = { false, 0.5, 1.0f, -1.0f, 0.0f, 0.0f, 0.6f, -0.6f };
    views[2] = { true, 1.0, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }; // bypassed: never heard

    struct Case
    {
        int fmsrc;
        bool post;
        uint32_t readMask;
        bool squeeze;
        double expected;
    };
    const Case cases[] = {
        { 2, false, 0, false, 0.5 },          // "OSC2": its pre tap times its heard gain
        { 2, true, 0, false, -0.5 },          // "fmposteq" on: its post tap
        { 2, false, 2, false, 0.3 },          // read from its second pass
        { 1, false, 0, false, 0.3 },          // the own bit reads the self tap
        { 1, true, 0, false, 0.4 },
        { 7, false, 0, false, 0.3 + 0.5 },   // "All": oscillator 3 is bypassed
        { 3, true, 0, true, 0.5 - 0.5 },      // squeeze: 0.4 -> 0.5, -0.5 -> -0.5
    };

    for (const auto& c : cases)
    {
        auto s = fmTarget (c.fmsrc, 100.0f);
        s.fmPostEqOn = c.post;
        fm::FmInputOptions options;
        options.secondPassReadMask = c.readMask;
        options.squeeze = c.squeeze;
        EXPECT_NEAR (fm::fmInput (0, s, views, options), c.expected, 1.0e-6) << "fmsrc " << c.fmsrc;

        s.fmamt = 0.0f;
        EXPECT_EQ (fm::fmInput (0, s, views, options), 0.0) << "no amount, no input";
    }

    fm::FmInputOptions magma;
    magma.useMagmaForSelf = true;
    magma.magmaOutput = -0.75f;
    EXPECT_NEAR (fm::fmInput (0, fmTarget (1, 50.0f), views, magma), -0.75, 1.0e-6);
}

TEST (FmModulation, PhaseOffsetIsThreeAndAHalfCyclesPerUnitAtFullAmount)
{
    // "OSC2" into oscillator 1 at "fmamt" 100, oscillator 2 at full level and envelope 1.
    fm::FmSourceViews views {};
    for (const float tap : { 1.0f, -0.4f, 0.25f })
    {
        views[1].preTap = tap;
        const auto s = fmTarget (2, 100.0f);
        const double x = fm::fmInput (0, s, views, {});
        EXPECT_NEAR (fm::fmPhaseOffset (s, x), 3.5 * tap, 1.0e-6);
        EXPECT_NEAR (fm::fmPhaseOffset (fmTarget (2, 40.0f, fm::dx7Mode), x), 1.4 * tap, 1.0e-6);
    }
    EXPECT_EQ (fm::fmPhaseOffset (fmTarget (2, 0.0f), 1.0), 0.0);

    // "AX FM": the own bit adds to the running offset; without it the offset alone.
    EXPECT_NEAR (fm::axPhaseOffset (fmTarget (1, 100.0f, fm::axMode), 0, false, 0.5, 0.25), 1.75 + 0.25, 1.0e-12);
    EXPECT_EQ (fm::axPhaseOffset (fmTarget (2, 100.0f, fm::axMode), 0, false, 0.5, 0.25), 0.25);
    EXPECT_EQ (fm::axPhaseOffset (fmTarget (1, 100.0f, fm::axMode), 0, true, 0.5, 0.25), 0.25);
    EXPECT_NEAR (fm::axOffsetIncrement (fmTarget (2, 50.0f, fm::axMode), false, 1.0, 47100.0), 0.025, 1.0e-12);
    EXPECT_NEAR (fm::axOffsetIncrement (fmTarget (2, 300.0f, fm::axMode), false, 1.0, 2355.0), 1.0, 1.0e-12)
        << "the amount counts at most 1";
    auto fold = fmTarget (2, 50.0f, fm::axMode);
    fold.fmPostEqFold = true;
    EXPECT_EQ (fm::axOffsetIncrement (fold, false, 1.0, 48000.0), 0.0);
    EXPECT_EQ (fm::axOffsetIncrement (fmTarget (2, 50.0f, fm::axMode), false, 1.0, 0.0), 0.0);
}

TEST (FmModulation, SqueezeRoundsEachTermToHalves)
{
    struct Case { double in, out; };
    for (const auto c : { Case { 0.3, 0.5 }, Case { 0.2, 0.0 }, Case { -0.3, -0.5 }, Case { 0.75, 1.0 }, Case { -1.2, -1.0 } })
        EXPECT_EQ (fm::quantiseTerm (c.in), c.out) << c.in;
}

TEST (FmModulation, LowpassBypassesAtTheTopAndStaysAboveTwentyHertz)
{
    FmLowpass lp;
    FmLowpass::State st;
    lp.design (40000.0f, 48000.0);
    for (const float x : { 1.0f, -0.3f, 0.7f })
        EXPECT_EQ (lp.process (x, st), x);

    // 100 Hz lies below the parameter's range (200) and the design keeps at least 20 Hz.
    lp.design (10.0f, 48000.0);
    const double g = std::tan (pi * 20.0 / 48000.0);
    EXPECT_NEAR (lp.b0, g / (1.0 + g), 1.0e-12);
    EXPECT_NEAR (lp.a1, (g - 1.0) / (g + 1.0), 1.0e-12);
}

TEST (FmModulation, LowpassTakesOverFromTheAnalyticOutput)
{
    // After the analytic path stood in, the first output moves from its last
    // output towards the input by the filter's own step, whatever the old state.
    FmLowpass lp;
    lp.design (1000.0f, 48000.0);
    struct Case { float analytic, input; };
    for (const auto c : { Case { 0.6f, 0.6f }, Case { 0.6f, -1.0f }, Case { -0.25f, 1.0f }, Case { 0.0f, 0.5f } })
    {
        FmLowpass::State st;
        st.s1 = 7.0; // left from long ago
        FmLowpass::standIn (c.analytic, st);
        const float y = lp.process (c.input, st);
        EXPECT_NEAR (y, c.analytic + lp.b0 * (c.input - c.analytic), 1.0e-6) << c.analytic << " " << c.input;
        EXPECT_FALSE (st.analyticRan);
    }

    // Bypassed, the filter forgets the stand-in: a later design starts from its own state.
    FmLowpass::State st;
    FmLowpass::standIn (0.9f, st);
    lp.design (40000.0f, 48000.0);
    EXPECT_EQ (lp.process (0.2f, st), 0.2f);
    EXPECT_FALSE (st.analyticRan);
}

TEST (FmModulation, LeavingTheAnalyticLowpassMidNoteMakesNoStep)
{
    // With "fm_last" on, leaving "AX FM" hands the oscillator from the exact
    // low-pass of its shape to the one-pole FM low-pass. The heard signal may
    // move at the switch no more than it moves on its own.
    struct Case
    {
        const char* name;
        int wave;
        float fmlp;
        float det;
        int uniVoices; // 0: no unison
        float noise;
    };
    const Case cases[] = {
        { "saw", waveShapeSaw, 300.0f, 0.0f, 0, 0.0f },
        { "sine", waveShapeSine, 150.0f, 0.0f, 0, 0.0f },
        { "square, detuned, in unison", waveShapeSquare, 500.0f, 30.0f, 4, 0.0f },
        { "triangle with noise", waveShapeTriangle, 800.0f, 0.0f, 0, 0.4f },
    };

    constexpr int switchAt = 4800;
    constexpr int length = 12000;
    constexpr int fmLastDelay = 960; // 20 ms at 48 kHz

    for (const auto& c : cases)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.prepareBuffers (48000.0);
        v.settings.fm_last = true;
        auto& s = v.oscillators[0].settings;
        s.wave = c.wave;
        s.fmmode = fm::axMode; // no sources: the mode alone keeps the analytic path
        s.fmlp = c.fmlp;
        s.det = c.det;
        s.noise = c.noise;
        s.uni_enable = s.unisonActive = c.uniVoices > 0;
        s.uni_voices = std::max (c.uniVoices, 1);
        s.uni_detune = 20.0f;
        v.updateFmLowpass (0);

        rig.synth.noteOn (1, 69, 1.0f);
        auto out = rig.render (switchAt, 64);
        ASSERT_TRUE (v.oscillators[0].waveState[0].lowpass.analyticRan) << c.name; // the analytic path is on
        s.fmmode = fm::normalMode;
        const auto after = rig.render (length - switchAt, 64);
        ASSERT_FALSE (v.oscillators[0].waveState[0].lowpass.analyticRan) << c.name;
        out.insert (out.end(), after.begin(), after.end());

        auto largestMove = [&out] (int from, int to)
        {
            float m = 0.0f;
            for (int i = from; i < to; ++i)
                m = std::max (m, std::abs (out[(size_t) i] - out[(size_t) i - 1]));
            return m;
        };

        const int heard = switchAt + fmLastDelay;
        const float before = largestMove (heard - 2400, heard);
        ASSERT_GT (before, 0.0f) << c.name;
        EXPECT_LE (largestMove (heard - 8, heard + 8), before * 1.1f) << c.name;
        EXPECT_LE (largestMove (heard, length), before * 1.25f) << c.name;
    }
}

TEST (FmModulation, FoldDepthFollowsTheModeAndTheEqualiser)
{
    const double c = 50.0 * 0.01 * 2.0 * pi;
    EXPECT_NEAR (fm::fmDepth (50.0f, false, 2.0, 0.3), 0.3 * 2.0 * 1.5 * c, 1.0e-12);
    EXPECT_NEAR (fm::fmDepth (50.0f, true, 2.0, 0.3), std::tanh (0.6) * 2.0 * 3.0 * c, 1.0e-12);
    EXPECT_EQ (fm::fmDepth (0.0f, false, 1.0, 0.9), 0.0);
}

TEST (FmModulation, FmLastDisplacementIsCompressedAboveFourFifthsOfTheLimit)
{
    const double limit = 957.0;
    const double step = 0.01;

    // Offsets in samples: x * step cycles.
    EXPECT_NEAR (fm::fmLastDisplacement (500.0 * step, step, limit), 500.0, 1.0e-9);
    EXPECT_NEAR (fm::fmLastDisplacement (765.6 * step, step, limit), 765.6, 1.0e-9);
    const double expected = 765.6 + std::tanh ((900.0 - 765.6) / 191.4) * 191.4;
    EXPECT_NEAR (fm::fmLastDisplacement (900.0 * step, step, limit), expected, 1.0e-9);
    EXPECT_NEAR (fm::fmLastDisplacement (-900.0 * step, step, limit), -expected, 1.0e-9);
    EXPECT_LE (fm::fmLastDisplacement (1.0e9 * step, step, limit), limit);

    // No pitch, no limit or no offset: no displacement (and no division by the step).
    EXPECT_EQ (fm::fmLastDisplacement (1.0, 1.0e-9, limit), 0.0);
    EXPECT_EQ (fm::fmLastDisplacement (1.0, 0.0, limit), 0.0);
    EXPECT_EQ (fm::fmLastDisplacement (1.0, step, 0.0), 0.0);
    EXPECT_EQ (fm::fmLastDisplacement (0.0, step, limit), 0.0);
}

TEST (FmModulation, EvenFoldWithoutSmoothingIsTheEvenShapeLessItsExpectation)
{
    fm::EvenFoldState st;
    for (const double e : { -1.0, 0.0, 0.35 })
        EXPECT_NEAR (fm::evenFold (1.0, 0.0, 0.0, e, st, 0.0), 1.0 - e, 1.0e-12);

    // 2 f^2 - 1 of the limited sum a + b + c / 4
    EXPECT_NEAR (fm::evenFold (0.25, 0.25, 1.0, 0.0, st, 0.0), 2.0 * 0.75 * 0.75 - 1.0, 1.0e-12);
    EXPECT_NEAR (fm::evenFold (3.0, 0.0, 0.0, 0.0, st, 0.0), 1.0, 1.0e-12);

    // With smoothing, a fold that does what was expected keeps its shape
    // minus the expectation: the ratio of the smoothed deviations is 1.
    fm::EvenFoldState smoothed;
    double last = 0.0;
    for (int i = 0; i < 20000; ++i)
        last = fm::evenFold (0.5, 0.0, 0.0, -0.5, smoothed, 0.01);
    EXPECT_NEAR (last, 0.0, 1.0e-6);
}

TEST (FmModulation, FoldOrSineCrossfadesToTheEvenResult)
{
    int evaluated = 0;
    const auto even = [&evaluated] { ++evaluated; return 0.25; };
    EXPECT_NEAR (fm::foldOrSine (0.0, 0.3, 0.4, even), std::sin (0.7), 1.0e-12);
    EXPECT_EQ (evaluated, 0) << "the even path is not worked out for a plain fold";
    EXPECT_NEAR (fm::foldOrSine (1.0, 0.3, 0.4, even), 0.25, 1.0e-12);
    EXPECT_NEAR (fm::foldOrSine (0.5, 0.3, 0.4, even), std::sin (0.7) + 0.5 * (0.25 - std::sin (0.7)), 1.0e-12);
}

TEST (FmModulation, ExpectedEvenMatchesTheMeanOfAClippedSine)
{
    // The closed form against a numeric mean over one cycle, clipped on both
    // sides, one side, and not at all.
    struct Case { double mean, spread; };
    for (const auto c : { Case { 0.0, 0.5 }, Case { 0.0, 3.0 }, Case { 0.7, 0.6 }, Case { -0.4, 2.0 },
                          Case { 1.5, 0.2 }, Case { -2.0, 0.5 }, Case { 0.3, 0.0 } })
    {
        const int n = 200000;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double y = std::clamp (c.mean + c.spread * std::sin (2.0 * pi * (i + 0.5) / n), -1.0, 1.0);
            sum += 2.0 * y * y - 1.0;
        }
        EXPECT_NEAR (fm::expectedEvenOfClippedSine (c.mean, c.spread), sum / n, 1.0e-6)
            << "mean " << c.mean << " spread " << c.spread;
    }
}

TEST (FmModulation, FoldTrackerFollowsASinesAmplitude)
{
    // A sine of amplitude 0.6 around 0.2 at 48 kHz: the tracker's mean finds the
    // offset and its amplitude the sine's, at gain 1 and relative to a gain.
    const double fs = 48000.0;
    const double k2 = 1.0 - std::exp (-4.0 * pi / fs);
    const double decay = std::exp (-1.0 / (0.15 * fs));
    fm::FoldTracker t;
    double previous = 0.0;
    for (int i = 0; i < (int) (4.0 * fs); ++i)
    {
        const double before = t.meanSquare;
        previous = fm::foldTrackerStep (t, 0.2 + 0.6 * std::sin (2.0 * pi * 220.0 * i / fs), 0.5, k2, decay);
        ASSERT_EQ (previous, before) << "returns the mean square before the sample";
    }

    EXPECT_NEAR (t.mean, 0.2, 0.01);
    EXPECT_NEAR (fm::foldAmplitude (t, 1.0), 0.6, 0.02);
    EXPECT_NEAR (fm::foldAmplitude (t, 0.5), 0.6, 0.02) << "capped by the plain peak";
    EXPECT_NEAR (fm::foldAmplitude (t, 0.25), 0.3, 0.01) << "relative to a lower gain";

    fm::FoldTracker silent;
    EXPECT_EQ (fm::foldAmplitude (silent, 1.0), 0.0);
}

TEST (FmModulation, FoldSourcesListTheOthersAndKeepTheOwnTermApart)
{
    std::array<fm::FoldSourceInput, 3> in {};
    in[0] = { true, 1.0, 0.4 };
    in[1] = { true, 0.5, 0.2 };
    in[2] = { false, 1.0, 9.0 };

    const double r = 1.0 * (100.0 * 0.01 * 2.0 * pi * 1.5) * 0.25;
    const auto t = fm::foldSources (0, fmTarget (3, 100.0f), 1.0, in);
    ASSERT_EQ (t.count, 1);
    EXPECT_NEAR (t.gainTerms[0], 0.5 * r, 1.0e-12);
    EXPECT_NEAR (t.squareTerms[0], (0.2 * r) * (0.2 * r), 1.0e-12);
    EXPECT_NEAR (t.ownTerm, 0.4 * r, 1.0e-12);

    // "DX7" scales by tanh (2 s) / s of the summed amplitudes.
    const double s = std::sqrt (0.4 * 0.4 + 0.2 * 0.2);
    const auto dx = fm::foldSources (0, fmTarget (3, 100.0f, fm::dx7Mode), 1.0, in);
    EXPECT_NEAR (dx.ownTerm, 0.4 * 2.0 * r * std::tanh (2.0 * s) / s, 1.0e-12);

    // With a flat tracker the expectation is that of a sine of the listed spread.
    fm::FoldTracker flat;
    EXPECT_NEAR (fm::foldExpectedEven (t, flat, 1.0, 0.1),
                 fm::expectedEvenOfClippedSine (0.1 + 0.5 * r, std::sqrt (t.ownTerm * t.ownTerm + t.squareTerms[0])), 1.0e-12);
}

TEST (FmModulation, RingPartnersAndWeights)
{
    OscillatorSettings a, b, c;
    const std::array<const OscillatorSettings*, 3> all { &a, &b, &c };

    b.ring = 3; // "All" on oscillator 2: oscillator 3 first, then oscillator 1
    b.ringamt = 100.0f;
    auto p = fm::ringSources (1, all);
    ASSERT_EQ (p.count, 2);
    EXPECT_EQ (p.oscillator[0], 2);
    EXPECT_EQ (p.oscillator[1], 0);
    EXPECT_NEAR (p.weight[0], 8.0, 1.0e-12);

    struct Case
    {
        float ringamt;
        float selfDet, partnerDet;
        bool selfUnison;
        int selfVoices;
        double expected;
    };
    const Case cases[] = {
        { 100.0f, 10.0f, 10.0f, false, 1, 10.0 },               // 8 * 1.22 * 1.22 = 11.9072, limited
        { 50.0f, 0.0f, 0.0f, true, 5, 4.0 * 1.22 },             // unison of 5: 1 + 0.055 * 4
        { 50.0f, 0.005f, 0.0f, false, 1, 4.0 },                 // "det" at or below 0.01 is not detuned
        { 25.0f, 0.0f, 20.0f, false, 1, 2.0 * 1.22 },
    };
    for (const auto& k : cases)
    {
        OscillatorSettings self, partner;
        self.ringamt = k.ringamt;
        self.det = k.selfDet;
        partner.det = k.partnerDet;
        self.unisonActive = self.uni_enable = k.selfUnison;
        self.uni_voices = k.selfVoices - 1;
        EXPECT_NEAR (fm::ringWeight (self, partner), k.expected, 1.0e-9) << "ringamt " << k.ringamt;
    }

    b.ring = 1;
    p = fm::ringSources (1, all);
    ASSERT_EQ (p.count, 1);
    EXPECT_EQ (p.oscillator[0], 2);
    b.ring = 2;
    EXPECT_EQ (fm::ringSources (1, all).oscillator[0], 0);
    b.ringamt = 0.0f;
    EXPECT_EQ (fm::ringSources (1, all).count, 0);
    b.ringamt = 50.0f;
    b.ring = 0;
    EXPECT_EQ (fm::ringSources (1, all).count, 0);

    EXPECT_EQ (fm::ringModulate (0.3, 0.0), 0.3);
    EXPECT_NEAR (fm::ringModulate (0.5, 2.0), 0.5 + std::tanh (0.75) / 0.75, 1.0e-12);
    EXPECT_LT (std::abs (fm::ringModulate (0.5, 1.0e30)), 0.5 + 1.0 / 0.75 + 1.0e-9) << "bounded by the tanh";
}

TEST (FmModulation, SuperPwmWeightsFollowTheDirections)
{
    struct Case
    {
        std::array<double, 3> d, r, l;
    };
    const Case cases[] = {
        { { 1.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }, { 1.0, 1.0, 1.0 } },
        { { 0.5, 0.0, 1.0 }, { 1.0, 0.0, 1.0 }, { 0.0, 1.0, 0.0 } },
        { { 0.3, 0.6, 0.9 }, { 0.2, 0.7, 1.0 }, { 0.9, 0.4, 0.0 } },
    };

    for (const auto& c : cases)
    {
        const auto w = fm::superPwmWeights (c.d, c.r, c.l);
        const auto& d = c.d; const auto& r = c.r; const auto& l = c.l;
        ASSERT_TRUE (w.active);
        EXPECT_DOUBLE_EQ (w.keep[0], std::max (d[2] * r[2], d[1] * l[1]));
        EXPECT_DOUBLE_EQ (w.keep[1], std::max (d[2] * l[2], d[0] * r[0]));
        EXPECT_DOUBLE_EQ (w.keep[2], std::max (d[1] * r[1], d[0] * l[0]));
        EXPECT_DOUBLE_EQ (w.source[0], std::max ((1.0 - d[2]) * l[0], (1.0 - d[1]) * r[0]));
        EXPECT_DOUBLE_EQ (w.source[1], std::max ((1.0 - d[0]) * l[1], (1.0 - d[2]) * r[1]));
        EXPECT_DOUBLE_EQ (w.source[2], std::max ((1.0 - d[1]) * l[2], (1.0 - d[0]) * r[2]));
    }

    const auto off = fm::superPwmWeights ({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }, { 1.0, 1.0, 1.0 });
    EXPECT_FALSE (off.active);
    EXPECT_EQ (off.keep, (std::array<double, 3> { 1.0, 1.0, 1.0 }));
}

TEST (FmModulation, SuperPwmMeanNeverDividesByAStillPhase)
{
    // Offsets in cycles over the step give samples; a step of 1e-9 or less adds 0.
    EXPECT_NEAR (fm::superPwmMean ({ 0.01, 0.02, 0.0 }, { 0.001, 0.001, 0.0 }, { 1.0, 3.0, 0.0 }), (10.0 + 3.0 * 20.0) / 4.0, 1.0e-9);
    EXPECT_NEAR (fm::superPwmMean ({ 0.01, 0.5, 0.0 }, { 0.001, 1.0e-9, 0.0 }, { 1.0, 1.0, 0.0 }), 5.0, 1.0e-9);
    EXPECT_EQ (fm::superPwmMean ({ 0.5, 0.5, 0.5 }, { 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }), 0.0);
    EXPECT_EQ (fm::superPwmMean ({ 0.5, 0.5, 0.5 }, { 0.01, 0.01, 0.01 }, { 0.0, 0.0, 0.0 }), 0.0);
}

TEST (FmModulation, HalfBandDecimatorPassesTheLowBandAndRejectsTheImage)
{
    // Feed pairs of a unit sine at twice the output rate; the output's
    // amplitude from its mean square.
    const auto gainAt = [] (double cyclesPerInputSample)
    {
        HalfBandDecimator d;
        double sum = 0.0;
        const int n = 40000;
        for (int i = 0; i < n; ++i)
        {
            const double a = std::sin (2.0 * pi * cyclesPerInputSample * (2 * i));
            const double b = std::sin (2.0 * pi * cyclesPerInputSample * (2 * i + 1));
            const double y = d.process (a, b);
            if (i >= n / 2)
                sum += y * y;
        }
        return std::sqrt (2.0 * sum / (n / 2));
    };

    // Flat to 0.4 of the output rate, silent from 0.6 of it.
    for (const double f : { 0.01, 0.1, 0.2 })
        EXPECT_NEAR (gainAt (f), 1.0, 0.002) << f;
    for (const double f : { 0.3, 0.4, 0.45 })
        EXPECT_LT (gainAt (f), 0.001) << f << ": would fold back below the output's Nyquist";

    // Primed for a steady input, it passes that input without a step.
    HalfBandDecimator d;
    d.primeSteady (0.37);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (d.process (0.37, 0.37), 0.37, 1.0e-12);
}

TEST (FmModulation, DxSubStepsLineUpWithThePlainPhase)
{
    // Without FM the decimated sub-steps of a sine follow the sine at the
    // current phase: the lead makes up for the decimator's delay.
    const double step = 220.0 / 48000.0;
    DxSubstepper dx;
    dx.start (0.0);
    double phase = 0.0;
    double worst = 0.0;

    for (int i = 0; i < 4800; ++i)
    {
        const double y = dx.process (0.0, 0.0, 100.0f, [&] (double ahead, double offset)
        {
            return std::sin (2.0 * pi * (phase + ahead * step + offset));
        });
        if (i > 200)
            worst = std::max (worst, std::abs (y - std::sin (2.0 * pi * phase)));
        phase += step;
    }
    EXPECT_LT (worst, 0.01);

    // The sub-step offsets: the input, and the feedback of the previous sub-step
    // less the last output.
    EXPECT_NEAR (DxSubstepper::subStepOffset (0.5, 0.1, 2.0, 0.2, 50.0f), (0.4 * 2.0 + 0.2) * 0.5 * 3.5, 1.0e-12);

    // Self-feedback changes the sound but stays bounded.
    DxSubstepper fb;
    fb.start (0.0);
    phase = 0.0;
    bool changed = false;
    for (int i = 0; i < 48000; ++i)
    {
        const double y = fb.process (0.0, 1.15, 100.0f, [&] (double ahead, double offset)
        {
            return std::sin (2.0 * pi * (phase + ahead * step + offset));
        });
        ASSERT_TRUE (std::isfinite (y));
        ASSERT_LT (std::abs (y), 2.0);
        changed = changed || std::abs (y - std::sin (2.0 * pi * phase)) > 0.1;
        phase += step;
    }
    EXPECT_TRUE (changed);
}

TEST (FmModulation, DxFeedbackGainOnlyWhereTheOwnOutputIsWhatIsFedBack)
{
    DxFeedbackInput base;
    base.ownBit = true;
    base.fmamt = 50.0f;
    base.heardGain = 0.8;
    EXPECT_NEAR (dxFeedbackGain (base), 0.8, 1.0e-12);

    auto d = base;
    d.detuned = true;
    d.invert = true;
    d.combActive = true;
    EXPECT_NEAR (dxFeedbackGain (d), -0.8 * 1.15 * 0.5, 1.0e-12);

    for (int i = 0; i < 7; ++i)
    {
        auto off = base;
        switch (i)
        {
            case 0: off.ownBit = false; break;
            case 1: off.fmamt = 0.0f; break;
            case 2: off.postEqOff = false; break;
            case 3: off.preampOff = false; break;
            case 4: off.magma = true; break;
            case 5: off.preClipInOscillators = true; break;
            default: off.squeeze = true; break;
        }
        EXPECT_EQ (dxFeedbackGain (off), 0.0) << "case " << i;
    }
}

TEST (FmModulation, AxEstimateMeasuresTheMeanOverWholeCycles)
{
    // A period of 37.3 samples: the wrapping samples are split, so the first
    // cycle already gives the signal's mean; later cycles move it smoothly.
    const double step = 1.0 / 37.3;
    fm::AxDcEstimate e;
    double phase = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        e.measure (0.3 + std::sin (2.0 * pi * phase), phase, step);
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    EXPECT_TRUE (e.haveCycle);
    EXPECT_NEAR (e.value (0.0), 0.3, 0.01);
    EXPECT_NEAR (e.value (0.5), 0.8, 0.01) << "the expectation adds";

    // A new mean: exp(-0.25) of the old one stays per cycle.
    for (int i = 0; i < 38; ++i)
    {
        e.measure (-0.5 + std::sin (2.0 * pi * phase), phase, step);
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    EXPECT_NEAR (e.measured, -0.5 + (0.3 + 0.5) * std::exp (-0.25), 0.03);

    // No pitch: nothing is measured.
    fm::AxDcEstimate still;
    still.measure (1.0, 0.5, 1.0e-10);
    EXPECT_EQ (still.weightSum, 0.0);
}

TEST (FmModulation, PassMarksFollowTheRouting)
{
    struct Osc
    {
        int fmsrc = 0;
        float fmamt = 0.0f;
        int mode = 0;
        bool fold = false;
        int ring = 0;
        float ringamt = 0.0f;
    };
    struct Case
    {
        const char* name;
        std::array<Osc, 3> osc;
        bool fmLast;
        std::array<int, 3> kind;
        std::array<uint32_t, 3> readMask;
        uint32_t ringPartnerPasses = 0;    // partners rendered once more for a folding cycle
        std::array<bool, 3> antialias {}; // "AX FM" with a moving phase
    };

    const int none = fm::FmPassMarks::none;
    const Case cases[] = {
        { "plain FM: no second pass", { Osc { 2, 50.0f }, Osc {}, Osc {} }, false, { none, none, none }, { 0, 0, 0 } },
        { "a folding source of a folding target",
          { Osc { 2, 50.0f, 0, true }, Osc { 4, 50.0f, 0, true }, Osc {} }, false,
          { none, 1, none }, { 2, 0, 0 } },
        { "through the third oscillator",
          { Osc { 2, 50.0f, 0, true }, Osc { 4, 50.0f }, Osc { 1, 50.0f, 0, true } }, false,
          { 1, none, 1 }, { 2, 0, 1 } },
        { "fm_last with sources of its own", { Osc { 2, 50.0f }, Osc { 4, 50.0f }, Osc {} }, true,
          { none, 0, none }, { 0, 0, 0 } },
        { "fm_last in AX FM: none", { Osc { 2, 50.0f }, Osc { 4, 50.0f, 2 }, Osc {} }, true,
          { none, none, none }, { 0, 0, 0 }, 0, { false, true, true } },
        { "a ring-modulated source", { Osc { 2, 50.0f }, Osc { 0, 0.0f, 0, false, 1, 50.0f }, Osc {} }, false,
          { none, 2, none }, { 0, 0, 0 } },
        { "a ring partner counts as a source with fm_last",
          { Osc { 0, 0.0f, 0, false, 1, 50.0f }, Osc { 4, 50.0f }, Osc {} }, true,
          { none, 0, none }, { 0, 0, 0 } },
        { "and not without it",
          { Osc { 0, 0.0f, 0, false, 1, 50.0f }, Osc { 4, 50.0f }, Osc {} }, false,
          { none, none, none }, { 0, 0, 0 } },
        { "a folding cycle reads the ring partner that hears it from that partner's third state",
          { Osc { 2, 60.0f, 0, true, 2, 50.0f }, Osc { 1, 60.0f, 0, true }, Osc { 2, 60.0f } }, false,
          { 1, 1, none }, { 6, 1, 0 }, 4 },
        { "a ring partner with a second pass of its own needs none",
          { Osc { 2, 60.0f, 0, true, 2, 50.0f }, Osc { 5, 60.0f, 0, true }, Osc { 2, 60.0f, 0, false, 1, 50.0f } }, false,
          { 1, 1, 2 }, { 6, 5, 0 }, 0 },
        { "AX FM: the target and its sources", { Osc { 2, 50.0f, 2 }, Osc {}, Osc {} }, false,
          { none, none, none }, { 0, 0, 0 }, 0, { true, true, false } },
        { "AX FM on itself", { Osc {}, Osc {}, Osc { 4, 50.0f, 2 } }, false,
          { none, none, none }, { 0, 0, 0 }, 0, { false, false, true } },
        { "AX FM folding keeps its phase still", { Osc { 2, 50.0f, 2, true }, Osc {}, Osc {} }, false,
          { none, none, none }, { 0, 0, 0 }, 0, { false, false, false } },
        { "AX FM without an amount", { Osc { 2, 0.0f, 2 }, Osc {}, Osc {} }, false,
          { none, none, none }, { 0, 0, 0 }, 0, { false, false, false } },
    };

    for (const auto& c : cases)
    {
        std::array<OscillatorSettings, 3> s {};
        fm::FmRoutingInput in;
        in.fmLast = c.fmLast;
        for (int k = 0; k < 3; ++k)
        {
            const auto& o = c.osc[(size_t) k];
            s[(size_t) k].fmsrc = o.fmsrc;
            s[(size_t) k].fmamt = o.fmamt;
            s[(size_t) k].fmmode = o.mode;
            s[(size_t) k].fmPostEqOn = s[(size_t) k].fmPostEqFold = o.fold;
            s[(size_t) k].ring = o.ring;
            s[(size_t) k].ringamt = o.ringamt;
            in.settings[(size_t) k] = &s[(size_t) k];
            in.foldWeight[(size_t) k] = o.fold ? 0.5 : 0.0;
        }

        const auto marks = fm::computeFmOrder (in);
        EXPECT_EQ (marks.kind, c.kind) << c.name;
        EXPECT_EQ (marks.readMask, c.readMask) << c.name;
        EXPECT_EQ (fm::ringPartnerPasses (in, marks), c.ringPartnerPasses) << c.name;
        EXPECT_EQ (fm::axAntialiasFlags (in), c.antialias) << c.name;
    }
}

TEST (FmModulation, TapCompressionGivesBackWhatTheLimiterTookOff)
{
    for (const double x : { 2.5, 3.0, 6.0, -2.2, -4.5 })
    {
        const double limited = softLimitAbove2 ((float) x);
        EXPECT_NEAR (fm::softLimitCompression (limited), limited - x, 1.0e-4 * std::abs (x)) << x;
    }

    for (const double y : { 0.0, 1.5, -2.0, 2.0 })
        EXPECT_EQ (fm::softLimitCompression (y), 0.0) << y;

    // Near the limiter's ceiling the inverse is held finite.
    EXPECT_TRUE (std::isfinite (fm::softLimitCompression (6.0)));
    EXPECT_LT (fm::softLimitCompression (5.9999999), 0.0);
}

TEST (FmModulation, DrivenShapeMeanIsTheMeanOfTheClippedShape)
{
    struct Case
    {
        int wave;
        double shape, sign, shift, offset;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        { waveShapeSquare, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0e-12 },                   // half -1, half +1
        { waveShapeSquareWide, 0.0, 1.0, 0.0, 0.0, 1.78 * 0.98, 1.0e-3 },        // +1 below 0.99
        { waveShapeSquareWide, 0.0, -1.0, 0.0, 0.0, -1.78 * 0.98, 1.0e-3 },      // "Invert"
        { waveShapeSquareWide, 0.0, 1.0, 0.98, 0.0, 1.78 * 0.98, 1.0e-3 },       // less its mean: still above 0 there
        { waveShapeSine, 0.0, 1.0, 0.0, 0.5, 1.78 / 3.0, 0.01 },                 // above -0.5 for two thirds
        { waveShapeNoise, 0.5, 1.0, 0.0, 0.3, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (fm::drivenShapeMean (c.wave, c.shape, c.sign, c.shift, c.offset), c.expected, c.tolerance)
            << "wave " << c.wave << " sign " << c.sign << " offset " << c.offset;
}

TEST (FmModulation, AnalyticLowpassMovesOncePerSampleWhateverReadsIt)
{
    // The DX7 sub-steps, second passes and the FM-free copy read a voice's
    // tables again within the sample: its rate and shape tracking must not
    // run faster for it.
    const double rate = waveSegmentRate (0.005, 48000.0, 2000.0);
    WaveSegmentFilter once, often;
    once.process (waveShapeSaw, 0.1, 0.005, 0.2, false, rate, 0.05, false, 1);
    often.process (waveShapeSaw, 0.1, 0.005, 0.2, false, rate, 0.05, false, 1);

    for (int64_t clock = 2; clock < 40; ++clock)
    {
        const double phase = 0.1 + 0.005 * (double) clock;
        const float first = once.process (waveShapeSaw, phase, 0.005, 0.8, false, rate, 0.05, false, clock);
        const float again = often.process (waveShapeSaw, phase, 0.005, 0.8, false, rate, 0.05, false, clock);
        ASSERT_EQ (first, again);
        // Further readings of the sample, elsewhere in the cycle.
        const float ahead = often.process (waveShapeSaw, phase + 0.3, 0.005, 0.8, false, rate, 0.05, false, clock);
        often.process (waveShapeSaw, phase + 0.6, 0.005, 0.8, false, rate, 0.05, false, clock);
        ASSERT_TRUE (std::isfinite (ahead));
    }
    EXPECT_EQ (once.trackedShape, often.trackedShape);
    EXPECT_LT (once.trackedShape, 0.8) << "still on its way";
}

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
