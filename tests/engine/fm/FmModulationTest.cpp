// Frequency and ring modulation between the oscillators, the blocks on their own:
// inputs, offsets, folds, ring weights, "SUPER PWM", the "DX7" sub-steps and their
// decimator, the "AX FM" estimates, the pass marks. FmModulationVoiceTest.cpp hears them
// in a voice.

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
