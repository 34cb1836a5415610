/*
 * Serves sine LFO chunks from a fixed table of recorded ticks, indexed by chunk and slot.
 * readSineSpan checks that the place is in range, then compares the stored key with the LFO's
 * current state, span, flip and count. On a match it moves the LFO to the recorded end state and
 * hands out the recorded arrays. Otherwise tickInto rebuilds the key, ticks into the entry and
 * records where the LFO ended. Places out of range tick into the caller's scratch through
 * tickAlone.
 */
#include "LfoSpanMemo.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
 // On other compilers this expands to nothing, and inlining is left to the compiler.
 #define VANTREL_LFO_MEMO_NOINLINE __attribute__ ((noinline))
#else
 #define VANTREL_LFO_MEMO_NOINLINE
#endif

// matches loads output with attack level, and decay level with gain, as 16-byte pairs, and the two
// span steps as one pair. These offsets must hold or those loads pair the wrong fields. Phase,
// rate factor, smoothing and phase step are loaded one by one, so their layout is free.
static_assert (offsetof (LfoState, attackLevel) == offsetof (LfoState, output) + 8
                   && offsetof (LfoState, decayLevel) == offsetof (LfoState, output) + 16
                   && offsetof (LfoState, gain) == offsetof (LfoState, output) + 24
                   && offsetof (LfoSpan, decayStep) == offsetof (LfoSpan, attackStep) + 8,
               "the key's first three pairs lie side by side in the state and span");

// 64 chunks times 6 slots gives 384 entries, each with two 128-double arrays. They are allocated
// once here and start invalid.
LfoSpanMemo::LfoSpanMemo() : entries ((size_t) (maxChunks * numSlots)) {}

LfoSpanMemo::Key LfoSpanMemo::keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    // The order of values fixes the pairs matches compares: 0-3 from the state, 4-5 the span's
    // steps, 6-7 phase and rate factor, 8-9 smoothing and phase step.
    Key k;
    k.values = { lfo.output, lfo.attackLevel, lfo.decayLevel, lfo.gain, span.attackStep, span.decayStep,
                 lfo.phase, lfo.rateFactor, span.smoothing, span.phaseIncrement };
    k.cycle = lfo.cycle;
    k.n = n;
    k.decayHeld = span.decayHeld;
    k.flip = flip;
    return k;
}

bool LfoSpanMemo::matches (const Key& k, const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    // The integer fields are tested first, so a mismatch there skips the wide compare.
    if (k.n != n || k.flip != flip || k.decayHeld != span.decayHeld || k.cycle != lfo.cycle)
        return false;

#if defined(__SSE2__)
    // The xor of each pair of doubles or-ed together: all bits 0 only where every bit agrees.
    const auto keyPair = [&k] (int i) { return _mm_load_si128 (reinterpret_cast<const __m128i*> (k.values.data() + i)); };
    // adjacent makes an unaligned load of two neighbouring doubles. keyPair makes an aligned load,
    // which alignas (16) on values and the even indices keep valid.
    const auto adjacent = [] (const double* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); };
    // apart builds one pair from two separate addresses: a in the low half, b in the high half.
    const auto apart = [] (const double* a, const double* b) { return _mm_castpd_si128 (_mm_loadh_pd (_mm_load_sd (a), b)); };
    const __m128i d = _mm_or_si128 (
        _mm_or_si128 (_mm_xor_si128 (adjacent (&lfo.output), keyPair (0)), _mm_xor_si128 (adjacent (&lfo.decayLevel), keyPair (2))),
        _mm_or_si128 (_mm_or_si128 (_mm_xor_si128 (adjacent (&span.attackStep), keyPair (4)),
                                    _mm_xor_si128 (apart (&lfo.phase, &lfo.rateFactor), keyPair (6))),
                      _mm_xor_si128 (apart (&span.smoothing, &span.phaseIncrement), keyPair (8))));
    // The test is bit for bit, not floating equality: 0.0 and -0.0 differ, while a NaN matches a
    // NaN with the same bits.
    return _mm_movemask_epi8 (_mm_cmpeq_epi8 (d, _mm_setzero_si128())) == 0xffff;
#else
    // The fallback builds a whole key but compares only its values, because the other fields were
    // already checked above.
    const auto key = keyOf (lfo, flip, span, n);
    return std::memcmp (k.values.data(), key.values.data(), sizeof (k.values)) == 0;
#endif
}

void LfoSpanMemo::readSineSpan (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n,
                                double* scratchOutputs, double* scratchGains, const double*& outputs,
                                const double*& gains) noexcept
{
    // Entry arrays hold chunkLength samples. So a count of 0, a count above 128, or a place
    // outside the table ticks into scratch without touching the record.
    if (chunk < 0 || chunk >= maxChunks || slot < 0 || slot >= numSlots || n <= 0 || n > chunkLength)
    {
        tickAlone (lfo, flip, span, n, scratchOutputs, scratchGains, outputs, gains);
        return;
    }

    // Entries are laid out chunk-major: for example, chunk 2 and slot 3 give index 2 * 6 + 3 = 15.
    auto& e = entries[(size_t) (chunk * numSlots + slot)];
    // Most reads find their key: compared where it lies, and built only to replace it.
    if (e.valid && matches (e.key, lfo, flip, span, n))
        lfo = e.end;
    else
        tickInto (e, lfo, flip, span, n);

    // These pointers stay valid until the next tick at this same place overwrites the entry.
    outputs = e.outputs.data();
    gains = e.gains.data();
}

VANTREL_LFO_MEMO_NOINLINE void LfoSpanMemo::tickInto (Entry& e, LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    // The key is taken before the tick, because tickSineSpan advances lfo.
    e.key = keyOf (lfo, flip, span, n);
    VoiceLfo::tickSineSpan (lfo, flip, span, n, e.outputs.data(), e.gains.data());
    e.end = lfo;
    e.valid = true;
}

VANTREL_LFO_MEMO_NOINLINE void LfoSpanMemo::tickAlone (LfoState& lfo, bool flip, const LfoSpan& span, int n,
                                                  double* scratchOutputs, double* scratchGains, const double*& outputs,
                                                  const double*& gains) noexcept
{
    VoiceLfo::tickSineSpan (lfo, flip, span, n, scratchOutputs, scratchGains);
    outputs = scratchOutputs;
    gains = scratchGains;
}
