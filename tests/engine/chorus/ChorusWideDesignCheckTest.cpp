// Where the processor has AVX the voice asks nothingToUpdateWide whether any chorus unit
// would change at the span's coefficient update. It reads the LFO rates as floats beside
// a copy the design holds, so its answer must stay each unit's own check taken together
// through rates that are equal only as numbers (zeros of both signs), NaN rates, and
// everything that touches a unit's design or freshness.

#include "engine/chorus/ChorusUnit.h"
#include "engine/support/Simd.h"
#include "engine/delay/VoiceDelayMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <random>

#if VANTREL_X86_DISPATCH
namespace
{
    constexpr size_t perSet = 3, numSets = 6;
    using Units = std::array<std::array<ChorusUnit, perSet>, numSets>;
    using Inputs = std::array<ChorusUnit::CoefficientInputs, perSet>;

    struct Rig
    {
        Units units;
        VoiceDelayMemory memory;
        double fs = 48000.0, keyRatio = 0.8;
        std::array<bool, perSet> tracked { false, true, false };
        std::array<double, perSet> keyed { -1.0, -1.0, 1.7 };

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
                    u.lfoRate = 0.6f;
                }
            update();
        }

        Inputs inputs() const
        {
            Inputs in;
            for (size_t o = 0; o < perSet; ++o)
                in[o] = ChorusUnit::coefficientInputs (keyRatio, tracked[o], keyed[o]);
            return in;
        }

        bool eachUnitsCheck() const
        {
            const auto in = inputs();
            for (const auto& set : units)
                for (size_t o = 0; o < perSet; ++o)
                    if (! set[o].updateChangesNothing (fs, in[o]))
                        return false;
            return true;
        }

        void update()
        {
            const auto in = inputs();
            for (auto& set : units)
                for (size_t o = 0; o < perSet; ++o)
                    if (! set[o].updateChangesNothing (fs, in[o]))
                        set[o].updateCoefficients (fs, keyRatio, tracked[o], keyed[o]);
        }
    };

    __attribute__ ((target ("avx"))) bool wideCheck (const Rig& r)
    {
        return ChorusUnit::nothingToUpdateWide (r.units, r.inputs(), r.fs);
    }

    using Change = std::function<void (Rig&, ChorusUnit&)>;

    const std::pair<const char*, Change> changes[] = {
        { "nothing", [] (Rig&, ChorusUnit&) {} },
        { "another LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = u.lfoRate * 1.25f + 0.5f; } },
        { "a zero LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = 0.0f; } },
        { "a negative zero LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = -0.0f; } },
        { "a NaN LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = std::numeric_limits<float>::quiet_NaN(); } },
        { "a finite LFO rate", [] (Rig&, ChorusUnit& u) { u.lfoRate = 2.2f; } },
        { "the sample rate", [] (Rig& r, ChorusUnit&) { r.fs = r.fs == 48000.0 ? 192000.0 : 48000.0; } },
        { "the key ratio", [] (Rig& r, ChorusUnit&) { r.keyRatio = r.keyRatio == 0.8 ? 2.5 : 0.8; } },
        { "key tracking", [] (Rig& r, ChorusUnit&) { r.tracked[2] = ! r.tracked[2]; } },
        { "the keyed rate", [] (Rig& r, ChorusUnit&) { r.keyed[0] = r.keyed[0] > 0.0 ? -1.0 : 3.0; } },
        { "a reset", [] (Rig&, ChorusUnit& u) { u.reset(); } },
        { "a note start", [] (Rig&, ChorusUnit& u) { u.clearSignal(); } },
        { "a start from silence", [] (Rig&, ChorusUnit& u) { u.mixWet (0.1f, false); u.mixWet (0.1f, true); } },
        { "another unit's state", [] (Rig& r, ChorusUnit& u) { u.copyStateFrom (r.units[5][2]); } },
        { "an update of its own", [] (Rig& r, ChorusUnit& u) { u.updateCoefficients (r.fs, r.keyRatio, true, -1.0); } },
    };
}

TEST (ChorusWideDesignCheck, AnswersAsEachUnitsOwnCheck)
{
    if (! processorHasAvx())
        GTEST_SKIP() << "no AVX";

    Rig rig;
    ASSERT_TRUE (rig.eachUnitsCheck());
    ASSERT_TRUE (wideCheck (rig));

    std::mt19937 rng (23);
    int changed = 0, unchanged = 0;

    for (int n = 0; n < 4000; ++n)
    {
        const auto& change = changes[rng() % std::size (changes)];
        const size_t which = rng() % (perSet * numSets);
        SCOPED_TRACE (testing::Message() << n << ": " << change.first << " in unit " << which);
        change.second (rig, rig.units[which / perSet][which % perSet]);

        const bool expected = rig.eachUnitsCheck();
        ASSERT_EQ (wideCheck (rig), expected);
        (expected ? unchanged : changed) += 1;

        // NaN rates stay a few steps, then the processor writes finite ones again.
        if (n % 8 == 7)
            for (auto& set : rig.units)
                for (auto& u : set)
                    if (u.lfoRate != u.lfoRate)
                        u.lfoRate = 1.0f;

        // Most spans update; some leave the change for a later one.
        if (n % 3 != 2)
        {
            rig.update();
            ASSERT_EQ (wideCheck (rig), rig.eachUnitsCheck());
        }
    }

    EXPECT_GT (changed, 400);
    EXPECT_GT (unchanged, 400);
}

// Every unit in turn, the last of the eighteen too (the rates are read two units at a time).
TEST (ChorusWideDesignCheck, HearsEachUnitAlone)
{
    if (! processorHasAvx())
        GTEST_SKIP() << "no AVX";

    for (size_t which = 0; which < perSet * numSets; ++which)
        for (const auto& change : { changes[1], changes[4], changes[10] })
        {
            SCOPED_TRACE (testing::Message() << change.first << " in unit " << which);
            Rig rig;
            change.second (rig, rig.units[which / perSet][which % perSet]);
            ASSERT_FALSE (rig.eachUnitsCheck());
            ASSERT_FALSE (wideCheck (rig));
        }
}
#endif
