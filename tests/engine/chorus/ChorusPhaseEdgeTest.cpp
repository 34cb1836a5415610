// The wide chorus kernels work both taps' triangle values from the LFO phase with the
// processor's floor, at any phase; the single sample works them with its own floor where
// the phase left the cycle. Phases set from outside reach every edge of that: zeros of
// both signs, the cycle's ends, magnitudes too large to hold a fraction, infinities and
// NaN. Every pair and span form must give the bits of its units' single samples.

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace
{
    constexpr double fs = 48000.0;


    // a and b run through the form under test, singleA and singleB one sample at a time.
    struct Rig
    {
        ChorusUnit a, b, singleA, singleB;
        VoiceDelayMemory memory;
        bool prepared = false;

        Rig()
        {
            ChorusUnit* units[] = { &a, &b, &singleA, &singleB };
            prepared = memory.prepare (fs, units, 4, nullptr, 0);

            // b's LFO falls, so that its phase leaves the cycle below zero as well.
            for (ChorusUnit* u : { &a, &singleA })
                start (*u, 2.3f);
            for (ChorusUnit* u : { &b, &singleB })
                start (*u, -1.7f);
        }

        static void start (ChorusUnit& u, float rate)
        {
            u.enabled = true;
            u.lfoRate = rate;
            u.updateCoefficients (fs, 1.0, false, 0.0);
        }

        void setPhases (double pa, double pb)
        {
            a.lfoPhase = singleA.lfoPhase = pa;
            b.lfoPhase = singleB.lfoPhase = pb;
        }
    };

    void expectSame (const ChorusUnit& x, const ChorusUnit& y)
    {
        ASSERT_EQ (x.writeIndex, y.writeIndex);
        ASSERT_EQ (std::memcmp (x.ring.data, y.ring.data, (size_t) x.ring.capacity * sizeof (float)), 0);
        ASSERT_TRUE (sameBits (x.lfoPhase, y.lfoPhase));
        ASSERT_TRUE (sameBits (x.tapLfo[0], y.tapLfo[0]) && sameBits (x.tapLfo[1], y.tapLfo[1]));

        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 2; ++k)
                ASSERT_TRUE (sameBits (x.tapState (t).lowPass2[k], y.tapState (t).lowPass2[k]));
    }

    // One form: runs n samples of xa and xb through a and b, writing up to four outputs.
    struct Form
    {
        const char* name;
        std::function<void (Rig&, const float* xa, const float* xb, float* const (&out)[4], int n)> run;
        bool stereoA, stereoB;
    };

    const Form forms[] = {
        { "mixWetPair", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              for (int i = 0; i < n; ++i)
                  ChorusUnit::mixWetPair (r.a, xa[i], out[0][i], r.b, xb[i], out[2][i], true);
          }, false, false },
        { "processAndMixWet", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              for (int i = 0; i < n; ++i)
                  ChorusUnit::processAndMixWet (r.a, xa[i], out[0][i], out[1][i], r.b, xb[i], out[2][i], true);
          }, true, false },
        { "processSpanPair", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              ChorusUnit::processSpanPair (r.a, xa, out[0], out[1], r.b, xb, out[2], out[3], n);
          }, true, true },
        { "mixWetSpanPair", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              ChorusUnit::mixWetSpanPair (r.a, xa, out[0], r.b, xb, out[2], n, true);
          }, false, false },
        { "processSpan", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              r.a.processSpan (xa, out[0], out[1], n);
              r.b.processSpan (xb, out[2], out[3], n);
          }, true, true },
        { "mixWetSpan", [] (Rig& r, const float* xa, const float* xb, float* const (&out)[4], int n) {
              r.a.mixWetSpan (xa, out[0], n, true);
              r.b.mixWetSpan (xb, out[2], n, true);
          }, false, false },
    };

    // Phases set on a (b takes the second), each at the start of a stretch of spans.
    struct Phases
    {
        double a, b;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double noFraction = 4503599627370496.0;  // 2^52: no fraction below it in a double

    const Phases phases[] = {
        { 0.0, -0.0 },
        { 1.0, 0.5 },
        { std::nextafter (1.0, 0.0), std::nextafter (0.5, 0.0) },  // the second tap's phase rounds to 1.5
        { std::nextafter (0.0, 1.0), -std::nextafter (0.0, 1.0) },
        { 7.25, -3.75 },
        { -1.0, 2.0 },
        { noFraction, -noFraction },
        { std::nextafter (noFraction, 0.0), -std::nextafter (noFraction, 0.0) },  // the last with a half
        { 1.0e300, -1.0e300 },
        { inf, -inf },
        { nan, 0.3 },
        { 0.3, nan },
    };

    TEST (ChorusPhaseEdge, EveryFormGivesItsUnitsSingleSamplesAtAnyPhase)
    {
        constexpr int length = 400, span = 37;
        std::mt19937 rng (19);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float xa[length], xb[length], got[4][length], want[4][length];

        for (const auto& form : forms)
            for (const auto& p : phases)
            {
                SCOPED_TRACE (::testing::Message() << form.name << " at phases " << p.a << ", " << p.b);
                Rig r;
                ASSERT_TRUE (r.prepared);

                for (int i = 0; i < length; ++i)
                {
                    xa[i] = noise (rng);
                    xb[i] = noise (rng);
                }

                std::memset (got, 0, sizeof got);
                std::memset (want, 0, sizeof want);
                float* const out[4] = { got[0], got[1], got[2], got[3] };

                for (int at = 0; at < length; at += span)
                {
                    // Set again every few spans: a phase outside the cycle comes back into it.
                    if (at % (3 * span) == 0)
                        r.setPhases (p.a, p.b);

                    const int n = std::min (span, length - at);
                    float* const part[4] = { out[0] + at, out[1] + at, out[2] + at, out[3] + at };
                    form.run (r, xa + at, xb + at, part, n);

                    for (int i = at; i < at + n; ++i)
                    {
                        if (form.stereoA)
                            r.singleA.process (xa[i], want[0][i], want[1][i]);
                        else
                            want[0][i] = r.singleA.mixWet (xa[i], true);

                        if (form.stereoB)
                            r.singleB.process (xb[i], want[2][i], want[3][i]);
                        else
                            want[2][i] = r.singleB.mixWet (xb[i], true);
                    }
                }

                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE (sameBits (got[c][i], want[c][i])) << "output " << c << ", sample " << i << ": "
                                                                        << got[c][i] << " vs " << want[c][i];

                expectSame (r.a, r.singleA);
                expectSame (r.b, r.singleB);
            }
    }
}

// The pair sample reads each filter coefficient once for both units where they share a
// design (rate and key scale), else each unit's own. Designs that agree and that differ
// by a little, and a unit that moves from one to the other between samples.
TEST (ChorusPhaseEdge, PairSamplesFollowEachUnitsOwnDesign)
{
    struct Design
    {
        double rate, keyRatio;
        bool keyTracked;
    };

    struct Case
    {
        const char* name;
        Design a, b, bLater;  // b takes bLater half way through
    };

    const double nearOne = std::nextafter (1.0, 2.0);
    const Case cases[] = {
        { "one design", { fs, 1.0, false }, { fs, 1.0, false }, { fs, 1.0, false } },
        { "untracked keys", { fs, 3.0, false }, { fs, 0.5, false }, { fs, 1.0, true } },
        { "tracked keys alike", { fs, 2.5, true }, { fs, 2.5, true }, { fs, 2.5, false } },
        { "keys an ulp apart", { fs, 1.0, true }, { fs, nearOne, true }, { fs, 1.0, true } },
        { "rates apart", { fs, 1.0, false }, { 2.0 * fs, 1.0, false }, { fs, 1.0, false } },
        { "b joins a's design", { fs, 1.7, true }, { fs, 1.0, false }, { fs, 1.7, true } },
    };

    for (const auto& c : cases)
        for (const bool stereoA : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << c.name << (stereoA ? ", stereo beside mono" : ", two mono"));
            Rig r;
            ASSERT_TRUE (r.prepared);

            const auto design = [] (ChorusUnit& u, const Design& d) { u.updateCoefficients (d.rate, d.keyRatio, d.keyTracked, 0.0); };
            for (ChorusUnit* u : { &r.a, &r.singleA })
                design (*u, c.a);
            for (ChorusUnit* u : { &r.b, &r.singleB })
                design (*u, c.b);

            std::mt19937 rng (23);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

            for (int n = 0; n < 3000; ++n)
            {
                if (n == 1500)
                    for (ChorusUnit* u : { &r.b, &r.singleB })
                        design (*u, c.bLater);

                const float xa = noise (rng), xb = noise (rng);
                float la = 0.0f, ra = 0.0f, outB = 0.0f, wantL = 0.0f, wantR = 0.0f;

                if (stereoA)
                {
                    ChorusUnit::processAndMixWet (r.a, xa, la, ra, r.b, xb, outB, true);
                    r.singleA.process (xa, wantL, wantR);
                }
                else
                {
                    ChorusUnit::mixWetPair (r.a, xa, la, r.b, xb, outB, true);
                    wantL = r.singleA.mixWet (xa, true);
                }

                const float wantB = r.singleB.mixWet (xb, true);
                ASSERT_TRUE (sameBits (la, wantL) && sameBits (ra, wantR)) << n << ": " << la << " vs " << wantL;
                ASSERT_TRUE (sameBits (outB, wantB)) << n << ": " << outB << " vs " << wantB;
            }

            expectSame (r.a, r.singleA);
            expectSame (r.b, r.singleB);
        }
}
