#include "engine/oscillator/WaveSegmentKernels.h"

#include "engine/oscillator/WaveSegmentDecay.h"
#include "engine/oscillator/WaveShapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/support/Simd.h"

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    int degreeOf (const WaveSegment& s) noexcept
    {
        for (int k = maxDegree; k > 0; --k)
            if (s.poly[(size_t) k] != 0.0)
                return k;
        return 0;
    }

    // The response inside a piece from a zero start, and the decay of the start value.
    struct PieceResponse
    {
        double particular;
        double decay;
    };


    // Whether respond() will ask for -expm1 (-t / r): not for a flat piece far past its
    // start, nor below tau = 2 (the series) or above 40 (saturated).
    inline bool needsDecay (const WaveSegment& s, double t, double r, double tau) noexcept
    {
        if (s.degree == 0 && t > expm1SaturatesAbove * r)
            return false;
        return ! (tau < 2.0) && ! (tau > expm1SaturatesAbove);
    }

    template <int Degree, bool Sinusoid, typename Terms = DirectTerms>
    inline PieceResponse respond (const WaveSegment& s, double t, double r, const Terms& terms = {}) noexcept
    {
        std::array<double, maxDegree + 1> e {};

        // A flat piece far past its start (t / r beyond 40 by a margin that covers both
        // roundings) has E_0 = 1 and needs nothing else: the division is skipped.
        if (Degree == 0 && t > expm1SaturatesAbove * r)
            e[0] = 1.0;
        else
            exponentialIntegrals<Degree> (terms.tau (t, r), e, terms);

        const double decay = 1.0 - e[0];
        double y = 0.0;

        double rk = 1.0;

        // The rate's share (c_k r^k, the steady response) is worked out here rather than
        // kept per piece: kept, it cost 64 bytes a piece, about 37 MB an instance.
        for (int k = 0; k <= Degree; ++k)
        {
            y += s.poly[(size_t) k] * rk * e[(size_t) k];
            rk *= r;
        }

        if (Sinusoid)
        {
            // Steady response of r y' = x - y to a cos + b sin, plus its decaying start.
            const double S = s.omega * r;
            const double norm = 1.0 / (1.0 + S * S);
            const double A = (s.cosAmp - S * s.sinAmp) * norm;
            const double B = (s.sinAmp + S * s.cosAmp) * norm;
            y += A * (std::cos (s.omega * t) - decay) + B * std::sin (s.omega * t);
        }

        return { y, decay };
    }

    // The terms above the piece's degree add zeros, which leave the sum as it is (it
    // starts at +0, so it is never -0): they are skipped.
    template <int Degree, bool Sinusoid>
    inline double pieceArea (const WaveSegment& s, double t) noexcept
    {
        double area = 0.0;
        double power = t;

        for (int k = 0; k <= Degree; ++k)
        {
            area += s.poly[(size_t) k] * power / (k + 1);
            power *= t;
        }

        if (Sinusoid)
            area += (s.cosAmp * std::sin (s.omega * t) + s.sinAmp * (1.0 - std::cos (s.omega * t))) / s.omega;

        return area;
    }

    template <int Degree>
    using DegreeTag = std::integral_constant<int, Degree>;
    template <bool Sinusoid>
    using SinusoidTag = std::integral_constant<bool, Sinusoid>;

    // Calls visit (DegreeTag, SinusoidTag) for the piece's own kind.
    template <typename Visit>
    inline auto visitPieceKind (const WaveSegment& s, Visit&& visit) noexcept
    {
        if (s.omega != 0.0)
        {
            switch (s.degree)
            {
                case 0:  return visit (DegreeTag<0>{}, SinusoidTag<true>{});
                case 1:  return visit (DegreeTag<1>{}, SinusoidTag<true>{});
                case 2:  return visit (DegreeTag<2>{}, SinusoidTag<true>{});
                case 3:  return visit (DegreeTag<3>{}, SinusoidTag<true>{});
                default: return visit (DegreeTag<4>{}, SinusoidTag<true>{});
            }
        }

        switch (s.degree)
        {
            case 0:  return visit (DegreeTag<0>{}, SinusoidTag<false>{});
            case 1:  return visit (DegreeTag<1>{}, SinusoidTag<false>{});
            case 2:  return visit (DegreeTag<2>{}, SinusoidTag<false>{});
            case 3:  return visit (DegreeTag<3>{}, SinusoidTag<false>{});
            default: return visit (DegreeTag<4>{}, SinusoidTag<false>{});
        }
    }

    inline PieceResponse respond (const WaveSegment& s, double t, double r) noexcept
    {
        return visitPieceKind (s, [&] (auto degree, auto sinusoid)
        {
            return respond<decltype (degree)::value, decltype (sinusoid)::value> (s, t, r);
        });
    }

    inline double pieceArea (const WaveSegment& s, double t) noexcept
    {
        return visitPieceKind (s, [&] (auto degree, auto sinusoid)
        {
            return pieceArea<decltype (degree)::value, decltype (sinusoid)::value> (s, t);
        });
    }

    double pieceShape (const WaveSegment& s, double t) noexcept
    {
        double y = 0.0;

        for (int k = maxDegree; k >= 0; --k)
            y = y * t + s.poly[(size_t) k];

        if (s.omega != 0.0)
            y += s.cosAmp * std::cos (s.omega * t) + s.sinAmp * std::sin (s.omega * t);

        return y;
    }

    //==========================================================================
    struct PieceList
    {
        std::array<WaveSegment, WaveSegmentTable::maxSegments> pieces {};
        int count = 0;
        double position = 0.0;

        // Appends a piece from the current position; empty pieces are skipped, and a
        // piece beyond the cap is dropped.
        WaveSegment* add (double length) noexcept
        {
            if (! (length > 0.0))
                return nullptr;

            if (count >= WaveSegmentTable::maxSegments)
            {
                position += length;
                return nullptr;
            }

            auto& s = pieces[(size_t) count++];
            s = {};
            s.start = position;
            s.length = length;
            position += length;
            return &s;
        }

        void addConstant (double length, double value) noexcept
        {
            if (auto* s = add (length))
                s->poly[0] = value;
        }

        void addLine (double length, double value, double slope) noexcept
        {
            if (auto* s = add (length))
            {
                s->poly[0] = value;
                s->poly[1] = slope;
            }
        }

        // A saw edge from p0 to p1: y = base + sign * 2 p S((p - a) / e), expanded about p0.
        void addSawEdge (double p1, double a, double e, bool rising) noexcept
        {
            const double p0 = position;
            auto* s = add (p1 - p0);

            if (s == nullptr)
                return;

            const double k = 1.0 / e;
            const double u0 = (p0 - a) * k;
            const double S0 = 3.0 * u0 * u0 - 2.0 * u0 * u0 * u0;
            const double S1 = 6.0 * k * u0 * (1.0 - u0);
            const double S2 = 3.0 * k * k * (1.0 - 2.0 * u0);
            const double S3 = -2.0 * k * k * k;
            // p S(p) with p = p0 + t
            const std::array<double, 5> pS { p0 * S0, p0 * S1 + S0, p0 * S2 + S1, p0 * S3 + S2, S3 };

            if (rising)
            {
                // 2p - 1 - 2 p S
                s->poly = { 2.0 * p0 - 1.0 - 2.0 * pS[0], 2.0 - 2.0 * pS[1], -2.0 * pS[2], -2.0 * pS[3], -2.0 * pS[4] };
            }
            else
            {
                // 2p - 1 - 2p (1 - S) = -1 + 2 p S
                s->poly = { -1.0 + 2.0 * pS[0], 2.0 * pS[1], 2.0 * pS[2], 2.0 * pS[3], 2.0 * pS[4] };
            }
        }

        void addSaw (double p1) noexcept { addLine (p1 - position, 2.0 * position - 1.0, 2.0); }
    };

    void buildSawFamily (PieceList& list, int wave, double s) noexcept
    {
        int windows = 0;
        double spacing = 0.0, width = 0.0, edge = 0.0;

        if (s > plainShapeThreshold)
        {
            switch (wave)
            {
                case waveShapeSaw2: windows = 2; spacing = 0.5; width = 0.492 * s; edge = 0.014; break;
                case waveShapeSaw:  windows = 1; spacing = 1.0; width = 0.985 * s; edge = 0.012; break;
                case waveShapeSaw4: windows = 4; spacing = 0.25; width = 0.245 * s; edge = 0.01; break;
                default: break;
            }
        }

        for (int i = 0; i < windows; ++i)
        {
            const double start = spacing * i;
            const double end = start + width;
            const bool rising = wave == waveShapeSaw2 && i == 1;
            // Edges are clamped to the window; two edges meet in its middle.
            const double riseTo = rising ? std::min (start + edge, start + 0.5 * width) : start;
            const double fallFrom = rising ? std::max (end - edge, start + 0.5 * width) : std::max (end - edge, start);

            list.addSaw (start);

            if (rising)
                list.addSawEdge (riseTo, start, edge, true);

            list.addConstant (fallFrom - list.position, -1.0);
            list.addSawEdge (end, end - edge, edge, false);
        }

        list.addSaw (1.0);
    }

    // The same pieces in reverse time: each polynomial re-expanded about its other end
    // and each sinusoid re-phased.
    void mirror (PieceList& list) noexcept
    {
        PieceList reversed;
        reversed.count = list.count;

        for (int i = 0; i < list.count; ++i)
        {
            const auto& from = list.pieces[(size_t) (list.count - 1 - i)];
            auto& to = reversed.pieces[(size_t) i];
            const double L = from.length;
            to = {};
            to.start = 1.0 - (from.start + L);
            to.length = L;

            // Q(t) = P(L - t): Q_j = (-1)^j sum over k >= j of C(k, j) L^(k - j) c_k
            for (int j = 0; j <= maxDegree; ++j)
            {
                double sum = 0.0;

                for (int k = j; k <= maxDegree; ++k)
                {
                    double binomial = 1.0;
                    for (int m = 0; m < j; ++m)
                        binomial = binomial * (k - m) / (m + 1);

                    sum += binomial * std::pow (L, k - j) * from.poly[(size_t) k];
                }

                to.poly[(size_t) j] = (j % 2 == 0) ? sum : -sum;
            }

            if (from.omega != 0.0)
            {
                const double c = std::cos (from.omega * L);
                const double sn = std::sin (from.omega * L);
                to.omega = from.omega;
                to.cosAmp = from.cosAmp * c + from.sinAmp * sn;
                to.sinAmp = from.cosAmp * sn - from.sinAmp * c;
            }
        }

        list = reversed;
    }

    double wrapUnit (double x) noexcept
    {
        x -= std::floor (x);
        return x >= 1.0 ? 0.0 : x;
    }
}

//==============================================================================
bool WaveSegmentTable::matches (int w, double s, bool m, double r) const noexcept
{
    return wave == w && shape == s && mirrored == m && std::abs (rate - r) <= 1.0e-6 * std::abs (r);
}

void WaveSegmentTable::build (int w, double s, bool m, double r) noexcept
{
    wave = w;
    shape = s;
    mirrored = m;
    rate = r;
    count = 0;
    ordered = false;
    origin = 0.0;
    totalArea = 0.0;
    memoPhase = std::numeric_limits<double>::quiet_NaN();

    const double amount = s > plainShapeThreshold ? std::min (s, 1.0) : 0.0;
    PieceList list;

    switch (w)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
            buildSawFamily (list, w, amount);
            break;

        case waveShapeSquare:
        {
            const double e = 0.5 + 0.49 * amount;
            list.addConstant (e, -1.0);
            list.addConstant (1.0 - e, 1.0);
            break;
        }

        case waveShapeSquareWide:
        {
            const double e = 0.99 - 0.98 * amount;
            list.addConstant (e, 1.0);
            list.addConstant (1.0 - e, -1.0);
            break;
        }

        case waveShapeSine:
        case waveShapeTriangle:
        {
            origin = 0.75;
            const double c = 0.9 * amount;
            const double span = 1.0 - c;
            list.addConstant (c, -1.0);

            if (w == waveShapeSine)
            {
                if (auto* piece = list.add (span))
                {
                    piece->omega = twoPi / span;
                    piece->cosAmp = -1.0;
                }
            }
            else
            {
                list.addLine (0.5 * span, -1.0, 4.0 / span);
                list.addLine (1.0 - list.position, 1.0, -4.0 / span);
            }
            break;
        }

        default:
            wave = -1; // nothing to build
            return;
    }

    if (m)
    {
        mirror (list);
        origin = wrapUnit (1.0 - origin);
    }

    count = list.count;
    segments = list.pieces;
    ordered = count > 0 && ! (segments[0].start > 0.0);

    for (int i = 1; i < count; ++i)
        ordered = ordered && segments[(size_t) i].start > segments[(size_t) i - 1].start;

    for (int i = 0; i < count; ++i)
    {
        segments[(size_t) i].degree = degreeOf (segments[(size_t) i]);
        segments[(size_t) i].areaBefore = totalArea;
        totalArea += pieceArea (segments[(size_t) i], segments[(size_t) i].length);
    }

    if (! (r > minimumRate))
        return;

    // Periodic start: y0 = (sum of each piece's response carried to the cycle's end)
    // / (1 - exp(-1 / r)).
    std::array<PieceResponse, maxSegments> responses {};
    double carried = 0.0;

    for (int i = 0; i < count; ++i)
    {
        responses[(size_t) i] = respond (segments[(size_t) i], segments[(size_t) i].length, r);
        carried = carried * responses[(size_t) i].decay + responses[(size_t) i].particular;
    }

    double y = carried / -std::expm1 (-1.0 / r);

    for (int i = 0; i < count; ++i)
    {
        segments[(size_t) i].startValue = y;
        y = y * responses[(size_t) i].decay + responses[(size_t) i].particular;
    }
}

int WaveSegmentTable::findSegment (double position) const noexcept
{
    // The last piece starting at or before the position (else the first). The starts
    // never decrease, so counting them is that piece's index, without a branch to miss.
    int index = 0;

    for (int i = 1; i < count; ++i)
        index += segments[(size_t) i].start <= position ? 1 : 0;

    return index;
}

double WaveSegmentTable::shapeAt (double phase) const noexcept
{
    if (count == 0)
        return 0.0;

    const double position = wrapUnit (phase - origin);
    const auto& s = segments[(size_t) findSegment (position)];
    return pieceShape (s, std::clamp (position - s.start, 0.0, s.length));
}

double WaveSegmentTable::output (double phase) const noexcept
{
    if (count == 0 || ! (rate > minimumRate))
        return 0.0;

    const double position = wrapUnit (phase - origin);
    const auto& s = segments[(size_t) findSegment (position)];
    const auto response = respond (s, std::clamp (position - s.start, 0.0, s.length), rate);
    return s.startValue * response.decay + response.particular;
}

WaveSegmentTable::Point WaveSegmentTable::pointAt (double phase) const noexcept
{
    // The integral from the origin is continuous over 0 <= phase < 1.
    const double unwrapped = phase - origin;
    const double position = wrapUnit (unwrapped);
    const auto& s = segments[(size_t) findSegment (position)];
    const double t = std::clamp (position - s.start, 0.0, s.length);

    return visitPieceKind (s, [&] (auto degree, auto sinusoid) -> Point
    {
        constexpr int Degree = decltype (degree)::value;
        constexpr bool Sinusoid = decltype (sinusoid)::value;
        const double area = s.areaBefore + pieceArea<Degree, Sinusoid> (s, t);
        const auto response = respond<Degree, Sinusoid> (s, t, rate);
        return { unwrapped < 0.0 ? area - totalArea : area, s.startValue * response.decay + response.particular };
    });
}

double WaveSegmentTable::stepMean (double phase, double d) const noexcept
{
    if (count == 0 || ! (rate > minimumRate))
        return 0.0;

    phase = wrapUnit (phase);

    if (! (std::abs (d) >= 1.0e-9))
        return output (phase);

    // Integral of y = integral of x - r (y(end) - y(start)), as r y' = x - y.
    const double k = std::floor (phase - d);
    const double from = wrapUnit (phase - d - k);
    // The last step's end stands in for this one's start when they differ by rounding
    // alone: by at most 1e-10 of the step, which moves the mean by at most 1e-10 of y.
    const Point end = pointAt (phase);
    const Point start = std::abs (from - memoPhase) <= reuseWithin * std::abs (d) ? memo : pointAt (from);
    memoPhase = phase;
    memo = end;

    const double shapeArea = end.integral - start.integral - k * totalArea;
    return (shapeArea - rate * (end.output - start.output)) / d;
}

namespace
{
    // tau and -expm1 (-tau) of one point, worked out by an earlier stage.
    struct StoredTerms
    {
        double storedTau;
        double storedDecay;

        double tau (double, double) const noexcept { return storedTau; }
        double decay (double) const noexcept { return storedDecay; }
    };
}

#if VANTREL_X86_DISPATCH
namespace
{

    // decay[j] = -std::expm1 (-tau[j]) for each j of `points`, four at a time (a short last
    // group repeats its first lane); a lane outside 2..40 (a NaN) takes std::expm1 itself.
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), noinline))
    void decaysOfPoints (const int* points, int count, const double* tau, double* decay) noexcept
    {
        for (int q = 0; q < count; q += 4)
        {
            const int real = std::min (4, count - q);
            int at[4];
            for (int l = 0; l < 4; ++l)
                at[l] = points[q + (l < real ? l : 0)];

            const __m256d taus = _mm256_set_pd (tau[at[3]], tau[at[2]], tau[at[1]], tau[at[0]]);
            const int inRange = _mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (taus, _mm256_set1_pd (2.0), _CMP_GE_OQ),
                                                                   _mm256_cmp_pd (taus, _mm256_set1_pd (expm1SaturatesAbove),
                                                                                  _CMP_LE_OQ)));
            alignas (32) double values[4];
            _mm256_store_pd (values, waveSegmentDecay::decaysOf (taus));

            for (int l = 0; l < real; ++l)
                decay[at[l]] = (inRange >> l) & 1 ? values[l] : -std::expm1 (-tau[at[l]]);
        }
    }
}
#endif

void WaveSegmentFilter::processGroup (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                      const bool* mirrored, int n, const Sample& shared, float* out) noexcept
{
    using Point = WaveSegmentTable::Point;
    constexpr int maxPoints = 2 * groupSize;

    // A copy of its own: as far as the compiler knows, process() below could write to the
    // caller's, which would then be read again, and the rate's checks made again, per filter.
    const Sample sample = shared;

    // What process() compares the tracked values with.
    const double shape = sample.shape > 0.0 ? std::min (sample.shape, 1.0) : 0.0;

    // process() takes a filter as continuing from the sample before when its lastClock is
    // neither the clock's own nor "never" and at most one behind it: clock - 1 alone, and
    // only where that is not "never" itself.
    const bool clockFollows = sample.clock > std::numeric_limits<int64_t>::min() + 1;
    const int64_t previousClock = clockFollows ? sample.clock - 1 : 0;
    const WaveSegmentRate rateOf (sample.sampleRate, sample.cutoffHz);

    // Stage 1: which filters are at rest on their tables, and the points their means
    // need (a step's end, and its start unless the last step's end stands in for it).
    struct Mean
    {
        WaveSegmentTable* table;
        double phase, d, k;
        int index, end, start;
    };

    std::array<Mean, groupSize> means;
    std::array<const WaveSegmentTable*, maxPoints> pointTable;
    std::array<double, maxPoints> pointPhase;
    int numMeans = 0, numPoints = 0;

    const auto addPoint = [&] (const WaveSegmentTable& t, double phase)
    {
        pointTable[(size_t) numPoints] = &t;
        pointPhase[(size_t) numPoints] = phase;
        return numPoints++;
    };

    for (int i = 0; i < n; ++i)
    {
        auto& f = *filters[i];
        const double rate = rateOf.of (steps[i]);
        const double d = steps[i] + sample.phaseChange;
        const int64_t clock = sample.clock;

        const bool atRest = sample.wave != waveShapeNoise && rate > minimumRate && std::isfinite (rate)
                            && f.table.isBuilt() && clockFollows && f.lastClock == previousClock
                            && f.trackedRate == rate && f.trackedShape == shape
                            && ! (f.previousWeight > 0.0)
                            && f.table.matches (sample.wave, f.trackedShape, mirrored[i], f.trackedRate);

        if (! atRest)
        {
            out[i] = f.process (sample.wave, phases[i], d, sample.shape, mirrored[i], rate, sample.coefficient,
                                sample.antialias, clock);
            continue;
        }

        f.lastClock = clock;
        auto& t = f.table;

        if (t.count == 0 || ! (t.rate > minimumRate))
        {
            out[i] = 0.0f;
            continue;
        }

        auto& m = means[(size_t) numMeans++];
        m.table = &t;
        m.index = i;

        if (! sample.antialias)
        {
            // The value itself: one point, no step.
            m.end = addPoint (t, phases[i]);
            m.start = -2;
            continue;
        }

        const double phase = wrapUnit (phases[i]);

        if (! (std::abs (d) >= 1.0e-9))
        {
            --numMeans;
            out[i] = (float) t.output (phase);
            continue;
        }

        m.phase = phase;
        m.d = d;
        m.k = std::floor (phase - d);
        const double from = wrapUnit (phase - d - m.k);
        m.end = addPoint (t, phase);
        m.start = std::abs (from - t.memoPhase) <= reuseWithin * std::abs (d) ? -1 : addPoint (t, from);
    }

    // Stage 2: each point's piece and time in it, and the exponentials they need.
    std::array<const WaveSegment*, maxPoints> pointSegment;
    std::array<double, maxPoints> pointTime, pointUnwrapped, pointTau, pointDecay;
    std::array<int, maxPoints> decaying;
    int numDecaying = 0;

    for (int j = 0; j < numPoints; ++j)
    {
        const auto& t = *pointTable[(size_t) j];
        const double unwrapped = pointPhase[(size_t) j] - t.origin;
        const double position = wrapUnit (unwrapped);
        const auto& s = t.segments[(size_t) t.findSegment (position)];
        const double time = std::clamp (position - s.start, 0.0, s.length);

        pointSegment[(size_t) j] = &s;
        pointTime[(size_t) j] = time;
        pointUnwrapped[(size_t) j] = unwrapped;

        if (s.degree == 0 && time > expm1SaturatesAbove * t.rate)
            continue;

        const double tau = time / t.rate;
        pointTau[(size_t) j] = tau;

        if (! (tau < 2.0) && ! (tau > expm1SaturatesAbove))
            decaying[(size_t) numDecaying++] = j;
    }

    int scalarDecays = numDecaying;
   #if VANTREL_X86_DISPATCH
    if (fourDecays)
    {
        decaysOfPoints (decaying.data(), numDecaying, pointTau.data(), pointDecay.data());
        scalarDecays = 0;
    }
   #endif

    for (int q = 0; q < scalarDecays; ++q)
    {
        const auto j = (size_t) decaying[(size_t) q];
        pointDecay[j] = -std::expm1 (-pointTau[j]);
    }

    // Stage 3: the points' integrals and values.
    std::array<Point, maxPoints> points;

    for (int j = 0; j < numPoints; ++j)
    {
        const auto& t = *pointTable[(size_t) j];
        const auto& s = *pointSegment[(size_t) j];
        const double time = pointTime[(size_t) j];
        const double unwrapped = pointUnwrapped[(size_t) j];
        const StoredTerms terms { pointTau[(size_t) j], pointDecay[(size_t) j] };

        points[(size_t) j] = visitPieceKind (s, [&] (auto degree, auto sinusoid) -> Point
        {
            constexpr int Degree = decltype (degree)::value;
            constexpr bool Sinusoid = decltype (sinusoid)::value;
            const double area = s.areaBefore + pieceArea<Degree, Sinusoid> (s, time);
            const auto response = respond<Degree, Sinusoid> (s, time, t.rate, terms);
            return { unwrapped < 0.0 ? area - t.totalArea : area, s.startValue * response.decay + response.particular };
        });
    }

    // Stage 4: the means, and each table's memo of its step's end.
    for (int q = 0; q < numMeans; ++q)
    {
        const auto& m = means[(size_t) q];
        const Point& end = points[(size_t) m.end];

        if (m.start == -2)
        {
            out[m.index] = (float) end.output;
            continue;
        }

        auto& t = *m.table;
        const Point start = m.start < 0 ? t.memo : points[(size_t) m.start];
        t.memoPhase = m.phase;
        t.memo = end;

        const double shapeArea = end.integral - start.integral - m.k * t.totalArea;
        out[m.index] = (float) ((shapeArea - t.rate * (end.output - start.output)) / m.d);
    }
}

#if VANTREL_X86_DISPATCH
// The same code with the wide instruction set: its rounding instruction takes the
// floors in one step where the baseline builds them from conversions, and nothing
// else changes (no fused multiply-adds): the same bits.
__attribute__ ((target ("avx"), flatten))
double WaveSegmentTable::stepMeanWide (double phase, double d) const noexcept
{
    return stepMean (phase, d);
}

__attribute__ ((target ("avx"), flatten))
void WaveSegmentFilter::processGroupWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                          const bool* mirrored, int n, const Sample& sample, float* out) noexcept
{
    processGroup (filters, phases, steps, mirrored, n, sample, out);
}

namespace
{
    const bool wideStepMean = processorHasAvx();
}
#endif

void WaveSegmentFilter::processMany (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                     const bool* mirrored, int n, const Sample& sample, float* out) noexcept
{
   #if VANTREL_X86_DISPATCH
    // A wave with no flat piece gives the four-at-a-time path nothing to take.
    const bool lookForRests = restingFours && WaveSegmentTable::mayHaveFlatPiece (sample.wave, sample.shape);
    // The plain saws: one line piece.
    const bool lookForLines = lineFours && ! (sample.shape > plainShapeThreshold)
                              && (sample.wave == waveShapeSaw || sample.wave == waveShapeSaw2 || sample.wave == waveShapeSaw4);
   #endif

    for (int first = 0; first < n; first += groupSize)
    {
        const int size = std::min (groupSize, n - first);
       #if VANTREL_X86_DISPATCH
        if (lookForRests || lookForLines)
        {
            const uint64_t taken = lookForRests ? processRestingFours (filters + first, phases + first, steps + first,
                                                                       mirrored + first, size, sample, out + first)
                                                : processLineFours (filters + first, phases + first, steps + first,
                                                                    mirrored + first, size, sample, out + first);
            uint64_t left = ~taken & (size == 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << size) - 1);

            if (left == 0)
                continue;

            // The rest, gathered for the general path.
            std::array<WaveSegmentFilter*, groupSize> restFilters;
            std::array<double, groupSize> restPhases, restSteps;
            std::array<bool, groupSize> restMirrored;
            std::array<int, groupSize> restIndex;
            std::array<float, groupSize> restOut;
            int rest = 0;

            for (; left != 0; left &= left - 1)
            {
                const int i = first + __builtin_ctzll (left);
                const auto q = (size_t) rest++;
                restFilters[q] = filters[i];
                restPhases[q] = phases[i];
                restSteps[q] = steps[i];
                restMirrored[q] = mirrored[i];
                restIndex[q] = i;
            }

            processGroupWide (restFilters.data(), restPhases.data(), restSteps.data(), restMirrored.data(), rest,
                              sample, restOut.data());

            for (int q = 0; q < rest; ++q)
                out[restIndex[(size_t) q]] = restOut[(size_t) q];
            continue;
        }

        if (wideStepMean)
        {
            processGroupWide (filters + first, phases + first, steps + first, mirrored + first, size, sample, out + first);
            continue;
        }
       #endif
        processGroup (filters + first, phases + first, steps + first, mirrored + first, size, sample, out + first);
    }
}

double WaveSegmentTable::meanOverStep (double phase, double d) const noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideStepMean)
        return stepMeanWide (phase, d);
   #endif
    return stepMean (phase, d);
}

//==============================================================================
void WaveSegmentFilter::reset() noexcept
{
    restKey = 0;
    lineKey = 0;
    table.wave = -1;
    previous.wave = -1;
    previousWeight = 0.0;
    lastClock = std::numeric_limits<int64_t>::min();
}

float WaveSegmentFilter::process (int wave, double phase, double d, double targetShape, bool mirrored,
                                  double targetRate, double coefficient, bool antialias, int64_t clock) noexcept
{
    if (wave == waveShapeNoise || ! (targetRate > minimumRate) || ! std::isfinite (targetRate))
        return 0.0f;

    targetShape = targetShape > 0.0 ? std::min (targetShape, 1.0) : 0.0;
    coefficient = std::clamp (std::isnan (coefficient) ? 1.0 : coefficient, 0.0, 1.0);

    // Further renderings of the same sample (the "DX7" sub-steps, second passes,
    // the FM-free copy) read the table as the first one left it: the tracking
    // and the crossfade move once per sample.
    if (clock == lastClock && table.isBuilt())
    {
        // The memo moves: a bank's copy of it no longer holds.
        restKey = 0;
        lineKey = 0;
        double y = antialias ? table.meanOverStep (phase, d) : table.output (phase);
        if (previousWeight > 0.0)
            y += ((antialias ? previous.meanOverStep (phase, d) : previous.output (phase)) - y) * previousWeight;
        return (float) y;
    }

    // The tracking, the tables or the crossfade may move from here on.
    restKey = 0;
    lineKey = 0;

    const bool continuous = lastClock != std::numeric_limits<int64_t>::min()
                            && clock - lastClock <= 1 && clock >= lastClock && table.isBuilt();
    lastClock = clock;

    // Tracking that has arrived stays where it is (the step towards the target is +0).
    if (continuous && (trackedRate != targetRate || trackedShape != targetShape))
    {
        trackedRate += (targetRate - trackedRate) * coefficient;
        if (std::abs (trackedRate - targetRate) <= 1.0e-6 * targetRate)
            trackedRate = targetRate;

        trackedShape += (targetShape - trackedShape) * coefficient;
        if (std::abs (trackedShape - targetShape) <= 1.0e-6)
            trackedShape = targetShape;
    }
    else if (! continuous)
    {
        trackedRate = targetRate;
        trackedShape = targetShape;
    }

    if (! table.matches (wave, trackedShape, mirrored, trackedRate))
    {
        if (table.isBuilt() && (table.wave != wave || table.mirrored != mirrored) && coefficient < 1.0)
        {
            previous = table;
            previousWeight = 1.0;
        }

        table.build (wave, trackedShape, mirrored, trackedRate);
    }

    const auto evaluate = [&] (const WaveSegmentTable& t)
    {
        return antialias ? t.meanOverStep (phase, d) : t.output (phase);
    };

    double y = evaluate (table);

    if (previousWeight > 0.0)
    {
        y += (evaluate (previous) - y) * previousWeight;
        previousWeight *= 1.0 - coefficient;

        if (previousWeight < 1.0e-6)
            previousWeight = 0.0;
    }

    return (float) y;
}

