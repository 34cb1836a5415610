// processSpan and mixWetSpan run many samples in one call; they must leave every
// output and every piece of state exactly as the same samples one call at a time
// would. Two units start alike: one takes spans, the other single samples, and
// both meet the same changes between the spans.

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;


    // Two units with memory of their own (equal capacities) plus a third to copy from.
    struct UnitPair
    {
        ChorusUnit spanned, single, source;
        VoiceDelayMemory memory;

        UnitPair()
        {
            ChorusUnit* units[] = { &spanned, &single, &source };
            prepared = memory.prepare (fs, units, 3, nullptr, 0);
        }

        bool prepared = false;

        void both (const std::function<void (ChorusUnit&)>& change)
        {
            change (spanned);
            change (single);
        }
    };

    // Everything a later sample can depend on, read from outside: the same state
    // gives the same outputs from here on.
    void expectSameState (const ChorusUnit& a, const ChorusUnit& b, const char* where)
    {
        SCOPED_TRACE (where);
        ASSERT_EQ (a.writeIndex, b.writeIndex);
        ASSERT_EQ (a.ring.size, b.ring.size);
        ASSERT_EQ (a.ring.dirtyEnd, b.ring.dirtyEnd);
        ASSERT_EQ (std::memcmp (a.ring.data, b.ring.data, (size_t) a.ring.capacity * sizeof (float)), 0);
        ASSERT_TRUE (sameBits (a.scale, b.scale));
        ASSERT_TRUE (sameBits (a.lfoPhase, b.lfoPhase));
        ASSERT_TRUE (sameBits (a.tapLfo[0], b.tapLfo[0]));
        ASSERT_TRUE (sameBits (a.tapLfo[1], b.tapLfo[1]));
        ASSERT_EQ (a.inUse, b.inUse);
        ASSERT_EQ (a.fresh, b.fresh);

        for (int t = 0; t < 2; ++t)
        {
            const ChorusUnit::TapState x = a.tapState (t), y = b.tapState (t);

            for (int k = 0; k < 2; ++k)
            {
                ASSERT_TRUE (sameBits (x.highPass[k], y.highPass[k])) << t;
                ASSERT_TRUE (sameBits (x.lowPass1[k], y.lowPass1[k])) << t;
                ASSERT_TRUE (sameBits (x.lowPass2[k], y.lowPass2[k])) << t;
            }
        }
    }

    // Noise with quiet stretches; where `wild`, huge values and the odd non-finite sample
    // in one stretch only, which the note start of steps() clears away again (a unit that
    // carried them on would hide small differences under their size).
    std::vector<float> testSignal (int n, unsigned seed, bool wild = true)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            float v = (i / 700) % 5 == 4 ? 0.0f : noise (rng);

            if (wild && i >= 10300 && i < 11200)
            {
                if (i % 149 == 0)
                    v = 1.0e30f;
                else if (i % 211 == 0)
                    v = std::numeric_limits<float>::quiet_NaN();
                else if (i % 253 == 0)
                    v = -std::numeric_limits<float>::infinity();
            }

            x[(size_t) i] = v;
        }

        return x;
    }

    // The span lengths, and what changes before each span. Lengths include 1, odd sizes,
    // the shortest spans that still go sample by sample (3) and the first that do not (4),
    // spans longer than the ring (1024 at this rate) and many that cross its end.
    struct Step
    {
        int length;
        std::function<void (UnitPair&)> change;
    };

    std::vector<Step> steps()
    {
        const auto none = [] (UnitPair&) {};
        const auto update = [] (double rate, double ratio, bool tracked, double keyed) {
            return [=] (UnitPair& p) { p.both ([=] (ChorusUnit& u) { u.updateCoefficients (rate, ratio, tracked, keyed); }); };
        };

        return {
            { 1, none }, { 1, none }, { 2, none }, { 3, none }, { 4, none }, { 7, none }, { 64, none }, { 333, none },
            { 512, update (fs, 2.7, true, 0.0) },                       // the scale glides over many spans
            { 1, none }, { 5, none }, { 129, none }, { 1000, none },
            { 2500, none },                                             // longer than the ring
            { 17, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoRate = 40.0f; u.updateCoefficients (fs, 2.7, true, 0.0); }); } },
            { 901, none },                                              // the LFO phase wraps inside spans
            { 3, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoPhase = 0.9999; }); } },
            { 11, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoPhase = 1.75; u.tapLfo[1] = -0.8f; }); } },
            { 13, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoPhase = -0.3; }); } },
            { 257, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoSmoothing = 0.5f; }); } },
            { 700, update (fs, 0.4, true, 0.0) },                       // a scale above one
            { 100, update (2.0 * fs, 0.5, true, 4.0) },                 // another ring size, keyed LFO rate
            { 3000, none },
            // The longest delay the ring allows: reads of the oldest positions, next to
            // those the following samples write.
            { 333, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.delayOffset = 1.0e6f; }); } },
            { 301, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) {
                  u.scale = u.scaleTarget = 1.0;
                  u.delayOffset = (float) u.ring.size - 4.5f;
                  u.depth = 0.4f;
              }); } },
            { 64, update (fs, 70.0, true, 0.0) },                       // reads beside the input
            { 999, none },
            { 31, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.clearSignal(); u.lfoRate = 0.0f; }); } },  // at 11277
            { 77, update (fs, 1.0, false, 0.0) },
            { 1025, none },
            { 1, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.reset(); }); } },
            { 640, update (fs, 1.0, false, 0.0) },
            { 300, [] (UnitPair& p) { p.both ([&p] (ChorusUnit& u) { u.copyStateFrom (p.source); }); } },
            { 421, none },
            { 9, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.scaleSmoothing = std::numeric_limits<double>::infinity(); u.scaleTarget = 0.6; }); } },
            { 50, none },
            // A falling LFO phase leaves the cycle inside the span and stays outside.
            { 45, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoPhase = 0.002; u.lfoRate = -900.0f; u.updateCoefficients (fs, 1.0, false, 0.0); }); } },
            { 130, none },
            { 66, [] (UnitPair& p) { p.both ([] (ChorusUnit& u) { u.lfoRate = 5.0f; u.updateCoefficients (fs, 1.0, false, 0.0); }); } },
        };
    }

    void prepareUnits (UnitPair& p)
    {
        p.both ([] (ChorusUnit& u) { u.enabled = true; u.lfoRate = 3.3f; u.updateCoefficients (fs, 1.0, false, 0.0); });
        p.source.enabled = true;
        p.source.lfoRate = 0.7f;
        p.source.updateCoefficients (fs, 1.9, true, 0.0);
        float l, r;

        for (int i = 0; i < 1500; ++i)
            p.source.process (std::sin (0.01f * (float) i), l, r);
    }

    //==========================================================================
    TEST (ChorusSpan, StereoSpansMatchSamplesOneAtATime)
    {
        UnitPair p;
        ASSERT_TRUE (p.prepared);
        prepareUnits (p);

        const std::vector<float> x = testSignal (20000, 3);
        std::vector<float> spanL (x.size()), spanR (x.size());
        size_t at = 0;
        bool inPlace = false;

        for (const auto& step : steps())
        {
            step.change (p);
            ASSERT_LE (at + (size_t) step.length, x.size());

            const float* in = x.data() + at;
            float* outL = spanL.data() + at;

            // Every other span runs in place: the left output overwrites its input.
            if (inPlace)
            {
                std::memcpy (outL, in, (size_t) step.length * sizeof (float));
                in = outL;
            }

            p.spanned.processSpan (in, outL, spanR.data() + at, step.length);
            inPlace = ! inPlace;

            for (int i = 0; i < step.length; ++i, ++at)
            {
                float l, r;
                p.single.process (x[at], l, r);
                ASSERT_TRUE (sameBits (l, spanL[at])) << at << ": " << l << " vs " << spanL[at];
                ASSERT_TRUE (sameBits (r, spanR[at])) << at << ": " << r << " vs " << spanR[at];
            }

            expectSameState (p.spanned, p.single, "after a span");
        }
    }

    TEST (ChorusSpan, MonoSpansMatchMixWetOneAtATime)
    {
        UnitPair p;
        ASSERT_TRUE (p.prepared);
        prepareUnits (p);

        const std::vector<float> x = testSignal (20000, 8);
        std::vector<float> span (x.size());
        size_t at = 0;
        int count = 0;

        for (const auto& step : steps())
        {
            step.change (p);
            ASSERT_LE (at + (size_t) step.length, x.size());

            // Now and then a span without use (the next one starts from an empty ring),
            // or with the switch off.
            const bool active = count % 5 != 3;
            const bool enabled = count % 7 != 5;
            p.both ([enabled] (ChorusUnit& u) { u.enabled = enabled; });

            if (count % 2 == 0)
            {
                p.spanned.mixWetSpan (x.data() + at, span.data() + at, step.length, active);
            }
            else
            {
                std::memcpy (span.data() + at, x.data() + at, (size_t) step.length * sizeof (float));
                p.spanned.mixWetSpan (span.data() + at, span.data() + at, step.length, active);
            }

            for (int i = 0; i < step.length; ++i, ++at)
            {
                const float expected = p.single.mixWet (x[at], active);
                ASSERT_TRUE (sameBits (expected, span[at])) << at << ": " << expected << " vs " << span[at];
            }

            expectSameState (p.spanned, p.single, "after a span");
            ++count;
        }
    }

    // A unit fresh from its memory (nothing worked out yet), a unit without a ring,
    // and spans of no samples.
    TEST (ChorusSpan, FreshAndEmptyUnits)
    {
        for (int length : { 1, 2, 5, 1024, 1500 })
        {
            UnitPair p;
            ASSERT_TRUE (p.prepared);
            p.both ([] (ChorusUnit& u) { u.enabled = true; });
            const std::vector<float> x = testSignal (length, 11);
            std::vector<float> l ((size_t) length), r ((size_t) length);
            p.spanned.processSpan (x.data(), l.data(), r.data(), length);

            for (int i = 0; i < length; ++i)
            {
                float el, er;
                p.single.process (x[(size_t) i], el, er);
                ASSERT_TRUE (sameBits (el, l[(size_t) i])) << length << " " << i;
                ASSERT_TRUE (sameBits (er, r[(size_t) i])) << length << " " << i;
            }

            expectSameState (p.spanned, p.single, "fresh unit");
        }

        ChorusUnit empty;
        empty.enabled = true;
        const float x[3] = { 0.5f, -0.5f, 1.0f };
        float l[3] = { 9.0f, 9.0f, 9.0f }, r[3] = { 9.0f, 9.0f, 9.0f };
        empty.processSpan (x, l, r, 3);

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (l[i], 0.0f);
            EXPECT_EQ (r[i], 0.0f);
        }

        float mixed[3] {};
        empty.mixWetSpan (x, mixed, 3, true);
        EXPECT_EQ (std::memcmp (mixed, x, sizeof x), 0);
        EXPECT_FALSE (empty.inUse);

        UnitPair p;
        ASSERT_TRUE (p.prepared);
        p.both ([] (ChorusUnit& u) { u.enabled = true; u.updateCoefficients (fs, 1.0, false, 0.0); });
        p.spanned.processSpan (x, l, r, 0);
        p.spanned.mixWetSpan (x, mixed, -4, true);
        expectSameState (p.spanned, p.single, "no samples");
    }

    //==========================================================================
    // Two units in one pass: each must get the bits of its own span. The units differ
    // (rates, key tracking, ring sizes, switches) and meet their changes at different spans.
    void prepareOther (UnitPair& q)
    {
        q.both ([] (ChorusUnit& u) { u.enabled = true; u.lfoRate = 0.45f; u.updateCoefficients (2.0 * fs, 1.6, true, 0.0); });
        q.source.enabled = true;
        q.source.lfoRate = 5.0f;
        q.source.updateCoefficients (fs, 0.7, true, 0.0);
        float l, r;

        for (int i = 0; i < 900; ++i)
            q.source.process (std::cos (0.02f * (float) i), l, r);
    }

    TEST (ChorusSpan, PairsMatchEachUnitsOwnSamples)
    {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (mono ? "mono" : "stereo");
            UnitPair p, q;
            ASSERT_TRUE (p.prepared && q.prepared);
            prepareUnits (p);
            prepareOther (q);

            const std::vector<Step> plan = steps();
            const std::vector<float> xa = testSignal (20000, 21), xb = testSignal (20000, 34, false);
            std::vector<float> la (xa.size()), ra (xa.size()), lb (xb.size()), rb (xb.size());
            size_t at = 0;

            for (size_t s = 0; s < plan.size(); ++s)
            {
                const int n = plan[s].length;
                plan[s].change (p);
                plan[(s + 7) % plan.size()].change (q);
                ASSERT_LE (at + (size_t) n, xa.size());

                const bool active = s % 6 != 4;
                p.both ([s] (ChorusUnit& u) { u.enabled = s % 5 != 2; });
                q.both ([s] (ChorusUnit& u) { u.enabled = s % 4 != 1; });

                if (mono)
                    ChorusUnit::mixWetSpanPair (p.spanned, xa.data() + at, la.data() + at,
                                                q.spanned, xb.data() + at, lb.data() + at, n, active);
                else
                    ChorusUnit::processSpanPair (p.spanned, xa.data() + at, la.data() + at, ra.data() + at,
                                                 q.spanned, xb.data() + at, lb.data() + at, rb.data() + at, n);

                for (int i = 0; i < n; ++i, ++at)
                {
                    if (mono)
                    {
                        const float a = p.single.mixWet (xa[at], active), b = q.single.mixWet (xb[at], active);
                        ASSERT_TRUE (sameBits (a, la[at])) << at << ": " << a << " vs " << la[at];
                        ASSERT_TRUE (sameBits (b, lb[at])) << at << ": " << b << " vs " << lb[at];
                    }
                    else
                    {
                        float l1, r1, l2, r2;
                        p.single.process (xa[at], l1, r1);
                        q.single.process (xb[at], l2, r2);
                        ASSERT_TRUE (sameBits (l1, la[at]) && sameBits (r1, ra[at])) << at << ": " << l1 << " vs " << la[at];
                        ASSERT_TRUE (sameBits (l2, lb[at]) && sameBits (r2, rb[at])) << at << ": " << l2 << " vs " << lb[at];
                    }
                }

                expectSameState (p.spanned, p.single, "first unit");
                expectSameState (q.spanned, q.single, "second unit");
            }
        }
    }

    // Single samples of two units in one pass (mixWetPair): each unit must get the bits
    // of its own mixWet, through the same changes, with either unit or both standing
    // idle now and then, and with the same unit given twice.
    TEST (ChorusSpan, PairSamplesMatchEachUnitsOwnMixWet)
    {
        UnitPair p, q;
        ASSERT_TRUE (p.prepared && q.prepared);
        prepareUnits (p);
        prepareOther (q);

        const std::vector<Step> plan = steps();
        const std::vector<float> xa = testSignal (20000, 55), xb = testSignal (20000, 89, false);
        size_t at = 0;

        for (size_t s = 0; s < plan.size(); ++s)
        {
            plan[s].change (p);
            plan[(s + 11) % plan.size()].change (q);
            ASSERT_LE (at + (size_t) plan[s].length, xa.size());

            const bool active = s % 6 != 4;
            p.both ([s] (ChorusUnit& u) { u.enabled = s % 5 != 2; });
            q.both ([s] (ChorusUnit& u) { u.enabled = s % 4 != 1; });
            const bool twice = s % 9 == 7;

            for (int i = 0; i < plan[s].length; ++i, ++at)
            {
                float a = 0.0f, b = 0.0f;

                if (twice)
                {
                    ChorusUnit::mixWetPair (p.spanned, xa[at], a, p.spanned, xb[at], b, active);
                    const float ea = p.single.mixWet (xa[at], active), eb = p.single.mixWet (xb[at], active);
                    ASSERT_TRUE (sameBits (ea, a) && sameBits (eb, b)) << at << ": " << ea << " vs " << a;
                    continue;
                }

                ChorusUnit::mixWetPair (p.spanned, xa[at], a, q.spanned, xb[at], b, active);
                const float ea = p.single.mixWet (xa[at], active), eb = q.single.mixWet (xb[at], active);
                ASSERT_TRUE (sameBits (ea, a)) << at << ": " << ea << " vs " << a;
                ASSERT_TRUE (sameBits (eb, b)) << at << ": " << eb << " vs " << b;
            }

            expectSameState (p.spanned, p.single, "first unit");
            expectSameState (q.spanned, q.single, "second unit");
        }
    }

    // A pair with a unit that has no ring runs the other on its own.
    TEST (ChorusSpan, PairWithAnEmptyUnit)
    {
        UnitPair p;
        ASSERT_TRUE (p.prepared);
        prepareUnits (p);
        ChorusUnit empty;
        empty.enabled = true;

        const std::vector<float> x = testSignal (300, 5);
        std::vector<float> l (x.size()), r (x.size()), el (x.size(), 9.0f), er (x.size(), 9.0f);
        ChorusUnit::processSpanPair (empty, x.data(), el.data(), er.data(), p.spanned, x.data(), l.data(), r.data(), 300);

        for (size_t i = 0; i < x.size(); ++i)
        {
            float sl, sr;
            p.single.process (x[i], sl, sr);
            ASSERT_TRUE (sameBits (sl, l[i]) && sameBits (sr, r[i])) << i;
            ASSERT_EQ (el[i], 0.0f);
            ASSERT_EQ (er[i], 0.0f);
        }

        expectSameState (p.spanned, p.single, "beside an empty unit");

        // Single samples beside it, the empty unit first and second.
        for (size_t i = 0; i < x.size(); ++i)
        {
            float idle = 9.0f, mixed = 9.0f;

            if (i % 2 == 0)
                ChorusUnit::mixWetPair (empty, x[i], idle, p.spanned, x[i], mixed, true);
            else
                ChorusUnit::mixWetPair (p.spanned, x[i], mixed, empty, x[i], idle, true);

            ASSERT_TRUE (sameBits (p.single.mixWet (x[i], true), mixed)) << i;
            ASSERT_TRUE (sameBits (idle, x[i])) << i;
        }

        expectSameState (p.spanned, p.single, "single samples beside an empty unit");
    }
}
