// The record read in place: every read hands out the values and leaves the state that
// the LFO's own tick gives, and what it hands out holds until the next tick at its place,
// whatever other places tick in between.

#include <gtest/gtest.h>

#include "engine/modulation/LfoSpanMemo.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The phase moves rate/fs per sample, so 5 Hz at 48 kHz gives 1/9600; every span made here has a
// smoothing of 1.0.
LfoSpan sineSpan (double rate, double fs, double attackStep, double decayStep, bool decayHeld)
{
    LfoSpan s;
    s.effectiveRate = rate;
    s.preparedRate = fs;
    s.phaseIncrement = rate / fs;
    s.attackStep = attackStep;
    s.decayStep = decayStep;
    s.decayHeld = decayHeld;
    s.smoothing = 1.0;
    return s;
}

// The gain starts as the product of the two levels, so stateAt (0.9, 0.3, 0.8) starts with a gain
// of 0.24.
LfoState stateAt (double phase, double attackLevel = 1.0, double decayLevel = 1.0)
{
    LfoState s;
    s.phase = phase;
    s.attackLevel = attackLevel;
    s.decayLevel = decayLevel;
    s.gain = attackLevel * decayLevel;
    return s;
}

struct Read
{
    const char* what;
    int chunk, slot, n;
    LfoState state;
    LfoSpan span;
    int wave = lfoWaveSine;
    bool flip = false;
};

// outputs and gains are what VoiceLfo::tickSpan gives from the same start; readOutputs and
// readGains keep the pointers readSpan handed out, so the second loop can check them after every
// later read has run.
struct Handed
{
    std::vector<double> outputs, gains; // what the LFO's own tick gives
    const double* readOutputs = nullptr;
    const double* readGains = nullptr;
};
} // namespace

TEST (LfoSpanMemoRead, ValuesAndStatesAsTheLfoTicksAndTheyHoldUntilTheirPlaceTicksAgain)
{
    constexpr double fs = 48000.0;
    const auto plain = sineSpan (5.0, fs, 1.0, 1.0, true);
    const auto fading = sineSpan (3.3, fs, 1.0 / 4800.0, 0.9999, false);
    const auto faster = sineSpan (7.0, fs, 1.0, 1.0, true);

    // Every read, recorded or not, must match tickSpan: the table takes in the last valid place,
    // one past it in chunk and in slot, a saw, and a span prepared at 44.1 kHz but read at 48 kHz,
    // besides repeats that are served by a place or replace it.
    const Read reads[] = {
        { "the first voice ticks the block's first chunk", 0, 0, 128, stateAt (0.25), plain },
        { "the second voice, alike, reads the record", 0, 0, 128, stateAt (0.25), plain },
        { "another slot of the same chunk", 0, 1, 128, stateAt (0.5), faster },
        { "a phase one ulp on replaces the place", 0, 0, 128, stateAt (std::nextafter (0.25, 1.0)), plain },
        { "a chunk the envelopes end early at the same place", 0, 0, 37, stateAt (0.25), plain },
        { "an attack and a decay on the way, flipped", 1, 2, 128, stateAt (0.9, 0.3, 0.8), fading, lfoWaveSine, true },
        { "the same, read back", 1, 2, 128, stateAt (0.9, 0.3, 0.8), fading, lfoWaveSine, true },
        { "unflipped at the same place", 1, 2, 128, stateAt (0.9, 0.3, 0.8), fading },
        { "the last place of all", LfoSpanMemo::maxChunks - 1, LfoSpanMemo::numSlots - 1, 128, stateAt (0.999), plain },
        { "a chunk past the places", LfoSpanMemo::maxChunks, 0, 128, stateAt (0.1), plain },
        { "a slot past the places", 2, LfoSpanMemo::numSlots, 128, stateAt (0.1), plain },
        { "a single sample", 3, 0, 1, stateAt (0.7), plain },
        { "a saw, which the record does not keep", 4, 0, 128, stateAt (0.3), plain, 1 },
        { "a sine at another rate than the span's", 5, 0, 64, stateAt (0.3), sineSpan (5.0, 44100.0, 1.0, 1.0, true) },
    };
    constexpr int numReads = (int) (sizeof (reads) / sizeof (reads[0]));

    LfoSpanMemo memo;
    // One Handed per read, kept for the whole test.
    std::vector<Handed> handed ((size_t) numReads);
    // Each read's scratch arrays live through the test, as a voice's live through its chunk.
    std::vector<std::array<double, LfoSpanMemo::chunkLength>> scratchOutputs ((size_t) numReads),
        scratchGains ((size_t) numReads);

    for (int r = 0; r < numReads; ++r)
    {
        const auto& c = reads[r];
        SCOPED_TRACE (c.what);
        LfoParameters p;
        p.wave = c.wave;
        p.flip = c.flip;

        // The reference ticks its own copy of the start state, so it and the read begin from the
        // same fields.
        auto expectedState = c.state;
        auto& h = handed[(size_t) r];
        h.outputs.resize ((size_t) c.n);
        h.gains.resize ((size_t) c.n);
        VoiceLfo::tickSpan (expectedState, p, c.span, fs, c.n, h.outputs.data(), h.gains.data());

        auto state = c.state;
        // Each read gets scratch arrays of its own, so no later read writes over what an earlier
        // one was handed through its scratch, and the second loop tests only what the record
        // holds.
        memo.readSpan (c.chunk, c.slot, state, p, c.span, fs, c.n, scratchOutputs[(size_t) r].data(),
                       scratchGains[(size_t) r].data(), h.readOutputs, h.readGains);

        // memcmp compares bytes, so the values must agree bit for bit; it tells 0.0 from -0.0, for
        // example.
        EXPECT_TRUE (VoiceLfo::statesInStep (state, expectedState));
        EXPECT_EQ (std::memcmp (h.readOutputs, h.outputs.data(), (size_t) c.n * sizeof (double)), 0);
        EXPECT_EQ (std::memcmp (h.readGains, h.gains.data(), (size_t) c.n * sizeof (double)), 0);
    }

    // What each read handed out, where its place ticked no more.
    for (int r = 0; r < numReads; ++r)
    {
        const auto& c = reads[r];
        // A read's pointers are checked again only if no later read used the same chunk and slot.
        // Of the reads at chunk 0, slot 0 (the table's first, second, fourth and fifth rows), only
        // the fifth, the 37-sample one, is checked. Of the reads at chunk 1, slot 2, only the
        // unflipped one is checked.
        bool placeTickedAgain = false;
        for (int later = r + 1; later < numReads; ++later)
            placeTickedAgain = placeTickedAgain || (reads[later].chunk == c.chunk && reads[later].slot == c.slot);
        if (placeTickedAgain)
            continue;

        SCOPED_TRACE (c.what);
        const auto& h = handed[(size_t) r];
        EXPECT_EQ (std::memcmp (h.readOutputs, h.outputs.data(), (size_t) c.n * sizeof (double)), 0) << "still held";
        EXPECT_EQ (std::memcmp (h.readGains, h.gains.data(), (size_t) c.n * sizeof (double)), 0) << "still held";
    }
}

// A place holds one key; a read whose state, span, flip or count differs from it in any
// one field, by as little as an ulp, ticks the LFO rather than taking what the place holds.
TEST (LfoSpanMemoRead, AReadDifferingInAnyOneFieldTicksTheLfo)
{
    constexpr double fs = 48000.0;
    constexpr int n = 96;

    // Each field of the state and span starts at a set value, with smoothing 0.0206, output 0.31
    // and cycle 3, so a one-ulp nudge upward gives a different value in each.
    LfoSpan base = sineSpan (5.0, fs, 1.0 / 480.0, 1.0 / 9600.0, false);
    base.smoothing = 0.0206;
    LfoState start = stateAt (0.97, 0.99, 0.9);
    start.output = 0.31;
    start.cycle = 3;

    // apply changes at most one field of the read. The first nudge changes nothing, so its second
    // pass must be served by the place. The last nudge cuts the count from 96 to 95.
    struct Nudge
    {
        const char* what;
        void (*apply) (LfoState&, LfoSpan&, bool&, int&);
    };
    const Nudge nudges[] = {
        { "nothing: the place serves", [] (LfoState&, LfoSpan&, bool&, int&) {} },
        { "phase", [] (LfoState& s, LfoSpan&, bool&, int&) { s.phase = std::nextafter (s.phase, 2.0); } },
        { "cycle", [] (LfoState& s, LfoSpan&, bool&, int&) { ++s.cycle; } },
        { "output", [] (LfoState& s, LfoSpan&, bool&, int&) { s.output = std::nextafter (s.output, 2.0); } },
        { "attack level", [] (LfoState& s, LfoSpan&, bool&, int&) { s.attackLevel = std::nextafter (s.attackLevel, 2.0); } },
        { "decay level", [] (LfoState& s, LfoSpan&, bool&, int&) { s.decayLevel = std::nextafter (s.decayLevel, 2.0); } },
        { "gain", [] (LfoState& s, LfoSpan&, bool&, int&) { s.gain = std::nextafter (s.gain, 2.0); } },
        { "rate factor", [] (LfoState& s, LfoSpan&, bool&, int&) { s.rateFactor = std::nextafter (s.rateFactor, 2.0); } },
        { "phase step", [] (LfoState&, LfoSpan& p, bool&, int&) { p.phaseIncrement = std::nextafter (p.phaseIncrement, 2.0); } },
        { "smoothing", [] (LfoState&, LfoSpan& p, bool&, int&) { p.smoothing = std::nextafter (p.smoothing, 2.0); } },
        { "attack step", [] (LfoState&, LfoSpan& p, bool&, int&) { p.attackStep = std::nextafter (p.attackStep, 2.0); } },
        { "decay step", [] (LfoState&, LfoSpan& p, bool&, int&) { p.decayStep = std::nextafter (p.decayStep, 2.0); } },
        { "decay held", [] (LfoState&, LfoSpan& p, bool&, int&) { p.decayHeld = true; } },
        { "flip", [] (LfoState&, LfoSpan&, bool& flip, int&) { flip = true; } },
        { "count", [] (LfoState&, LfoSpan&, bool&, int& count) { count = n - 1; } },
    };

    LfoSpanMemo memo;
    std::array<double, LfoSpanMemo::chunkLength> scratchOutputs {}, scratchGains {};
    for (const auto& nudge : nudges)
    {
        SCOPED_TRACE (nudge.what);
        // The place holds the base key, then the nudged read comes.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto state = start;
            auto span = base;
            bool flip = false;
            int count = n;
            if (pass == 1)
                nudge.apply (state, span, flip, count);

            LfoParameters p;
            p.wave = lfoWaveSine;
            p.flip = flip;
            auto expected = state;
            // The arrays are sized by count, which is 95 for the count nudge, so the memcmp
            // lengths below follow it.
            std::vector<double> outputs ((size_t) count), gains ((size_t) count);
            VoiceLfo::tickSpan (expected, p, span, fs, count, outputs.data(), gains.data());

            const double* readOutputs = nullptr;
            const double* readGains = nullptr;
            memo.readSpan (2, 3, state, p, span, fs, count, scratchOutputs.data(), scratchGains.data(), readOutputs,
                           readGains);

            // Both passes must match a fresh tickSpan of their own inputs, so a nudged read is
            // held to its nudged values and not to those kept from pass 0.
            EXPECT_TRUE (VoiceLfo::statesInStep (state, expected)) << "pass " << pass;
            EXPECT_EQ (std::memcmp (readOutputs, outputs.data(), (size_t) count * sizeof (double)), 0) << "pass " << pass;
            EXPECT_EQ (std::memcmp (readGains, gains.data(), (size_t) count * sizeof (double)), 0) << "pass " << pass;
        }
    }
}
