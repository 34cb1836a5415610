/*
 * Checks the equaliser's filter designs against analogue prototypes, then checks the bank that
 * runs them for each note. Magnitudes come from each design's impulse response through a one-bin
 * DFT. Coefficients are read back as a tuned frequency and a damping. The bank tests use a fixture
 * whose setBand refreshes a slot only when setSettings reports a change. They run the pre, post
 * and global passes sample by sample and step the ramps by 1/480, so a crossfade lasts 480
 * samples, or 10 ms at 48 kHz.
 */
#include "engine/eq/EqBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fs = 48000.0;

    // Magnitude in dB of a design at a frequency, from its impulse response
    // (the designs under test have died away well within 8192 samples).
    double magnitudeDb (const EqDesign& d, double f, double rate = fs)
    {
        // The design's state starts at zero, so the outputs are the response to the impulse alone;
        // process reads and updates it in place.
        double s[4] {};
        // turn holds e^(-j 2 pi f n / rate) for the current n. It is built by repeated
        // multiplication by step rather than by calling polar each sample.
        std::complex<double> sum, turn (1.0, 0.0);
        const std::complex<double> step = std::polar (1.0, -2.0 * pi * f / rate);

        for (int n = 0; n < 8192; ++n)
        {
            // Summing h[n] times turn gives one DFT bin at f, which is the complex gain at f; only
            // its magnitude is turned into dB below.
            sum += d.process (n == 0 ? 1.0 : 0.0, s) * turn;
            turn *= step;
        }

        return 20.0 * std::log10 (std::abs (sum));
    }

    // Frequency ratio after the bilinear warping the designs use.
    double warped (double f, double f0, double rate = fs)
    {
        // The prototypes are analogue, so test frequencies are prewarped. For example, f 2000 and
        // f0 1000 at 48 kHz give tan(0.1309) / tan(0.06545), about 2.009 rather than 2.
        return std::tan (pi * f / rate) / std::tan (pi * f0 / rate);
    }

    // An order-n Butterworth low pass has |H|^2 = 1 / (1 + omega^(2n)). At omega 2.009 and order 2
    // this is 1 / 17.29, about -12.38 dB. The high pass is the same curve at 1 / omega.
    double butterworthLowDb (double omega, int order) { return -10.0 * std::log10 (1.0 + std::pow (omega, 2.0 * order)); }
    double butterworthHighDb (double omega, int order) { return butterworthLowDb (1.0 / omega, order); }
    // This is a second-order band pass with unit gain at omega 1. At q 1.5 and omega 2 the term is
    // 2.25 x 1.5^2, which gives 1 / 6.06, about -7.83 dB.
    double bandPassDb (double omega, double q) { return -10.0 * std::log10 (1.0 + q * q * std::pow (omega - 1.0 / omega, 2.0)); }

    // Frequency a single-section design is tuned to: g = a2 / a1 = tan (pi f / fs).
    double tunedFrequency (const EqSection& s, double rate = fs) { return std::atan (s.a2 / s.a1) * rate / pi; }
    // Damping of a section: k = (1 / a1 - 1) / g - g.
    double dampingOf (const EqSection& s)
    {
        // The design stores a1 = 1 / (1 + g (g + k)) and a2 = g a1, so their ratio is g = tan(pi f
        // / fs).
        const double g = s.a2 / s.a1;
        // Solving a1 for k: 1 / a1 - 1 = g (g + k). Dividing by g and taking away g leaves the
        // damping.
        return (1.0 / s.a1 - 1.0) / g - g;
    }

    //==========================================================================
    TEST (EqDesign, PassFiltersFollowTheirPrototypes)
    {
        const double f0 = 1000.0;
        const double frequencies[] = { 125.0, 500.0, 1000.0, 2000.0, 4000.0, 12000.0 };

        struct Case { int32_t type, slope, order; };
        const Case cases[] = {
            { eqKindLowPass, eqSlope6dB, 1 }, { eqKindLowPass, eqSlope12dB, 2 }, { eqKindLowPass, eqSlope24dB, 4 },
            { eqKindHighPass, eqSlope6dB, 1 }, { eqKindHighPass, eqSlope12dB, 2 }, { eqKindHighPass, eqSlope24dB, 4 },
        };

        // The order is 1, 2 or 4 for 6, 12 and 24 dB, and the expected curve is that order's
        // Butterworth at the warped ratio.
        for (const auto& c : cases)
        {
            // q 1 makes the 12 dB and 24 dB designs Butterworth (to the rounding of 0.7071).
            const EqDesign d = designEqFilter (c.type, c.slope, f0, fs, 0.0, 1.0);

            for (double f : frequencies)
            {
                const double w = warped (f, f0);
                const double expected = c.type == eqKindLowPass ? butterworthLowDb (w, c.order) : butterworthHighDb (w, c.order);
                // The 2e-3 dB tolerance allows for the 0.7071 rounding and for the response
                // truncated at 8192 samples.
                EXPECT_NEAR (magnitudeDb (d, f), expected, 2e-3) << c.type << "/" << c.slope << " at " << f;
            }
        }

        // Band pass: unit gain at the centre, q 1.5 x "q" (two sections at 24 dB),
        // and a fixed q of 0.5 at 6 dB.
        struct BandCase { int32_t slope; double q, bandQ; int sections; };
        // bandQ is the q each section actually gets: 0.5 whatever is asked at 6 dB, and 1.5 x the
        // requested q at 12 and 24 dB.
        const BandCase bands[] = { { eqSlope6dB, 4.0, 0.5, 1 }, { eqSlope12dB, 1.0, 1.5, 1 }, { eqSlope24dB, 2.0, 3.0, 2 } };

        for (const auto& b : bands)
        {
            // The 9 dB gain is passed on purpose: the expected curve has no gain term, so a band
            // pass must ignore it and stay at 0 dB at the centre.
            const EqDesign d = designEqFilter (eqKindBandPass, b.slope, f0, fs, 9.0, b.q);

            for (double f : frequencies)
                EXPECT_NEAR (magnitudeDb (d, f), b.sections * bandPassDb (warped (f, f0), b.bandQ), 2e-3) << b.slope << " at " << f;
        }
    }

    TEST (EqDesign, ShelvesAndBellsReachTheirGainAndMirrorBetweenBoostAndCut)
    {
        const double f0 = 1000.0;

        for (int32_t type : { eqKindLowShelf, eqKindHighShelf })
        {
            for (int32_t slope : { eqSlope6dB, eqSlope12dB, eqSlope24dB })
            {
                for (double q : { 0.5, 1.0, 3.0 })
                {
                    const EqDesign boost = designEqFilter (type, slope, f0, fs, 12.0, q);
                    const EqDesign cut = designEqFilter (type, slope, f0, fs, -12.0, q);
                    // A low shelf carries the full 12 dB at DC and none near Nyquist; a high shelf
                    // is the reverse.
                    const double low = type == eqKindLowShelf ? 12.0 : 0.0;

                    // 1 Hz and 23999 Hz stand in for DC and Nyquist. They are not exactly at the
                    // ends, hence the looser 0.02 dB.
                    EXPECT_NEAR (magnitudeDb (boost, 1.0), low, 0.02) << type << "/" << slope << " q " << q;
                    // At f0 each shelf must sit exactly halfway, 6 of 12 dB, for every slope and q
                    // in the loops.
                    EXPECT_NEAR (magnitudeDb (boost, f0), 6.0, 1e-6) << type << "/" << slope << " q " << q;   // half the gain
                    EXPECT_NEAR (magnitudeDb (boost, 23999.0), 12.0 - low, 0.02) << type << "/" << slope << " q " << q;

                    for (double f : { 100.0, 700.0, 1500.0, 6000.0 })
                        EXPECT_NEAR (magnitudeDb (boost, f) + magnitudeDb (cut, f), 0.0, 1e-6) << type << "/" << slope << " at " << f;
                }
            }
        }

        for (int32_t slope : { eqSlope6dB, eqSlope12dB, eqSlope24dB })
        {
            const EqDesign boost = designEqFilter (eqKindBell, slope, f0, fs, 12.0, 2.0);
            const EqDesign cut = designEqFilter (eqKindBell, slope, f0, fs, -12.0, 2.0);

            EXPECT_NEAR (magnitudeDb (boost, f0), 12.0, 1e-6) << slope;
            // A bell returns to unity away from its centre: within 1e-3 dB at 1 Hz and within 0.02
            // dB near Nyquist.
            EXPECT_NEAR (magnitudeDb (boost, 1.0), 0.0, 1e-3) << slope;
            EXPECT_NEAR (magnitudeDb (boost, 23999.0), 0.0, 0.02) << slope;

            for (double f : { 100.0, 700.0, 1500.0, 6000.0 })
                EXPECT_NEAR (magnitudeDb (boost, f) + magnitudeDb (cut, f), 0.0, 1e-6) << slope << " at " << f;
        }
    }

    TEST (EqDesign, MatchedBellIsAFlatTopFourthOrderBell)
    {
        // "Bell" at "24 dB", +12 dB, q 1, 1 kHz.
        const EqDesign matched = designEqFilter (eqKindBell, eqSlope24dB, 1000.0, fs, 12.0, 1.0);
        const EqDesign plain = designEqFilter (eqKindBell, eqSlope12dB, 1000.0, fs, 12.0, 1.0);
        // The 24 dB bell must be built from two cascaded sections; the section checks below depend
        // on it.
        ASSERT_EQ (matched.form, EqDesign::twoSections);

        // Unit gain at 0 Hz by construction, each section on its own.
        EXPECT_NEAR (matched.section1.m0 + matched.section1.m2, 1.0, 1e-12);
        EXPECT_NEAR (matched.section2.m0 + matched.section2.m2, 1.0, 1e-12);

        struct Case { double f, expectedDb, tolerance; };
        // The expected levels are figures for this matched design at q 1. Each case carries its
        // own tolerance because the exact centre is tighter than the skirts.
        const Case cases[] = {
            { 1000.0, 12.0, 1e-6 },
            { 20.0, 0.0, 1e-3 },
            { 707.1, 11.75, 0.01 },   // half an octave off: still nearly the full gain
            { 1414.2, 11.75, 0.01 },
            { 250.0, 1.12, 0.01 },
            { 4000.0, 1.03, 0.01 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (magnitudeDb (matched, c.f), c.expectedDb, c.tolerance) << c.f;

        // Flatter on top and steeper on the sides than the single-section bell.
        EXPECT_GT (magnitudeDb (matched, 707.1), magnitudeDb (plain, 707.1) + 1.0);
        EXPECT_LT (magnitudeDb (matched, 250.0), magnitudeDb (plain, 250.0) - 1.0);
    }

    TEST (EqDesign, TheSpecialisedCoefficients)
    {
        // Low pass 12 dB at q 1: k = 1 / 0.7071.
        const EqDesign lp = designEqFilter (eqKindLowPass, eqSlope12dB, 110.0, fs, 0.0, 1.0);
        // The 12 dB low pass at q 1 gets k = 1 / 0.7071, slightly off the exact square root of 2
        // because the q is rounded. Reading the tuned frequency back must give exactly 110 Hz.
        EXPECT_NEAR (dampingOf (lp.section1), 1.4142271248762552, 1e-9);
        EXPECT_NEAR (tunedFrequency (lp.section1), 110.0, 1e-9);

        // High pass 24 dB at q 1: a fourth-order Butterworth to within the rounding of 0.7071.
        const EqDesign hp = designEqFilter (eqKindHighPass, eqSlope24dB, 1000.0, fs, 0.0, 1.0);
        // The two dampings are those of the two sections of a fourth-order Butterworth.
        EXPECT_NEAR (dampingOf (hp.section1), 1.8477590650225735, 1e-9);
        EXPECT_NEAR (dampingOf (hp.section2), 0.765374204703998, 1e-9);
        // This is an exact comparison: section1's m1 must equal the negated damping bit for bit,
        // while section2 only has to come within 1e-9.
        EXPECT_EQ (hp.section1.m1, -1.8477590650225735);
        EXPECT_NEAR (hp.section2.m1, -0.765374204703998, 1e-9);

        struct Case { int32_t type, slope, form; };
        const Case forms[] = {
            { eqKindBell, eqSlope6dB, EqDesign::oneSection }, { eqKindBandPass, eqSlope6dB, EqDesign::oneSection },
            { eqKindLowShelf, eqSlope6dB, EqDesign::onePoleSection }, { eqKindLowPass, eqSlope6dB, EqDesign::onePoleSection },
            { eqKindHighShelf, eqSlope12dB, EqDesign::oneSection }, { eqKindBandPass, eqSlope24dB, EqDesign::twoSections },
        };

        for (const auto& c : forms)
        {
            const EqDesign d = designEqFilter (c.type, c.slope, 500.0, fs, 3.0, 1.0);
            EXPECT_EQ (d.form, c.form) << c.type << "/" << c.slope;
            // designCode packs the type and slope as type x 3 + slope, three slopes to each type.
            EXPECT_EQ (d.designCode, c.type * 3 + c.slope);
        }
    }

    TEST (EqDesign, ExtremeSettingsStayFiniteAndBounded)
    {
        std::mt19937 rng (5);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        // Every type and slope is combined with extreme gains, q values and frequencies at three
        // rates, and each design is fed 4096 samples of noise.
        for (double rate : { 8000.0, 48000.0, 768000.0 })
            for (int32_t type = eqKindBell; type <= eqKindLowPass; ++type)
                for (int32_t slope = eqSlope6dB; slope <= eqSlope24dB; ++slope)
                    for (double gain : { -48.0, 48.0 })
                        for (double q : { 0.1, 20.0 })
                            for (double f : { 5.0, 0.45 * rate })
                            {
                                // The frequencies are 5 Hz and 0.45 of each rate, the two ends the
                                // bank allows.
                                const EqDesign d = designEqFilter (type, slope, f, rate, gain, q);
                                double s[4] {};
                                double peak = 0.0;

                                for (int n = 0; n < 4096; ++n)
                                    peak = std::fmax (peak, std::abs (d.process (noise (rng), s)));

                                ASSERT_TRUE (std::isfinite (peak)) << type << "/" << slope << " " << rate << " " << f;
                                // +48 dB is a gain of 251; resonance at q 20 adds a little.
                                ASSERT_LT (peak, 2000.0) << type << "/" << slope << " " << rate << " " << f;
                            }

        // Settings that make no sense are limited, not trusted.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The type, slope, frequency, rate, gain and q are all out of range or NaN. The design
        // must still produce finite output.
        const EqDesign d = designEqFilter (99, -4, nan, -1.0, nan, nan);
        double s[4] {};
        EXPECT_TRUE (std::isfinite (d.process (1.0, s)));
        // An unknown type and a negative slope must end up coded as a 6 dB low pass.
        EXPECT_EQ (d.designCode, eqKindLowPass * 3 + eqSlope6dB);
    }

    //==========================================================================
    // A bank on a 110 Hz note at 48 kHz.
    struct BankFixture : ::testing::Test
    {
        EqBank bank;
        // The fields are the reference frequency, the current frequency, detune, bend and rate, in
        // the order the offset cases below spell out.
        EqPitchContext pitch { 110.0, 110.0, 0.0, 0.0, fs };

        void setBand (int slot, int32_t type, int32_t slope, float offset, float gain, float q,
                      bool bypass = false, bool post = false)
        {
            // setSettings returns whether the slot needs redesigning; only then does the bank
            // refresh it with the current pitch.
            if (bank.slots[(size_t) slot].setSettings (offset, gain, q, type, slope, bypass, post, fs))
                bank.refresh (slot, pitch);
        }

        void setAll (int32_t type, int32_t slope, float gain)
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                setBand (i, type, slope, 26.0f, gain, 1.0f);

            // Starting the note as a silent voice settles every ramp, so the tests begin with no
            // crossfade under way.
            bank.startNote (true, pitch);
        }

        static float sine (int n, double f = 220.0) { return (float) std::sin (2.0 * pi * f * n / fs); }
    };

    TEST_F (BankFixture, ZeroDecibelBellsAndBypassLeaveTheSignalExactly)
    {
        // A 0 dB bell must leave the signal bit-identical at every slope. The ASSERT_EQ checks
        // compare doubles exactly, not within a tolerance.
        for (int32_t slope : { eqSlope6dB, eqSlope12dB, eqSlope24dB })
        {
            setAll (eqKindBell, slope, 0.0f);
            OscEqStates oscStates {};

            for (int n = 0; n < 2000; ++n)
            {
                const double x = sine (n) + 0.3 * sine (n, 3170.0);
                const auto pre = bank.processOscEq (1, x, oscStates);
                ASSERT_EQ (pre.signal, x) << slope;
                ASSERT_EQ (pre.gain, 1.0);
                ASSERT_EQ (bank.processPostEq (2, x, EqBandSlot::postChannel0), x);
                ASSERT_EQ (bank.processGlobalEq (x, 1, false), x);
                ASSERT_EQ (bank.processGlobalEqMagma (x, 0), x);
                // 1/480 per sample makes each ramp last 480 samples, 10 ms at 48 kHz, the same
                // step as rampStep elsewhere.
                bank.advanceRamps (1.0f / 480.0f);
            }

            // The skipped bells keep their states at zero.
            for (auto& s : oscStates)
                for (double v : s.current)
                    ASSERT_EQ (v, 0.0);

            // Every state set of every slot is checked, post, global and Magma alike, since all
            // those passes ran above.
            for (auto& slot : bank.slots)
                for (auto& set : slot.states)
                    for (double v : set.current)
                        ASSERT_EQ (v, 0.0);
        }

        // A bypassed low pass runs but changes nothing; a post band changes
        // nothing before the equaliser.
        setAll (eqKindBell, eqSlope12dB, 0.0f);
        // The band is a bypassed 24 dB low pass at +6 dB. Its filter still runs, but its output
        // must not reach the pre signal.
        setBand (0, eqKindLowPass, eqSlope24dB, 20.0f, 6.0f, 1.0f, true, false);
        setBand (1, eqKindHighShelf, eqSlope12dB, 20.0f, 6.0f, 1.0f, false, true);
        bank.startNote (true, pitch);
        OscEqStates oscStates {};

        for (int n = 0; n < 1000; ++n)
        {
            const double x = sine (n, 5000.0);
            const auto pre = bank.processOscEq (0, x, oscStates);
            ASSERT_EQ (pre.signal, x);
            ASSERT_EQ (pre.gain, 1.0);
        }

        // Oscillator 0's first registered band is slot 0, so its state moving proves the bypassed
        // low pass was filtered, not skipped.
        EXPECT_NE (oscStates[0].current[0], 0.0);   // the bypassed band still ran

        double changed = 0.0;

        for (int n = 0; n < 1000; ++n)
        {
            const double x = sine (n, 5000.0);
            changed = std::fmax (changed, std::abs (bank.processPostEq (0, x, EqBandSlot::postChannel0) - x));
        }

        // At 5 kHz the +6 dB high shelf changes the post output by more than 0.1, which shows the
        // post flag moves the band to processPostEq.
        EXPECT_GT (changed, 0.1);   // the post shelf acts after the equaliser
    }

    TEST_F (BankFixture, BandsFollowTheNoteAndTheirOffsets)
    {
        struct Case
        {
            double reference, current, detune, bend;
            float offset;
            double expectedHz;
        };

        // Offsets count in semitones with 2 as the note: 14 is 12 semitones up, and 26 on 110 Hz
        // is 440 Hz. -48 on 20 Hz would be about 1.1 Hz and is held at 5 Hz. 120 on 1000 Hz is
        // held at 0.45 x 48000.
        const Case cases[] = {
            { 110.0, 110.0, 0.0, 0.0, 2.0f, 110.0 },        // an offset of 2 is the note itself
            { 110.0, 110.0, 0.0, 0.0, 14.0f, 220.0 },
            { 0.0, 440.0, 0.0, 0.0, 2.0f, 440.0 },          // no reference: the current frequency
            { 110.0, 110.0, 12.0, 0.0, 2.0f, 220.0 },       // stack detune
            { 110.0, 110.0, 0.0, -12.0, 2.0f, 55.0 },       // pitch wheel
            { 20.0, 20.0, 0.0, 0.0, -48.0f, 5.0 },          // lower limit of a low pass
            { 1000.0, 1000.0, 0.0, 0.0, 120.0f, 21600.0 },  // 0.45 fs
        };

        for (const auto& c : cases)
        {
            pitch = { c.reference, c.current, c.detune, c.bend, fs };
            setBand (0, eqKindLowPass, eqSlope12dB, c.offset, 0.0f, 1.0f);
            // redesign is called directly so each case is designed from the new pitch, even when
            // setSettings saw no change.
            bank.redesign (0, pitch);
            EXPECT_NEAR (tunedFrequency (bank.slots[0].design.section1), c.expectedHz, 1e-6 * c.expectedHz) << c.offset;
            EXPECT_EQ (bank.slots[0].designRate, fs);
        }

        // Nothing is designed without a rate or a note.
        const EqDesign before = bank.slots[0].design;

        // One context has no frequency and the other no rate. Neither must touch the existing
        // coefficients.
        for (const EqPitchContext& p : { EqPitchContext { 0.0, 0.0, 0.0, 0.0, fs }, EqPitchContext { 110.0, 110.0, 0.0, 0.0, 0.0 } })
        {
            bank.design (0, 30.0f, 0.0f, 1.0f, p);
            EXPECT_EQ (bank.slots[0].design.section1.a1, before.section1.a1);
        }
    }

    TEST_F (BankFixture, TypeSlopeBypassAndPostSwitchesCrossfadeWithoutClicks)
    {
        struct Switch
        {
            const char* what;
            int32_t type, slope;
            float gain;
            bool bypass, post;
            bool hardSwitchClicks;   // whether switching without the ramps would jump
        };

        // From a +6 dB bell at 220 Hz on the post place, switched at a peak of the sine.
        const Switch switches[] = {
            { "bell to low pass", eqKindLowPass, eqSlope12dB, 6.0f, false, true, true },
            { "slope 12 to 24 dB", eqKindBell, eqSlope24dB, 6.0f, false, true, false },
            { "bell to high pass", eqKindHighPass, eqSlope24dB, 0.0f, false, true, true },
            { "bypass", eqKindBell, eqSlope12dB, 6.0f, true, true, true },
            { "post off", eqKindBell, eqSlope12dB, 6.0f, false, false, true },
        };

        // A unit sine at 440 Hz moves at most 2 pi 440 / 48000, about 0.0576, per sample.
        const double f = 440.0;
        const double sineStep = 2.0 * pi * f / fs;   // largest step of a unit sine

        for (const auto& s : switches)
        {
            for (bool crossfade : { true, false })
            {
                // The bank is rebuilt for each switch and each mode, so no ramp or state carries
                // over from the last case.
                bank = EqBank {};
                setBand (0, eqKindBell, eqSlope12dB, 14.0f, 6.0f, 1.0f, false, true);
                bank.startNote (true, pitch);

                double previous = 0.0, worstBefore = 0.0, worstAfter = 0.0;
                int n = 0;

                for (; n < 4827; ++n)   // 4800 + a quarter period of 440 Hz
                {
                    const double y = bank.processPostEq (0, sine (n, f), EqBandSlot::postChannel0);
                    bank.advanceRamps (1.0f / 480.0f);
                    worstBefore = std::fmax (worstBefore, std::abs (y - previous));
                    previous = y;
                }

                setBand (0, s.type, s.slope, 14.0f, s.gain, 1.0f, s.bypass, s.post);

                // snapRamps ends the crossfade at once. The same switch then shows the jump the
                // ramps exist to hide.
                if (! crossfade)
                    bank.slots[0].snapRamps();   // what a hard switch would do

                for (; n < 9600; ++n)
                {
                    const double y = bank.processPostEq (0, sine (n, f), EqBandSlot::postChannel0);
                    bank.advanceRamps (1.0f / 480.0f);
                    worstAfter = std::fmax (worstAfter, std::abs (y - previous));
                    previous = y;
                }

                // The bell's own steps are about 2 x the sine's; a click would add
                // a jump of the signal's size.
                const double bound = 1.2 * std::fmax (worstBefore, 2.0 * sineStep);

                // With the crossfade, the largest step must stay within bound, about 1.2 x 0.115
                // or more, and the morph must have reached 1 by the end.
                if (crossfade)
                {
                    EXPECT_LT (worstAfter, bound) << s.what;
                    EXPECT_EQ (bank.slots[0].morph, 1.0f) << s.what;
                }
                else if (s.hardSwitchClicks)
                {
                    // Switches marked as not clicking check nothing in the hard case. For the
                    // others, a hard switch must exceed the bound, or the crossfade check would
                    // prove nothing.
                    EXPECT_GT (worstAfter, bound) << s.what << ": the test would not see a click";
                }
            }
        }
    }

    TEST_F (BankFixture, TheCrossfadeEndsOnTheNewDesignAfterTenMilliseconds)
    {
        setBand (0, eqKindBell, eqSlope12dB, 9.0f, 6.0f, 1.0f, false, true);
        bank.startNote (true, pitch);

        // 2400 samples, 50 ms, let the bell's state and ramps settle before the switch.
        for (int n = 0; n < 2400; ++n)
        {
            bank.processPostEq (0, sine (n), EqBandSlot::postChannel0);
            bank.advanceRamps (1.0f / 480.0f);
        }

        setBand (0, eqKindLowPass, eqSlope12dB, 9.0f, 6.0f, 1.0f, false, true);
        // The switch to a low pass restarts the morph at 0 and leaves the crossfade from the bell
        // to run.
        EXPECT_EQ (bank.slots[0].morph, 0.0f);

        // The low pass on its own, started from silence at the switch, at its level (+6 dB).
        const EqDesign lowPass = bank.slots[0].design;
        // linearGain is the level a pass band is scaled by: +6 dB gives about 1.995.
        const double level = bank.slots[0].linearGain;   // 10^(6 / 20)
        EXPECT_NEAR (level, std::pow (10.0, 6.0 / 20.0), 1e-6);
        // This fresh state starts at zero at the switch, like the bank's new state, so the two
        // must agree exactly once the morph is done.
        double s[4] {};

        for (int n = 2400; n < 4800; ++n)
        {
            const double alone = lowPass.process (sine (n), s) * level;
            const double y = bank.processPostEq (0, sine (n), EqBandSlot::postChannel0);
            const float morph = bank.slots[0].morph;
            bank.advanceRamps (1.0f / 480.0f);

            // morph is read before advanceRamps, so it is the value this sample was mixed with.
            if (morph >= 1.0f)
            {
                ASSERT_NEAR (y, alone, 1e-12) << n;
            }
            else
            {
                // While the morph is below 1 the output still holds some of the bell, so it must
                // differ from the low pass alone.
                ASSERT_GT (std::abs (y - alone), 0.0) << n;
            }
        }
    }

    TEST_F (BankFixture, LfosMoveTheOwnedBandAndEqSwapHandsItOver)
    {
        struct OwnerCase { bool swap; int slot, owner; };
        // Without swap, oscillator o owns slot 3 o, the first of its own group. With swap it owns
        // global slot 9 + o. Every other slot has no owner and gives -1.
        const OwnerCase owners[] = {
            { false, 0, 0 }, { false, 3, 1 }, { false, 6, 2 }, { false, 1, -1 }, { false, 9, -1 },
            { true, 9, 0 }, { true, 10, 1 }, { true, 11, 2 }, { true, 0, -1 }, { true, 3, -1 },
        };

        for (const auto& c : owners)
        {
            bank.swap = c.swap;
            EXPECT_EQ (bank.lfoOwner (c.slot), c.owner) << c.swap << " " << c.slot;
        }

        bank.swap = false;

        for (int i = 0; i < EqBank::numSlots; ++i)
            setBand (i, eqKindLowPass, eqSlope12dB, 26.0f, 0.0f, 1.0f);

        bank.startNote (true, pitch);
        // Offset 26 on the 110 Hz note is 24 semitones up, so the plain band is tuned to 440 Hz.
        const double plainHz = tunedFrequency (bank.slots[3].design.section1);
        EXPECT_NEAR (plainHz, 440.0, 1e-6);

        // "eqswap" on: oscillator 2's LFO moves global band 2 (slot 10) an octave up.
        bank.setSwap (true, pitch);
        // freq1 12 with lfo1 at 1.0 shifts the owned band by 12 semitones, one octave: 440 Hz
        // becomes 880 Hz.
        bank.lfo[1].freq1 = 12.0f;
        bank.lfo[1].lfo1 = 1.0;
        bank.updateModulation (pitch);
        EXPECT_NEAR (tunedFrequency (bank.slots[10].design.section1), 880.0, 1e-6);
        EXPECT_NEAR (tunedFrequency (bank.slots[3].design.section1), 440.0, 1e-6);
        EXPECT_TRUE (bank.modulated[1]);

        // Back: slot 10 returns to its own settings, slot 3 takes the LFO.
        bank.setSwap (false, pitch);
        EXPECT_NEAR (tunedFrequency (bank.slots[10].design.section1), 440.0, 1e-6);
        // Turning swap off redesigns slot 10 from its settings at once, but only marks the bank
        // dirty; slot 3 takes the LFO at the next updateModulation.
        EXPECT_TRUE (bank.dirty);
        bank.updateModulation (pitch);
        EXPECT_NEAR (tunedFrequency (bank.slots[3].design.section1), 880.0, 1e-6);

        // The LFO stops: the band is designed once more from its settings.
        bank.lfo[1].freq1 = 0.0f;
        // With freq1 at 0, oscillator 1 no longer counts as modulating. The next update must
        // redesign slot 3 from its settings and clear the modulated flag.
        EXPECT_FALSE (bank.hasModulation (1));
        bank.updateModulation (pitch);
        EXPECT_FALSE (bank.modulated[1]);
        EXPECT_NEAR (tunedFrequency (bank.slots[3].design.section1), 440.0, 1e-6);
    }

    TEST_F (BankFixture, LfoGainReshapesBellsAndLevelsPassBands)
    {
        setBand (0, eqKindBell, eqSlope12dB, 26.0f, 10.0f, 1.0f);
        setBand (3, eqKindBandPass, eqSlope12dB, 26.0f, 0.0f, 1.0f);
        bank.startNote (true, pitch);

        struct Case { int oscillator; float amount; double lfo; bool modulates; float gainDb; };
        // The bell starts at 10 dB. 12 x 0.5 adds 6, giving 16. 48 x 1 would give 58 and is held
        // at 48. Amount 0 leaves 10. Oscillator 1's band pass gets 6 x -1 = -6 dB but is not
        // counted as modulated.
        const Case cases[] = {
            { 0, 12.0f, 0.5, true, 16.0f },
            { 0, 48.0f, 1.0, true, 48.0f },     // limited to +-48 dB
            { 0, 0.0f, 1.0, false, 10.0f },
            { 1, 6.0f, -1.0, false, -6.0f },    // a pass band is not redesigned for gain
        };

        for (const auto& c : cases)
        {
            bank.lfo[(size_t) c.oscillator].gain2 = c.amount;
            bank.lfo[(size_t) c.oscillator].lfo2 = c.lfo;
            const int slot = bank.ownedSlot (c.oscillator);
            EXPECT_EQ (bank.hasModulation (c.oscillator), c.modulates) << c.amount;
            EXPECT_FLOAT_EQ (bank.bandGainDb (slot), c.gainDb) << c.amount;
            bank.updateModulation (pitch);

            if (c.modulates)
            {
                // designedGainDb is checked only for bells, the only bands redesigned for LFO
                // gain.
                EXPECT_EQ (bank.slots[(size_t) slot].designedGainDb, c.gainDb) << c.amount;
            }
        }

        // The band pass's level follows the LFO sample by sample.
        EXPECT_NEAR (bank.bandLinearGain (3), std::pow (10.0, -6.0 / 20.0), 1e-6);
        // The level is worked out on each call from lfo2: 6 x 0.5 is +3 dB, about 1.413, with no
        // redesign in between.
        bank.lfo[1].lfo2 = 0.5;
        EXPECT_NEAR (bank.bandLinearGain (3), std::pow (10.0, 3.0 / 20.0), 1e-6);
        bank.lfo[1].gain2 = 0.0f;
        EXPECT_EQ (bank.bandLinearGain (3), 1.0f);
    }

    TEST_F (BankFixture, KickAndHooverTrackingMovesTheBands)
    {
        EqPitchTracking t;
        t.kick = 1.0;
        t.pitchEnvelopeValue = 1.0;
        t.pitchEnvAmount = 12.0;

        // The full kick gives 1 x 1 x 12 = 12 semitones, and the returned mask sets one bit for
        // each of the twelve slots that moved.
        EXPECT_EQ (bank.trackPitchOffsets (t), 0xFFFu);
        EXPECT_EQ (bank.slots[4].modOffset, 12.0);

        // A step below 0.05 semitones waits until the request stops moving.
        t.pitchEnvelopeValue = 0.998;
        // 11.976 is only 0.024 semitones from 12. The first call holds back and reports nothing;
        // the second call with the same request applies it.
        EXPECT_EQ (bank.trackPitchOffsets (t), 0u);
        EXPECT_EQ (bank.slots[4].modOffset, 12.0);
        EXPECT_EQ (bank.trackPitchOffsets (t), 0xFFFu);
        EXPECT_NEAR (bank.slots[4].modOffset, 11.976, 1e-12);

        // Hoover: each oscillator's bands follow its sweep; the global bands the
        // level-weighted mean of the sounding, not bypassed oscillators.
        t = {};
        t.hoover = 1.0;
        t.hooverMode = 12.0;
        t.hooverTrackAmount = 1.0;
        // Each oscillator's fields are sounding, bypassed, level and sweep. With a hooverMode of
        // 12, sweeps of 0.5, 1.0 and 0.75 give offsets of -6, 0 and -3.
        t.oscillators[0] = { true, false, 1.0, 0.5 };    // -6 semitones
        t.oscillators[1] = { true, false, 0.5, 1.0 };    // 0
        t.oscillators[2] = { true, true, 1.0, 0.75 };    // -3, bypassed: not in the mean
        bank.trackPitchOffsets (t);

        // The global mean leaves out bypassed oscillator 2: (1.0 x -6 + 0.5 x 0) / 1.5 = -4 for
        // slots 9 to 11.
        const double expected[] = { -6, -6, -6, 0, 0, 0, -3, -3, -3, -4, -4, -4 };

        for (int i = 0; i < EqBank::numSlots; ++i)
            EXPECT_NEAR (bank.slots[(size_t) i].modOffset, expected[i], 1e-12) << i;

        // The bands are redesigned at their new pitch.
        setBand (0, eqKindLowPass, eqSlope12dB, 26.0f, 0.0f, 1.0f);
        bank.refresh (0, pitch);
        // Slot 0's offset of 26, less 2, gives 24 semitones. With the hoover's -6 this is 18, so
        // 110 x 2^(18/12) Hz.
        EXPECT_NEAR (tunedFrequency (bank.slots[0].design.section1), 110.0 * std::pow (2.0, 18.0 / 12.0), 1e-6);

        // Only slots with a nonzero offset are reported, so slots 3 to 5, left at 0 by oscillator
        // 1, are missing from the mask. A second call finds nothing left to clear.
        EXPECT_EQ (bank.clearPitchOffsets(), 0xFC7u);   // slots 0-2 and 6-11
        EXPECT_EQ (bank.clearPitchOffsets(), 0u);
    }

    TEST_F (BankFixture, StateSetsAreClearedAsTheSwitchesNeed)
    {
        setAll (eqKindLowPass, eqSlope24dB, 0.0f);
        OscEqStates oscStates {};
        ASSERT_TRUE (bank.registerOscillatorStates (0, &oscStates));

        // fill runs every pass and every state set for 99 samples so that all states are nonzero
        // before each clear.
        auto fill = [&]
        {
            for (int n = 1; n < 100; ++n)
            {
                const double x = sine (n);
                bank.processOscEq (0, x, oscStates);
                for (int o = 0; o < EqBank::numOscillators; ++o)
                    for (int set = 0; set < EqBandSlot::numStateSets; ++set)
                        bank.processPostEq (o, x, set);
                bank.processGlobalEq (x, 0, false);
                bank.processGlobalEq (x, 1, false);
                bank.processGlobalEqMagma (x, 0);
                bank.processGlobalEqMagma (x, 1);
            }
        };

        auto isClear = [] (const EqBandState& s) { return s.current[0] == 0.0 && s.current[1] == 0.0; };

        fill();
        // Clearing the second channel must empty only the channel-1 post and Magma sets of every
        // slot and leave the channel-0 sets running.
        bank.clearSecondChannelStates();

        for (auto& slot : bank.slots)
        {
            EXPECT_FALSE (isClear (slot.states[EqBandSlot::postChannel0]));
            EXPECT_TRUE (isClear (slot.states[EqBandSlot::postChannel1]));
            EXPECT_FALSE (isClear (slot.states[EqBandSlot::magmaChannel0]));
            EXPECT_TRUE (isClear (slot.states[EqBandSlot::magmaChannel1]));
        }

        fill();
        bank.clearMagmaSwitchStates();

        for (int i = 0; i < EqBank::numSlots; ++i)
        {
            const auto& slot = bank.slots[(size_t) i];
            // The Magma switch clears every slot's Magma channel-0 set, but only the global slots'
            // post channel-0 set.
            EXPECT_EQ (isClear (slot.states[EqBandSlot::postChannel0]), i < EqBank::firstGlobalSlot) << i;
            EXPECT_TRUE (isClear (slot.states[EqBandSlot::magmaChannel0])) << i;
        }

        // With "Magma" on the global bands run but leave the signal alone.
        EXPECT_EQ (bank.processGlobalEq (0.7, 0, true), 0.7);
        // processGlobalEq with the Magma flag set returned 0.7 unchanged, yet slot 9's post state
        // still advanced, so the bands ran.
        EXPECT_FALSE (isClear (bank.slots[9].states[EqBandSlot::postChannel0]));

        // A type change moves the registered oscillator states aside too.
        fill();
        const double running = oscStates[0].current[0];
        const double runningGlobal = oscStates[3].current[0];
        // Oscillator 0's registered band 0 is slot 0 and its band 3 is global slot 9, so these two
        // type changes affect oscStates[0] and oscStates[3].
        setBand (0, eqKindHighPass, eqSlope24dB, 26.0f, 0.0f, 1.0f);
        setBand (9, eqKindBell, eqSlope24dB, 26.0f, 3.0f, 1.0f);
        // The running state is moved to old for the crossfade and current restarts at zero, so the
        // new design starts from silence.
        EXPECT_EQ (oscStates[0].old[0], running);
        EXPECT_EQ (oscStates[0].current[0], 0.0);
        EXPECT_EQ (oscStates[3].old[0], runningGlobal);
        // Band 1, slot 1, had no type change, so its current state must be left as it was.
        EXPECT_EQ (oscStates[1].current[0] != 0.0, true);   // other bands keep theirs
    }

    TEST_F (BankFixture, ANoteOnASilentVoiceStartsTheBandsSettled)
    {
        setBand (2, eqKindHighShelf, eqSlope12dB, 26.0f, 6.0f, 1.0f, true, true);
        // The band is bypassed and on the post place, but its ramps have not moved, so enableMix
        // still holds its start value.
        EXPECT_EQ (bank.slots[2].enableMix, 1.0f);   // ramps have not moved yet

        bank.startNote (false, pitch);               // a sounding voice keeps its ramps
        EXPECT_EQ (bank.slots[2].enableMix, 1.0f);

        // A silent voice jumps every ramp to its end: enable fully off for the bypass, post fully
        // on and morph complete. The bank is marked dirty so the owned bands pick up their LFOs.
        bank.startNote (true, pitch);
        EXPECT_EQ (bank.slots[2].enableMix, 0.0f);
        EXPECT_EQ (bank.slots[2].postMix, 1.0f);
        EXPECT_EQ (bank.slots[2].morph, 1.0f);
        EXPECT_TRUE (bank.dirty);                    // owned bands pick up their LFOs
    }

    TEST_F (BankFixture, BadInputsNeverReachTheStates)
    {
        setAll (eqKindBandPass, eqSlope24dB, 6.0f);
        OscEqStates oscStates {};
        // -1e30 is finite but huge. With the infinity and the NaN it must still give finite
        // outputs through all three passes.
        const double bad[] = { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -1e30 };

        for (int n = 0; n < 300; ++n)
        {
            // Three of every four samples are bad inputs, so good samples keep arriving between
            // them while the states are checked.
            const double x = n % 4 == 3 ? sine (n) : bad[n % 3];
            EXPECT_TRUE (std::isfinite (bank.processOscEq (0, x, oscStates).signal));
            EXPECT_TRUE (std::isfinite (bank.processPostEq (0, x, 1)));
            EXPECT_TRUE (std::isfinite (bank.processGlobalEq (x, 0, false)));
        }
    }

    TEST_F (BankFixture, FiguresForTheFrequencyModulation)
    {
        setAll (eqKindBell, eqSlope12dB, 0.0f);
        EXPECT_FLOAT_EQ (bank.fmCompensation (0), 1.0f);
        EXPECT_DOUBLE_EQ (bank.preDcGain (0), 1.0);

        // Two pass bands of +6 dB add 12 dB; half of it compensates the FM.
        setBand (1, eqKindLowPass, eqSlope12dB, 26.0f, 6.0f, 1.0f);
        setBand (10, eqKindBandPass, eqSlope12dB, 26.0f, 6.0f, 1.0f);
        // Oscillator 0's pre chain holds its own slot 1 and the global slot 10, two +6 dB pass
        // bands. Half of the 12 dB gives 6 dB, about 1.995. Oscillator 2 has only slot 10, so it
        // gets 3 dB.
        EXPECT_NEAR (bank.fmCompensation (0), std::pow (10.0, 6.0 / 20.0), 1e-5);
        EXPECT_NEAR (bank.fmCompensation (2), std::pow (10.0, 3.0 / 20.0), 1e-5);

        // DC through the pre bands: the band pass blocks it.
        EXPECT_DOUBLE_EQ (bank.preDcGain (0), 0.0);
        setBand (10, eqKindLowShelf, eqSlope12dB, 26.0f, -6.0f, 1.0f);
        // The low pass passes DC at its +6 dB level and the shelf cuts DC by 6 dB, so the product
        // comes back to about 1.
        EXPECT_NEAR (bank.preDcGain (0), std::pow (10.0, 6.0 / 20.0) * std::pow (10.0, -6.0 / 20.0), 1e-6);
    }
}
