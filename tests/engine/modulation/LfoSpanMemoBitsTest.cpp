// The bits a record keeps with each tick: whoever reads a place, first or later, and
// whatever the place held before, they are the or of the values that read hands out.

#include <gtest/gtest.h>

#include "engine/modulation/LfoSpanMemo.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Copies each double's bytes into a uint64_t and ors them, so the result has a bit set wherever
// any of the n values has it; for n of zero it is 0.
uint64_t orOf (const double* v, int n)
{
    uint64_t bits = 0;
    for (int j = 0; j < n; ++j)
    {
        uint64_t b;
        std::memcpy (&b, v + j, sizeof b);
        bits |= b;
    }
    return bits;
}
} // namespace

TEST (LfoSpanMemoBits, KeptBitsAreThoseOfTheValuesEachReadHandsOut)
{
    constexpr double fs = 48000.0;
    LfoSpan plain;
    // 5 Hz at 48 kHz moves the phase 1/9600 per sample, with the span prepared at the same rate
    // the reads use.
    plain.phaseIncrement = 5.0 / fs;
    plain.effectiveRate = 5.0;
    plain.preparedRate = fs;
    LfoSpan smoothed = plain;
    smoothed.smoothing = 0.02;

    // The defaults give an unflipped sine that the record keeps; recorded is false where readSpan
    // is expected to hand back no bits.
    struct Read
    {
        const char* what;
        int chunk, slot, n;
        double phase, level, output;
        LfoSpan span;
        int wave = lfoWaveSine;
        bool flip = false;
        bool recorded = true;
    };
    // A NaN starting output goes through the smoothed span, so the kept bits must match the or
    // even where the handed-out values are NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Read reads[] = {
        { "the first voice records the place", 0, 0, 128, 0.25, 1.0, 0.0, plain },
        { "a second voice reads it", 0, 0, 128, 0.25, 1.0, 0.0, plain },
        { "flipped, the place is replaced", 0, 0, 128, 0.25, 1.0, 0.0, plain, lfoWaveSine, true },
        { "and read again", 0, 0, 128, 0.25, 1.0, 0.0, plain, lfoWaveSine, true },
        { "gains past 2", 0, 0, 128, 0.25, 4.0, 0.0, plain },
        { "fewer samples at the same place", 0, 0, 5, 0.25, 1.0, 0.0, plain },
        { "a NaN smoothed through", 1, 2, 128, 0.6, 1.0, nan, smoothed },
        { "read again", 1, 2, 128, 0.6, 1.0, nan, smoothed },
        { "a single sample", 3, 5, 1, 0.9, 1.0, 0.0, plain },
        { "a saw ticks past the record", 0, 0, 128, 0.25, 1.0, 0.0, plain, 1, false, false },
        { "a slot past the places", 0, LfoSpanMemo::numSlots, 64, 0.25, 1.0, 0.0, plain, lfoWaveSine, false, false },
    };

    LfoSpanMemo memo;
    std::array<double, LfoSpanMemo::chunkLength> scratchOutputs {}, scratchGains {};
    for (const auto& r : reads)
    {
        SCOPED_TRACE (r.what);
        LfoParameters p;
        p.wave = r.wave;
        p.flip = r.flip;
        LfoState state;
        state.phase = r.phase;
        state.attackLevel = r.level;
        state.gain = r.level;
        state.output = r.output;

        const double* outputs = nullptr;
        const double* gains = nullptr;
        auto* bits = memo.readSpan (r.chunk, r.slot, state, p, r.span, fs, r.n, scratchOutputs.data(),
                                    scratchGains.data(), outputs, gains);
        // ASSERT ends the whole test at the first read whose null-or-not result differs from the
        // table, so the later reads are not tried.
        ASSERT_EQ (bits != nullptr, r.recorded);
        if (bits == nullptr)
            continue;

        // Only the r.n values handed out enter the or, so the five-sample read must give the bits
        // of those five alone.
        const auto& b = bits->of (outputs, gains, r.n);
        EXPECT_EQ (b.outputs(), orOf (outputs, r.n));
        EXPECT_EQ (b.gains(), orOf (gains, r.n));
    }
}
