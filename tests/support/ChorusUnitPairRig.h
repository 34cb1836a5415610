#pragma once

// Two chorus units run through a kernel under test beside two reference units run
// through the single-unit steps, with the cases both chorus kernel tests share.

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace chorus_pair_rig
{
    constexpr double fs = 48000.0;

    // a and b run through the kernel under test, refA and refB through the single steps.
    struct Units
    {
        ChorusUnit a, b, refA, refB;
        VoiceDelayMemory memory;
        bool prepared = false;

        Units()
        {
            ChorusUnit* units[] = { &a, &b, &refA, &refB };
            prepared = memory.prepare (fs, units, 4, nullptr, 0);
        }

        void first (const std::function<void (ChorusUnit&)>& change) { change (a); change (refA); }
        void second (const std::function<void (ChorusUnit&)>& change) { change (b); change (refB); }

        // A ring of `samples` (at most 8) in memory of the unit's own, designed for fs again.
        // NaNs lie on both sides of it: a read outside the ring shows in the output.
        float spare[4][16] {};
        void shrink (ChorusUnit& c, int samples)
        {
            float* row = spare[&c == &a ? 0 : (&c == &b ? 1 : (&c == &refA ? 2 : 3))];
            for (int i = 0; i < 16; ++i)
                row[i] = i >= 4 && i < 4 + samples ? 0.0f : std::numeric_limits<float>::quiet_NaN();
            c.attachBuffer (row + 4, samples);
            c.updateCoefficients (fs, 1.0, false, 0.0);
        }
    };

    // Every part of the state a sample moves, to the bit.
    inline void expectSame (const ChorusUnit& x, const ChorusUnit& y)
    {
        ASSERT_EQ (x.writeIndex, y.writeIndex);
        ASSERT_EQ (x.inUse, y.inUse);
        if (x.ring.hasBuffer())
        {
            ASSERT_EQ (x.ring.dirtyEnd, y.ring.dirtyEnd);
            ASSERT_EQ (std::memcmp (x.ring.data, y.ring.data, (size_t) x.ring.capacity * sizeof (float)), 0);
        }
        ASSERT_TRUE (sameBits (x.scale, y.scale));
        ASSERT_TRUE (sameBits (x.lfoPhase, y.lfoPhase));
        ASSERT_TRUE (sameBits (x.tapLfo[0], y.tapLfo[0]) && sameBits (x.tapLfo[1], y.tapLfo[1]));
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 2; ++k)
            {
                ASSERT_TRUE (sameBits (x.tapState (t).highPass[k], y.tapState (t).highPass[k]));
                ASSERT_TRUE (sameBits (x.tapState (t).lowPass1[k], y.tapState (t).lowPass1[k]));
                ASSERT_TRUE (sameBits (x.tapState (t).lowPass2[k], y.tapState (t).lowPass2[k]));
            }
    }

    struct Case
    {
        const char* name;
        std::function<void (Units&)> setUp;
    };

    // The cases a two-unit kernel leans on: the scale stepping in one unit only, LFO phases
    // outside the cycle in one unit, reads wrapping round either ring's end, rings of
    // different sizes, and rings too small for the pair. `extra` follow them.
    inline std::vector<Case> casesWith (std::vector<Case> extra)
    {
        std::vector<Case> cases {
            { "alike", [] (Units&) {} },
            // The first unit key-tracked: its scale glides from its target to a new one.
            { "first scale moving", [] (Units& u) { u.first ([] (ChorusUnit& c) { c.updateCoefficients (fs, 3.1, true, 0.0); }); } },
            { "second scale moving", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (fs, 0.45, true, 0.0); }); } },
            // A phase set outside the cycle (then a falling one that leaves it) in one unit.
            { "phase outside the cycle", [] (Units& u) {
                  u.first ([] (ChorusUnit& c) { c.lfoPhase = 2.6; });
                  u.second ([] (ChorusUnit& c) { c.lfoPhase = 0.001; c.lfoRate = -700.0f; c.updateCoefficients (fs, 1.0, false, 0.0); });
              } },
            // Another rate for one unit: a larger ring beside the first one's.
            { "rings of two sizes", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (4.0 * fs, 1.0, false, 0.0); }); } },
            // The longest reach: reads of the oldest positions, round the ring's end.
            { "longest reach", [] (Units& u) {
                  u.first ([] (ChorusUnit& c) { c.delayOffset = (float) c.ring.size - 4.5f; c.depth = 0.7f; });
                  u.second ([] (ChorusUnit& c) { c.delayOffset = 1.0e6f; });
              } },
            // The smallest rings: every read wraps round the end (from each of the last three
            // positions), or the ring is too small for the pair and each unit runs alone.
            { "rings of four and eight", [] (Units& u) {
                  u.first ([&u] (ChorusUnit& c) { u.shrink (c, 4); });
                  u.second ([&u] (ChorusUnit& c) { u.shrink (c, 8); });
              } },
        };
        cases.insert (cases.end(), extra.begin(), extra.end());
        return cases;
    }

    // Both units on, at two rates, then the case's own changes.
    inline void startCase (Units& u, const Case& c)
    {
        u.first ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 2.3f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        u.second ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 0.9f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        c.setUp (u);
    }
} // namespace chorus_pair_rig
