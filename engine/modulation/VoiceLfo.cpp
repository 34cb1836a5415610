/*
 * Prepares an LFO's span from its settings and the rate, then ticks it. tickSineSpan advances the
 * phase, the one-pole smoothing and the attack and decay gain over a run of samples. restart
 * resets the levels and, on retrigger, the phase. spansInStep and runInStep tell whether two LFOs
 * would tick bit for bit alike. A span's steps and coefficients are per sample at the rate it was
 * prepared for.
 */
#include "engine/modulation/VoiceLfo.h"

#include "engine/modulation/LfoSine.h"
#include "engine/support/MappingFunctions.h"
#include "engine/oscillator/WaveShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t sawWave = 1;
constexpr int32_t squareWave = 2;

bool hasEdges (int32_t wave) noexcept { return wave == sawWave || wave == squareWave; }

template <typename T>
bool sameBits (T a, T b) noexcept
{
    // Compared bit by bit, so 0 and -0 differ and a NaN matches one with the same bits.
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

double levelStep (double time, double fs) noexcept
{
    // A time at or below instantTime, or no rate, gives a step of 1, which covers the whole range
    // in one tick.
    return time > VoiceLfo::instantTime && fs > 0.0 ? 1.0 / (fs * time) : 1.0;
}

// Saw and square jump once a cycle; their smoothing is shortened to a 256th of
// a cycle so that fast LFOs keep their edges.
double edgeSmoothingTime (double rate, double trackingRatio) noexcept
{
    // At 1 Hz a 256th of a cycle is 3.9 ms, so the 1 ms cap holds; at 10 Hz it is about 0.39 ms. A
    // zero or negative rate keeps 1 ms.
    double t = rate > 0.0 ? std::min (0.001, 1.0 / (256.0 * rate)) : 0.001;

    // A tracked rate that differs from its base divides the time by the same ratio.
    if (trackingRatio > 0.0 && trackingRatio != 1.0)
        t /= trackingRatio;

    return t;
}
} // namespace

float VoiceLfo::noiseAmplitude (double rate, double fs) noexcept
{
    // At 10 Hz both terms are 2560, giving 1. At 1 kHz and 48 kHz they are 48000 and 44100, giving
    // sqrt(48000/44100).
    const double m = std::min (fs, 256.0 * rate);
    const double c = std::min (44100.0, 256.0 * rate);

    if (m <= 0.0 || c <= 0.0 || m == c)
        return 1.0f;

    return (float) std::sqrt (m / c);
}

double VoiceLfo::smoothingCoefficient (double timeConstant, double fs) noexcept
{
    if (fs <= 0.0 || timeConstant <= 0.0)
        return 1.0;

    // One-pole coefficient: a time constant of one sample gives 1 - exp(-1), about 0.63.
    return 1.0 - std::exp (-1.0 / (timeConstant * fs));
}

LfoSpan LfoSpan::prepare (const LfoParameters& p, double fs, double hostTempo, double keyRatio) noexcept
{
    LfoSpan span;
    span.attackStep = levelStep (p.attack, fs);
    span.decayStep = levelStep (p.decay, fs);
    span.decayHeld = p.decay >= VoiceLfo::heldDecayTime;

    // Tempo sync needs a positive host tempo; otherwise the free rate applies.
    const bool synced = p.sync && hostTempo > 0.0;
    const double baseRate = synced ? (double) tempoSyncRate (p.normalisedRate, hostTempo) : (double) p.rate;
    double rate = baseRate;
    const bool tracked = p.keytrack && ! synced;

    if (tracked)
    {
        // Key tracking scales the rate by keyRatio within the rate limits, and a zero or negative
        // rate stays 0. The ratio actually applied is kept for the smoothing time.
        rate = rate <= 0.0 ? 0.0 : std::clamp (rate * keyRatio, VoiceLfo::minimumRate, VoiceLfo::maximumRate);
        span.trackingRatio = baseRate != 0.0 ? rate / baseRate : 1.0;
    }

    span.effectiveRate = rate;
    span.noiseAmplitude = VoiceLfo::noiseAmplitude (rate, fs);
    // Tracked LFOs take their smoothing from the base rate, and the time is then divided by the
    // tracking ratio below.
    span.smoothingRate = tracked ? baseRate : rate;
    span.rateModulated = p.rateModAmount != 0.0f;
    span.smoothingFollowsRate = hasEdges (p.wave) && span.rateModulated;
    span.preparedRate = fs;
    span.phaseIncrement = fs > 0.0 ? rate / fs : 0.0;

    double t = hasEdges (p.wave) ? edgeSmoothingTime (span.smoothingRate, 1.0) : 0.001;
    if (tracked && span.trackingRatio > 0.0 && span.trackingRatio != 1.0)
        t /= span.trackingRatio;

    span.smoothing = VoiceLfo::smoothingCoefficient (t, fs);
    return span;
}

double VoiceLfo::modulatedEdgeSmoothing (const LfoSpan& span, double rateFactor, double fs) noexcept
{
    return smoothingCoefficient (edgeSmoothingTime (span.smoothingRate * rateFactor, span.trackingRatio), fs);
}

double VoiceLfo::modulatedPhaseStep (const LfoState& lfo, const LfoSpan& span, double fs) noexcept
{
    double rate = span.effectiveRate;
    if (span.rateModulated)
        rate = rate <= 0.0 ? 0.0 : std::clamp (rate * lfo.rateFactor, minimumRate, maximumRate);

    return rate / fs;
}

void VoiceLfo::tickSineSpan (LfoState& lfo, bool flip, const LfoSpan& span, int n, double* outputs, double* gains) noexcept
{
    // The phases run serially but cheaply, a run at a time; the sines of the
    // run's phases are then taken together, and the smoothing follows them.
    constexpr int run = 64;
    double phases[run], values[run];
    const double increment = span.phaseIncrement, c = span.smoothing;
    double phase = lfo.phase, output = lfo.output;
    uint32_t cycle = lfo.cycle;

    const auto advance = [&] (double& phaseOfSample) noexcept
    {
        phaseOfSample = phase;
        phase += increment;
        // A loop rather than one subtraction, so that an increment of 1 or more wraps several
        // times in one sample, with each wrap counted.
        while (phase >= 1.0)
        {
            phase -= 1.0;
            ++cycle;
        }
    };

    const auto smooth = [&] (double value, double& out) noexcept
    {
        // One-pole smoothing toward the sine, carried across runs and chunks in output.
        output += (value - output) * c;
        out = output;
    };

    for (int done = 0; done < n; done += run)
    {
        const int m = std::min (run, n - done);
        double* const out = outputs + done;

        // four at a time: the steps stay serial, the loop's own steps fewer
        int j = 0;
        for (; j + 4 <= m; j += 4)
        {
            advance (phases[j]);
            advance (phases[j + 1]);
            advance (phases[j + 2]);
            advance (phases[j + 3]);
        }
        for (; j < m; ++j)
            advance (phases[j]);

        LfoSine::sinesOfPhases (phases, values, m, flip);

        j = 0;
        for (; j + 4 <= m; j += 4)
        {
            smooth (values[j], out[j]);
            smooth (values[j + 1], out[j + 1]);
            smooth (values[j + 2], out[j + 2]);
            smooth (values[j + 3], out[j + 3]);
        }
        for (; j < m; ++j)
            smooth (values[j], out[j]);
    }

    lfo.phase = phase;
    lfo.cycle = cycle;
    lfo.output = output;

    // stepLevels through the span: the attack while it lasts, then a held
    // level's constant gain or the decay.
    const double attackStep = span.attackStep, decayStep = span.decayStep;
    double attackLevel = lfo.attackLevel, decayLevel = lfo.decayLevel, gain = lfo.gain;
    int j = 0;
    // The attack climbs first, and the rest of the span uses the level it reached. A span that
    // ends mid-attack leaves the decay level unchanged.
    for (; j < n && attackLevel < 1.0; ++j)
    {
        attackLevel = std::min (1.0, attackLevel + attackStep);
        gain = attackLevel * decayLevel;
        gains[j] = gain;
    }

    if (j < n)
    {
        if (span.decayHeld)
        {
            // Reached only once the attack is full, so every remaining gain is exactly 1.
            decayLevel = 1.0;
            gain = attackLevel * decayLevel;
            for (; j + 4 <= n; j += 4)
            {
                gains[j] = gain;
                gains[j + 1] = gain;
                gains[j + 2] = gain;
                gains[j + 3] = gain;
            }
            for (; j < n; ++j)
                gains[j] = gain;
        }
        else
        {
            for (; j < n; ++j)
            {
                // The decay floors at 0.
                decayLevel = std::max (0.0, decayLevel - decayStep);
                gain = attackLevel * decayLevel;
                gains[j] = gain;
            }
        }
    }

    lfo.attackLevel = attackLevel;
    lfo.decayLevel = decayLevel;
    lfo.gain = gain;
}

void VoiceLfo::restart (LfoState& lfo, const LfoParameters& p, const LfoSpan& span, bool retrigger) noexcept
{
    // The levels always restart, the attack from 0 unless it is instant.
    lfo.attackLevel = p.attack > instantTime ? 0.0 : 1.0;
    lfo.decayLevel = 1.0;
    lfo.gain = lfo.attackLevel;

    if (! retrigger)
        return;

    double phase = p.start;
    if (hasEdges (p.wave))
    {
        // just before the edge, so that a saw or square starts on the edge's near side
        phase -= 1.0e-6;
        // A start of 0 wraps to 0.999999.
        if (phase < 0.0)
            phase += 1.0;
    }

    lfo.phase = phase;
    lfo.cycle = 0;
    // The first output is the wave's value at the new phase with no smoothing, so the first tick
    // smooths from there.
    lfo.output = lfoWaveValue (phase, p.wave, p.seed, 0, span.noiseAmplitude, p.flip);
}

bool VoiceLfo::spansInStep (const LfoParameters& pa, const LfoSpan& sa, const LfoParameters& pb, const LfoSpan& sb) noexcept
{
    // The noise wave reads its seed, and a rate-modulated LFO follows the other one.
    if (pa.wave != pb.wave || pa.flip != pb.flip || pa.wave == lfoWaveNoise || sa.rateModulated || sb.rateModulated
        || sa.smoothingFollowsRate || sb.smoothingFollowsRate)
        return false;

    // Every per-sample quantity of the two spans must match to the bit, preparedRate included, so
    // a span prepared at another rate never matches.
    return sameBits (sa.attackStep, sb.attackStep) && sameBits (sa.decayStep, sb.decayStep) && sa.decayHeld == sb.decayHeld
           && sameBits (sa.effectiveRate, sb.effectiveRate) && sameBits (sa.smoothingRate, sb.smoothingRate)
           && sameBits (sa.trackingRatio, sb.trackingRatio) && sameBits (sa.noiseAmplitude, sb.noiseAmplitude)
           && sameBits (sa.smoothing, sb.smoothing) && sameBits (sa.preparedRate, sb.preparedRate)
           && sameBits (sa.phaseIncrement, sb.phaseIncrement);
}

bool VoiceLfo::runInStep (const LfoParameters& pa, const LfoSpan& sa, const LfoState& a,
                          const LfoParameters& pb, const LfoSpan& sb, const LfoState& b) noexcept
{
    return spansInStep (pa, sa, pb, sb) && statesInStep (a, b);
}
