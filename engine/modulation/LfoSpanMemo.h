#pragma once

#include "engine/modulation/VoiceLfo.h"
#include "engine/support/Simd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // The bits of a recorded read's values or-ed together, each array's own: a check on
    // their exponents or signs, made once per recorded tick rather than by every voice
    // reading it. Worked out at the first call, for the values and count of that read.
    struct ValueBits
    {
        const ValueBits& of (const double* outputs, const double* gains, int n) noexcept
        {
            if (! known)
            {
                uint64_t o = 0, g = 0;
                for (int j = 0; j < n; ++j)
                {
                    uint64_t a, b;
                    std::memcpy (&a, outputs + j, sizeof a);
                    std::memcpy (&b, gains + j, sizeof b);
                    o |= a;
                    g |= b;
                }
                outputBits = o;
                gainBits = g;
                known = true;
            }
            return *this;
        }

        uint64_t outputs() const noexcept { return outputBits; }
        uint64_t gains() const noexcept { return gainBits; }

    private:
        uint64_t outputBits = 0, gainBits = 0;
        bool known = false;
    };

    // VoiceLfo::tickSpan, its sine case through readSineSpan below. The values are read
    // where they lie: `outputs` and `gains` point at the record's arrays, or at the
    // caller's `scratchOutputs` and `scratchGains` (n samples each) where the LFO ticks
    // past the record. A record's arrays hold until the next tick at their place (the
    // same chunk and slot), so a voice reads them through its chunk with no copy.
    // Returns the read's ValueBits where the values lie in the record, else nullptr.
    ValueBits* readSpan (int chunk, int slot, LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs, int n,
                   double* scratchOutputs, double* scratchGains, const double*& outputs, const double*& gains) noexcept
    {
        if (VoiceLfo::ticksAsSineSpan (p, span, fs))
            return readSineSpan (chunk, slot, lfo, p.flip, span, n, scratchOutputs, scratchGains, outputs, gains);

        VoiceLfo::tickSpan (lfo, p, span, fs, n, scratchOutputs, scratchGains);
        outputs = scratchOutputs;
        gains = scratchGains;
        return nullptr;
    }

    // VoiceLfo::tickSineSpan, or its recorded result: chunk `chunk` of the block
    // (by chunkLength), the voice's LFO slot `slot`, n samples (at most chunkLength),
    // read as readSpan reads them. Most reads find their key: that way is inline.
    ValueBits* readSineSpan (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n,
                       double* scratchOutputs, double* scratchGains, const double*& outputs,
                       const double*& gains) noexcept
    {
        if (chunk >= 0 && chunk < maxChunks && slot >= 0 && slot < numSlots && n > 0 && n <= chunkLength)
        {
            auto& e = entries[(size_t) (chunk * numSlots + slot)];
            if (e.valid && matches (e.key, lfo, flip, span, n))
            {
                lfo = e.end;
                outputs = e.outputs.data();
                gains = e.gains.data();
                return &e.bits;
            }
        }

        return tickPastRecord (chunk, slot, lfo, flip, span, n, scratchOutputs, scratchGains, outputs, gains);
    }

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
        ValueBits bits;
        std::array<double, chunkLength> outputs {}, gains {};
    };

    static Key keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept;
    // Whether a key holds this LFO state, span and count, bit for bit.
    static bool matches (const Key& k, const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
    {
        if (k.n != n || k.flip != flip || k.decayHeld != span.decayHeld || k.cycle != lfo.cycle)
            return false;

#if VANTREL_SSE2
        // The xor of each pair of doubles or-ed together: all bits 0 only where every bit agrees.
        const auto keyPair = [&k] (int i) { return _mm_load_si128 (reinterpret_cast<const __m128i*> (k.values.data() + i)); };
        const auto adjacent = [] (const double* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); };
        const auto apart = [] (const double* a, const double* b) { return _mm_castpd_si128 (_mm_loadh_pd (_mm_load_sd (a), b)); };
        const __m128i d = _mm_or_si128 (
            _mm_or_si128 (_mm_xor_si128 (adjacent (&lfo.output), keyPair (0)), _mm_xor_si128 (adjacent (&lfo.decayLevel), keyPair (2))),
            _mm_or_si128 (_mm_or_si128 (_mm_xor_si128 (adjacent (&span.attackStep), keyPair (4)),
                                        _mm_xor_si128 (apart (&lfo.phase, &lfo.rateFactor), keyPair (6))),
                          _mm_xor_si128 (apart (&span.smoothing, &span.phaseIncrement), keyPair (8))));
        return _mm_movemask_epi8 (_mm_cmpeq_epi8 (d, _mm_setzero_si128())) == 0xffff;
#else
        const auto key = keyOf (lfo, flip, span, n);
        return std::memcmp (k.values.data(), key.values.data(), sizeof (k.values)) == 0;
#endif
    }
    // The reads the record does not serve: the LFO ticks, into the record where the
    // read has a place, else into the scratch arrays. Out of line.
    ValueBits* tickPastRecord (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n,
                         double* scratchOutputs, double* scratchGains, const double*& outputs,
                         const double*& gains) noexcept;

    std::vector<Entry> entries;
};

static_assert (offsetof (LfoState, attackLevel) == offsetof (LfoState, output) + 8
                   && offsetof (LfoState, decayLevel) == offsetof (LfoState, output) + 16
                   && offsetof (LfoState, gain) == offsetof (LfoState, output) + 24
                   && offsetof (LfoSpan, decayStep) == offsetof (LfoSpan, attackStep) + 8,
               "the key's first three pairs lie side by side in the state and span");
