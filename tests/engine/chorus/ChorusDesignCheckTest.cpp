// The voice asks nothingToUpdate whether any of its chorus units would change at the
// span's coefficient update, in place of each unit's updateChangesNothing. The answer
// must be theirs taken together, after any of the things that touch a unit's design or
// freshness, in any unit: else a unit would miss an update (or its scale's jump to a
// new target) that its own check lets through.

#include "engine/chorus/ChorusUnit.h"
#include "engine/support/Simd.h"
#include "engine/delay/VoiceDelayMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

namespace
{
    constexpr size_t perSet = 3, numSets = 6;
    using Units = std::array<std::array<ChorusUnit, perSet>, numSets>;
    using Inputs = std::array<ChorusUnit::CoefficientInputs, perSet>;

    bool eachUnitsCheck (const Units& units, const Inputs& in, double fs)
    {
        for (const auto& set : units)
            for (size_t o = 0; o < perSet; ++o)
                if (! set[o].updateChangesNothing (fs, in[o]))
                    return false;
        return true;
    }

   #if VANTREL_X86_DISPATCH
    // As the voice builds it where the processor has AVX.
    __attribute__ ((target ("avx"))) bool wideCheck (const Units& units, const Inputs& in, double fs)
    {
        return ChorusUnit::nothingToUpdate (units, in, fs);
    }
   #endif

    struct Rig
    {
        Units units;
        VoiceDelayMemory memory;
        double fs = 48000.0, keyRatio = 1.3;
        std::array<bool, perSet> tracked { true, false, false };
        std::array<double, perSet> keyed { -1.0, 0.7, -1.0 };

        Rig()
        {
            std::array<ChorusUnit*, perSet * numSets> all {};
            for (size_t i = 0; i < all.size(); ++i)
                all[i] = &units[i / perSet][i % perSet];
            memory.prepare (fs, all.data(), (int) all.size(), nullptr, 0);

            for (auto& set : units)
                for (auto& u : set)
                {
                    u.enabled = true;
                    u.lfoRate = 1.1f;
                }
            updateAll();
        }

        Inputs inputs() const
        {
            Inputs in;
            for (size_t o = 0; o < perSet; ++o)
                in[o] = ChorusUnit::coefficientInputs (keyRatio, tracked[o], keyed[o]);
            return in;
        }

        // The voice's update: each unit whose own check lets it through.
        void updateAll()
        {
            const auto in = inputs();
            for (auto& set : units)
                for (size_t o = 0; o < perSet; ++o)
                    if (! set[o].updateChangesNothing (fs, in[o]))
                        set[o].updateCoefficients (fs, keyRatio, tracked[o], keyed[o]);
        }
    };

    struct Step
    {
        const char* what;
        std::function<void (Rig&, ChorusUnit&)> change;
    };

    const Step steps[] = {
        { "nothing", [] (Rig&, ChorusUnit&) {} },
        { "the LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = u.lfoRate * 1.5f + 0.25f; } },
        { "the same LFO rate again", [] (Rig&, ChorusUnit& u) { u.lfoRate = u.lfoRate + 0.0f; } },
        { "the sample rate", [] (Rig& r, ChorusUnit&) { r.fs = r.fs == 48000.0 ? 96000.0 : 48000.0; } },
        { "the key ratio", [] (Rig& r, ChorusUnit&) { r.keyRatio *= 1.0000001; } },
        { "key tracking", [] (Rig& r, ChorusUnit&) { r.tracked[1] = ! r.tracked[1]; } },
        { "the key-tracked LFO rate", [] (Rig& r, ChorusUnit&) { r.keyed[2] = r.keyed[2] > 0.0 ? -1.0 : 2.5; } },
        { "a reset", [] (Rig&, ChorusUnit& u) { u.reset(); } },
        { "a note start", [] (Rig&, ChorusUnit& u) { u.clearSignal(); } },
        { "a start from silence", [] (Rig&, ChorusUnit& u) { u.mixWet (0.2f, false); u.mixWet (0.2f, true); } },
        { "a sample", [] (Rig&, ChorusUnit& u) { float l, r; u.process (0.4f, l, r); } },
        { "another unit's state", [] (Rig& r, ChorusUnit& u) { u.copyStateFrom (r.units[0][0]); } },
        { "an update of its own", [] (Rig& r, ChorusUnit& u) { u.updateCoefficients (r.fs, r.keyRatio, false, -1.0); } },
    };
}

TEST (ChorusDesignCheck, AllUnitsAtOnceAnswerAsEachUnitDoes)
{
    Rig rig;
    std::mt19937 rng (5);
    int changed = 0, unchanged = 0;

    for (int n = 0; n < 3000; ++n)
    {
        const auto& step = steps[rng() % std::size (steps)];
        const size_t which = rng() % (perSet * numSets);
        SCOPED_TRACE (testing::Message() << n << ": " << step.what << " in unit " << which);
        step.change (rig, rig.units[which / perSet][which % perSet]);

        const auto in = rig.inputs();
        const bool expected = eachUnitsCheck (rig.units, in, rig.fs);
        ASSERT_EQ (ChorusUnit::nothingToUpdate (rig.units, in, rig.fs), expected);
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            ASSERT_EQ (wideCheck (rig.units, in, rig.fs), expected);
       #endif

        (expected ? unchanged : changed) += 1;

        // Most spans update; some leave the change waiting for a later step.
        if (n % 4 != 3)
        {
            rig.updateAll();
            ASSERT_TRUE (ChorusUnit::nothingToUpdate (rig.units, in, rig.fs));
        }
    }

    // The walk met both answers many times.
    EXPECT_GT (changed, 300);
    EXPECT_GT (unchanged, 300);
}
