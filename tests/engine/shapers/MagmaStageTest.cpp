// The "Magma" stage on its own: scaling and limiting, the fold of an
// oscillator's share of the mix, the post bands, the pre-clip placement, the
// stored output and the "fm_last" delay line; then in a voice.

#include <gtest/gtest.h>

#include "VoiceTestRig.h"
#include "engine/shapers/MagmaStage.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

const auto noPostEq = [] (int, double x, int) { return x; };
const auto noGlobalEq = [] (double x, int) { return x; };

MagmaStageInput monoInput (double mid, std::array<double, 3> parts)
{
    MagmaStageInput in;
    in.mid = mid;
    in.mono = true;
    in.contribution = parts;
    return in;
}

MagmaFoldRequest request (double weight, double phase, double input, bool self = false)
{
    MagmaFoldRequest r;
    r.weight = weight;
    r.phase = phase;
    r.input = input;
    r.self = self;
    r.fmamt = 50.0f;
    r.levelLimit = 1.0;
    return r;
}
} // namespace

TEST (MagmaStage, WithoutFoldsItScalesLimitsAndStoresTheMix)
{
    // f is the level the mix is heard at; the pre-clip gain g scales it and
    // the result is held within 1 / f before anything else.
    struct Case { double mid, g, f, expected; };
    for (const auto c : { Case { 0.4, 1.0, 1.0, 0.4 }, Case { 0.4, 2.0, 1.0, 0.8 }, Case { 0.8, 2.0, 1.0, 1.0 },
                          Case { -3.0, 1.0, 0.5, -2.0 }, Case { 0.3, 1.5, 0.75, 0.45 } })
    {
        MagmaStage stage;
        MagmaStageSettings st;
        st.preClipGain = c.g;
        st.levelScale = c.f;
        auto in = monoInput (c.mid, { c.mid, 0.0, 0.0 });
        stage.process (in, st, noPostEq, noGlobalEq);
        EXPECT_NEAR (in.mid, c.expected, 1.0e-12) << c.mid << " g " << c.g << " f " << c.f;
        EXPECT_FLOAT_EQ (stage.storedOutput, softLimitAbove2 ((float) c.expected));
    }

    // Stereo: left and right are limited each on its own.
    MagmaStage stage;
    MagmaStageSettings st;
    MagmaStageInput in;
    in.mono = false;
    in.mid = 0.9;
    in.side = 0.6; // left 1.5 -> 1, right 0.3
    stage.process (in, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (in.mid, (1.0 + 0.3) / 2.0, 1.0e-12);
    EXPECT_NEAR (in.side, (1.0 - 0.3) / 2.0, 1.0e-12);
}

TEST (MagmaStage, PostBandsChangeTheMixByTheirDifference)
{
    // Each oscillator's post bands run on its share; the global bands on the whole.
    MagmaStage stage;
    MagmaStageSettings st;
    auto in = monoInput (0.6, { 0.2, 0.3, 0.1 });
    std::vector<std::pair<int, double>> seen;
    const auto halve = [&seen] (int k, double x, int channel)
    {
        EXPECT_EQ (channel, 0);
        seen.push_back ({ k, x });
        return x * 0.5;
    };
    const auto addGlobal = [] (double x, int) { return x + 0.05; };
    stage.process (in, st, halve, addGlobal);

    ASSERT_EQ (seen.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (seen[(size_t) k].first, k);
    EXPECT_NEAR (in.mid, 0.6 - 0.1 - 0.15 - 0.05 + 0.05, 1.0e-12);
}

TEST (MagmaStage, AFoldReplacesTheOscillatorsShareWithASineOfTheMix)
{
    // One oscillator makes the whole mix: its share is 1 and the fold at full
    // weight leaves sin (f M + J) * N / f, N = min (g Lr f, share).
    struct Case { double mid, input, phase, f, weight; bool self; };
    for (const auto c : { Case { 0.5, 0.2, 0.3, 1.0, 1.0, false }, Case { -0.4, 0.0, 1.1, 0.75, 1.0, false },
                          Case { 0.3, -0.5, 0.0, 1.0, 0.5, false }, Case { 0.3, 0.1, 0.2, 1.0, 1.0, true } })
    {
        MagmaStage stage;
        MagmaStageSettings st;
        st.levelScale = c.f;
        st.trackerCoefficient = 1.0; // the share is known at once
        auto in = monoInput (c.mid, { c.mid, 0.0, 0.0 });
        in.fold[0] = request (c.weight, c.phase, c.input, c.self);
        stage.process (in, st, noPostEq, noGlobalEq);

        const double depth = 50.0 * 0.01 * twoPi * 1.5;
        const double feedback = c.self ? softLimitAbove2 ((float) (c.f * c.mid)) : 0.0;
        const double j = (c.input + feedback) * depth + c.phase;
        const double n = std::min (1.0 * 1.0 * c.f, 1.0);
        const double folded = std::sin (c.f * c.mid + j) * n / c.f;
        const double expected = c.mid + (folded - c.mid) * c.weight;
        EXPECT_NEAR (in.mid, expected, 1.0e-9) << "mid " << c.mid << " phase " << c.phase;
    }

    // "DX7" bends the input through tanh (2 K) and doubles the depth.
    MagmaStage stage;
    MagmaStageSettings st;
    st.trackerCoefficient = 1.0;
    auto in = monoInput (0.25, { 0.25, 0.0, 0.0 });
    in.fold[0] = request (1.0, 0.0, 0.4);
    in.fold[0].dx7 = true;
    in.fold[0].eqCompensation = 2.0;
    stage.process (in, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (in.mid, std::sin (0.25 + std::tanh (0.8) * 2.0 * 50.0 * 0.01 * twoPi * 3.0), 1.0e-9);
}

TEST (MagmaStage, AFoldNeverExceedsItsShareOfTheLevel)
{
    // Two oscillators share the mix 3:1; only the first folds, at no more than 3/4.
    MagmaStage stage;
    MagmaStageSettings st;
    st.trackerCoefficient = 1.0;
    auto in = monoInput (0.8, { 0.6, 0.2, 0.0 });
    in.fold[0] = request (1.0, 3.141592653589793 / 2.0 - 0.8, 0.0); // sine at its peak
    stage.process (in, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (in.mid, 0.8 - 0.6 + 0.75, 1.0e-9);

    // And no more than its level: "level" 0.5 at g = 1 and f = 1.
    MagmaStage quiet;
    auto in2 = monoInput (0.8, { 0.6, 0.2, 0.0 });
    in2.fold[0] = request (1.0, 3.141592653589793 / 2.0 - 0.8, 0.0);
    in2.fold[0].levelLimit = 0.5;
    quiet.process (in2, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (in2.mid, 0.8 - 0.6 + 0.5, 1.0e-9);
}

TEST (MagmaStage, EveryFoldReadsTheSameMixWhateverTheOrder)
{
    // Two folding oscillators: exchanging their places exchanges nothing else.
    const auto run = [] (bool swapped)
    {
        MagmaStage stage;
        MagmaStageSettings st;
        st.trackerCoefficient = 1.0;
        const int a = swapped ? 2 : 0;
        const int b = swapped ? 0 : 2;
        std::array<double, 3> parts {};
        parts[(size_t) a] = 0.3;
        parts[(size_t) b] = 0.2;
        auto in = monoInput (0.5, parts);
        in.fold[(size_t) a] = request (1.0, 0.4, 0.1);
        in.fold[(size_t) b] = request (0.7, -0.9, 0.3);
        stage.process (in, st, noPostEq, noGlobalEq);
        return in.mid;
    };

    EXPECT_NEAR (run (false), run (true), 1.0e-12);
}

TEST (MagmaStage, StereoFoldsLeftAndRightOnTheirOwn)
{
    MagmaStage stage;
    MagmaStageSettings st;
    st.trackerCoefficient = 1.0;
    MagmaStageInput in;
    in.mono = false;
    in.mid = 0.3;
    in.side = 0.1;
    in.contribution = { 0.3, 0.0, 0.0 };
    in.sideContribution = { 0.1, 0.0, 0.0 };
    in.fold[0] = request (1.0, 0.2, 0.0);
    stage.process (in, st, noPostEq, noGlobalEq);

    // left = 0.4, right = 0.2; the share of the only oscillator is 1.
    const double l = std::sin (0.4 + 0.2);
    const double r = std::sin (0.2 + 0.2);
    EXPECT_NEAR (in.mid, (l + r) / 2.0, 1.0e-9);
    EXPECT_NEAR (in.side, (l - r) / 2.0, 1.0e-9);
}

TEST (MagmaStage, PreClipPlacedHereShapesAtTheHeardLevel)
{
    // "PreClip": a hard clip at +-1 of the heard mix (times the drive 1).
    PreClipShaper shaper;
    shaper.configure (PreClipShaper::kindPreClip);
    shaper.setSampleRate (48000.0);

    MagmaStage stage;
    MagmaStageSettings st;
    st.levelScale = 0.5;
    st.preClipGain = 1.0;
    st.preClip = &shaper;
    auto in = monoInput (1.5, { 1.5, 0.0, 0.0 });
    stage.process (in, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (in.mid, 1.5, 1.0e-6) << "0.75 heard is below the clip";

    auto loud = monoInput (2.0, { 2.0, 0.0, 0.0 });
    loud.dcOffset = 0.5;
    stage.process (loud, st, noPostEq, noGlobalEq);
    EXPECT_NEAR (loud.mid, 1.0 / 0.5, 1.0e-6) << "limited to 2, plus the offset: clipped at 1 heard";
    EXPECT_EQ (shaper.peak[1], shaper.peak[0]) << "mono keeps the second channel's trackers with the first";

    // Without the placement, an offset is simply added.
    MagmaStageSettings plain;
    auto offset = monoInput (0.2, { 0.2, 0.0, 0.0 });
    offset.dcOffset = 0.1;
    stage.process (offset, plain, noPostEq, noGlobalEq);
    EXPECT_NEAR (offset.mid, 0.3, 1.0e-12);
}

TEST (MagmaStage, FmLastWithoutSoundingOscillatorsDelaysByTheBaseDelay)
{
    std::array<MagmaDisplacementSource, 3> none {};
    none[0] = { false, 100.0, 1.0 };
    EXPECT_EQ (magmaDisplacement (none), 0.0);

    std::array<MagmaDisplacementSource, 3> some {};
    some[0] = { true, 10.0, 1.0 };
    some[1] = { true, -20.0, 3.0 };
    some[2] = { false, 1000.0, 1.0 };
    EXPECT_NEAR (magmaDisplacement (some), (10.0 - 60.0) / 4.0, 1.0e-12);

    std::vector<float> memory (3 * 256, 0.0f);
    ModDelayLine line;
    line.attachBuffers (memory.data(), memory.data() + 256, memory.data() + 512, 256);

    MagmaStage stage;
    MagmaStageSettings st;
    st.delayLine = &line;
    st.baseDelay = 20;
    st.displacement = (float) magmaDisplacement (none);

    std::vector<double> out;
    for (int i = 0; i < 60; ++i)
    {
        const double x = std::sin (0.3 * i);
        auto in = monoInput (x, { x, 0.0, 0.0 });
        stage.process (in, st, noPostEq, noGlobalEq);
        out.push_back (in.mid);
    }
    for (int i = 20; i < 60; ++i)
        EXPECT_NEAR (out[(size_t) i], std::sin (0.3 * (i - 20)), 1.0e-6) << i;
}

TEST (MagmaStage, NonFiniteInputGivesSilenceNotPoison)
{
    MagmaStage stage;
    MagmaStageSettings st;
    auto in = monoInput (std::nan (""), { std::nan (""), 0.0, 0.0 });
    in.fold[0] = request (1.0, 0.0, 0.0);
    stage.process (in, st, noPostEq, noGlobalEq);
    EXPECT_TRUE (std::isfinite (in.mid));
    EXPECT_TRUE (std::isfinite (stage.storedOutput));
    EXPECT_TRUE (std::isfinite (stage.levelTracker[0]));
}

TEST (MagmaStage, InTheVoiceAFoldingOscillatorStaysWithinFullScale)
{
    // "Magma" with oscillator 2 folding oscillator 1 through the stage.
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.preamp = 2;
    v.settings.magma = true;
    auto& s = v.oscillators[0].settings;
    s.fmsrc = 3;
    s.fmamt = 100.0f;
    s.fmPostEqOn = s.fmPostEqFold = true;
    v.oscillators[1].settings.level = 0.0f;
    rig.synth.noteOn (1, 69, 1.0f);
    const auto out = rig.render (9600);

    float peak = 0.0f;
    for (const float x : out)
    {
        ASSERT_TRUE (std::isfinite (x));
        peak = std::max (peak, std::abs (x));
    }
    // The limit holds the mix at 1 / f before the fold; the fold keeps the share.
    EXPECT_LE (peak, 1.0f + 1.0e-4f);
    EXPECT_GT (peak, 0.1f);
    EXPECT_GT (std::abs (v.fmState.magma.storedOutput), 0.0f);
}
