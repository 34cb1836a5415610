#pragma once

#include "engine/voice/VoiceSettings.h"
#include "engine/oscillator/WaveShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The two LFOs of an oscillator. They have no block of their own beyond this
// record: the voice prepares them once per span and ticks them per sample.

// The settings of one of the two LFOs, picked out of the oscillator's settings.
// Its fields leave no padding (a voice compares kept parameters byte for byte).
struct LfoParameters
{
    double start = 0.0;          // start phase 0..1
    float rate = 0.0f;           // Hz
    float normalisedRate = 0.0f; // 0..1 position of the rate control (picks the sync division)
    float attack = 0.0f;         // s
    float decay = 0.0f;          // s
    float rateModAmount = 0.0f;  // semitones of this LFO's rate per unit of the other LFO
    int32_t wave = 0;            // "Sine", "Saw", "Square", "Noise", "Triangle"
    uint32_t seed = 0;           // noise seed
    bool sync = false;
    bool keytrack = false;
    bool flip = false;
    bool unused = false;

    // Inline: a voice picks its six LFOs' parameters out every span.
    static LfoParameters of (const OscillatorSettings& s, int which, int oscillatorIndex) noexcept
    {
        const auto number = (uint32_t) (oscillatorIndex + 1);
        LfoParameters p;

        if (which == 0)
        {
            p.rate = s.lforate;
            p.normalisedRate = s.lforateNormalised;
            p.sync = s.lfo1sync;
            p.keytrack = s.lfo1kt;
            p.wave = s.lfo_wave;
            p.flip = s.lfo1flip;
            p.attack = s.lfo1att;
            p.decay = s.lfo1decay;
            p.rateModAmount = s.lfo2ratemod;
            p.start = s.lfostart;
            p.seed = number * 0x9E3779B9u;
        }
        else
        {
            p.rate = s.lforate2;
            p.normalisedRate = s.lforate2Normalised;
            p.sync = s.lfo2sync;
            p.keytrack = s.lfo2kt;
            p.wave = s.lfo_wave2;
            p.flip = s.lfo2flip;
            p.attack = s.lfo2att;
            p.decay = s.lfo2decay;
            p.rateModAmount = s.lfo1ratemod;
            p.start = s.lfostart2;
            p.seed = number * 0x85EBCA77u;
        }

        return p;
    }
    // A new field joins VoiceLfo::sameParameters.
};

struct LfoState
{
    double phase = 0.0;
    uint32_t cycle = 0; // whole cycles since the start phase (the noise wave steps through them)
    double output = 0.0;
    double attackLevel = 1.0;
    double decayLevel = 1.0;
    double gain = 1.0; // attack level * decay level
    double rateFactor = 1.0;
};

// Values prepared once per span. Its fields leave no padding (a voice compares
// kept spans byte for byte).
struct LfoSpan
{
    double attackStep = 1.0;
    double decayStep = 1.0;
    double effectiveRate = 0.0; // Hz, after tempo sync and key tracking
    double smoothingRate = 0.0; // the rate the saw and square smoothing follows
    double trackingRatio = 1.0;
    double smoothing = 1.0;      // one-pole coefficient of the output
    double preparedRate = 0.0;   // the fs this span was prepared at
    double phaseIncrement = 0.0; // effectiveRate / preparedRate: the step without rate modulation
    float noiseAmplitude = 1.0f;
    bool decayHeld = true; // decay times of 4.99 s and more never decay
    bool rateModulated = false;
    bool smoothingFollowsRate = false; // a rate-modulated saw or square: its smoothing moves per sample
    bool unused = false;

    // Reads nothing but its arguments. A new field joins VoiceLfo::sameSpan.
    static LfoSpan prepare (const LfoParameters& p, double fs, double hostTempo, double keyRatio) noexcept;
};

static_assert (sizeof (LfoParameters) == 8 + 7 * 4 + 4 && sizeof (LfoSpan) == 8 * 8 + 4 + 4,
               "every byte of the LFO parameters and spans is a field");

namespace VoiceLfo
{
constexpr double instantTime = 1.0e-4;   // s; attack and decay times at or below are instant
constexpr double heldDecayTime = 4.99;   // s; decay times from here on hold the level
constexpr double minimumRate = 1.0e-4;   // Hz
constexpr double maximumRate = 20000.0;  // Hz

// Noise amplitude: the noise holds 256 steps per cycle, so above fs / 256 the
// steps are shorter than a sample; scale so that its power does not depend on fs.
float noiseAmplitude (double rate, double fs) noexcept;

double smoothingCoefficient (double timeConstant, double fs) noexcept;

// The smoothing of a rate-modulated saw or square at the rate it runs at now.
double modulatedEdgeSmoothing (const LfoSpan& span, double rateFactor, double fs) noexcept;
// The phase step of a sample with rate modulation, or at another rate than the span's.
double modulatedPhaseStep (const LfoState& lfo, const LfoSpan& span, double fs) noexcept;

// The sine of the last argument asked for. A voice's sine LFOs often run in
// step (the same rate and start), so one sample's sine serves all of them.
struct LfoSineMemo
{
    uint32_t argumentBits = 0;
    float value = 0.0f;
    bool valid = false;

    float sine (float argument) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &argument, sizeof bits);
        if (! valid || bits != argumentBits)
        {
            value = std::sin (argument);
            argumentBits = bits;
            valid = true;
        }
        return value;
    }
};

// The attack, then the decay once the attack is done, and the gain they make.
inline void stepLevels (LfoState& lfo, const LfoSpan& span) noexcept
{
    if (lfo.attackLevel < 1.0)
        lfo.attackLevel = std::min (1.0, lfo.attackLevel + span.attackStep);
    else if (span.decayHeld)
        lfo.decayLevel = 1.0;
    else
        lfo.decayLevel = std::max (0.0, lfo.decayLevel - span.decayStep);

    lfo.gain = lfo.attackLevel * lfo.decayLevel;
}

// Per sample, before the oscillators: the new output, attack and decay.
// Inline: six of these run every sample of a voice.
inline void tickValue (LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs, LfoSineMemo& memo) noexcept
{
    double v;
    if (p.wave == lfoWaveSine)
    {
        // as lfoWaveValue computes it, without the call and the switch
        const float sine = memo.sine (6.2831853f * (float) lfo.phase);
        v = p.flip ? -sine : sine;
    }
    else
    {
        v = lfoWaveValue (lfo.phase, p.wave, p.seed, lfo.cycle, span.noiseAmplitude, p.flip);
    }

    const double c = span.smoothingFollowsRate ? modulatedEdgeSmoothing (span, lfo.rateFactor, fs) : span.smoothing;
    lfo.output += (v - lfo.output) * c;
    stepLevels (lfo, span);
}

inline void tickValue (LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs) noexcept
{
    LfoSineMemo memo;
    tickValue (lfo, p, span, fs, memo);
}

// The rate factors of an oscillator's two LFOs, each moved by the other one.
inline void updateRateFactors (LfoState& first, LfoState& second, const OscillatorSettings& s) noexcept
{
    first.rateFactor = s.lfo2ratemod != 0.0f ? std::exp2 (s.lfo2ratemod / 12.0 * second.output * second.gain) : 1.0;
    second.rateFactor = s.lfo1ratemod != 0.0f ? std::exp2 (first.output * s.lfo1ratemod / 12.0 * first.gain) : 1.0;
}

// Per sample, after the oscillators.
inline void advancePhase (LfoState& lfo, const LfoSpan& span, double fs) noexcept
{
    if (fs <= 0.0)
        return;

    lfo.phase += ! span.rateModulated && fs == span.preparedRate ? span.phaseIncrement : modulatedPhaseStep (lfo, span, fs);
    while (lfo.phase >= 1.0)
    {
        lfo.phase -= 1.0;
        ++lfo.cycle;
    }
}

// tickSpan's common case: a sine at the span's own rate.
void tickSineSpan (LfoState& lfo, bool flip, const LfoSpan& span, int n, double* outputs, double* gains) noexcept;

// Whether tickSpan takes tickSineSpan for this LFO.
inline bool ticksAsSineSpan (const LfoParameters& p, const LfoSpan& span, double fs) noexcept
{
    return p.wave == lfoWaveSine && ! span.smoothingFollowsRate && fs > 0.0 && fs == span.preparedRate
           && ! span.rateModulated;
}

// n samples of an LFO that no other LFO moves, each its tickValue then its
// advancePhase, the values of each sample (output, gain) into the arrays: the
// same state and values as the per-sample steps.
inline void tickSpan (LfoState& lfo, const LfoParameters& p, const LfoSpan& span, double fs, int n,
                      double* outputs, double* gains) noexcept
{
    if (ticksAsSineSpan (p, span, fs))
    {
        tickSineSpan (lfo, p.flip, span, n, outputs, gains);
        return;
    }

    LfoSineMemo memo;
    for (int j = 0; j < n; ++j)
    {
        tickValue (lfo, p, span, fs, memo);
        outputs[j] = lfo.output;
        gains[j] = lfo.gain;
        advancePhase (lfo, span, fs);
    }
}

// Two LFOs that tick alike and whose prepared spans and states agree bit for
// bit, neither moved by the other LFO of its oscillator (the caller checks
// that), stay in step through the span: one's ticks serve both.
bool runInStep (const LfoParameters& pa, const LfoSpan& sa, const LfoState& a,
                const LfoParameters& pb, const LfoSpan& sb, const LfoState& b) noexcept;
// runInStep in two halves: what the parameters and spans decide (the same while
// neither changed), and whether the states agree now (statesInStep, below).
bool spansInStep (const LfoParameters& pa, const LfoSpan& sa, const LfoParameters& pb, const LfoSpan& sb) noexcept;

// Bit for bit the same: LfoSpan::prepare gives the same span for the same
// parameters, rate, tempo and key ratio, so a voice prepares a span only when one changed.
template <typename T>
inline bool sameBitsOf (T a, T b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

inline bool statesInStep (const LfoState& a, const LfoState& b) noexcept
{
    return sameBitsOf (a.phase, b.phase) && a.cycle == b.cycle && sameBitsOf (a.output, b.output)
           && sameBitsOf (a.attackLevel, b.attackLevel) && sameBitsOf (a.decayLevel, b.decayLevel)
           && sameBitsOf (a.gain, b.gain) && sameBitsOf (a.rateFactor, b.rateFactor);
}

inline bool sameParameters (const LfoParameters& a, const LfoParameters& b) noexcept
{
    return sameBitsOf (a.rate, b.rate) && sameBitsOf (a.normalisedRate, b.normalisedRate) && a.sync == b.sync
           && a.keytrack == b.keytrack && a.wave == b.wave && a.flip == b.flip && sameBitsOf (a.attack, b.attack)
           && sameBitsOf (a.decay, b.decay) && sameBitsOf (a.rateModAmount, b.rateModAmount) && sameBitsOf (a.start, b.start)
           && a.seed == b.seed;
}

inline bool sameSpan (const LfoSpan& a, const LfoSpan& b) noexcept
{
    return sameBitsOf (a.attackStep, b.attackStep) && sameBitsOf (a.decayStep, b.decayStep) && a.decayHeld == b.decayHeld
           && sameBitsOf (a.effectiveRate, b.effectiveRate) && sameBitsOf (a.smoothingRate, b.smoothingRate)
           && sameBitsOf (a.trackingRatio, b.trackingRatio) && sameBitsOf (a.noiseAmplitude, b.noiseAmplitude)
           && sameBitsOf (a.smoothing, b.smoothing) && a.rateModulated == b.rateModulated
           && a.smoothingFollowsRate == b.smoothingFollowsRate && sameBitsOf (a.preparedRate, b.preparedRate)
           && sameBitsOf (a.phaseIncrement, b.phaseIncrement);
}

// Note start: the level ramps and, with "lforetrig", the start phase and output.
void restart (LfoState& lfo, const LfoParameters& p, const LfoSpan& span, bool retrigger) noexcept;
} // namespace VoiceLfo
