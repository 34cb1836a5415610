/*
 * Computes the oscillator wave shapes, each bent by a shape amount s, at a phase p in 0..1,
 * together with closed-form antiderivatives over the cycle. antiderivativeSample divides the
 * change of the antiderivative across a phase step d by d, so it returns the wave's average over
 * that step; waveShapeValue gives the point value when the step is too small. The saw shapes pull
 * a rising saw towards -1 inside windows and integrate the pull piecewise. "Sine" and "Triangle"
 * hold at -1 and then squeeze one period into the rest of the cycle. Hashed step noise, a mean
 * table built once per shape and shape column, and the LFO waves follow.
 */
#include "WaveShapes.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    double smoothstep (double t) noexcept
    {
        // The clamp lets callers pass edge ratios outside 0..1, which read as no edge or a
        // finished edge; for example t = 0.5 gives 0.5.
        t = std::clamp (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    float limitUnit (double y) noexcept { return (float) std::clamp (y, -1.0, 1.0); }

    double effectiveShape (double s) noexcept
    {
        // NaN and anything at or below the threshold give the plain form.
        return s > plainShapeThreshold ? std::min (s, 1.0) : 0.0;
    }

    //==========================================================================
    // The saw family: a rising saw pulled towards -1 inside windows, y = 2p - 1 - 2 p m(p),
    // with the pull weight m at 1 inside a window and smoothstep edges of width `edge`.
    // A window narrower than its edges keeps the literal edge formula (a falling edge
    // then starts below full weight); rising and falling edges meet in the middle.
    struct SawWindow
    {
        // Phase where the window's pull begins.
        double start;
        double width;
        // Width of each smoothstep edge, in phase.
        double edge;
        // Without a rising edge the weight is already 1 at start (the fall term is 1 until end -
        // edge), so the saw drops to -1 at once.
        bool risingEdge;

        double end() const noexcept { return start + width; }
        // Where the falling edge's integration begins: never before the middle when there is a
        // rising edge, never before start otherwise.
        double fallFrom() const noexcept { return risingEdge ? std::max (start + width - edge, start + 0.5 * width)
                                                             : std::max (start + width - edge, start); }
        // End of the rising edge, capped at the middle; with no rising edge the rise is empty and
        // ends at start.
        double riseTo() const noexcept { return risingEdge ? std::min (start + edge, start + 0.5 * width) : start; }

        // Weight 0 outside the window; inside it is the lower of the rise and fall curves.
        // Example: window { 0.5, 0.492, 0.014, true } at p = 0.507 gives (p - start) / edge = 0.5,
        // a rise of 0.5 and a fall of 1, so 0.5.
        double weight (double p) const noexcept
        {
            if (p < start || p > end())
                return 0.0;

            const double fall = 1.0 - smoothstep ((p - (end() - edge)) / edge);

            if (! risingEdge)
                return fall;

            return std::min (fall, smoothstep ((p - start) / edge));
        }
    };

    // Integrals of u^k S(u): S = 3u^2 - 2u^3.
    double integralS (double u) noexcept { return u * u * u - 0.5 * u * u * u * u; }
    double integralUS (double u) noexcept { const double u4 = u * u * u * u; return 0.75 * u4 - 0.4 * u4 * u; }

    // Integral over [x0, x1] of t S((t - a) / e), the argument staying within 0..1.
    double integralTS (double x0, double x1, double a, double e) noexcept
    {
        const double u0 = (x0 - a) / e;
        const double u1 = (x1 - a) / e;
        // Substituting t = a + e u, dt = e du, splits the integral into a times the integral of S
        // plus e times the integral of u S.
        return e * (a * (integralS (u1) - integralS (u0)) + e * (integralUS (u1) - integralUS (u0)));
    }

    // Integral of t over [x0, x1], the part where the weight is 1.
    double halfSquares (double x0, double x1) noexcept { return 0.5 * (x1 * x1 - x0 * x0); }

    // Integral of t m(t) over [start, min(p, end)] of one window.
    double windowMoment (const SawWindow& w, double p) noexcept
    {
        // A phase at or before the start, or an empty window, adds nothing.
        if (p <= w.start || w.width <= 0.0)
            return 0.0;

        const double top = std::min (p, w.end());
        const double riseEnd = w.riseTo();
        const double fallStart = w.fallFrom();
        double sum = 0.0;

        if (w.risingEdge && riseEnd > w.start)
            sum += integralTS (w.start, std::min (top, riseEnd), w.start, w.edge);

        // A flat span at weight 1 exists only where the rise ends before the fall starts.
        if (top > riseEnd && fallStart > riseEnd)
            sum += halfSquares (riseEnd, std::min (top, fallStart));

        if (top > fallStart)
        {
            const double a = w.end() - w.edge;
            // On the fall the weight is 1 - S((t - a) / e), so t m integrates as the half squares
            // minus integralTS.
            sum += halfSquares (fallStart, top) - integralTS (fallStart, top, a, w.edge);
        }

        return sum;
    }

    struct SawFamily
    {
        // Only the first `count` entries are used.
        std::array<SawWindow, 4> windows {};
        int count = 0;
    };

    // Window layouts per saw. Saw2 at s = 1 has windows [0, 0.492] and [0.5, 0.992], the second
    // with a rising edge; Saw4 starts windows at 0, 0.25, 0.5 and 0.75, each 0.245 s wide. An
    // unknown wave gets no windows.
    SawFamily sawFamily (int wave, double s) noexcept
    {
        SawFamily f;
        s = effectiveShape (s);

        // No windows leaves the plain rising saw 2p - 1.
        if (s <= 0.0)
            return f;

        switch (wave)
        {
            case waveShapeSaw2:
                f.windows[0] = { 0.0, 0.492 * s, 0.014, false };
                f.windows[1] = { 0.5, 0.492 * s, 0.014, true };
                f.count = 2;
                break;
            case waveShapeSaw:
                f.windows[0] = { 0.0, 0.985 * s, 0.012, false };
                f.count = 1;
                break;
            case waveShapeSaw4:
                for (int i = 0; i < 4; ++i)
                    f.windows[(size_t) i] = { 0.25 * i, 0.245 * s, 0.01, false };
                f.count = 4;
                break;
            default:
                break;
        }

        return f;
    }

    double sawFamilyValue (int wave, double p, double s) noexcept
    {
        const auto f = sawFamily (wave, s);
        double m = 0.0;

        for (int i = 0; i < f.count; ++i)
            m = std::max (m, f.windows[(size_t) i].weight (p));

        // With weight 1 the value is -1 whatever p: at p = 0.3, 0.6 - 1 - 0.6 = -1.
        return 2.0 * p - 1.0 - 2.0 * p * m;
    }

    double sawFamilyIntegral (int wave, double p, double s) noexcept
    {
        const auto f = sawFamily (wave, s);
        double moment = 0.0;

        for (int i = 0; i < f.count; ++i)
            moment += windowMoment (f.windows[(size_t) i], p);

        // The integral of 2t - 1 - 2t m from 0 to p. None of the layouts' windows overlap, so
        // summing each window's moment matches the maximum taken in sawFamilyValue.
        return p * p - p - 2.0 * moment;
    }

    //==========================================================================
    // "Sine" and "Triangle" run on the shifted phase q = p - 0.75: held at -1 for the
    // first c = 0.9 s of it, then one period squeezed into the rest.
    double shiftedPhase (double p) noexcept
    {
        const double q = p - 0.75;
        // Maps p in 0..1 onto 0..1 again: p = 0.25 gives q = 0.5, p = 0.8 gives 0.05.
        return q < 0.0 ? q + 1.0 : q;
    }

    double triangleOf (double e) noexcept { return e < 0.5 ? 4.0 * e - 1.0 : 1.0 - 4.0 * (e - 0.5); }

    double triangleIntegral (double e) noexcept
    {
        // The integral from 0 of the triangle is 0 at e = 0.5 and at e = 1, so both halves join
        // and a full period integrates to zero.
        if (e < 0.5)
            return 2.0 * e * e - e;

        const double x = e - 0.5;
        return x - 2.0 * x * x;
    }

    // Integral over the shifted phase from 0 to q.
    double heldIntegral (bool sine, double q, double c) noexcept
    {
        // The held part sits at -1, so its integral is -q.
        if (q <= c)
            return -q;

        const double span = 1.0 - c;
        const double e = (q - c) / span;

        if (sine)
            return -c - span / twoPi * std::sin (twoPi * e);

        return -c + span * triangleIntegral (e);
    }

    double heldShapeIntegral (bool sine, double p, double s) noexcept
    {
        const double c = 0.9 * effectiveShape (s);
        // heldIntegral runs from q = 0, which is p = 0.75; subtracting its value at q = 0.25 (p =
        // 0) makes the result start at p = 0.
        const double fromStart = heldIntegral (sine, 0.25, c);

        if (p < 0.75)
            return heldIntegral (sine, p + 0.25, c) - fromStart;

        // Past p = 0.75 the shifted phase has wrapped: the rest of its cycle from q = 0.25 to 1,
        // plus the part from q = 0 on.
        return heldIntegral (sine, 1.0, c) - fromStart + heldIntegral (sine, p - 0.75, c);
    }
}

//==============================================================================
float waveSaw2 (double p, double s) noexcept { return limitUnit (sawFamilyValue (waveShapeSaw2, p, s)); }
float waveSaw (double p, double s) noexcept { return limitUnit (sawFamilyValue (waveShapeSaw, p, s)); }
float waveSaw4 (double p, double s) noexcept { return limitUnit (sawFamilyValue (waveShapeSaw4, p, s)); }

float waveSquare (double p, double s) noexcept
{
    // +1 only for p above 0.5 + 0.49 s: from p = 0.5 at s = 0 to p = 0.99 at s = 1.
    return 1.0 - p < 0.5 - 0.49 * effectiveShape (s) ? 1.0f : -1.0f;
}

float waveSquareWide (double p, double s) noexcept
{
    // +1 only for p below 0.99 - 0.98 s: 0.99 at s = 0, 0.01 at s = 1.
    return p < 0.99 - 0.98 * effectiveShape (s) ? 1.0f : -1.0f;
}

float waveSine (double p, double s) noexcept
{
    s = effectiveShape (s);

    // Only the sine needs the plain case. With c = 0 the triangle below is already its plain form.
    if (s <= 0.0)
        return (float) std::sin (twoPi * p);

    const double q = shiftedPhase (p);
    const double c = 0.9 * s;

    // At s = 1, c = 0.9, so the wave holds at -1 for p in 0.75..1 and 0..0.65.
    if (q < c)
        return -1.0f;

    return limitUnit (-std::cos (twoPi * (q - c) / (1.0 - c)));
}

float waveTriangle (double p, double s) noexcept
{
    const double q = shiftedPhase (p);
    const double c = 0.9 * effectiveShape (s);

    if (q < c)
        return -1.0f;

    return limitUnit (triangleOf ((q - c) / (1.0 - c)));
}

// Any wave number not listed gives 0.
float waveShapeValue (int wave, double p, double s) noexcept
{
    switch (wave)
    {
        case waveShapeSaw2:       return waveSaw2 (p, s);
        case waveShapeSaw:        return waveSaw (p, s);
        case waveShapeSquare:     return waveSquare (p, s);
        case waveShapeSquareWide: return waveSquareWide (p, s);
        case waveShapeSine:       return waveSine (p, s);
        case waveShapeTriangle:   return waveTriangle (p, s);
        case waveShapeSaw4:       return waveSaw4 (p, s);
        default:                  return 0.0f;
    }
}

double waveAntiderivative (int wave, double p, double s) noexcept
{
    switch (wave)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
            return sawFamilyIntegral (wave, p, s);

        case waveShapeSquare:
        {
            const double e = 0.5 + 0.49 * effectiveShape (s);
            // Both branches give -e at p = e, so the antiderivative is continuous across the jump.
            return p <= e ? -p : p - 2.0 * e;
        }

        case waveShapeSquareWide:
        {
            const double e = 0.99 - 0.98 * effectiveShape (s);
            return p <= e ? p : 2.0 * e - p;
        }

        case waveShapeSine:
            if (effectiveShape (s) <= 0.0)
                return (1.0 - std::cos (twoPi * p)) / twoPi;
            return heldShapeIntegral (true, p, s);

        case waveShapeTriangle:
            return heldShapeIntegral (false, p, s);

        default:
            return 0.0;
    }
}

float antiderivativeSample (int wave, double p, double d, double s) noexcept
{
    p -= std::floor (p);

    // A step this small, or a NaN one, would divide by almost nothing, so the point value is used
    // instead.
    if (! (std::abs (d) >= 1.0e-9)) // NaN steps too
        return waveShapeValue (wave, p, s);

    // k counts the whole cycles that p - d lies below p's cycle, each one adding a full period
    // F(1). Example: p = 0.1 and d = 0.3 give k = -1 and from = 0.8, so (F(0.1) - F(0.8) + F(1)) /
    // 0.3 is the average over 0.8..1 and 0..0.1.
    const double k = std::floor (p - d);
    const double from = std::clamp (p - d - k, 0.0, 1.0);
    const double value = (waveAntiderivative (wave, p, s) - waveAntiderivative (wave, from, s)
                          - k * waveAntiderivative (wave, 1.0, s)) / d;
    return limitUnit (value);
}

//==============================================================================
uint32_t noiseHash (uint32_t stepIndex, uint32_t seed) noexcept
{
    // A pure function of step and seed, so each step of a cycle repeats its value for the same
    // seed.
    uint32_t h = (stepIndex * 374761393u) ^ seed;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    h *= 2246822519u;
    return h;
}

// (h >> 8) has 24 bits and (h >> 21) only 11, so the xor stays below 2^24. The result therefore
// runs from exactly -1 at 0 to 1 at 2^24 - 1.
float noiseHashValue (uint32_t h) noexcept
{
    // 24 bits to -1..1; 8388607.5 is half of 2^24 - 1.
    return (float) ((double) ((h >> 8) ^ (h >> 21)) / 8388607.5 - 1.0);
}

float noiseShapeValue (uint32_t counter, double p, uint32_t seed, double m, bool mirrored) noexcept
{
    const double position = mirrored ? 1.0 - p : p;
    // 256 held steps per cycle, offset by `counter`. The clamp keeps the step in 0..256, with
    // position 1 giving 256.
    const uint32_t step = (uint32_t) std::clamp (std::floor (position * 256.0), 0.0, 256.0);
    const double v = noiseHashValue (noiseHash (counter + step, seed));

    m = m > 0.0 ? std::min (m, 1.0) : 0.0; // NaN too

    // The gain is (1 + 1.25 m) * a: 1 at m = 0, about 0.84 at m = 0.5, and 0.07875 at m = 1, where
    // a is already 0.035.
    const double a = std::clamp (1.0 - 0.965 * m, 0.035, 1.0);
    return limitUnit ((1.0 + 1.25 * m) * a * v);
}

//==============================================================================
const WaveMeanTable& waveMeanTable()
{
    // Built on the first call, as a function-local static. Each shape's mean over 2048 midpoint
    // phases is stored for shape j / 64 in column j. The noise row keeps the zeros of `t {}`.
    static const WaveMeanTable table = []
    {
        WaveMeanTable t {};
        constexpr int phases = 2048;

        for (int w = 0; w < numWaveShapes; ++w)
        {
            if (w == waveShapeNoise)
                continue;

            for (int j = 0; j < waveMeanColumns; ++j)
            {
                double sum = 0.0;

                for (int k = 0; k < phases; ++k)
                    sum += (double) waveShapeValue (w, (k + 0.5) / phases, j / 64.0);

                t[(size_t) w][(size_t) j] = (float) (sum / phases);
            }
        }

        return t;
    }();
    return table;
}

float waveMean (int wave, double s) noexcept
{
    if (wave < 0 || wave >= numWaveShapes)
        return 0.0f;

    const auto& row = waveMeanTable()[(size_t) wave];
    // Columns j and j + 1 around s * 64, so that s = 1 reads the last column.
    const double column = std::clamp (std::isnan (s) ? 0.0 : s * 64.0, 0.0, 64.0);
    // Example: s = 0.3 gives column 19.2, j = 19 and t = 0.2, so the result is row[19] plus 0.2 of
    // the step to row[20].
    const int j = std::min ((int) column, waveMeanColumns - 2);
    const double t = column - j;
    return (float) (row[(size_t) j] + (row[(size_t) j + 1] - row[(size_t) j]) * t);
}

//==============================================================================
float lfoWaveValue (double x, int type, uint32_t seed, uint32_t cycle, float amplitude, bool flip) noexcept
{
    // Saw falls from 1 to -1, square is +1 for the first half, and triangle is -1 at 0 and 1 at
    // 0.5. Noise shifts its 256 steps by 256 per cycle, so successive cycles hash different steps,
    // and only noise is scaled by amplitude. Any other type gives a sine, and flip negates all of
    // them.
    float v;

    switch (type)
    {
        case lfoWaveSaw:
            v = (float) (1.0 - 2.0 * x);
            break;
        case lfoWaveSquare:
            v = x < 0.5 ? 1.0f : -1.0f;
            break;
        case lfoWaveNoise:
        {
            const uint32_t step = (uint32_t) std::clamp (std::floor (x * 256.0), 0.0, 256.0);
            v = noiseHashValue (noiseHash (step + 256u * cycle, seed)) * amplitude;
            break;
        }
        case lfoWaveTriangle:
            v = (float) (1.0 - 4.0 * std::abs (x - 0.5));
            break;
        default:
            v = std::sin (6.2831853f * (float) x);
            break;
    }

    return flip ? -v : v;
}
