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

bool LfoSpanMemo::sameKey (const Key& a, const Key& b) noexcept
{
    using VoiceLfo::sameBitsOf;
    const auto& s = a.state;
    const auto& t = b.state;
    return a.n == b.n && a.flip == b.flip && a.decayHeld == b.decayHeld && sameBitsOf (s.phase, t.phase)
           && s.cycle == t.cycle && sameBitsOf (s.output, t.output) && sameBitsOf (s.attackLevel, t.attackLevel)
           && sameBitsOf (s.decayLevel, t.decayLevel) && sameBitsOf (s.gain, t.gain)
           && sameBitsOf (s.rateFactor, t.rateFactor) && sameBitsOf (a.phaseIncrement, b.phaseIncrement)
           && sameBitsOf (a.smoothing, b.smoothing) && sameBitsOf (a.attackStep, b.attackStep)
           && sameBitsOf (a.decayStep, b.decayStep);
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
    const auto key = keyOf (lfo, flip, span, n);
    if (! e.valid || ! sameKey (e.key, key))
    {
        VoiceLfo::tickSineSpan (lfo, flip, span, n, e.outputs.data(), e.gains.data());
        e.key = key;
        e.end = lfo;
        e.valid = true;
    }
    else
    {
        lfo = e.end;
    }

    outputs = e.outputs.data();
    gains = e.gains.data();
}
