/*
 * Builds equaliser band filters and keeps a band slot's crossfade, skip and ramp bookkeeping.
 * designEqFilter limits its inputs and chooses a form from the slope and type. It then builds
 * trapezoidal state-variable sections or a one-pole from t = tan (w / 2); the 24 dB bell instead
 * matches pole and zero pairs. applyDesign replaces the design, first moving the states aside
 * through morphState when the type or slope changes. moveRamps then advances the crossfade that
 * crossfadeFrom blends.
 */
#include "engine/eq/EqBandSlot.h"

#include <cmath>
#include <complex>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double sqrtHalf = 0.7071067811865476;

    // Fourth-order Butterworth as two sections: k = 2 cos (pi / 8) and
    // 2 cos (3 pi / 8); 1.3065629648763766 = 1 / (2 cos (3 pi / 8)).
    constexpr double butterworthK1 = 1.8477590650225735;
    constexpr double butterworthQ2 = 1.3065629648763766;

    // The controls write 0.7071 for 1 / sqrt 2.
    constexpr double roundedSqrtHalf = 0.7071;

    double clampValue (double x, double lo, double hi) noexcept
    {
        return x < lo ? lo : (x > hi ? hi : x);
    }

    // Trapezoidal state-variable coefficients for EqSection::process, with g the frequency term
    // and k the damping (1 / Q); g = 1, k = 2 gives a1 = a2 = a3 = 0.25.
    EqSection svf (double g, double k, double m0, double m1, double m2) noexcept
    {
        EqSection s;
        s.a1 = 1.0 / ((g + k) * g + 1.0);
        s.a2 = s.a1 * g;
        s.a3 = s.a1 * g * g;
        s.m0 = m0;
        s.m1 = m1;
        s.m2 = m2;
        return s;
    }

    using Complex = std::complex<double>;

    // One conjugate pole pair and zero pair as a state-variable section with
    // unit gain at 0 Hz.
    EqSection matchedSection (Complex z, Complex q) noexcept
    {
        // m0 + m2 = ratio + 1 - ratio = 1. At 0 Hz the band output is 0 and the low output equals
        // the input, so the section passes the input unchanged.
        const double e = std::norm (1.0 - z);
        const double f = std::norm (1.0 + z);
        const double g = std::sqrt (e / f);
        const double zeroDc = std::norm (1.0 - q);
        const double ratio = (std::norm (1.0 + q) / f) * (e / zeroDc);
        const double d = 1.0 - std::norm (z);

        EqSection s;
        s.a1 = 1.0 / ((2.0 * d / f / g + g) * g + 1.0);
        s.a2 = s.a1 * g;
        s.a3 = s.a1 * g * g;
        s.m0 = ratio;
        s.m2 = 1.0 - ratio;
        s.m1 = ((1.0 - std::norm (q)) * 2.0 * e / zeroDc / f - ratio * 2.0 * d / f) / g;
        return s;
    }

    struct RootPair
    {
        Complex upper, lower;  // by imaginary part
    };

    // The two roots in the upper half plane of the fourth-order bell's
    // denominator (or numerator) for a bandwidth term a.
    RootPair bellRoots (double a, double w) noexcept
    {
        const Complex p (-a * sqrtHalf, a * sqrtHalf);
        const double s = std::sin (w);
        const Complex r = std::sqrt (p * p - s * s);
        const Complex c1 = (r + std::cos (w)) / (1.0 - p);
        const Complex c2 = (std::cos (w) - r) / (1.0 - p);

        // Pole and zero roots of equal rank then meet in the same section.
        if (c1.imag() >= c2.imag())
            return { c1, c2 };

        return { c2, c1 };
    }
}

EqDesign designEqFilter (int32_t type, int32_t slope, double frequency, double fs, double gainDb, double q) noexcept
{
    type = type < eqKindBell ? eqKindBell : (type > eqKindLowPass ? eqKindLowPass : type);
    slope = slope < eqSlope6dB ? eqSlope6dB : (slope > eqSlope24dB ? eqSlope24dB : slope);

    if (! (fs > 0.0) || ! std::isfinite (fs))
        fs = 48000.0;

    if (! std::isfinite (gainDb))
        gainDb = 0.0;

    if (! std::isfinite (q))
        q = 1.0;

    if (! std::isfinite (frequency))
        frequency = 1000.0;

    gainDb = clampValue (gainDb, -96.0, 96.0);
    q = clampValue (q, 0.001, 1000.0);
    // 0.49 fs keeps w / 2 below pi / 2, so tan stays finite; at 48 kHz the limit is 23520 Hz.
    frequency = clampValue (frequency, 1.0, 0.49 * fs);

    EqDesign d;
    // A high shelf (3) at 24 dB (2) gives 11, which type() reads back as 11 / 3 = 3.
    d.designCode = type * 3 + slope;
    d.form = slope == eqSlope24dB ? EqDesign::twoSections
           : (slope == eqSlope6dB && type >= eqKindLowShelf ? EqDesign::onePoleSection : EqDesign::oneSection);

    const double w = 2.0 * pi * frequency / fs;
    const double t = std::tan (w * 0.5);
    const double qMin = q > 0.1 ? q : 0.1;

    switch (type)
    {
        case eqKindBell:
        case eqKindBandPass:
        {
            double qb = (type == eqKindBandPass ? 3.0 * q : q) * 0.5;
            qb = qb > 0.05 ? qb : 0.05;

            if (type == eqKindBandPass && slope == eqSlope6dB)
                qb = 0.5;

            if (type == eqKindBandPass)
            {
                const double k = 1.0 / qb;
                d.section1 = svf (t, k, 0.0, k, 0.0);
                d.section2 = d.section1;
                break;
            }

            // +12 dB gives a ≈ 1.995, and a² ≈ 3.98 is the full +12 dB.
            const double a = std::pow (10.0, gainDb / 40.0);

            if (slope == eqSlope24dB)
            {
                const double alpha = std::sin (w) / (2.0 * qb);
                const double c = std::sqrt (a);
                const RootPair poles = bellRoots (alpha / c, w);
                const RootPair zeros = bellRoots (alpha * c, w);
                d.section1 = matchedSection (poles.upper, zeros.upper);
                d.section2 = matchedSection (poles.lower, zeros.lower);
                break;
            }

            // At the centre the band output is x / k, so the gain is 1 + (a² - 1) = a². At 6 dB, a
            // = 2 and a = 0.5 both give qe = 0.25.
            const double qe = slope == eqSlope6dB ? 1.0 / (2.0 * (a > 1.0 / a ? a : 1.0 / a)) : qb;
            const double k = 1.0 / (qe * a);
            d.section1 = svf (t, k, 1.0, (a * a - 1.0) * k, 0.0);
            break;
        }

        case eqKindLowShelf:
        case eqKindHighShelf:
        {
            const bool high = type == eqKindHighShelf;
            const double a = std::pow (10.0, gainDb / 40.0);
            const double a2 = a * a;
            const double u = std::sqrt (qMin) * roundedSqrtHalf;

            if (slope == eqSlope6dB)
            {
                // At 0 Hz lp equals x, giving the low shelf a² and the high shelf 1; toward
                // Nyquist lp falls to 0, leaving 1 and a².
                const double p = high ? a * t : t / a;
                d.onePole[0] = p / (p + 1.0);
                d.onePole[1] = high ? a2 : 1.0;
                d.onePole[2] = high ? 1.0 - a2 : a2 - 1.0;
            }
            else if (slope == eqSlope12dB)
            {
                const double k = 1.0 / u;
                const double b = std::sqrt (a);

                // At 0 Hz the gain is m0 + m2: a² for the low shelf and 1 for the high one.
                if (high)
                    d.section1 = svf (t * b, k, a2, (a - a2) * k, 1.0 - a2);
                else
                    d.section1 = svf (t / b, k, 1.0, (a - 1.0) * k, a2 - 1.0);
            }
            else
            {
                // Each section shelves by half the gain.
                const double b = std::sqrt (a);
                const double c = std::sqrt (b);
                const double g = high ? t * c : t / c;
                // At q = 1, u / sqrtHalf is about 1 and k2 ≈ 0.765, completing the Butterworth
                // pair; only this section follows q.
                const double k2 = 1.0 / (u / sqrtHalf * butterworthQ2);

                if (high)
                {
                    d.section1 = svf (g, butterworthK1, a, (b - a) * butterworthK1, 1.0 - a);
                    d.section2 = svf (g, k2, a, (b - a) * k2, 1.0 - a);
                }
                else
                {
                    d.section1 = svf (g, butterworthK1, 1.0, (b - 1.0) * butterworthK1, a - 1.0);
                    d.section2 = svf (g, k2, 1.0, (b - 1.0) * k2, a - 1.0);
                }
            }

            break;
        }

        default:
        {
            const bool high = type == eqKindHighPass;

            if (slope == eqSlope6dB)
            {
                d.onePole[0] = t / (t + 1.0);
                d.onePole[1] = high ? 1.0 : 0.0;
                d.onePole[2] = high ? -1.0 : 1.0;
            }
            else if (slope == eqSlope12dB)
            {
                // At q = 1, k ≈ 1.414; the high-pass weights give x - k b - l, the high output.
                const double k = 1.0 / (roundedSqrtHalf * qMin);
                d.section1 = high ? svf (t, k, 1.0, -k, -1.0) : svf (t, k, 0.0, 0.0, 1.0);
            }
            else
            {
                const double k2 = 1.0 / (roundedSqrtHalf * qMin * butterworthQ2 / sqrtHalf);

                if (high)
                {
                    d.section1 = svf (t, butterworthK1, 1.0, -butterworthK1, -1.0);
                    d.section2 = svf (t, k2, 1.0, -k2, -1.0);
                }
                else
                {
                    d.section1 = svf (t, butterworthK1, 0.0, 0.0, 1.0);
                    d.section2 = svf (t, k2, 0.0, 0.0, 1.0);
                }
            }

            break;
        }
    }

    return d;
}

//==============================================================================
bool EqBandSlot::storeSettings (float newOffset, float newGainDb, float newQ, int32_t newType, int32_t newSlope,
                                bool newBypass, bool newPost, double voiceRate) noexcept
{
    setSwitches (newBypass, newPost);

    newOffset = std::isfinite (newOffset) ? (float) clampValue (newOffset, -48.0, 120.0) : 0.0f;
    newGainDb = std::isfinite (newGainDb) ? (float) clampValue (newGainDb, -48.0, 48.0) : 0.0f;
    newQ = std::isfinite (newQ) ? (float) clampValue (newQ, 0.1, 20.0) : 1.0f;
    newType = newType < eqKindBell ? eqKindBell : (newType > eqKindLowPass ? eqKindLowPass : newType);
    newSlope = newSlope < eqSlope6dB ? eqSlope6dB : (newSlope > eqSlope24dB ? eqSlope24dB : newSlope);

    // Counted on every store, even one whose limited values equal the stored ones.
    ++handOverChanges;
    if (newGainDb != gainDb)
        linearGain = newGainDb <= -100.0f ? 0.0f : (float) std::pow (10.0, newGainDb / 20.0);

    // Compared after limiting: a 60 dB gain with 48 stored limits to 48, so with the other
    // settings as stored no redesign is asked unless the rate changed.
    const bool unchanged = newOffset == offset && newGainDb == gainDb && newQ == q
                        && newType == type && newSlope == slope && designRate == voiceRate;

    offset = newOffset;
    gainDb = newGainDb;
    q = newQ;
    type = newType;
    slope = newSlope;
    return ! unchanged;
}

bool EqBandSlot::applyDesign (double frequency, double sampleRate, float gain, float quality) noexcept
{
    designedGainDb = gain;
    // Compared by bits, so a change between +0 and -0, or one involving NaN, still counts.
    if (std::memcmp (&designRate, &sampleRate, sizeof (double)) != 0)
        ++handOverChanges;
    designRate = sampleRate;

    const int32_t code = type * 3 + slope;
    // The first design of a band has nothing to crossfade from.
    const bool morphs = design.designCode >= 0 && code != design.designCode;

    // Done before design is replaced, so oldDesign receives the design still sounding.
    if (morphs)
        morphState();

    design = designEqFilter (type, slope, frequency, sampleRate, gain, quality);
#if VANTREL_SSE2
    pairDesign.take (design);
#endif
    // Uses the requested gain, not the one designEqFilter limited.
    silentBell = design.type() == eqKindBell && designedGainDb == 0.0f;
    noteRest();
    return morphs;
}

void EqBandSlot::morphState() noexcept
{
    // morph 0 clears both rest flags and rampsResting, so advanceRamps moves the crossfade.
    oldDesign = design;
    morph = 0.0f;
    noteRest();
    noteRamps();

    for (auto& s : states)
        s.beginMorph();
}

bool EqBandSlot::quietStatesSkip (EqBandState& s) noexcept
{
    constexpr double quiet = 1.0e-12;
    const bool crossfading = morph < 1.0f;

    for (int i = 0; i < 4; ++i)
        if (std::abs (s.current[i]) >= quiet || (crossfading && std::abs (s.old[i]) >= quiet))
            return false;

    // Quiet states are kept while a crossfade runs. Afterwards the first quiet sample zeroes them,
    // and skipsSilently's isZero test covers the samples after it.
    if (! crossfading)
        s.clear();

    return true;
}

double EqBandSlot::crossfadeFrom (double y, double x, EqBandState& s, double passGain) noexcept
{
    const double yOld = oldDesign.process (x, s.old);
    const double oldLevel = isPassKind (oldDesign.type()) ? passGain : 1.0;
    const double newLevel = isPassKind (design.type()) ? passGain : 1.0;
    // A pass type's level comes after the filter, so the old output is scaled to the new level. An
    // old low pass giving way to a bell at passGain 0.5 gives r = 0.5, and the reverse gives 2. m
    // = 0 yields yOld r; m = 1 yields y.
    const double r = newLevel > 0.0 ? oldLevel / newLevel : 0.0;
    const double m = morph;
    return (y - yOld * r) * m + yOld * r;
}

namespace
{
    float rampTowards (float value, float target, float step) noexcept
    {
        // Lands exactly on the target, as noteRamps's equality test for rampsResting needs.
        if (std::abs (target - value) <= step)
            return target;

        return value < target ? value + step : value - step;
    }
}

void EqBandSlot::moveRamps (float step) noexcept
{
    enableMix = rampTowards (enableMix, bypass ? 0.0f : 1.0f, step);
    postMix = rampTowards (postMix, post ? 1.0f : 0.0f, step);

    if (morph < 1.0f)
    {
        // Capped at 1, so noteRest can see the crossfade end.
        morph = morph + step < 1.0f ? morph + step : 1.0f;
        noteRest();
    }

    noteRamps();
}

void EqBandSlot::snapRamps() noexcept
{
    enableMix = bypass ? 0.0f : 1.0f;
    postMix = post ? 1.0f : 0.0f;
    endMorph();
}

void EqBandSlot::clearStates() noexcept
{
    // Zeroes the current and old states of all four sets; the design stays.
    for (auto& s : states)
        s.clear();
}
