// The unison bank's fused kernels (shape values straight from the phases, the detune
// mixes of four voices at a time) must give the bits of the one-at-a-time forms.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/UnisonSamplePhase.h"
#include "SameBits.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    // Folds any phase into the cycle by subtracting its floor: -3.75 gives -3.75 - (-4) = 0.25 and
    // 2.5 gives 0.5, while NaN and infinities come out as NaN.
    double cyclePhase (double x)
    {
        x -= std::floor (x);
        // A tiny negative such as -1.0e-300 gives -1.0e-300 + 1 = 1.0 after rounding, so 1.0 is
        // mapped to 0 to keep the result below 1.
        return x >= 1.0 ? 0.0 : x;
    }

}

// The shape values of a pass, and of one phase, are value() at each sample phase.
TEST (UnisonPassKernel, ShapeValuesAreTheValuesAtEachPhase)
{
    // A fixed seed makes every round, and any failure, repeat exactly.
    std::mt19937 random (17);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Edge phases and steps include both zeros, the double just below 1, a tiny negative that
    // rounds up to 1, values several cycles out, and non-finite values.
    const double edges[] = { 0.0, -0.0, 0.5, 0.25, 0.75, 0.9999999999999999, 1.0, -1.0e-300, 2.5, -3.75, 1.0e15, inf, nan };

    for (int round = 0; round < 120; ++round)
    {
        const int wave = round % numWaveShapes;
        const double amount = round % 3 == 0 ? 0.0 : unit (random);
        PreparedWaveShape shape;
        shape.prepare (wave, amount);

        // Slot counts step by 7 modulo the capacity, so rounds cover counts from 1 up to
        // unisonSlotCapacity, including partial groups.
        const int n = 1 + (round * 7) % unisonSlotCapacity;
        std::vector<double> phase ((size_t) n), step ((size_t) n);
        // Sized to the full capacity and zeroed; the flags are only read on rounds that pass them.
        bool mirrored[unisonSlotCapacity] {};
        for (int i = 0; i < n; ++i)
        {
            // Every fourth round draws phases from the edge list, and every fifth round draws
            // steps from it; other rounds use random phases and small random steps below 0.02.
            phase[(size_t) i] = round % 4 == 0 ? edges[(size_t) (i + round) % std::size (edges)] : unit (random);
            step[(size_t) i] = round % 5 == 0 ? edges[(size_t) (3 * i + round) % std::size (edges)] : unit (random) * 0.02;
            mirrored[i] = (i * 5 + round) % 3 == 0;
        }
        // Odd rounds pass the flags and even rounds pass nullptr, so both the mirrored and the
        // unmirrored paths are checked.
        const bool mirror = round % 2 == 1;
        const double offset = round % 6 == 0 ? -0.5 : unit (random) * 3.0 - 1.0;
        const double ahead = round % 7 == 0 ? 0.0 : unit (random) * 4.0;

        std::vector<float> out ((size_t) n);
        unisonShapeValues (shape, phase.data(), step.data(), mirror ? mirrored : nullptr, n, offset, ahead, out.data());

        for (int i = 0; i < n; ++i)
        {
            // The reference sample phase is phase + offset + ahead * step, folded: phase 0.9,
            // offset 0.3, ahead 2 and step 0.01 give 1.22, which folds to 0.22.
            double p = cyclePhase (phase[(size_t) i] + offset + ahead * step[(size_t) i]);
            // Mirrored slots read 1 - p, folded again, so p = 0 gives 1.0 and then 0 rather than
            // 1.
            if (mirror && mirrored[i])
                p = cyclePhase (1.0 - p);
            const float expected = shape.value (p);
            ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                << "round " << round << ", wave " << wave << ", slot " << i << ": " << out[(size_t) i] << " vs " << expected;
            // The single-phase form must give the same bits as value() at that phase.
            ASSERT_TRUE (sameBits (unisonShapeValue (shape, p), expected))
                << "round " << round << ", wave " << wave << ", one phase " << p;
        }
    }
}

// The anti-aliased values straight from a bank's phases: antialiased() at each slot's
// sample phase over its step (negated where mirrored), steps too small to divide by and
// non-finite ones included.
TEST (UnisonPassKernel, AntialiasedValuesFromTheBanksPhases)
{
    std::mt19937 random (29);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edgePhases[] = { 0.0, 0.5, 0.25, 0.745, 0.9999999999999999, 1.0e-300, 2.5, -3.75, nan };
    // Steps include zero, tiny steps of either sign, steps near or beyond a whole cycle, NaN and
    // infinity.
    const double edgeSteps[] = { 0.0, 1.0e-10, -1.0e-9, 0.3, -0.3, 0.999, 7.5, nan, std::numeric_limits<double>::infinity() };

    for (int round = 0; round < 160; ++round)
    {
        const int wave = round % numWaveShapes;
        PreparedWaveShape shape;
        shape.prepare (wave, round % 3 == 0 ? 0.0 : unit (random));

        const int n = 1 + (round * 11) % unisonSlotCapacity;
        std::vector<double> phase ((size_t) n), step ((size_t) n);
        bool mirrored[unisonSlotCapacity] {};
        for (int i = 0; i < n; ++i)
        {
            phase[(size_t) i] = round % 4 == 0 ? edgePhases[(size_t) (i + round) % std::size (edgePhases)] : unit (random);
            // Rounds with remainder 1 modulo 5 take edge steps; others take random steps in
            // [-0.006, 0.014), so negative steps occur too.
            step[(size_t) i] = round % 5 == 1 ? edgeSteps[(size_t) (3 * i + round) % std::size (edgeSteps)]
                                              : (unit (random) - 0.3) * 0.02;
            mirrored[i] = (i + round) % 4 == 0;
        }
        const bool* flags = round % 2 == 1 ? mirrored : nullptr;
        const double offset = round % 6 == 0 ? 0.0 : unit (random) * 2.0 - 1.0;
        const double ahead = round % 3 == 0 ? 0.0 : unit (random) * 3.0;
        // The shared change is zero every seventh round, and otherwise lies within ±5e-4.
        const double change = round % 7 == 0 ? 0.0 : (unit (random) - 0.5) * 1.0e-3;

        std::vector<float> out ((size_t) n);
        shape.antialiasedValuesAt (phase.data(), step.data(), flags, offset, ahead, change, out.data(), n);

        for (int i = 0; i < n; ++i)
        {
            // Each slot's slope is its own step plus the context's shared change.
            const double d = step[(size_t) i] + change;
            const bool flip = flags != nullptr && flags[i];
            // The reference takes each slot's phase from unisonSamplePhase with the same
            // arguments, so only the fused loop differs from the per-slot calls.
            const float expected = shape.antialiased (unisonSamplePhase (phase.data(), step.data(), flags, i, offset, ahead),
                                                      flip ? -d : d);
            ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                << "round " << round << ", wave " << wave << ", slot " << i << ": " << out[(size_t) i] << " vs " << expected;
        }
    }
}

TEST (UnisonPassKernel, DetuneMixesAreEachVoicesMix)
{
    std::mt19937 random (23);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);

    // Every voice count from 1 to maxUnisonVoices is tried, so whole groups of four, partial
    // groups and single voices all run through the kernel.
    for (int count = 1; count <= maxUnisonVoices; ++count)
    {
        // Blends include negative zero, exactly 1, values above 1 and NaN.
        for (const double blend : { 0.0, -0.0, 0.35, 0.999, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN() })
        {
            std::vector<float> values ((size_t) unisonSlotCapacity);
            for (auto& v : values)
                v = (float) unit (random);
            // Two entries are pinned to +1 and -1, so the extremes of the value range appear in
            // the table for whichever voices read them.
            values[3] = 1.0f;
            values[(size_t) detuneSlot (1, 2)] = -1.0f;

            float out[maxUnisonVoices];
            unisonDetuneMixes (values.data(), count, blend, out);

            for (int j = 0; j < count; ++j)
            {
                // Gives voice j's k-th detune copy as a double, the form detuneMix takes.
                const auto copy = [&values, j] (int k) { return (double) values[(size_t) detuneSlot (j, k)]; };
                const float expected = detuneMix (values[(size_t) unisonSlot (j)], copy, blend);
                ASSERT_TRUE (sameBits (out[j], expected))
                    << "count " << count << ", blend " << blend << ", voice " << j << ": " << out[j] << " vs " << expected;
            }
        }
    }
}
