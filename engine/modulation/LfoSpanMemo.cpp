/*
 * Ticks the sine LFO for reads the record did not serve. It ticks into the place of that chunk and
 * slot when the read has one, and into the caller's scratch arrays otherwise. It also builds the
 * key that a later read must match to take the record.
 */
#include "engine/modulation/LfoSpanMemo.h"
#include "engine/support/Simd.h"

LfoSpanMemo::LfoSpanMemo() : entries ((size_t) (maxChunks * numSlots)) {}

LfoSpanMemo::Key LfoSpanMemo::keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    Key k;
    k.values = { lfo.output, lfo.attackLevel, lfo.decayLevel, lfo.gain, span.attackStep, span.decayStep,
                 lfo.phase, lfo.rateFactor, span.smoothing, span.phaseIncrement };
    k.cycle = lfo.cycle;
    k.n = n;
    k.decayHeld = span.decayHeld;
    k.flip = flip;
    return k;
}

VANTREL_NOINLINE LfoSpanMemo::ValueBits* LfoSpanMemo::tickPastRecord (int chunk, int slot, LfoState& lfo, bool flip,
                                                            const LfoSpan& span, int n, double* scratchOutputs,
                                                            double* scratchGains, const double*& outputs,
                                                            const double*& gains) noexcept
{
    // With no place for the read, nothing is stored, so the read is served but not recorded.
    if (chunk < 0 || chunk >= maxChunks || slot < 0 || slot >= numSlots || n <= 0 || n > chunkLength)
    {
        VoiceLfo::tickSineSpan (lfo, flip, span, n, scratchOutputs, scratchGains);
        outputs = scratchOutputs;
        gains = scratchGains;
        return nullptr;
    }

    auto& e = entries[(size_t) (chunk * numSlots + slot)];
    // The key is taken before the tick, which advances lfo, and the end state is copied after it,
    // so a matching read can jump straight to that state.
    e.key = keyOf (lfo, flip, span, n);
    VoiceLfo::tickSineSpan (lfo, flip, span, n, e.outputs.data(), e.gains.data());
    e.end = lfo;
    // Cleared so that the next reader works the bits out for these values, not for the ones this
    // place held before.
    e.bits = {};
    e.valid = true;
    outputs = e.outputs.data();
    gains = e.gains.data();
    return &e.bits;
}
