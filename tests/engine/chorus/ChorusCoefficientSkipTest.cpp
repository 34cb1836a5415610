// The voice skips a unit's coefficient update wherever updateChangesNothing says the
// update would change nothing. Two units start alike and meet the same change; one
// updates only where the check lets it, the other every time. Both must then hold the
// same state and render the same samples, bit for bit; and the check must let the
// update through after a change to any of its inputs, however small.

#include "engine/chorus/ChorusUnit.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

    // Checks the chorus unit's coefficient-skip test against updating every time. Each case builds
    // a fresh Rig, primes the checked and always units identically, applies one change, then asks
    // updateChangesNothing on the checked unit. The checked unit updates only when the check
    // refuses the skip, while the always unit updates unconditionally. Their coefficient fields
    // and rendered output must then match exactly. Inputs holds the four arguments both
    // updateCoefficients and coefficientInputs take, starting tracked with ratio 1.7 and no keyed
    // rate. A second test fixes how coefficientInputs folds those arguments into what the check
    // compares.
    struct Inputs
    {
        double rate = 48000.0;
        double ratio = 1.7;
        bool tracked = true;
        double keyed = -1.0;
    };

    // A unit with memory of its own, large enough for any rate used here.
    struct OwnUnit
    {
        ChorusUnit unit;
        std::vector<float> memory;

        OwnUnit() { attachNew(); }

        void attachNew()
        {
            // assign refills the whole vector with zeros, so a reattached unit starts from silent
            // memory.
            memory.assign ((size_t) chorusRingLength (96000.0) * 2, 0.0f);
            unit.attachBuffer (memory.data(), (int) memory.size());
        }
    };

    struct Rig
    {
        OwnUnit checked, always, source;
        Inputs in;

        // The change never reaches source, so source keeps its own settings for the copyStateFrom
        // case.
        void both (const std::function<void (ChorusUnit&)>& change)
        {
            change (checked.unit);
            change (always.unit);
        }
    };

    std::vector<float> signal (int n, unsigned seed)
    {
        // A fixed seed gives the same noise on every call, so all units hear identical input.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = noise (rng);
        return x;
    }

    void render (ChorusUnit& u, const std::vector<float>& x, std::vector<float>& l, std::vector<float>& r)
    {
        l.resize (x.size());
        r.resize (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            u.process (x[i], l[i], r[i]);
    }

    // For the positive values used here the target 2x+1 lies above x, so nextafter steps one
    // representable value up; e.g. 48000.0 becomes the next double above it.
    float oneUlpUp (float x) { return std::nextafter (x, 2.0f * x + 1.0f); }
    double oneUlpUp (double x) { return std::nextafter (x, 2.0 * x + 1.0); }

    struct Case
    {
        const char* what;
        std::function<void (Rig&)> change;
        bool skipped; // whether the check lets the update be skipped
    };

    const Case cases[] = {
        { "nothing", [] (Rig&) {}, true },
        { "the sample rate, one ulp", [] (Rig& r) { r.in.rate = oneUlpUp (r.in.rate); }, false },
        { "the sample rate, with a ring of another size", [] (Rig& r) { r.in.rate = 96000.0; }, false },
        { "the key ratio, one ulp", [] (Rig& r) { r.in.ratio = oneUlpUp (r.in.ratio); }, false },
        { "the key ratio without key tracking", [] (Rig& r) {
              // The update runs with tracking already off, so the ratio change from 1.7 to 2.9 is
              // absorbed by keyScale staying 1.0 and the case expects a skip.
              r.in.tracked = false;
              r.both ([&] (ChorusUnit& u) { u.updateCoefficients (r.in.rate, r.in.ratio, r.in.tracked, r.in.keyed); });
              r.in.ratio = 2.9;
          }, true },
        { "key tracking switched off", [] (Rig& r) { r.in.tracked = false; }, false },
        { "a key-tracked LFO rate set", [] (Rig& r) { r.in.keyed = 0.9; }, false },
        { "the key-tracked LFO rate, one ulp", [] (Rig& r) {
              // The first update absorbs the switch to a keyed rate, leaving only the one-ulp step
              // for the check to detect.
              r.in.keyed = 0.9;
              r.both ([&] (ChorusUnit& u) { u.updateCoefficients (r.in.rate, r.in.ratio, r.in.tracked, r.in.keyed); });
              r.in.keyed = oneUlpUp (0.9);
          }, false },
        { "another rate that leaves the LFO untracked", [] (Rig& r) { r.in.keyed = -3.0; }, true },
        { "the LFO rate, one ulp", [] (Rig& r) { r.both ([] (ChorusUnit& u) { u.lfoRate = oneUlpUp (u.lfoRate); }); }, false },
        { "the LFO rate under a key-tracked rate", [] (Rig& r) {
              // With a keyed rate in force, a change to lfoRate alone must still block the skip.
              r.in.keyed = 0.9;
              r.both ([&] (ChorusUnit& u) { u.updateCoefficients (r.in.rate, r.in.ratio, r.in.tracked, r.in.keyed); });
              r.both ([] (ChorusUnit& u) { u.lfoRate = 3.1f; });
          }, false },
        { "a reset", [] (Rig& r) { r.both ([] (ChorusUnit& u) { u.reset(); }); }, false },
        { "a note start", [] (Rig& r) { r.both ([] (ChorusUnit& u) { u.clearSignal(); }); }, false },
        { "a start from silence", [] (Rig& r) {
              // One sample with the unit inactive, then one active, must leave everything the
              // check compares untouched, since a skip is expected.
              r.both ([] (ChorusUnit& u) {
                  u.mixWet (0.3f, false);
                  u.mixWet (0.3f, true);
              });
          }, true },
        { "a new ring", [] (Rig& r) {
              // lfoRate is set back to the primed 0.8, so only the reattached memory distinguishes
              // this case, and it must block the skip.
              r.checked.attachNew();
              r.always.attachNew();
              r.both ([] (ChorusUnit& u) { u.lfoRate = 0.8f; });
          }, false },
        { "another unit's state", [] (Rig& r) { r.both ([&] (ChorusUnit& u) { u.copyStateFrom (r.source.unit); }); }, false },
    };
}

TEST (ChorusCoefficientSkip, SkippedUpdatesChangeNothingAndEveryInputIsHeard)
{
    const auto input = signal (3000, 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        // The source runs at 44100 Hz with another LFO rate and renders its own history, so
        // copying its state brings in values the rig never set.
        rig.source.unit.lfoRate = 2.2f;
        rig.source.unit.updateCoefficients (44100.0, 1.0, false, -1.0);

        std::vector<float> l, r, l2, r2;
        render (rig.source.unit, input, l, r);

        // Both units see the same settings and signal here, so any later difference can come only
        // from a skipped update.
        rig.both ([&] (ChorusUnit& u) {
            u.enabled = true;
            u.lfoRate = 0.8f;
            u.updateCoefficients (rig.in.rate, rig.in.ratio, rig.in.tracked, rig.in.keyed);
            render (u, input, l, r);
        });

        c.change (rig);

        // The check sees the same rig.in values the update below will use, so a true result claims
        // that update would be a no-op.
        const auto inputs = ChorusUnit::coefficientInputs (rig.in.ratio, rig.in.tracked, rig.in.keyed);
        const bool skipped = rig.checked.unit.updateChangesNothing (rig.in.rate, inputs);
        EXPECT_EQ (skipped, c.skipped);

        // The checked unit updates only when the check refuses to skip.
        if (! skipped)
            rig.checked.unit.updateCoefficients (rig.in.rate, rig.in.ratio, rig.in.tracked, rig.in.keyed);
        rig.always.unit.updateCoefficients (rig.in.rate, rig.in.ratio, rig.in.tracked, rig.in.keyed);

        const ChorusUnit& a = rig.checked.unit;
        const ChorusUnit& b = rig.always.unit;
        EXPECT_TRUE (sameBits (a.scale, b.scale));
        EXPECT_TRUE (sameBits (a.scaleTarget, b.scaleTarget));
        EXPECT_TRUE (sameBits (a.lfoStep, b.lfoStep));
        EXPECT_TRUE (sameBits (a.delayOffset, b.delayOffset));
        EXPECT_TRUE (sameBits (a.depth, b.depth));
        EXPECT_TRUE (sameBits (a.lfoSmoothing, b.lfoSmoothing));
        EXPECT_EQ (a.fresh, b.fresh);
        EXPECT_EQ (a.ring.size, b.ring.size);

        // The same inputs again: now nothing would change.
        EXPECT_TRUE (rig.checked.unit.updateChangesNothing (rig.in.rate, inputs));

        // l and r are reused from priming; render resizes them, and memcmp then requires identical
        // bits, not near values.
        render (rig.checked.unit, input, l, r);
        render (rig.always.unit, input, l2, r2);
        EXPECT_EQ (std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)), 0);
    }
}

// coefficientInputs decides which changes the check hears: the key ratio only under key
// tracking or a key-tracked rate, the key-tracked rate within 0.001 .. 1000 Hz.
TEST (ChorusCoefficientSkip, InputsFollowTrackingAndLimits)
{
    // keyScale and keyedRate are the expected outputs of coefficientInputs for the three inputs
    // before them.
    struct Row
    {
        double ratio;
        bool tracked;
        double keyed;
        double keyScale, keyedRate;
    };

    // Worked rows: tracked ratio 1.7 gives keyScale 1.7; untracked, or a ratio of 0, gives 1.0;
    // keyed 0.9 times ratio 2.0 gives 1.8; 1e-4 times 0.5 rises to 0.001; 400 times 5 falls to
    // 1000; keyed 0 or ratio -2 yields -1.
    const Row rows[] = {
        { 1.7, true, -1.0, 1.7, -1.0 },
        { 1.7, false, -1.0, 1.0, -1.0 },
        { 0.0, true, -1.0, 1.0, -1.0 },
        { -2.0, true, 0.9, 1.0, -1.0 },
        { 2.0, false, 0.9, 1.0, 1.8 },
        { 2.0, false, 0.0, 1.0, -1.0 },
        { 1.0e-4, false, 0.5, 1.0, 0.001 },
        { 400.0, false, 5.0, 1.0, 1000.0 },
    };

    for (const auto& row : rows)
    {
        const auto in = ChorusUnit::coefficientInputs (row.ratio, row.tracked, row.keyed);
        EXPECT_TRUE (sameBits (in.keyScale, row.keyScale)) << row.ratio << " " << row.keyed;
        EXPECT_TRUE (sameBits (in.keyedRate, row.keyedRate)) << row.ratio << " " << row.keyed;
    }
}
