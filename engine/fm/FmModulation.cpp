/*
 * Carries out the out-of-line FM arithmetic of a voice: the Fold/Even depth and its expected even
 * output, built from tracked source statistics, plus ring weights and partners, the AX FM
 * per-cycle DC measurement and the per-block routing marks. FoldTracker statistics feed
 * foldSources and foldExpectedEven, and evenFold uses the expectation they give to remove the
 * fold's mean. computeFmOrder assigns each oscillator's second-pass kind and then calls
 * findFmCycles. That order matters, because the read masks depend on the fold kinds, and
 * ringPartnerPasses needs both. Apart from FoldTracker, EvenFoldState and AxDcEstimate, which
 * callers own, nothing here keeps state.
 */
#include "engine/fm/FmModulation.h"

#include "engine/shapers/Saturation.h"
#include "engine/oscillator/WaveShapes.h"

#include <algorithm>
#include <cmath>

namespace fm
{
namespace
{
// The "Even" shaper's rest: the even output of the offset alone.
double evenRest (double b) noexcept { return 2.0 * std::min (b * b, 1.0) - 1.0; }

// Ring weights: a detuned side loses level to its detune mix, a unison side
// spreads it over its voices; both are made up for.
constexpr double ringWeightPerPercent = 8.0 / 100.0;
constexpr double ringDetuneBoost = 1.22;
constexpr double ringUnisonBoostPerVoice = 0.055;
constexpr double ringDetuneThreshold = 0.01;
constexpr double ringMaximumWeight = 10.0;
// Ring modulation's curve tanh (k y) / k: the product y itself while small (slope 1 at
// 0), at most 1 / k = 1.33 for a loud partner sum.
constexpr double ringCurve = 0.75;

// Depth of the "Fold" and "Even" paths per unit of input, in turns at full "fmamt" (c
// below is "fmamt" as a share of a turn, 2 pi at 100). "DX7" bounds its input with
// tanh (2x) and doubles the scale: a small input gets four times the "Normal" depth
// (2 x 3 against 1.5), a loud one at most 3 turns.
constexpr double foldTurnsPerUnit = 1.5;
constexpr double dx7FoldTurnsPerUnit = 3.0;

// Smoothing of the measured "AX FM" mean from one cycle to the next.
const double axCycleSmoothing = std::exp (-0.25);
} // namespace

double fmDepth (float fmamt, bool dx7, double eqCompensation, double x) noexcept
{
    // c is fmamt as radians, so 100 gives 2 pi. Example at fmamt 50, x 0.5 and compensation 1:
    // Normal gives 0.5 x 1.5 x pi = 2.36, and DX7 gives tanh (1) x 3 x pi = 7.18.
    const double c = (double) fmamt * 0.01 * twoPi;
    if (dx7)
        return std::tanh (2.0 * x) * eqCompensation * dx7FoldTurnsPerUnit * c;
    return x * eqCompensation * foldTurnsPerUnit * c;
}

//==============================================================================
double FoldTracker::step (double x, double gain, double k2, double decay) noexcept
{
    // Non-finite input counts as 0, so the running statistics stay finite.
    if (! std::isfinite (x))
        x = 0.0;

    const double previous = meanSquare;
    mean += (x - mean) * k2;
    const double e = x - mean;
    const double size = std::abs (e);
    peak = std::max (peak * decay, size);
    // relativePeak keeps the peak divided by gain, so amplitude can rescale it to a later gain. At
    // a gain of 1e-6 or less it only decays, because the division is skipped.
    relativePeak = gain > 1.0e-6 ? std::max (relativePeak * decay, size / gain) : relativePeak * decay;
    meanSquare += (e * e - meanSquare) * k2;
    peakSquare += (peak * peak - peakSquare) * k2;
    return previous;
}

double FoldTracker::amplitude (double gain) const noexcept
{
    // a is the gain-scaled relative peak, never above the absolute peak. r = meanSquare /
    // peakSquare is 0.5 for a sine, so sqrt (2r) = 1 returns the peak, and 1 for a square, which
    // gives 1.41 times the peak. Before any level has been tracked, r is 0.5.
    const double a = gain > 1.0e-6 ? std::min (gain * relativePeak, peak) : peak;
    const double r = peakSquare > 1.0e-12 ? std::clamp (meanSquare / peakSquare, 0.05, 1.0) : 0.5;
    return a * std::sqrt (2.0 * r);
}

double foldTrackerStep (FoldTracker& t, double x, double gain, double k2, double decay) noexcept
{
    return t.step (x, gain, k2, decay);
}

double foldAmplitude (const FoldTracker& t, double gain) noexcept
{
    return t.amplitude (gain);
}

double expectedEvenOfClippedSine (double m, double s) noexcept
{
    // With no spread the signal is just its mean m, so the result is 2 m^2 - 1 with m^2 capped at
    // 1.
    if (! (s > 1.0e-9))
        return 2.0 * std::min (m * m, 1.0) - 1.0;

    // J (x): the part of the integral of y^2 over one cycle that the clip at
    // +1 takes away when the sine sits at x.
    const auto clipped = [s] (double x)
    {
        // c is the sine value at which x + s sin reaches +1. c = 1 (never clipped) gives arc 0 and
        // J 0, and c = -1 (always clipped) gives arc 2 pi.
        const double c = std::clamp ((1.0 - x) / s, -1.0, 1.0);
        const double root = std::sqrt (std::max (0.0, 1.0 - c * c));
        const double arc = pi - 2.0 * std::asin (c);
        return (c * root + arc / 2.0) * s * s + 4.0 * s * x * root + (x * x - 1.0) * arc;
    };

    // The unclipped mean of y^2 is m^2 + s^2 / 2. The clip at -1 equals the clip at +1 of the
    // mirrored signal, hence clipped (-m). Dividing by 2 pi averages over one cycle.
    const double meanSquare = s * s / 2.0 + m * m - (clipped (-m) + clipped (m)) / twoPi;
    return meanSquare * 2.0 - 1.0;
}

FoldSourceTerms foldSources (int target, const OscillatorSettings& s, double eqCompensation,
                             const std::array<FoldSourceInput, numOscillators>& sources) noexcept
{
    FoldSourceTerms terms;
    const bool dx7 = s.fmmode == dx7Mode;
    // r turns a source amplitude into a fold term: the depth per unit (as in fmDepth, with x left
    // out), taken at a quarter.
    double r = eqCompensation * ((double) s.fmamt * 0.01 * twoPi * (dx7 ? dx7FoldTurnsPerUnit : foldTurnsPerUnit)) * 0.25;

    if (dx7)
    {
        double squares = 0.0;
        for (const auto& src : sources)
            if (src.active)
                squares += src.amplitude * src.amplitude;

        const double root = std::sqrt (squares);
        // DX7 applies fmDepth's tanh (2x) to the joint amplitude of all active sources. Example: a
        // root of 1 gives a factor of tanh (2) = 0.96. Below 1e-6 the limit of that ratio, 2, is
        // used instead.
        r *= root > 1.0e-6 ? std::tanh (2.0 * root) / root : 2.0;
    }

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& src = sources[(size_t) k];
        if (! src.active)
            continue;

        // The target's own amplitude goes to ownTerm alone. The others are packed in order of k,
        // skipping inactive sources, so count is at most 2 while the target is active.
        if (k == target)
        {
            terms.ownTerm = src.amplitude * r;
            continue;
        }

        const double a = src.amplitude * r;
        // The gain term shifts the mean linearly, while the amplitude enters squared, so spreads
        // add in quadrature.
        terms.gainTerms[(size_t) terms.count] = src.gain * r;
        terms.squareTerms[(size_t) terms.count] = a * a;
        ++terms.count;
    }

    return terms;
}

double foldExpectedEven (const FoldSourceTerms& terms, const FoldTracker& tracker, double gain, double a) noexcept
{
    // Example: own 0.3 and one other source of amplitude 0.4 give a spread of sqrt (0.09 + 0.16) =
    // 0.5. The mean m collects a, the tracked mean and each source's gain term.
    const double own = foldAmplitude (tracker, gain) + terms.ownTerm;
    double m = a + tracker.mean;
    double spread = own * own;

    for (int i = 0; i < terms.count; ++i)
    {
        m += terms.gainTerms[(size_t) i];
        spread += terms.squareTerms[(size_t) i];
    }

    return expectedEvenOfClippedSine (m, std::sqrt (spread));
}

double evenFold (double a, double b, double c, double e, EvenFoldState& state, double k10) noexcept
{
    // f is clamped to -1..1, and h = 2 f^2 - 1 is its even output, also within -1..1.
    const double f = std::clamp (a + b + c / 4.0, -1.0, 1.0);
    const double h = 2.0 * f * f - 1.0;

    // A k10 of 0 or less, or NaN, subtracts the expectation e without any correction.
    if (! (k10 > 0.0))
        return h - e;

    // The fold's mean follows the expectation e; the ratio of the smoothed
    // deviations scales it to what the fold really does (at most 4 times).
    const double rest = evenRest (b);
    // Both tracks are measured from the rest value of the offset b alone, so only the part caused
    // by modulation is compared.
    state.level += (h - rest - state.level) * k10;
    state.expected += (e - rest - state.expected) * k10;

    double ratio;
    // Example: level 0.3 and expected 0.1 give a ratio of 3. An expectation near zero leaves the
    // ratio at 1, and opposite signs give 0.
    if (std::abs (state.expected) <= 0.001)
        ratio = 1.0;
    else if (state.level / state.expected < 0.0)
        ratio = 0.0;
    else
        ratio = std::min (state.level / state.expected, 4.0);

    return h - (ratio * (e - rest) + rest);
}

//==============================================================================
double ringWeight (const OscillatorSettings& self, const OscillatorSettings& partner) noexcept
{
    // Example: ringamt 50 gives 4.0. Both sides detuned make it 4 x 1.22 x 1.22 = 5.95, and a
    // 3-voice unison self adds 1 + 0.055 x 2, giving 6.61, under the cap of 10.
    double w = (double) self.ringamt * ringWeightPerPercent;

    if (self.det > ringDetuneThreshold)
        w *= ringDetuneBoost;
    if (partner.det > ringDetuneThreshold)
        w *= ringDetuneBoost;
    if (self.unisonActive)
        w *= 1.0 + ringUnisonBoostPerVoice * (unisonVoiceCount (self) - 1);
    if (partner.unisonActive)
        w *= 1.0 + ringUnisonBoostPerVoice * (unisonVoiceCount (partner) - 1);

    return std::clamp (w, 0.0, ringMaximumWeight);
}

RingPartners ringSources (int i, const std::array<const OscillatorSettings*, numOscillators>& settings) noexcept
{
    RingPartners partners;
    // An index out of range, a missing setting, a ring of 0 or less, or no positive ringamt all
    // leave count at 0.
    if (i < 0 || i >= numOscillators || settings[(size_t) i] == nullptr)
        return partners;

    const auto& s = *settings[(size_t) i];
    if (s.ring <= 0 || ! (s.ringamt > 0.0f))
        return partners;

    // Both indices wrap: for i = 2, right is 0 and left is 1.
    const int right = (i + 1) % numOscillators;
    const int left = (i + 2) % numOscillators;

    const auto add = [&] (int p)
    {
        if (settings[(size_t) p] == nullptr)
            return;
        partners.oscillator[(size_t) partners.count] = p;
        partners.weight[(size_t) partners.count] = ringWeight (s, *settings[(size_t) p]);
        ++partners.count;
    };

    // Ring 1 picks right only, 2 picks left only, and 3 or more picks both, in that order. A
    // missing partner is skipped, so count can come out lower.
    if (s.ring == 1 || s.ring >= 3)
        add (right);
    if (s.ring == 2 || s.ring >= 3)
        add (left);

    return partners;
}

double ringModulate (double x, double partnerSum) noexcept
{
    // Example: x 0.5 and sum 4 give tanh (1.5) / 0.75 = 1.21, so y = 1.71. A non-finite result
    // falls back to x.
    const double y = x + std::tanh (ringCurve * x * partnerSum) / ringCurve;
    return std::isfinite (y) ? y : x;
}

//==============================================================================
//==============================================================================
void AxDcEstimate::restart() noexcept
{
    // restart leaves marked as it is.
    measured = 0.0;
    sum = 0.0;
    covered = 0.0;
    weightSum = 0.0;
    haveCycle = false;
}

void AxDcEstimate::measure (double deviation, double phaseBefore, double step) noexcept
{
    // A step at or below minimumPhaseStep, including NaN, and a non-finite deviation are ignored
    // entirely.
    if (! (step >= minimumPhaseStep) || ! std::isfinite (deviation))
        return;

    const double end = phaseBefore + step;
    if (end < 1.0)
    {
        sum += deviation;
        weightSum += 1.0;
        covered += step;
        return;
    }

    // The sample is split at the wrap: the part before closes this cycle.
    const double before = std::clamp ((1.0 - phaseBefore) / step, 0.0, 1.0);
    sum += deviation * before;
    weightSum += before;
    covered += step * before;

    // A cycle that covered half a turn or less, such as one begun mid-cycle after restart, gives
    // no mean.
    if (covered > 0.5 && weightSum > 0.0)
    {
        const double mean = sum / weightSum;
        // The first cycle sets measured directly. Each later one moves it about 22 percent of the
        // way, 1 - exp (-0.25), toward the new mean.
        measured = haveCycle ? mean + (measured - mean) * axCycleSmoothing : mean;
        haveCycle = true;
    }

    const double after = 1.0 - before;
    // The rest of the sample replaces the sums and starts the next cycle.
    sum = deviation * after;
    weightSum = after;
    covered = step * after;
}

double softLimitCompression (double y) noexcept
{
    const double size = std::abs (y);
    if (! (size > 2.0) || ! std::isfinite (y))
        return 0.0;

    // The limiter is 2 + 4 tanh ((|x| - 2) / 4): its inverse gives the input back.
    const double input = 2.0 + 4.0 * std::atanh (std::min ((size - 2.0) / 4.0, 0.999999));
    return y > 0.0 ? size - input : input - size;
}

double drivenShapeMean (int wave, double shape, double sign, double shift, double offset) noexcept
{
    // Noise and wave indices out of range have no fixed shape to average, so they return 0.
    constexpr int phases = 2048;
    if (wave < 0 || wave >= numWaveShapes || wave == waveShapeNoise)
        return 0.0;

    double sum = 0.0;
    for (int k = 0; k < phases; ++k)
    {
        const double p = (k + 0.5) / phases;
        const double x = sign * ((double) waveShapeValue (wave, p, shape) - shift) + offset;
        // Because 100 x is clamped to -1..1, almost every phase adds +-1. The mean is therefore
        // about 1.78 times the share of time above zero less the share below it.
        sum += std::clamp (100.0 * x, -1.0, 1.0);
    }

    return 1.78 * sum / phases;
}

//==============================================================================
namespace
{
bool isActiveSourceOfOther (const FmRoutingInput& in, int k, bool ringCounts)
{
    // k counts as a source if another oscillator that is present and not bypassed has k's bit with
    // positive fmamt, or, when ringCounts is set, lists k as a ring partner.
    for (int t = 0; t < numOscillators; ++t)
    {
        if (t == k || in.settings[(size_t) t] == nullptr)
            continue;

        const auto& s = *in.settings[(size_t) t];
        if (s.bypass)
            continue;
        if (s.fmamt > 0.0f && hasBit (s.fmsrc, k))
            return true;

        if (ringCounts)
        {
            const auto partners = ringSources (t, in.settings);
            for (int i = 0; i < partners.count; ++i)
                if (partners.oscillator[(size_t) i] == k)
                    return true;
        }
    }
    return false;
}

bool hasActiveSourceOfItsOwn (const FmRoutingInput& in, int k)
{
    // Precondition: settings[k] is non-null, and both callers check this first. A self bit counts
    // as well, provided that entry is not bypassed.
    const auto& s = *in.settings[(size_t) k];
    if (! (s.fmamt > 0.0f))
        return false;

    for (int j = 0; j < numOscillators; ++j)
        if (hasBit (s.fmsrc, j) && in.settings[(size_t) j] != nullptr && ! in.settings[(size_t) j]->bypass)
            return true;
    return false;
}

// Does source s reach target t directly: an FM bit or a ring partner.
bool reaches (const FmRoutingInput& in, int s, int t)
{
    // An oscillator never reaches itself. FM bits count only with a positive fmamt.
    if (s == t || in.settings[(size_t) t] == nullptr)
        return false;

    const auto& ts = *in.settings[(size_t) t];
    if (ts.fmamt > 0.0f && hasBit (ts.fmsrc, s))
        return true;

    const auto partners = ringSources (t, in.settings);
    for (int i = 0; i < partners.count; ++i)
        if (partners.oscillator[(size_t) i] == s)
            return true;
    return false;
}
} // namespace

FmPassMarks computeFmOrder (const FmRoutingInput& in) noexcept
{
    FmPassMarks marks;

    for (int k = 0; k < numOscillators; ++k)
    {
        if (in.settings[(size_t) k] == nullptr)
            continue;

        const auto& s = *in.settings[(size_t) k];
        // Only non-bypassed oscillators that feed another get a kind, and ring links count for
        // this only when fmLast is on. The priority is fold with a positive depth, then fmLast
        // (not AX), then ring; otherwise the kind stays none.
        if (s.bypass || ! isActiveSourceOfOther (in, k, in.fmLast))
            continue;

        if (isFoldOrEven (s) && in.foldWeight[(size_t) k] > 0.0)
            marks.kind[(size_t) k] = FmPassMarks::foldKind;
        else if (in.fmLast && hasActiveSourceOfItsOwn (in, k) && s.fmmode != axMode)
            marks.kind[(size_t) k] = FmPassMarks::fmLastKind;
        else if (s.ring > 0 && s.ringamt > 0.0f)
            marks.kind[(size_t) k] = FmPassMarks::ringKind;
    }

    findFmCycles (in, marks);
    return marks;
}

void findFmCycles (const FmRoutingInput& in, FmPassMarks& marks) noexcept
{
    // The masks are rebuilt from scratch on each call.
    marks.readMask = {};

    for (int s = 0; s < numOscillators; ++s)
    {
        if (marks.kind[(size_t) s] != FmPassMarks::foldKind)
            continue;

        for (int t = 0; t < numOscillators; ++t)
        {
            if (t == s || in.settings[(size_t) t] == nullptr || ! isFoldOrEven (*in.settings[(size_t) t]))
                continue;

            if (reaches (in, s, t))
                marks.readMask[(size_t) t] |= 1u << s;

            // Through the third oscillator: t hears s in that one's second pass.
            const int u = 3 - s - t;
            if (reaches (in, s, u) && reaches (in, u, t))
                marks.readMask[(size_t) t] |= 1u << u;
        }
    }
}

uint32_t ringPartnerPasses (const FmRoutingInput& in, const FmPassMarks& marks) noexcept
{
    uint32_t passes = 0;

    for (int t = 0; t < numOscillators; ++t)
    {
        // Only fold targets that read some second pass are considered.
        if (marks.kind[(size_t) t] != FmPassMarks::foldKind || marks.readMask[(size_t) t] == 0)
            continue;

        const auto partners = ringSources (t, in.settings);
        for (int i = 0; i < partners.count; ++i)
        {
            const int p = partners.oscillator[(size_t) i];
            const bool read = (marks.readMask[(size_t) t] & (1u << p)) != 0;
            // settings[p] is non-null, because ringSources adds only partners that are present.
            if (read && marks.kind[(size_t) p] == FmPassMarks::none && ! in.settings[(size_t) p]->bypass)
                passes |= 1u << p;
        }
    }

    return passes;
}

std::array<bool, numOscillators> axAntialiasFlags (const FmRoutingInput& in) noexcept
{
    std::array<bool, numOscillators> flags {};

    for (int t = 0; t < numOscillators; ++t)
    {
        if (in.settings[(size_t) t] == nullptr)
            continue;

        const auto& s = *in.settings[(size_t) t];
        // A qualifying target is flagged together with each present, non-bypassed source on its
        // bits, its own bit included.
        if (s.fmmode != axMode || s.bypass || isFoldOrEven (s) || ! hasActiveSourceOfItsOwn (in, t))
            continue;

        flags[(size_t) t] = true;
        for (int k = 0; k < numOscillators; ++k)
            if (hasBit (s.fmsrc, k) && in.settings[(size_t) k] != nullptr && ! in.settings[(size_t) k]->bypass)
                flags[(size_t) k] = true;
    }

    return flags;
}
} // namespace fm
