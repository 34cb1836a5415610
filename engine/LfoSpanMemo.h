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

    // VoiceLfo::tickSpan, its sine case through tickSineSpan below.
    void tickSpan (int chunk, int slot, LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs, int n,
                   double* outputs, double* gains) noexcept
    {
        if (VoiceLfo::ticksAsSineSpan (p, span, fs))
            tickSineSpan (chunk, slot, lfo, p.flip, span, n, outputs, gains);
        else
            VoiceLfo::tickSpan (lfo, p, span, fs, n, outputs, gains);
    }

    // VoiceLfo::tickSineSpan, or its recorded result: chunk `chunk` of the block
    // (by chunkLength), the voice's LFO slot `slot`, n samples (at most chunkLength).
    void tickSineSpan (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n, double* outputs,
                       double* gains) noexcept;

    // Whether a chunk starting at this sample of the block has a place.
    static bool placed (int startSample) noexcept
    {
        return startSample >= 0 && startSample % chunkLength == 0 && startSample / chunkLength < maxChunks;
    }

private:
    struct Key
    {
        LfoState state;
        double phaseIncrement = 0.0, smoothing = 0.0, attackStep = 0.0, decayStep = 0.0;
        bool decayHeld = false, flip = false;
        int n = 0;
    };

    struct Entry
    {
        bool valid = false;
        Key key;
        LfoState end;
        std::array<double, chunkLength> outputs {}, gains {};
    };

    static Key keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept;
    static bool sameKey (const Key& a, const Key& b) noexcept;

    std::vector<Entry> entries;
};
