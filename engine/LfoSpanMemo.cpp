#include "LfoSpanMemo.h"

LfoSpanMemo::LfoSpanMemo() : entries ((size_t) (maxChunks * numSlots)) {}

LfoSpanMemo::Key LfoSpanMemo::keyOf (const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    Key k;
    k.state = lfo;
    k.phaseIncrement = span.phaseIncrement;
    k.smoothing = span.smoothing;
    k.attackStep = span.attackStep;
    k.decayStep = span.decayStep;
    k.decayHeld = span.decayHeld;
    k.flip = flip;
    k.n = n;
    return k;
}

bool LfoSpanMemo::matches (const Key& k, const LfoState& lfo, bool flip, const LfoSpan& span, int n) noexcept
{
    using VoiceLfo::sameBitsOf;
    const auto& s = k.state;
    return sameBitsOf (s.phase, lfo.phase) && sameBitsOf (s.output, lfo.output) && k.n == n && k.flip == flip
           && k.decayHeld == span.decayHeld && s.cycle == lfo.cycle && sameBitsOf (s.attackLevel, lfo.attackLevel)
           && sameBitsOf (s.decayLevel, lfo.decayLevel) && sameBitsOf (s.gain, lfo.gain)
           && sameBitsOf (s.rateFactor, lfo.rateFactor) && sameBitsOf (k.phaseIncrement, span.phaseIncrement)
           && sameBitsOf (k.smoothing, span.smoothing) && sameBitsOf (k.attackStep, span.attackStep)
           && sameBitsOf (k.decayStep, span.decayStep);
}

void LfoSpanMemo::readSineSpan (int chunk, int slot, LfoState& lfo, bool flip, const LfoSpan& span, int n,
                                double* scratchOutputs, double* scratchGains, const double*& outputs,
                                const double*& gains) noexcept
{
    if (chunk < 0 || chunk >= maxChunks || slot < 0 || slot >= numSlots || n <= 0 || n > chunkLength)
    {
        VoiceLfo::tickSineSpan (lfo, flip, span, n, scratchOutputs, scratchGains);
        outputs = scratchOutputs;
        gains = scratchGains;
        return;
    }

    auto& e = entries[(size_t) (chunk * numSlots + slot)];
    // Most reads find their key: compared where it lies, and built only to replace it.
    if (e.valid && matches (e.key, lfo, flip, span, n))
    {
        lfo = e.end;
    }
    else
    {
        e.key = keyOf (lfo, flip, span, n);
        VoiceLfo::tickSineSpan (lfo, flip, span, n, e.outputs.data(), e.gains.data());
        e.end = lfo;
        e.valid = true;
    }

    outputs = e.outputs.data();
    gains = e.gains.data();
}
