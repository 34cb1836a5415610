#pragma once

#include "engine/shapers/Saturation.h"
#include "engine/voice/VoiceSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// Frequency and ring modulation between the three oscillators of a voice: the
// FM input of a target and its phase offset, the "Fold" and "Even" shapers with
// their statistics, ring modulation, the "SUPER PWM" weights, the "AX FM"
// integrator with its direct-current estimates, the "fm_last" displacement and
// the per-block pass marks. Everything here is arithmetic on values the voice
// hands in; the voice decides the order (SynthVoiceFm.cpp).

namespace fm
{
constexpr int numOscillators = 3;
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// One unit of FM input moves the phase by 3.5 cycles at full "fmamt": a full-level
// modulator reaches a modulation index of 7 pi (22 rad).
constexpr double cyclesPerUnit = 3.5;
// A phase step this small (or smaller) is no pitch: nothing is divided by it.
constexpr double minimumPhaseStep = 1.0e-9;
// "AX FM": frequency deviation per unit of input, in Hz at full "fmamt". Against a
// 107 Hz modulator (2355 / (2 pi x 3.5)) that is the index of "Normal"; a higher one
// gets proportionally less, as true frequency modulation does.
constexpr double axHzPerUnit = 2355.0;

enum Mode : int32_t
{
    normalMode = 0,
    dx7Mode = 1,
    axMode = 2
};

inline bool hasBit (int32_t mask, int oscillator) noexcept { return (mask & (1 << oscillator)) != 0; }
inline bool isFoldOrEven (const OscillatorSettings& s) noexcept { return s.fmPostEqFold; }

// "squeeze" rounds every FM term to a multiple of 0.5 (halves away from zero).
inline double quantiseTerm (double x) noexcept { return (double) quantiseHalf ((float) x); }

//==============================================================================
// What FM reads of each oscillator in one sample.
struct FmSourceView
{
    bool bypassed = false;
    double heardGain = 1.0;      // envelope output times LFO volume gain; 1 under "Drive"
    float preTap = 0.0f;         // previous sample, before the oscillator's equaliser
    float postTap = 0.0f;        // previous sample, after it
    float selfPreTap = 0.0f;     // the oscillator's own previous values (self-modulation)
    float selfPostTap = 0.0f;
    float secondPreTap = 0.0f;   // left by the oscillator's second pass
    float secondPostTap = 0.0f;
};

using FmSourceViews = std::array<FmSourceView, numOscillators>;

struct FmInputOptions
{
    uint32_t secondPassReadMask = 0; // sources read from their second pass
    bool squeeze = false;
    bool useMagmaForSelf = false;    // "Magma": the own bit reads the stage's stored output
    float magmaOutput = 0.0f;
};

// The FM input of a target: the sum over its "fmsrc" bits of each source's
// tap (post-equaliser when "fmposteq" is not "Off") times its heard gain. 0
// when "fmamt" is 0 or less. Inline: every oscillator with FM reads it each sample.
inline double fmInput (int target, const OscillatorSettings& s, const FmSourceViews& sources,
                       const FmInputOptions& options) noexcept;

// Phase offset in cycles of "Normal" and "DX7": "fmamt" / 100 * x * 3.5.
inline double fmPhaseOffset (const OscillatorSettings& s, double x) noexcept;

// "AX FM": the own bit modulates the phase directly (ownTerm: the own tap
// times its heard gain, rounded with "squeeze"), the other sources have moved
// the running offset axOffset.
inline double axPhaseOffset (const OscillatorSettings& s, int target, bool bypassed, double ownTerm, double axOffset) noexcept;

// The per-sample growth of the "AX FM" offset for an input sum (the other
// sources minus their direct-current estimates); 0 where nothing integrates.
inline double axOffsetIncrement (const OscillatorSettings& s, bool bypassed, double sum, double sampleRate) noexcept;

// The amount the "Fold" and "Even" paths modulate by, in radians.
double fmDepth (float fmamt, bool dx7, double eqCompensation, double x) noexcept;

// "fm_last": the FM offset as a read displacement in samples (x cycles over the
// phase step), compressed smoothly above 0.8 of the limit; 0 without a pitch.
inline double fmLastDisplacement (double cycles, double phaseStep, double limit) noexcept;

//==============================================================================
// "Fold" and "Even" statistics of one signal.
struct FoldTracker
{
    double mean = 0.0;
    double peak = 0.0;
    double relativePeak = 0.0;
    double meanSquare = 0.0;
    double peakSquare = 0.0;

    // k2: the 2 Hz smoothing; decay: the 150 ms peak decay. Returns the mean
    // square before this sample.
    double step (double x, double gain, double k2, double decay) noexcept;
    // Amplitude of the tracked signal at the given gain.
    double amplitude (double gain) const noexcept;
    void clear() noexcept { *this = {}; }
};

double foldTrackerStep (FoldTracker& t, double x, double gain, double k2, double decay) noexcept;
double foldAmplitude (const FoldTracker& t, double gain) noexcept;

// The expected value of 2 y^2 - 1 for y = limit (M + S sin, -1, 1), over one
// cycle of the sine.
double expectedEvenOfClippedSine (double mean, double spread) noexcept;

// What one target's sources add to its fold, for foldExpectedEven.
struct FoldSourceTerms
{
    int count = 0;
    std::array<double, numOscillators> gainTerms {};
    std::array<double, numOscillators> squareTerms {};
    double ownTerm = 0.0; // the target's own amplitude term, kept apart
};

struct FoldSourceInput
{
    bool active = false;    // the bit is set and the source is not bypassed
    double gain = 1.0;      // the source's heard gain
    double amplitude = 0.0; // foldAmplitude of its tracker
};

FoldSourceTerms foldSources (int target, const OscillatorSettings& s, double eqCompensation,
                             const std::array<FoldSourceInput, numOscillators>& sources) noexcept;

double foldExpectedEven (const FoldSourceTerms& terms, const FoldTracker& tracker, double gain, double a) noexcept;

struct EvenFoldState
{
    double level = 0.0;    // smoothed even output less its resting value
    double expected = 0.0; // smoothed expectation less the same
    void clear() noexcept { level = expected = 0.0; }
};

// Even harmonics of the signal a with offset b and depth c, with e the
// expected even output; k10: the 10 Hz smoothing (0: no smoothing).
double evenFold (double a, double b, double c, double e, EvenFoldState& state, double k10) noexcept;

// The folded value of a target: the sine of its modulated value ("Fold"),
// crossfaded by the "Even" weight to the even result (evaluated only then).
template <typename EvenResult>
double foldOrSine (double evenWeight, double phase, double signal, EvenResult&& even) noexcept;

//==============================================================================
// Ring modulation
struct RingPartners
{
    int count = 0;
    std::array<int, 2> oscillator {};
    std::array<double, 2> weight {};
};

// The weight a partner's output is ring-modulated with (limited to 0..10).
double ringWeight (const OscillatorSettings& self, const OscillatorSettings& partner) noexcept;
RingPartners ringSources (int oscillator, const std::array<const OscillatorSettings*, numOscillators>& settings) noexcept;
// x + tanh (0.75 x sum) / 0.75: bounded even for a loud partner sum.
double ringModulate (double x, double partnerSum) noexcept;

//==============================================================================
// "SUPER PWM"
struct SuperPwmWeights
{
    bool active = false;
    std::array<double, numOscillators> keep { 1.0, 1.0, 1.0 };   // share of the plain mix
    std::array<double, numOscillators> source { 1.0, 1.0, 1.0 }; // weight as a source of the others
};

// level: the smoothed "SUPER PWM" levels; right/left: the direction gains
// (towards the next oscillator, towards the one after it).
inline SuperPwmWeights superPwmWeights (const std::array<double, numOscillators>& level,
                                 const std::array<double, numOscillators>& right,
                                 const std::array<double, numOscillators>& left) noexcept;

// The weighted mean over the oscillators with a source weight of their FM
// phase offset in samples (offset over phase step). offsets, steps and weights
// per oscillator; a weight of 0 leaves an oscillator out.
inline double superPwmMean (const std::array<double, numOscillators>& offsetCycles,
                     const std::array<double, numOscillators>& phaseSteps,
                     const std::array<double, numOscillators>& weights) noexcept;

//==============================================================================
// "AX FM" direct-current estimate of one tap: an expectation from the shape
// mean, corrected by the measured mean over exactly one cycle of voice 0.
struct AxDcEstimate
{
    double measured = 0.0;
    double sum = 0.0;
    double covered = 0.0;   // cycles summed so far
    double weightSum = 0.0; // samples summed (fractions included)
    bool haveCycle = false;
    bool marked = false;

    // Starts the measurement afresh (first-cycle state, sums cleared).
    void restart() noexcept;
    // One sample: deviation = tap - expected (or, for a tap whose mean the
    // expectation already holds, the tap limiter's compression); phaseBefore:
    // voice 0's phase before this sample's step, step: that step.
    void measure (double deviation, double phaseBefore, double step) noexcept;
    double value (double expected) const noexcept { return expected + measured; }
};

// Each oscillator's taps as "AX FM" reads them: the pre- and post-equaliser
// tap, each in a plain version and in the version of an oscillator in "Fold"
// or "Even" post mode. Such an oscillator keeps its FM out of its phase, so
// the mean of its taps is the expected one apart from what the tap limiter
// takes off: that version measures only the limiter's compression.
enum AxTap : int
{
    axPreTap = 0,
    axPostTap = 1,
    axFoldPreTap = 2,
    axFoldPostTap = 3,
    numAxTaps = 4
};

inline int axTapIndex (bool post, bool sourceFolds) noexcept
{
    return (post ? 1 : 0) + (sourceFolds ? 2 : 0);
}

// What softLimitAbove2 took off a limited value y (negative for a positive
// y): y less the input that gives it; 0 within +-2.
double softLimitCompression (double y) noexcept;

// The mean over 2048 phases of the "Drive" clip 1.78 * limit (100 x, -1, 1)
// of x = sign * (shape (p) - shift) + offset, a wave shape at full level
// (negated with "Invert", less its mean with "dcadjust" "Pre", plus the
// oscillator's offset): where a driven tap's mean starts before a cycle has
// been measured.
double drivenShapeMean (int wave, double shape, double sign, double shift, double offset) noexcept;

//==============================================================================
// Per block: which oscillators get a second rendering pass and of which kind,
// and which sources a "Fold" or "Even" target reads from their second pass.
struct FmPassMarks
{
    static constexpr int none = -1;
    static constexpr int fmLastKind = 0; // "fm_last" with FM sources of its own
    static constexpr int foldKind = 1;   // a "Fold"/"Even" oscillator that modulates others
    static constexpr int ringKind = 2;   // a ring-modulated oscillator that modulates others

    std::array<int, numOscillators> kind { none, none, none };
    std::array<uint32_t, numOscillators> readMask {};
};

struct FmRoutingInput
{
    std::array<const OscillatorSettings*, numOscillators> settings {};
    std::array<double, numOscillators> foldWeight {}; // the smoothed FM depth
    bool fmLast = false;
};

FmPassMarks computeFmOrder (const FmRoutingInput& input) noexcept;
// Fills the read masks of marks for the fold passes.
void findFmCycles (const FmRoutingInput& input, FmPassMarks& marks) noexcept;

// The oscillators that read a ring partner's second-pass output in their own
// second pass while that partner has no second pass of its own: bit k set for
// such a partner k, which then renders once more from its third sample state.
uint32_t ringPartnerPasses (const FmRoutingInput& input, const FmPassMarks& marks) noexcept;

// The oscillators that take part in "AX FM" with a moving phase: a target
// with an active source and neither "Fold" nor "Even", and each of its
// sources. Their shapes are anti-aliased over each sample's step.
std::array<bool, numOscillators> axAntialiasFlags (const FmRoutingInput& input) noexcept;

//==============================================================================
// The per-sample forms, inline at their callers.
inline double fmPhaseOffset (const OscillatorSettings& s, double x) noexcept
{
    if (! (s.fmamt > 0.0f))
        return 0.0;
    return (double) s.fmamt / 100.0 * x * cyclesPerUnit;
}

inline double axPhaseOffset (const OscillatorSettings& s, int target, bool bypassed, double ownTerm, double axOffset) noexcept
{
    if (hasBit (s.fmsrc, target) && s.fmamt > 0.0f && ! bypassed)
        return (double) s.fmamt / 100.0 * cyclesPerUnit * ownTerm + axOffset;
    return axOffset;
}

inline double axOffsetIncrement (const OscillatorSettings& s, bool bypassed, double sum, double sampleRate) noexcept
{
    if (bypassed || ! (sampleRate > 0.0) || isFoldOrEven (s) || ! (s.fmamt > 0.0f) || ! std::isfinite (sum))
        return 0.0;
    return sum * std::min ((double) s.fmamt / 100.0, 1.0) * axHzPerUnit / sampleRate;
}

inline double fmLastDisplacement (double cycles, double phaseStep, double limit) noexcept
{
    if (cycles == 0.0 || ! (phaseStep > minimumPhaseStep) || ! (limit > 0.0) || ! std::isfinite (cycles))
        return 0.0;

    const double x = cycles / phaseStep;
    const double knee = 0.8 * limit;
    const double size = std::abs (x);

    if (! (size > knee))
        return x;

    const double range = 0.2 * limit;
    return std::copysign (knee + std::tanh ((size - knee) / range) * range, x);
}

inline SuperPwmWeights superPwmWeights (const std::array<double, numOscillators>& d,
                                 const std::array<double, numOscillators>& right,
                                 const std::array<double, numOscillators>& left) noexcept
{
    SuperPwmWeights w;
    w.active = d[0] > 0.0 || d[1] > 0.0 || d[2] > 0.0;
    if (! w.active)
        return w;

    for (int t = 0; t < numOscillators; ++t)
    {
        const int next = (t + 1) % numOscillators;
        const int after = (t + 2) % numOscillators;
        // Who points at t: the one before it looking right, the one after it looking left.
        w.keep[(size_t) t] = std::max (d[(size_t) after] * right[(size_t) after], d[(size_t) next] * left[(size_t) next]);
        // Where t points: right to next, left to after, each as far as that target is not itself pulsing.
        w.source[(size_t) t] = std::max ((1.0 - d[(size_t) after]) * left[(size_t) t], (1.0 - d[(size_t) next]) * right[(size_t) t]);
    }

    return w;
}

inline double superPwmMean (const std::array<double, numOscillators>& offsetCycles,
                     const std::array<double, numOscillators>& phaseSteps,
                     const std::array<double, numOscillators>& weights) noexcept
{
    double sum = 0.0;
    double weightSum = 0.0;

    for (int k = 0; k < numOscillators; ++k)
    {
        const double w = weights[(size_t) k];
        if (w == 0.0 || ! std::isfinite (w))
            continue;

        const double step = phaseSteps[(size_t) k];
        const double samples = step > minimumPhaseStep ? offsetCycles[(size_t) k] / step : 0.0;
        sum += w * samples;
        weightSum += w;
    }

    if (weightSum == 0.0)
        return 0.0;

    const double mean = sum / weightSum;
    return std::isfinite (mean) ? mean : 0.0;
}

inline double fmInput (int target, const OscillatorSettings& s, const FmSourceViews& sources,
                       const FmInputOptions& options) noexcept
{
    if (! (s.fmamt > 0.0f) || target < 0 || target >= numOscillators)
        return 0.0;

    const bool post = s.fmPostEqOn;
    double sum = 0.0;

    for (int k = 0; k < numOscillators; ++k)
    {
        if (! hasBit (s.fmsrc, k))
            continue;

        const auto& src = sources[(size_t) k];
        if (src.bypassed)
            continue;

        double value;
        if (k == target)
            value = options.useMagmaForSelf ? (double) options.magmaOutput
                                            : (double) (post ? src.selfPostTap : src.selfPreTap);
        else if ((options.secondPassReadMask & (1u << k)) != 0)
            value = post ? src.secondPostTap : src.secondPreTap;
        else
            value = post ? src.postTap : src.preTap;

        double term = value * src.heardGain;
        if (options.squeeze)
            term = quantiseTerm (term);
        sum += term;
    }

    return std::isfinite (sum) ? sum : 0.0;
}

template <typename EvenResult>
double foldOrSine (double evenWeight, double phase, double signal, EvenResult&& even) noexcept
{
    const double folded = std::sin (phase + signal);
    if (! (evenWeight > 0.0))
        return folded;

    const double r = even();
    if (evenWeight >= 1.0)
        return r;

    return folded + evenWeight * (r - folded);
}
} // namespace fm
