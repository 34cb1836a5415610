#pragma once

#include "VoiceLfo.h"

#include <array>
#include <cstdint>
#include <vector>

// One instance's record of the sine LFO chunks its voices ticked. Voices whose notes
// started together, with LFOs alike, tick the same chunks bit for bit: the first
// voice's chunk serves the others. A chunk is looked up by its place in the block and
// the voice's LFO slot, and taken only where every input of the tick matches to the
// bit; otherwise the LFO ticks and its chunk replaces what that place held.
// Rendering of one instance runs on one thread at a time; the storage is fixed at
// construction, so the audio thread never allocates.
class LfoSpanMemo
{
public:
    static constexpr int chunkLength = 128; // the voice's plain chunk
    static constexpr int maxChunks = 64;    // chunks of a block that get a place
    static constexpr int numSlots = 6;      // LFOs a voice ticks

    LfoSpanMemo();

    // VoiceLfo::tickSpan, its sine case through readSineSpan below. The values are read
    // where they lie: `outputs` and `gains` point at the record's arrays, or at the
    // caller's `scratchOutputs` and `scratchGains` (n samples each) where the LFO ticks
    // past the record. A record's arrays hold until the next tick at their place (the
    // same chunk and slot), so a voice reads them through its chunk with no copy.
    void readSpan (int chunk, int slot, LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs, int n,
                   double* scratchOutputs, double* scratchGains, const double*& outputs, const double*& gains) noexcept
    {
        if (VoiceLfo::ticksAsSineSpan (p, span, fs))
        {
            readSineSpan (chunk, slot, lfo, p.flip, span, n, scratchOutputs, scratchGains, outputs, gains);
        }
        else
        {
            VoiceLfo::tickSpan (lfo, p, span, fs, n, scratchOutputs, scratchGains);
            outputs = scratchOutputs;
            gains = scratchGains;
        }
    }

    // VoiceLfo::tickSineSpan, or its recorded result: chunk `chunk` of the block
    // (by chunkLength), the voice's LFO slot `slot`, n samples (at most chunkLength),
    // read as readSpan reads them.
    void readSineSpan (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n,
                       double* scratchOutputs, double* scratchGains, const double*& outputs,
                       const double*& gains) noexcept;

    // Whether a chunk starting at this sample of the block has a place.
    static bool placed (int startSample) noexcept
    {
        return startSample >= 0 && startSample % chunkLength == 0 && startSample / chunkLength < maxChunks;
    }

private:
    // What a chunk was ticked from. The doubles of the state and span lie in pairs as
    // matches reads them: output, attack level, decay level, gain (adjacent in the
    // state), attack and decay steps (adjacent in the span), phase and rate factor,
    // smoothing and phase step.
    struct Key
    {
        alignas (16) std::array<double, 10> values {};
        uint32_t cycle = 0;
        int n = 0;
        bool decayHeld = false, flip = false;
    };

    struct Entry
    {
        bool valid = false;
        Key key;
        LfoState end;
        std::array<double, chunkLength> outputs {}, gains {};
    };

    static Key keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept;
    // Whether a key holds this LFO state, span and count, bit for bit.
    static bool matches (const Key& k, const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept;
    // The ticks past a record's key, apart: a read the record serves saves no registers.
    static void tickInto (Entry& e, LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept;
    static void tickAlone (LfoState& lfo, bool flip, const LfoSpan& span, int n, double* scratchOutputs,
                           double* scratchGains, const double*& outputs, const double*& gains) noexcept;

    std::vector<Entry> entries;
};
