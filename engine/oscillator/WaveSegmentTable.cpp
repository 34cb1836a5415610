#include "engine/oscillator/WaveSegmentTable.h"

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
    constexpr double minimumRate = 1.0e-9;
    constexpr int maxDegree = 4;
    constexpr double expm1SaturatesAbove = 40.0;
    constexpr double reuseWithin = 1.0e-10;

    // E_k(tau) = exp(-tau) * integral from 0 to tau of w^k exp(w) dw, for k = 0..4: the
    // one-pole response to t^k, in units of r^k. Below tau = 2 by a power series for the
    // highest order and the stable downward recursion E_(k-1) = (tau^k - E_k) / k; above
    // it by the upward recursion from expm1, which loses little there.
    // The highest order is a template argument: every sample evaluates a piece, and the
    // loops unroll to the piece's own degree (the same operations in the same order).
    // `terms.decay (tau)` gives -expm1 (-tau) for 2 <= tau <= 40: evaluated where it is
    // needed, or taken from a run that evaluated many at once.
    template <int Highest, typename Terms>
    inline void exponentialIntegrals (double tau, std::array<double, maxDegree + 1>& e, const Terms& terms) noexcept
    {
        static_assert (Highest >= 0 && Highest <= maxDegree);

        if (tau < 2.0)
        {
            std::array<double, maxDegree + 2> power {};
            power[0] = 1.0;
            for (int k = 1; k <= Highest + 1; ++k)
                power[(size_t) k] = power[(size_t) k - 1] * tau;

            // E_k = k! * sum over m of (-1)^m tau^(k+1+m) / (k+1+m)!
            double term = power[(size_t) Highest + 1] / (Highest + 1);
            double sum = term;

            for (int m = 0; m < 200; ++m)
            {
                term *= -tau / (double) (Highest + 2 + m);
                sum += term;

                if (std::abs (term) < 1.0e-22 || std::abs (term) < 1.0e-17 * std::abs (sum))
                    break;
            }

            e[(size_t) Highest] = sum;

            for (int k = Highest; k > 0; --k)
                e[(size_t) k - 1] = (power[(size_t) k] - e[(size_t) k]) / k;

            return;
        }

        // Past tau = 56 ln 2 (38.8), exp(-tau) is below half the spacing of doubles
        // under 1: expm1 (-tau) rounds to -1 exactly, so it need not be called.
        e[0] = tau > expm1SaturatesAbove ? 1.0 : terms.decay (tau);
        double power = 1.0;

        for (int k = 1; k <= Highest; ++k)
        {
            power *= tau;
            e[(size_t) k] = power - k * e[(size_t) k - 1];
        }
    }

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

    // tau = t / r and -expm1 (-tau), worked out where a piece's response asks for them.
    struct DirectTerms
    {
        double tau (double t, double r) const noexcept { return t / r; }
        double decay (double tau) const noexcept { return -std::expm1 (-tau); }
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
    const bool fourDecays = waveSegmentDecay::fourAvailable();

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

#if VANTREL_X86_DISPATCH
namespace
{
    const bool restingFours = __builtin_cpu_supports ("avx2");
    // The line pieces' decays are taken four at a time.
    const bool lineFours = restingFours && fourDecays;

    __attribute__ ((target ("avx2"))) inline __m256d wrapUnitFour (__m256d x) noexcept
    {
        x = _mm256_sub_pd (x, _mm256_floor_pd (x));
        return _mm256_andnot_pd (_mm256_cmp_pd (x, _mm256_set1_pd (1.0), _CMP_GE_OQ), x);
    }

    __attribute__ ((target ("avx2"))) inline __m256d fourOf (double a, double b, double c, double d) noexcept
    {
        return _mm256_set_pd (d, c, b, a);
    }

    // The four lanes from `i` on: their filters, steps, phases and directions. Past
    // the end the lanes repeat the last filter: they read what it reads and write nothing.
    struct FourLanes
    {
        WaveSegmentFilter* f[4];
        __m256i wantMirrored;
        __m256d step, phaseIn;
        bool whole;
        int real; // the lanes that hold a filter of their own
    };

    __attribute__ ((target ("avx2"), always_inline))
    inline FourLanes fourLanes (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                const bool* mirrored, int i, int n) noexcept
    {
        FourLanes l;
        l.whole = n - i >= 4;
        l.real = l.whole ? 0xf : (1 << (n - i)) - 1;

        if (l.whole)
        {
            for (int k = 0; k < 4; ++k)
                l.f[k] = filters[i + k];

            // bool is one byte holding 0 or 1
            int32_t flags;
            std::memcpy (&flags, mirrored + i, sizeof flags);
            l.wantMirrored = _mm256_cvtepu8_epi64 (_mm_cvtsi32_si128 (flags));
            l.step = _mm256_loadu_pd (steps + i);
            l.phaseIn = _mm256_loadu_pd (phases + i);
            return l;
        }

        const int last = n - 1;
        const int index[4] = { i, std::min (i + 1, last), std::min (i + 2, last), std::min (i + 3, last) };

        for (int k = 0; k < 4; ++k)
            l.f[k] = filters[index[k]];

        l.wantMirrored = _mm256_set_epi64x (mirrored[index[3]] ? 1 : 0, mirrored[index[2]] ? 1 : 0,
                                            mirrored[index[1]] ? 1 : 0, mirrored[index[0]] ? 1 : 0);
        l.step = fourOf (steps[index[0]], steps[index[1]], steps[index[2]], steps[index[3]]);
        l.phaseIn = fourOf (phases[index[0]], phases[index[1]], phases[index[2]], phases[index[3]]);
        return l;
    }

    // The 32 bytes at each of four addresses, turned so that vector j holds each
    // record's j-th double.
    struct FourFields
    {
        __m256d field[4];
    };

    __attribute__ ((target ("avx2"))) inline FourFields transposeFour (const void* a, const void* b, const void* c,
                                                                       const void* d) noexcept
    {
        const __m256d ra = _mm256_loadu_pd (static_cast<const double*> (a));
        const __m256d rb = _mm256_loadu_pd (static_cast<const double*> (b));
        const __m256d rc = _mm256_loadu_pd (static_cast<const double*> (c));
        const __m256d rd = _mm256_loadu_pd (static_cast<const double*> (d));
        const __m256d ab02 = _mm256_unpacklo_pd (ra, rb);
        const __m256d ab13 = _mm256_unpackhi_pd (ra, rb);
        const __m256d cd02 = _mm256_unpacklo_pd (rc, rd);
        const __m256d cd13 = _mm256_unpackhi_pd (rc, rd);
        return { { _mm256_permute2f128_pd (ab02, cd02, 0x20), _mm256_permute2f128_pd (ab13, cd13, 0x20),
                   _mm256_permute2f128_pd (ab02, cd02, 0x31), _mm256_permute2f128_pd (ab13, cd13, 0x31) } };
    }

    // The four doubles in each of a, b, c, d, turned so that record j holds lane j's; the
    // inverse of transposeFour.
    __attribute__ ((target ("avx2"))) inline void storeFourTurned (void* a, void* b, void* c, void* d, __m256d f0,
                                                                   __m256d f1, __m256d f2, __m256d f3) noexcept
    {
        const __m256d lo01 = _mm256_unpacklo_pd (f0, f1);
        const __m256d hi01 = _mm256_unpackhi_pd (f0, f1);
        const __m256d lo23 = _mm256_unpacklo_pd (f2, f3);
        const __m256d hi23 = _mm256_unpackhi_pd (f2, f3);
        _mm256_storeu_pd (static_cast<double*> (a), _mm256_permute2f128_pd (lo01, lo23, 0x20));
        _mm256_storeu_pd (static_cast<double*> (b), _mm256_permute2f128_pd (hi01, hi23, 0x20));
        _mm256_storeu_pd (static_cast<double*> (c), _mm256_permute2f128_pd (lo01, lo23, 0x31));
        _mm256_storeu_pd (static_cast<double*> (d), _mm256_permute2f128_pd (hi01, hi23, 0x31));
    }

    // The runs of fields read or written 32 bytes at a time.
    static_assert (offsetof (WaveSegmentFilter, trackedRate) == offsetof (WaveSegmentFilter, restKey) + 8
                   && offsetof (WaveSegmentFilter, trackedShape) == offsetof (WaveSegmentFilter, restKey) + 16
                   && offsetof (WaveSegmentFilter, lastClock) == offsetof (WaveSegmentFilter, restKey) + 24);
    // A sample's clock and the memo its step leaves behind, side by side.
    static_assert (offsetof (WaveSegmentFilter, table) == offsetof (WaveSegmentFilter, lastClock) + 8
                   && offsetof (WaveSegmentTable, memoPhase) == 0);
    static_assert (offsetof (WaveSegmentTable, memo) == offsetof (WaveSegmentTable, memoPhase) + 8
                   && offsetof (WaveSegmentTable::Point, output) == 8
                   && offsetof (WaveSegmentTable, rate) == offsetof (WaveSegmentTable, memoPhase) + 24);
    // The rest fields where a piece keeps the same ones, with the table's origin and
    // total area between them.
    static_assert (offsetof (WaveSegmentTable, restStart) == offsetof (WaveSegmentTable, memoPhase) + 32
                   && offsetof (WaveSegmentTable, restLength) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, length)
                   && offsetof (WaveSegmentTable, restStartValue) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, startValue)
                   && offsetof (WaveSegmentTable, restAreaBefore) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, areaBefore)
                   && offsetof (WaveSegmentTable, restUpper) == offsetof (WaveSegmentTable, restStart) + 32
                   && offsetof (WaveSegmentTable, origin) == offsetof (WaveSegmentTable, restStart) + 40
                   && offsetof (WaveSegmentTable, restLevel) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, poly)
                   && offsetof (WaveSegmentTable, totalArea) == offsetof (WaveSegmentTable, restStart) + 56);
    // count, shape, then wave with mirrored (byte 4) and ordered (byte 5) in one eight
    static_assert (offsetof (WaveSegmentTable, shape) == offsetof (WaveSegmentTable, count) + 8
                   && offsetof (WaveSegmentTable, wave) == offsetof (WaveSegmentTable, count) + 16
                   && offsetof (WaveSegmentTable, mirrored) == offsetof (WaveSegmentTable, wave) + 4
                   && offsetof (WaveSegmentTable, ordered) == offsetof (WaveSegmentTable, wave) + 5
                   && offsetof (WaveSegmentTable, count) + 32 <= sizeof (WaveSegmentTable)
                   && sizeof (bool) == 1);
    static_assert (offsetof (WaveSegmentFilter, table) + offsetof (WaveSegmentTable, count) == 128);
    static_assert (offsetof (WaveSegment, length) == 8 && offsetof (WaveSegment, startValue) == 16
                   && offsetof (WaveSegment, areaBefore) == 24 && offsetof (WaveSegment, degree) == 32
                   && offsetof (WaveSegment, omega) == 40 && offsetof (WaveSegment, poly) == 48);

    // The shared values of one sample of the four-at-a-time path.
    struct FourShared
    {
        __m256d zero, one, magnitude, sampleRate, rateDenominator, targetShape, phaseChange, smallest, infinity;
        __m256d clocks;
        int64_t clock;
    };

    __attribute__ ((target ("avx2"), always_inline)) inline FourShared fourSharedOf (const WaveSegmentFilter::Sample& sample,
                                                                                     int64_t clock) noexcept
    {
        FourShared c;
        c.zero = _mm256_setzero_pd();
        c.one = _mm256_set1_pd (1.0);
        c.magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        c.sampleRate = _mm256_set1_pd (sample.sampleRate);
        c.rateDenominator = _mm256_set1_pd (6.283185307179586476925286766559 * sample.cutoffHz);
        c.targetShape = _mm256_set1_pd (sample.shape > 0.0 ? std::min (sample.shape, 1.0) : 0.0);
        c.phaseChange = _mm256_set1_pd (sample.phaseChange);
        c.smallest = _mm256_set1_pd (minimumRate);
        c.infinity = _mm256_set1_pd (std::numeric_limits<double>::infinity());
        c.clocks = _mm256_castsi256_pd (_mm256_set1_epi64x (clock));
        c.clock = clock;
        return c;
    }

    // The mean over the step of four lanes resting on flat pieces, from the step's end
    // on its piece, written with each taken filter's clock and memo: processGroup's
    // operations for a flat piece, in the same order.
    struct FourPieces
    {
        __m256d start, length, startValue, areaBefore, level;
    };

    struct FourSteps
    {
        __m256d phase, d, k, unwrapped, position, origin, totalArea, tableRate, memoIntegral, memoOutput;
    };

    struct FourResults
    {
        __m256d integral, output;
        __m128 means;
    };

    // E_0 of the lanes in `near` (the others 1), each as exponentialIntegrals<0> takes it.
    // Out of line: the group's vectors are saved once around it rather than around each
    // call of expm1, and only the lanes that need it are visited.
    __attribute__ ((target ("avx2"), noinline))
    __m256d nearDecays (__m256d taus, int near) noexcept
    {
        alignas (32) double tau[4], e0s[4] = { 1.0, 1.0, 1.0, 1.0 };
        _mm256_store_pd (tau, taus);

        for (; near != 0; near &= near - 1)
        {
            const int l = __builtin_ctz ((unsigned) near);
            std::array<double, maxDegree + 1> e {};
            exponentialIntegrals<0> (tau[l], e, DirectTerms {});
            e0s[l] = e[0];
        }

        return _mm256_load_pd (e0s);
    }

    // The time into each lane's piece, and the lanes of `lanes` near enough to its start
    // (t / r up to 40) to need an E_0 of their own: far past it, E_0 is 1.
    struct FourTimes
    {
        __m256d time;
        int near;
    };

    __attribute__ ((target ("avx2"), always_inline))
    inline FourTimes timesFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes) noexcept
    {
        // std::clamp (position - start, 0, length)
        const __m256d offset = _mm256_sub_pd (s.position, p.start);
        __m256d time = _mm256_blendv_pd (offset, p.length, _mm256_cmp_pd (p.length, offset, _CMP_LT_OQ));
        time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));

        const int near = lanes & ~_mm256_movemask_pd (_mm256_cmp_pd (time, _mm256_mul_pd (_mm256_set1_pd (expm1SaturatesAbove),
                                                                                          s.tableRate),
                                                                    _CMP_GT_OQ));
        return { time, near };
    }

    // The integrals, values and means, given each lane's E_0; shapeArea is the step's
    // integral of the shape, which the mean takes.
    // AtOrigin: the phases are not below the origin (+0), and the integral is the area.
    template <bool AtOrigin = false>
    __attribute__ ((target ("avx2"), always_inline))
    inline FourResults resultsFour (const FourShared& c, const FourSteps& s, const FourPieces& p, __m256d time, __m256d e0,
                                    __m256d& shapeArea) noexcept
    {
        const __m256d area = _mm256_add_pd (p.areaBefore, _mm256_add_pd (c.zero, _mm256_mul_pd (p.level, time)));
        const __m256d integral = AtOrigin ? area
                                          : _mm256_blendv_pd (area, _mm256_sub_pd (area, s.totalArea),
                                                              _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        // The literal rather than c.one: where e0 is 1 too, the product and difference fold.
        const __m256d decay = _mm256_sub_pd (_mm256_set1_pd (1.0), e0);
        const __m256d output = _mm256_add_pd (_mm256_mul_pd (p.startValue, decay), _mm256_add_pd (c.zero, _mm256_mul_pd (p.level, e0)));

        shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, s.memoIntegral), _mm256_mul_pd (s.k, s.totalArea));
        const __m256d mean = _mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (s.tableRate, _mm256_sub_pd (output, s.memoOutput))),
                                            s.d);
        return { integral, output, _mm256_cvtpd_ps (mean) };
    }

    __attribute__ ((target ("avx2"), always_inline))
    inline FourResults evaluateFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes) noexcept
    {
        // E_0: 1 far past the start; nearer, each lane's own from the series or expm1.
        const auto [time, near] = timesFour (c, s, p, lanes);
        __m256d e0 = c.one;

        if (near != 0)
            e0 = nearDecays (_mm256_div_pd (time, s.tableRate), near);

        __m256d shapeArea;
        return resultsFour (c, s, p, time, e0, shapeArea);
    }

    // The taken lanes' means, and each filter's clock, memo phase and memo point.
    __attribute__ ((target ("avx2"), always_inline))
    inline void storeFourResults (const FourShared& c, const FourSteps& s, __m256d integral, __m256d output,
                                  __m128 means, int lanes, WaveSegmentFilter* const* f, float* out) noexcept
    {
        if (lanes == 0xf)
        {
            // Each filter's clock, memo phase and memo point in one store.
            _mm_storeu_ps (out, means);
            storeFourTurned (&f[0]->lastClock, &f[1]->lastClock, &f[2]->lastClock, &f[3]->lastClock, c.clocks, s.phase,
                             integral, output);
            return;
        }

        alignas (32) double phaseOut[4], integralOut[4], outputOut[4];
        alignas (16) float meanOut[4];
        _mm256_store_pd (phaseOut, s.phase);
        _mm256_store_pd (integralOut, integral);
        _mm256_store_pd (outputOut, output);
        _mm_store_ps (meanOut, means);

        for (int l = 0; l < 4; ++l)
        {
            if ((lanes & (1 << l)) == 0)
                continue;

            f[l]->lastClock = c.clock;
            f[l]->table.memoPhase = phaseOut[l];
            f[l]->table.memo = { integralOut[l], outputOut[l] };
            out[l] = meanOut[l];
        }
    }

    __attribute__ ((target ("avx2"), always_inline))
    inline void finishFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes,
                            WaveSegmentFilter* const* f, float* out) noexcept
    {
        const auto [integral, output, means] = evaluateFour (c, s, p, lanes);
        storeFourResults (c, s, integral, output, means, lanes, f, out);
    }

    // Copies the table's piece `index` to its rest fields.
    inline void keepRestPiece (WaveSegmentTable& table, int index) noexcept
    {
        const auto& piece = table.segments[(size_t) index];
        table.restStart = piece.start;
        table.restLength = piece.length;
        table.restStartValue = piece.startValue;
        table.restAreaBefore = piece.areaBefore;
        table.restUpper = index + 1 < table.count ? table.segments[(size_t) index + 1].start
                                                  : std::numeric_limits<double>::infinity();
        table.restLevel = piece.poly[0];
    }

} // namespace

const WaveSegment* WaveSegmentTable::keepFlatPieceAt (double position) noexcept
{
    const auto index = findSegment (position);
    const auto& found = segments[(size_t) index];
    if (found.degree != 0 || ! (found.omega == 0.0))
        return nullptr;

    keepRestPiece (*this, index);
    return &found;
}

namespace
{
    // The step's ends and whether the last step's end stands in for the start, as
    // processGroup finds them. InCycle: the phases are already as wrapUnitFour leaves
    // them (+0..1, 1 excluded, or NaN), which it would leave as they are, every bit.
    // AtOrigin (with InCycle): every table's origin is +0, so that phase - origin is the
    // phase itself, already in the cycle.
    template <bool InCycle = false, bool AtOrigin = false>
    __attribute__ ((target ("avx2"), always_inline))
    inline __m256d stepEnds (const FourShared& c, __m256d phaseIn, __m256d d, __m256d memoPhase, FourSteps& s) noexcept
    {
        static_assert (InCycle || ! AtOrigin);

        s.phase = InCycle ? phaseIn : wrapUnitFour (phaseIn);
        s.d = d;
        const __m256d back = _mm256_sub_pd (s.phase, d);
        s.k = _mm256_floor_pd (back);
        // back - floor (back) is +0..1 or NaN: its wrap takes only 1 to +0 (the floor
        // would subtract 0 from anything below 1).
        const __m256d fraction = _mm256_sub_pd (back, s.k);
        const __m256d from = _mm256_andnot_pd (_mm256_cmp_pd (fraction, c.one, _CMP_GE_OQ), fraction);
        s.unwrapped = AtOrigin ? s.phase : _mm256_sub_pd (s.phase, s.origin);
        s.position = AtOrigin ? s.phase : wrapUnitFour (s.unwrapped);
        return _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (from, memoPhase), c.magnitude),
                              _mm256_mul_pd (_mm256_set1_pd (reuseWithin), _mm256_and_pd (d, c.magnitude)), _CMP_LE_OQ);
    }
}

// Each lane takes the operations of processGroup's stages for a flat piece, in the same
// order. A lane that is not at rest, misses the memo, or lands on another kind of piece
// is left untouched for the general path.
//
// A group whose filters all rested on flat pieces the sample before (restKey) and whose
// steps end on those same pieces reads only their first 128 bytes: the piece comes
// from the table's rest fields instead of a search of its pieces, and the checks that
// cannot have changed since are not made again. Any other group takes every check and
// the search, and refreshes the rest fields of the filters it takes.
__attribute__ ((target ("avx2")))
uint64_t WaveSegmentFilter::processRestingFours (WaveSegmentFilter* const* filters, const double* phases,
                                                 const double* steps, const bool* mirrored, int n,
                                                 const Sample& sample, float* out) noexcept
{
    const int64_t clock = sample.clock;

    if (sample.wave < 0 || sample.wave == waveShapeNoise || ! sample.antialias
        || ! (sample.cutoffHz > 0.0) || ! (sample.sampleRate > 0.0)
        || clock <= std::numeric_limits<int64_t>::min() + 1)
        return 0;

    const FourShared c = fourSharedOf (sample, clock);

    const __m256i low32 = _mm256_set1_epi64x (0xffffffffLL);
    const __m256i low8 = _mm256_set1_epi64x (0xffLL);
    const __m256i wantWave = _mm256_set1_epi64x ((int64_t) (uint32_t) sample.wave);
    const __m256i wantKeyWave = _mm256_set1_epi64x (((int64_t) sample.wave + 1) * 2);
    const __m256i previousClock = _mm256_set1_epi64x (clock - 1);

    uint64_t taken = 0;

    for (int i = 0; i < n; i += 4)
    {
        const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
        const int real = lanes4.real;
        WaveSegmentFilter* const* const f = lanes4.f;
        const __m256i wantMirrored = lanes4.wantMirrored;
        const __m256d step = lanes4.step;
        const __m256d phaseIn = lanes4.phaseIn;

        const WaveSegmentTable* const t[4] = { &f[0]->table, &f[1]->table, &f[2]->table, &f[3]->table };
        const __m256i wantKey = _mm256_add_epi64 (wantKeyWave, wantMirrored);

        const auto tracking = transposeFour (&f[0]->restKey, &f[1]->restKey, &f[2]->restKey, &f[3]->restKey);
        const __m256d trackedRate = tracking.field[1];
        const __m256d trackedShape = tracking.field[2];
        const __m256i clocked = _mm256_cmpeq_epi64 (_mm256_castpd_si256 (tracking.field[3]), previousClock);

        // waveSegmentRate, and the step.
        const __m256d rate = _mm256_div_pd (_mm256_mul_pd (_mm256_and_pd (step, c.magnitude), c.sampleRate), c.rateDenominator);
        const __m256d d = _mm256_add_pd (step, c.phaseChange);
        const __m256d tracked = _mm256_and_pd (_mm256_cmp_pd (trackedRate, rate, _CMP_EQ_OQ),
                                               _mm256_cmp_pd (trackedShape, c.targetShape, _CMP_EQ_OQ));
        const __m256d stepped = _mm256_and_pd (tracked, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude), _mm256_set1_pd (1.0e-9),
                                                                       _CMP_GE_OQ));

        const auto memo = transposeFour (&t[0]->memoPhase, &t[1]->memoPhase, &t[2]->memoPhase, &t[3]->memoPhase);
        const auto place = transposeFour (&t[0]->restUpper, &t[1]->restUpper, &t[2]->restUpper, &t[3]->restUpper);

        FourSteps s;
        s.origin = place.field[1];
        s.totalArea = place.field[3];
        s.tableRate = memo.field[3];
        s.memoIntegral = memo.field[1];
        s.memoOutput = memo.field[2];
        const __m256d reused = stepEnds (c, phaseIn, d, memo.field[0], s);

        const __m256i resting = _mm256_and_si256 (_mm256_cmpeq_epi64 (_mm256_castpd_si256 (tracking.field[0]), wantKey), clocked);

        if ((_mm256_movemask_pd (_mm256_castsi256_pd (resting)) & _mm256_movemask_pd (_mm256_and_pd (stepped, reused)) & real)
            == real)
        {
            // At rest the sample before, and nothing has moved since: the piece is the
            // one kept, or for a step that left it, the one the search finds.
            int lanes = real;
            const void* piece[4] = { &t[0]->restStart, &t[1]->restStart, &t[2]->restStart, &t[3]->restStart };
            auto bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
            __m256d level = place.field[2];
            const __m256d within = _mm256_and_pd (_mm256_cmp_pd (bounds.field[0], s.position, _CMP_LE_OQ),
                                                  _mm256_cmp_pd (s.position, place.field[0], _CMP_LT_OQ));
            const int moved = real & ~_mm256_movemask_pd (within);

            if (moved != 0)
            {
                alignas (32) double positions[4];
                _mm256_store_pd (positions, s.position);

                for (int l = 0; l < 4; ++l)
                {
                    if ((moved & (1 << l)) == 0)
                        continue;

                    // A lane off a flat piece goes the general way.
                    const auto* found = f[l]->table.keepFlatPieceAt (positions[l]);
                    if (found == nullptr)
                    {
                        lanes &= ~(1 << l);
                        continue;
                    }

                    piece[l] = found;
                }

                if (lanes == 0)
                    continue;

                // The pieces' own fields: the copies just made are not read back at once.
                bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
                level = transposeFour (static_cast<const char*> (piece[0]) + 32, static_cast<const char*> (piece[1]) + 32,
                                       static_cast<const char*> (piece[2]) + 32, static_cast<const char*> (piece[3]) + 32).field[2];
            }

            FourPieces p;
            p.start = bounds.field[0];
            p.length = bounds.field[1];
            p.startValue = bounds.field[2];
            p.areaBefore = bounds.field[3];
            p.level = level;
            finishFour (c, s, p, lanes, f, out + i);
            taken |= (uint64_t) lanes << i;
            continue;
        }

        // Every check.
        const auto header = transposeFour (&t[0]->count, &t[1]->count, &t[2]->count, &t[3]->count);
        const __m256i keys = _mm256_castpd_si256 (header.field[2]);
        const __m256i count = _mm256_and_si256 (_mm256_castpd_si256 (header.field[0]), low32);
        __m256i keyed = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, low32), wantWave);
        keyed = _mm256_and_si256 (keyed, _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_srli_epi64 (keys, 32), low8), wantMirrored));
        keyed = _mm256_and_si256 (keyed, clocked);
        // count > 0 as a signed int: neither 0 nor with its sign bit set
        keyed = _mm256_andnot_si256 (_mm256_cmpeq_epi64 (count, _mm256_setzero_si256()), keyed);
        keyed = _mm256_andnot_si256 (_mm256_cmpgt_epi64 (count, _mm256_set1_epi64x (0x7fffffffLL)), keyed);

        int lanes = _mm256_movemask_pd (_mm256_castsi256_pd (keyed)) & real;

        if (lanes == 0)
            continue;

        const __m256d previousWeight = fourOf (f[0]->previousWeight, f[1]->previousWeight, f[2]->previousWeight,
                                               f[3]->previousWeight);
        const __m256d tableShape = header.field[1];

        __m256d atRest = _mm256_and_pd (_mm256_cmp_pd (rate, c.smallest, _CMP_GT_OQ), _mm256_cmp_pd (rate, c.infinity, _CMP_LT_OQ));
        atRest = _mm256_and_pd (atRest, stepped);
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (previousWeight, c.zero, _CMP_NGT_UQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (tableShape, trackedShape, _CMP_EQ_OQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (s.tableRate, trackedRate), c.magnitude),
                                                       _mm256_mul_pd (_mm256_set1_pd (1.0e-6), _mm256_and_pd (trackedRate, c.magnitude)),
                                                       _CMP_LE_OQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (s.tableRate, c.smallest, _CMP_GT_OQ));
        atRest = _mm256_and_pd (atRest, reused);

        lanes &= _mm256_movemask_pd (atRest);

        if (lanes == 0)
            continue;

        alignas (32) double positions[4];
        _mm256_store_pd (positions, s.position);

        // Each lane's piece; a lane off a flat piece goes the general way.
        int index[4];
        const WaveSegment* piece[4];
        for (int l = 0; l < 4; ++l)
        {
            index[l] = t[l]->findSegment (positions[l]);
            piece[l] = &t[l]->segments[(size_t) index[l]];
        }

        const auto bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
        const auto form = transposeFour (&piece[0]->degree, &piece[1]->degree, &piece[2]->degree, &piece[3]->degree);
        const __m256i flat = _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (form.field[0]), low32),
                                                 _mm256_setzero_si256());
        lanes &= _mm256_movemask_pd (_mm256_and_pd (_mm256_castsi256_pd (flat), _mm256_cmp_pd (form.field[1], c.zero, _CMP_EQ_OQ)));

        if (lanes == 0)
            continue;

        FourPieces p;
        p.start = bounds.field[0];
        p.length = bounds.field[1];
        p.startValue = bounds.field[2];
        p.areaBefore = bounds.field[3];
        p.level = form.field[2];
        finishFour (c, s, p, lanes, f, out + i);
        taken |= (uint64_t) lanes << i;

        // The pieces they rest on, for the samples that follow.
        alignas (32) int64_t keyOut[4];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (keyOut), wantKey);

        for (int l = 0; l < 4; ++l)
        {
            if ((lanes & (1 << l)) == 0)
                continue;

            if (! f[l]->table.ordered)
            {
                f[l]->restKey = 0;
                continue;
            }

            keepRestPiece (f[l]->table, index[l]);
            f[l]->restKey = keyOut[l];
        }
    }

    return taken;
}

namespace
{
    // E_0 and E_1 of the lanes in `series` (t / r below 2) from the series, one lane at a
    // time, as exponentialIntegrals takes them; the other lanes keep theirs.
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline)) inline void lineSeriesFour (
        int series, __m256d tau, __m256d& e0, __m256d& e1) noexcept
    {
        alignas (32) double taus[4], e0s[4], e1s[4];
        _mm256_store_pd (taus, tau);
        _mm256_store_pd (e0s, e0);
        _mm256_store_pd (e1s, e1);

        for (int l = 0; l < 4; ++l)
        {
            if ((series >> l) & 1)
            {
                std::array<double, maxDegree + 1> e {};
                exponentialIntegrals<1> (taus[l], e, DirectTerms {});
                e0s[l] = e[0];
                e1s[l] = e[1];
            }
        }

        e0 = _mm256_load_pd (e0s);
        e1 = _mm256_load_pd (e1s);
    }
}

// Each lane takes processGroup's operations for a table of one line piece (degree 1, no
// sinusoid), in the same order: E_0 and E_1 from the four-lane decays (the series below
// t / r = 2 one lane at a time, as exponentialIntegrals takes it), the value, and with
// antialiasing the integral and the mean; without it, a further reading of the sample as
// process() takes it too. A lane that is not at rest, misses the memo, or has another
// kind of table is left untouched for the general path.
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
uint64_t WaveSegmentFilter::processLineFours (WaveSegmentFilter* const* filters, const double* phases,
                                              const double* steps, const bool* mirrored, int n,
                                              const Sample& sample, float* out) noexcept
{
    const int64_t clock = sample.clock;

    if (sample.wave < 0 || sample.wave == waveShapeNoise || ! (sample.cutoffHz > 0.0) || ! (sample.sampleRate > 0.0)
        || clock <= std::numeric_limits<int64_t>::min() + 1)
        return 0;

    const bool antialias = sample.antialias;
    const FourShared c = fourSharedOf (sample, clock);

    const __m256i low32 = _mm256_set1_epi64x (0xffffffffLL);
    const __m256i low8 = _mm256_set1_epi64x (0xffLL);
    const __m256i wantWave = _mm256_set1_epi64x ((int64_t) (uint32_t) sample.wave);
    const __m256i previousClock = _mm256_set1_epi64x (clock - 1);
    const __m256i clocks = _mm256_set1_epi64x (clock);
    const __m256i lineCount = _mm256_set1_epi64x (1);

    uint64_t taken = 0;

    for (int i = 0; i < n; i += 4)
    {
        const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
        WaveSegmentFilter* const* const f = lanes4.f;
        const WaveSegmentTable* const t[4] = { &f[0]->table, &f[1]->table, &f[2]->table, &f[3]->table };

        // processGroup's rest: the tracking arrived at this step's rate and the shape, the
        // clock one on, no crossfade, the table built for them and of one line piece. Or,
        // for the value alone, process()'s further reading of a sample: the clock the same,
        // the table read as it stands, whatever it was built for.
        const auto tracking = transposeFour (&f[0]->restKey, &f[1]->restKey, &f[2]->restKey, &f[3]->restKey);
        const __m256d trackedRate = tracking.field[1];
        const __m256d trackedShape = tracking.field[2];
        const __m256i lastClock = _mm256_castpd_si256 (tracking.field[3]);
        const __m256d rate = _mm256_div_pd (_mm256_mul_pd (_mm256_and_pd (lanes4.step, c.magnitude), c.sampleRate),
                                            c.rateDenominator);
        const __m256d usable = _mm256_and_pd (_mm256_cmp_pd (rate, c.smallest, _CMP_GT_OQ), _mm256_cmp_pd (rate, c.infinity, _CMP_LT_OQ));
        __m256d fresh = _mm256_and_pd (usable, _mm256_cmp_pd (trackedRate, rate, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (trackedShape, c.targetShape, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (lastClock, previousClock)));
        const __m256d again = antialias ? c.zero
                                        : _mm256_and_pd (usable, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (lastClock, clocks)));
        int lanes = lanes4.real & _mm256_movemask_pd (_mm256_or_pd (fresh, again));

        if (lanes == 0)
            continue;

        const auto header = transposeFour (&t[0]->count, &t[1]->count, &t[2]->count, &t[3]->count);
        const __m256i keys = _mm256_castpd_si256 (header.field[2]);
        __m256i keyed = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, low32), wantWave);
        keyed = _mm256_and_si256 (keyed, _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_srli_epi64 (keys, 32), low8),
                                                             lanes4.wantMirrored));

        const auto memo = transposeFour (&t[0]->memoPhase, &t[1]->memoPhase, &t[2]->memoPhase, &t[3]->memoPhase);
        const __m256d tableRate = memo.field[3];
        fresh = _mm256_and_pd (fresh, _mm256_castsi256_pd (keyed));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (header.field[1], trackedShape, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (tableRate, trackedRate), c.magnitude),
                                                     _mm256_mul_pd (_mm256_set1_pd (1.0e-6), _mm256_and_pd (trackedRate, c.magnitude)),
                                                     _CMP_LE_OQ));
        // Built: a wave of 0 or more (a reset leaves the count as it was).
        const __m256i built = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, _mm256_set1_epi64x (0x80000000LL)),
                                                  _mm256_setzero_si256());
        const __m256d previousWeight = fourOf (f[0]->previousWeight, f[1]->previousWeight, f[2]->previousWeight,
                                               f[3]->previousWeight);
        __m256d atRest = _mm256_or_pd (fresh, _mm256_and_pd (again, _mm256_castsi256_pd (built)));
        atRest = _mm256_and_pd (atRest, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (header.field[0]),
                                                                                                    low32),
                                                                                   lineCount)));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (previousWeight, c.zero, _CMP_NGT_UQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (tableRate, c.smallest, _CMP_GT_OQ));

        const void* first[4] = { &t[0]->segments[0], &t[1]->segments[0], &t[2]->segments[0], &t[3]->segments[0] };
        const auto form = transposeFour (&t[0]->segments[0].degree, &t[1]->segments[0].degree,
                                         &t[2]->segments[0].degree, &t[3]->segments[0].degree);
        const __m256i line = _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (form.field[0]), low32), lineCount);
        atRest = _mm256_and_pd (atRest, _mm256_and_pd (_mm256_castsi256_pd (line), _mm256_cmp_pd (form.field[1], c.zero, _CMP_EQ_OQ)));

        const auto place = transposeFour (&t[0]->restUpper, &t[1]->restUpper, &t[2]->restUpper, &t[3]->restUpper);
        FourSteps s;
        s.origin = place.field[1];
        s.totalArea = place.field[3];

        if (antialias)
        {
            // The step's ends; its start must be the last step's end.
            const __m256d d = _mm256_add_pd (lanes4.step, c.phaseChange);
            const __m256d reused = stepEnds (c, lanes4.phaseIn, d, memo.field[0], s);
            atRest = _mm256_and_pd (atRest, _mm256_and_pd (reused, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude),
                                                                                   _mm256_set1_pd (1.0e-9), _CMP_GE_OQ)));
        }
        else
        {
            // The value at the phase as it comes.
            s.unwrapped = _mm256_sub_pd (lanes4.phaseIn, s.origin);
            s.position = wrapUnitFour (s.unwrapped);
        }

        lanes &= _mm256_movemask_pd (atRest);

        if (lanes == 0)
            continue;

        const auto piece = transposeFour (first[0], first[1], first[2], first[3]);
        const __m256d start = piece.field[0], length = piece.field[1], startValue = piece.field[2];
        const __m256d c0 = form.field[2], c1 = form.field[3];

        // std::clamp (position - start, 0, length), and tau
        const __m256d offset = _mm256_sub_pd (s.position, start);
        __m256d time = _mm256_blendv_pd (offset, length, _mm256_cmp_pd (length, offset, _CMP_LT_OQ));
        time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
        const __m256d tau = _mm256_div_pd (time, tableRate);
        // A NaN goes the general way, which gives it its own NaN.
        lanes &= _mm256_movemask_pd (_mm256_cmp_pd (tau, tau, _CMP_ORD_Q));

        if (lanes == 0)
            continue;

        // E_0: 1 above 40, the decay from 2 to 40; below 2 (or a NaN) the series of one lane.
        const __m256d saturated = _mm256_cmp_pd (tau, _mm256_set1_pd (expm1SaturatesAbove), _CMP_GT_OQ);
        __m256d e0 = _mm256_blendv_pd (waveSegmentDecay::decaysOf (tau), c.one, saturated);
        __m256d e1 = _mm256_sub_pd (tau, e0);
        const int series = lanes & ~_mm256_movemask_pd (_mm256_cmp_pd (tau, _mm256_set1_pd (2.0), _CMP_GE_OQ));

        if (series != 0)
            lineSeriesFour (series, tau, e0, e1);

        // respond<1, false>: c0 r^0 E_0 + c1 r^1 E_1 from +0, and the start value's decay
        const __m256d decay = _mm256_sub_pd (c.one, e0);
        const __m256d particular = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, e0)),
                                                  _mm256_mul_pd (_mm256_mul_pd (c1, tableRate), e1));
        const __m256d output = _mm256_add_pd (_mm256_mul_pd (startValue, decay), particular);
        taken |= (uint64_t) lanes << i;

        if (! antialias)
        {
            const __m128 values4 = _mm256_cvtpd_ps (output);
            // A further reading leaves the clock as it is and the filter out of any bank.
            const int further = lanes & _mm256_movemask_pd (again);

            if (lanes == 0xf && further == 0)
            {
                _mm_storeu_ps (out + i, values4);
                for (int l = 0; l < 4; ++l)
                    f[l]->lastClock = clock;
                continue;
            }

            alignas (16) float values[4];
            _mm_store_ps (values, values4);

            for (int l = 0; l < 4; ++l)
            {
                if ((lanes & (1 << l)) == 0)
                    continue;

                f[l]->lastClock = clock;
                if ((further >> l) & 1)
                    f[l]->restKey = 0;
                out[i + l] = values[l];
            }

            continue;
        }

        // pieceArea<1, false> from +0 after the piece's areaBefore, then the mean
        const __m256d area = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, time)),
                                            _mm256_mul_pd (_mm256_mul_pd (c1, _mm256_mul_pd (time, time)), _mm256_set1_pd (0.5)));
        const __m256d whole = _mm256_add_pd (piece.field[3], area);
        const __m256d integral = _mm256_blendv_pd (whole, _mm256_sub_pd (whole, s.totalArea),
                                                   _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, memo.field[1]), _mm256_mul_pd (s.k, s.totalArea));
        const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (tableRate,
                                                                                                       _mm256_sub_pd (output, memo.field[2]))),
                                                             s.d));

        storeFourResults (c, s, integral, output, means, lanes, f, out + i);
    }

    return taken;
}
#endif


//==============================================================================
#if VANTREL_X86_DISPATCH
struct WaveSegmentBank::Shared
{
    FourShared c;
    __m256i wantKeyWave, previousClock;
};

// The lanes a sample took near the starts of their pieces, written first with E_0 = 1 and
// finished after every group with E_0 of their own (each exponential then needs no
// group's vectors saved around it), and what finishing one takes, by lane.
struct WaveSegmentBank::NearLanes
{
    uint64_t mask = 0;
    alignas (32) std::array<double, WaveSegmentBank::lanes> tau, startValue, level, shapeArea, tableRate, memoOutput, d;
};

namespace
{
    // Lanes i..i + 3 of one of the bank's arrays.
    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256d fourAt (const Array& a, int i) noexcept
    {
        return _mm256_load_pd (reinterpret_cast<const double*> (a.data() + i));
    }

    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256i fourIntegersAt (const Array& a, int i) noexcept
    {
        return _mm256_load_si256 (reinterpret_cast<const __m256i*> (a.data() + i));
    }
}

namespace
{
    // A bank group's four filters and their inputs; with Whole, lanes i..i + 3 read straight
    // from the arrays, else as fourLanes reads a short group.
    struct GroupOfFour
    {
        WaveSegmentFilter* f[4];
        __m256i wantMirrored, pointers;
        __m256d step, phaseIn;
        int real = 0xf;
    };

    template <bool Whole>
    __attribute__ ((target ("avx2"), always_inline)) inline GroupOfFour groupOfFour (
        WaveSegmentFilter* const* filters, const double* phases, const double* steps, const bool* mirrored, int i,
        int n) noexcept
    {
        GroupOfFour g;

        if constexpr (Whole)
        {
            for (int k = 0; k < 4; ++k)
                g.f[k] = filters[i + k];

            // bool is one byte holding 0 or 1
            int32_t flags;
            std::memcpy (&flags, mirrored + i, sizeof flags);
            g.wantMirrored = _mm256_cvtepu8_epi64 (_mm_cvtsi32_si128 (flags));
            g.step = _mm256_loadu_pd (steps + i);
            g.phaseIn = _mm256_loadu_pd (phases + i);
            g.pointers = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (filters + i));
        }
        else
        {
            const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
            g.real = lanes4.real;
            for (int k = 0; k < 4; ++k)
                g.f[k] = lanes4.f[k];
            g.wantMirrored = lanes4.wantMirrored;
            g.step = lanes4.step;
            g.phaseIn = lanes4.phaseIn;
            g.pointers = _mm256_set_epi64x ((int64_t) (intptr_t) g.f[3], (int64_t) (intptr_t) g.f[2],
                                            (int64_t) (intptr_t) g.f[1], (int64_t) (intptr_t) g.f[0]);
        }

        return g;
    }

    // A group's means out and the step's end as the memo of the lanes it took, in the bank's
    // lanes and in their filters, with their clocks; returns the lanes taken.
    __attribute__ ((target ("avx2"), always_inline)) inline int storeMeans (
        int taken, int i, WaveSegmentFilter* const* filters, WaveSegmentFilter* const (&f)[4], const FourShared& c,
        __m256d phase, __m256d integral, __m256d output, __m128 means, double* memoPhase, double* memoIntegral,
        double* memoOutput, float* out) noexcept
    {
        if (taken == 0xf)
        {
            _mm_storeu_ps (out + i, means);
            _mm256_store_pd (memoPhase + i, phase);
            _mm256_store_pd (memoIntegral + i, integral);
            _mm256_store_pd (memoOutput + i, output);
            storeFourTurned (&f[0]->lastClock, &f[1]->lastClock, &f[2]->lastClock, &f[3]->lastClock, c.clocks, phase,
                             integral, output);
            return taken;
        }

        alignas (32) double phaseOut[4], integralOut[4], outputOut[4];
        alignas (16) float meanOut[4];
        _mm256_store_pd (phaseOut, phase);
        _mm256_store_pd (integralOut, integral);
        _mm256_store_pd (outputOut, output);
        _mm_store_ps (meanOut, means);

        for (int l = 0; l < 4; ++l)
        {
            if ((taken & (1 << l)) == 0)
                continue;

            auto& filter = *filters[i + l];
            filter.lastClock = c.clock;
            filter.table.memoPhase = phaseOut[l];
            filter.table.memo = { integralOut[l], outputOut[l] };
            memoPhase[i + l] = phaseOut[l];
            memoIntegral[i + l] = integralOut[l];
            memoOutput[i + l] = outputOut[l];
            out[i + l] = meanOut[l];
        }

        return taken;
    }
}

// A lane of the bank takes exactly what processRestingFours' rest path takes for its
// filter (the same checks, the same operations in the same order), with the fields that
// path reads from the filter's table read from the bank's arrays instead. Whatever a
// lane does not take goes to processMany.
// Whole: lanes i..i + 3 can be read straight from the arrays (i + 4 <= n, or a padded
// last group, whose spare lanes are read but, holding no filter of the bank's, never taken).
// A lane's own path (a step off its piece, a partial store) takes its filter from
// filters[i + l], so that the four pointers never have to be kept in memory by lane.
template <bool Whole, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2"), always_inline))
inline int WaveSegmentBank::processFour (const Shared& h, NearLanes& nearLanes, int i, WaveSegmentFilter* const* filters,
                                         const double* phases, const double* steps, const bool* mirrored, int n,
                                         float* out) noexcept
{
    const FourShared& c = h.c;
    const auto g = groupOfFour<Whole> (filters, phases, steps, mirrored, i, n);
    WaveSegmentFilter* const (&f)[4] = g.f;
    const __m256i wantMirrored = g.wantMirrored, pointers = g.pointers;
    const __m256d step = g.step, phaseIn = g.phaseIn;
    const int real = g.real;

    const __m256i wantKey = _mm256_add_epi64 (h.wantKeyWave, wantMirrored);
    // Each filter's restKey and lastClock, the first and last of its leading four fields.
    const __m256d ra = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[0]->restKey));
    const __m256d rb = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[1]->restKey));
    const __m256d rc = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[2]->restKey));
    const __m256d rd = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[3]->restKey));
    const __m256i filterKey = _mm256_castpd_si256 (_mm256_permute2f128_pd (_mm256_unpacklo_pd (ra, rb),
                                                                           _mm256_unpacklo_pd (rc, rd), 0x20));
    const __m256i filterClock = _mm256_castpd_si256 (_mm256_permute2f128_pd (_mm256_unpackhi_pd (ra, rb),
                                                                             _mm256_unpackhi_pd (rc, rd), 0x31));

    // Still the filter the lane caches, untouched since the bank's last step, and at rest
    // the sample before for this wave and direction.
    __m256i held = _mm256_cmpeq_epi64 (fourIntegersAt (owner, i), pointers);
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (fourIntegersAt (key, i), filterKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterKey, wantKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterClock, h.previousClock));

    // The tracking had arrived at this step's rate and the shape at the lane's last step (the
    // same step gives the same rate while the sample rate and cutoff stay), and a filter the
    // lane holds has not moved since. The step is kept for the next sample's check: a lane
    // not taken now either takes up its filter afresh or lets it go.
    const __m256d d = _mm256_add_pd (step, c.phaseChange);
    const __m256d tracked = _mm256_cmp_pd (step, fourAt (trackedStep, i), _CMP_EQ_OQ);
    _mm256_store_pd (trackedStep.data() + i, step);
    const __m256d stepped = _mm256_and_pd (tracked, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude), _mm256_set1_pd (1.0e-9),
                                                                   _CMP_GE_OQ));
    FourSteps s;
    s.origin = fourAt (origin, i);
    s.totalArea = fourAt (totalArea, i);
    s.tableRate = fourAt (tableRate, i);
    s.memoIntegral = fourAt (memoIntegral, i);
    s.memoOutput = fourAt (memoOutput, i);
    const __m256d reused = stepEnds<InCycle, AtOrigin> (c, phaseIn, d, fourAt (memoPhase, i), s);

    int taken = real & _mm256_movemask_pd (_mm256_and_pd (_mm256_castsi256_pd (held), _mm256_and_pd (stepped, reused)));

    if (taken == 0)
        return 0;

    // On the kept piece, or on the piece after it where the lane keeps that one too: from
    // restStart up to nextUpper, as restStart <= restUpper <= nextUpper where the stretch
    // after restUpper is not empty. Inside it, the lanes from restUpper on are on the next.
    const __m256d kept = _mm256_and_pd (_mm256_cmp_pd (fourAt (restStart, i), s.position, _CMP_LE_OQ),
                                        _mm256_cmp_pd (s.position, fourAt (nextUpper, i), _CMP_LT_OQ));
    const int moved = taken & ~_mm256_movemask_pd (kept);

    if (moved != 0)
    {
        // A step that left its piece: the next one, where it is flat too.
        alignas (32) double positions[4];
        _mm256_store_pd (positions, s.position);

        for (int l = 0; l < 4; ++l)
        {
            if ((moved & (1 << l)) == 0)
                continue;

            if (filters[i + l]->table.keepFlatPieceAt (positions[l]) == nullptr)
            {
                taken &= ~(1 << l);
                continue;
            }

            keepPiece (i + l, filters[i + l]->table);
        }

        if (taken == 0)
            return 0;
    }

    // Worked out once, after any piece kept above: a mask with a single source stays a
    // compare's (a select between two would be turned into a sign test per group).
    const __m256d next = _mm256_cmp_pd (fourAt (restUpper, i), s.position, _CMP_LE_OQ);

    FourPieces p;
    p.start = _mm256_blendv_pd (fourAt (restStart, i), fourAt (nextStart, i), next);
    p.length = _mm256_blendv_pd (fourAt (restLength, i), fourAt (nextLength, i), next);
    p.areaBefore = _mm256_blendv_pd (fourAt (restAreaBefore, i), fourAt (nextAreaBefore, i), next);
    p.level = _mm256_blendv_pd (fourAt (restLevel, i), fourAt (nextLevel, i), next);

    // timesFour, with the lane's 40 r kept
    const __m256d offset = _mm256_sub_pd (s.position, p.start);
    __m256d time = _mm256_blendv_pd (offset, p.length, _mm256_cmp_pd (p.length, offset, _CMP_LT_OQ));
    time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
    const int near = taken & ~_mm256_movemask_pd (_mm256_cmp_pd (time, fourAt (saturatedTime, i), _CMP_GT_OQ));

    // resultsFour at E_0 = 1, with the kept pieces' forms: the area's zero already added to
    // areaBefore, and the value at E_0 = 1 worked out when the piece was kept.
    const __m256d area = _mm256_add_pd (p.areaBefore, _mm256_mul_pd (p.level, time));
    const __m256d integral = AtOrigin ? area
                                      : _mm256_blendv_pd (area, _mm256_sub_pd (area, s.totalArea),
                                                          _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
    const __m256d output = _mm256_blendv_pd (fourAt (restFar, i), fourAt (nextFar, i), next);
    const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, s.memoIntegral), _mm256_mul_pd (s.k, s.totalArea));
    const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (s.tableRate,
                                                                                                   _mm256_sub_pd (output, s.memoOutput))),
                                                         s.d));

    if (near != 0)
    {
        nearLanes.mask |= (uint64_t) near << i;
        _mm256_store_pd (nearLanes.tau.data() + i, _mm256_div_pd (time, s.tableRate));
        _mm256_store_pd (nearLanes.startValue.data() + i,
                         _mm256_blendv_pd (fourAt (restStartValue, i), fourAt (nextStartValue, i), next));
        _mm256_store_pd (nearLanes.level.data() + i, p.level);
        _mm256_store_pd (nearLanes.shapeArea.data() + i, shapeArea);
        _mm256_store_pd (nearLanes.tableRate.data() + i, s.tableRate);
        _mm256_store_pd (nearLanes.memoOutput.data() + i, s.memoOutput);
        _mm256_store_pd (nearLanes.d.data() + i, s.d);
    }

    return storeMeans (taken, i, filters, f, c, s.phase, integral, output, means, memoPhase.data(), memoIntegral.data(),
                       memoOutput.data(), out);
}

// A line lane of the bank takes exactly what processLineFours takes for its filter (the
// same operations in the same order), with the table's fields read from the bank's arrays.
// The filter's lineKey stands for the checks of its table, tracking and crossfade, which
// only process() and reset() move (and clear it). Without Antialias, the value alone: a
// first reading of the sample (the filter's clock one behind) or a further one (the clock
// the same) take the same operations, and neither moves the memo. At a Further reading,
// every lane the bank holds was stepped at this clock by its first: only such lanes are
// taken, and their clocks are left as they are.
template <bool Whole, bool Antialias, bool Further, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline))
inline int WaveSegmentBank::processLineFour (const Shared& h, int i, WaveSegmentFilter* const* filters,
                                             const double* phases, const double* steps, const bool* mirrored, int n,
                                             float* out) noexcept
{
    static_assert (! (Antialias && Further));
    const FourShared& c = h.c;
    const auto g = groupOfFour<Whole> (filters, phases, steps, mirrored, i, n);
    WaveSegmentFilter* const (&f)[4] = g.f;
    const __m256i wantMirrored = g.wantMirrored, pointers = g.pointers;
    const __m256d step = g.step, phaseIn = g.phaseIn;
    const int real = g.real;

    const __m256i wantKey = _mm256_sub_epi64 (h.wantKeyWave, wantMirrored);
    const __m256i filterKey = _mm256_set_epi64x (f[3]->lineKey, f[2]->lineKey, f[1]->lineKey, f[0]->lineKey);
    const __m256i filterClock = _mm256_set_epi64x (f[3]->lastClock, f[2]->lastClock, f[1]->lastClock, f[0]->lastClock);

    // Still the filter the lane keeps, on a table the bank has seen, for this wave and
    // direction; with the mean, stepped last the sample before (by the bank: its memo is
    // the lane's); for the value alone, the sample before or this one.
    __m256i held = _mm256_cmpeq_epi64 (fourIntegersAt (owner, i), pointers);
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (fourIntegersAt (key, i), filterKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterKey, wantKey));
    __m256i clocked = _mm256_cmpeq_epi64 (filterClock, Further ? _mm256_castpd_si256 (c.clocks) : h.previousClock);
    if constexpr (! Antialias && ! Further)
        clocked = _mm256_or_si256 (clocked, _mm256_cmpeq_epi64 (filterClock, _mm256_castpd_si256 (c.clocks)));
    held = _mm256_and_si256 (held, clocked);

    // The tracking arrived at this step's rate (the lane's kept step) and the shape; the
    // step is kept for the next reading's check, as processFour keeps it.
    const __m256d tracked = _mm256_cmp_pd (step, fourAt (trackedStep, i), _CMP_EQ_OQ);
    _mm256_store_pd (trackedStep.data() + i, step);
    __m256d ready = _mm256_and_pd (_mm256_castsi256_pd (held), tracked);

    FourSteps s;
    s.origin = fourAt (origin, i);
    s.totalArea = fourAt (totalArea, i);
    const __m256d rate = fourAt (tableRate, i);

    if constexpr (Antialias)
    {
        // The step's ends; its start must be the last step's end.
        const __m256d d = _mm256_add_pd (step, c.phaseChange);
        const __m256d reused = stepEnds<InCycle, AtOrigin> (c, phaseIn, d, fourAt (memoPhase, i), s);
        ready = _mm256_and_pd (ready, _mm256_and_pd (reused, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude),
                                                                             _mm256_set1_pd (1.0e-9), _CMP_GE_OQ)));
    }
    else
    {
        // The value at the phase as it comes.
        s.unwrapped = AtOrigin ? phaseIn : _mm256_sub_pd (phaseIn, s.origin);
        s.position = InCycle && AtOrigin ? phaseIn : wrapUnitFour (s.unwrapped);
    }

    int taken = real & _mm256_movemask_pd (ready);

    if (taken == 0)
        return 0;

    const __m256d start = fourAt (restStart, i), length = fourAt (restLength, i);

    // std::clamp (position - start, 0, length), and tau
    const __m256d offset = _mm256_sub_pd (s.position, start);
    __m256d time = _mm256_blendv_pd (offset, length, _mm256_cmp_pd (length, offset, _CMP_LT_OQ));
    time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
    const __m256d tau = _mm256_div_pd (time, rate);
    // A NaN goes the general way, which gives it its own NaN.
    taken &= _mm256_movemask_pd (_mm256_cmp_pd (tau, tau, _CMP_ORD_Q));

    if (taken == 0)
        return 0;

    // E_0: 1 above 40, the decay from 2 to 40 (worked out only where a lane is there);
    // below 2 the series of one lane.
    const __m256d saturated = _mm256_cmp_pd (tau, _mm256_set1_pd (expm1SaturatesAbove), _CMP_GT_OQ);
    const __m256d series2 = _mm256_cmp_pd (tau, _mm256_set1_pd (2.0), _CMP_GE_OQ);
    const int decaying = taken & _mm256_movemask_pd (_mm256_andnot_pd (saturated, series2));
    __m256d e0 = decaying != 0 ? _mm256_blendv_pd (waveSegmentDecay::decaysOf (tau), c.one, saturated) : c.one;
    __m256d e1 = _mm256_sub_pd (tau, e0);
    const int series = taken & ~_mm256_movemask_pd (series2);

    if (series != 0)
        lineSeriesFour (series, tau, e0, e1);

    // respond<1, false>: c0 r^0 E_0 + c1 r^1 E_1 from +0, and the start value's decay
    const __m256d c0 = fourAt (restLevel, i);
    const __m256d decay = _mm256_sub_pd (c.one, e0);
    const __m256d particular = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, e0)),
                                              _mm256_mul_pd (fourAt (restSlopeRate, i), e1));
    const __m256d output = _mm256_add_pd (_mm256_mul_pd (fourAt (restStartValue, i), decay), particular);

    if constexpr (! Antialias)
    {
        const __m128 values4 = _mm256_cvtpd_ps (output);

        if (taken == 0xf)
        {
            _mm_storeu_ps (out + i, values4);
            if constexpr (! Further)
                for (int l = 0; l < 4; ++l)
                    f[l]->lastClock = c.clock;
            return taken;
        }

        alignas (16) float values[4];
        _mm_store_ps (values, values4);

        for (int l = 0; l < 4; ++l)
        {
            if ((taken & (1 << l)) == 0)
                continue;

            if constexpr (! Further)
                filters[i + l]->lastClock = c.clock;
            out[i + l] = values[l];
        }

        return taken;
    }
    else
    {
        // pieceArea<1, false> from +0 after the piece's areaBefore, then the mean
        const __m256d slope = fourAt (restSlope, i);
        const __m256d area = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, time)),
                                            _mm256_mul_pd (_mm256_mul_pd (slope, _mm256_mul_pd (time, time)), _mm256_set1_pd (0.5)));
        const __m256d whole = _mm256_add_pd (fourAt (restAreaBefore, i), area);
        const __m256d integral = AtOrigin ? whole
                                          : _mm256_blendv_pd (whole, _mm256_sub_pd (whole, s.totalArea),
                                                              _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, fourAt (memoIntegral, i)), _mm256_mul_pd (s.k, s.totalArea));
        const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (rate,
                                                                                                       _mm256_sub_pd (output, fourAt (memoOutput, i)))),
                                                             s.d));

        return storeMeans (taken, i, filters, f, c, s.phase, integral, output, means, memoPhase.data(),
                           memoIntegral.data(), memoOutput.data(), out);
    }
}

// Every group of line lanes; returns the lanes of the run left for the general way.
template <bool Antialias, bool Further, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
uint64_t WaveSegmentBank::processLineGroups (const Shared& h, WaveSegmentFilter* const* filters, const double* phases,
                                             const double* steps, const bool* mirrored, int n, float* out,
                                             bool padded) noexcept
{
    uint64_t left = 0;
    int first = 0;
    const int whole = padded ? (n + 3) & ~3 : n & ~3; // n >= 0

    for (; first < whole; first += 4)
    {
        const int taken = processLineFour<true, Antialias, Further, InCycle, AtOrigin> (h, first, filters, phases, steps, mirrored, n, out);

        if (taken != 0xf)
            left |= (uint64_t) (0xf & ~taken) << first;
    }

    if (first < n)
    {
        const int real = (1 << (n - first)) - 1;
        left |= (uint64_t) (real & ~processLineFour<false, Antialias, Further, InCycle, AtOrigin> (h, first, filters, phases, steps,
                                                                                          mirrored, n, out))
                << first;
    }

    if (n < lanes)
        left &= (uint64_t (1) << n) - 1;

    return left;
}
#endif

namespace
{
    // A kept flat piece's fields in the forms the bank's lanes read: 0 + areaBefore (never
    // -0, so that adding a product of -0 to it gives what resultsFour's 0 + product gives),
    // and the value at E_0 = 1, startValue (1 - 1) + (0 + level 1), as evaluateFour takes it.
    inline void keepForms (double areaBefore, double startValue, double level, double& keptAreaBefore, double& far) noexcept
    {
        keptAreaBefore = 0.0 + areaBefore;
        const double e0 = 1.0;
        far = startValue * (1.0 - e0) + (0.0 + level * e0);
    }
}

void WaveSegmentBank::keepPiece (int lane, const WaveSegmentTable& t) noexcept
{
    const auto at = (size_t) lane;
    const auto flat = [] (const WaveSegment& piece) { return piece.degree == 0 && piece.omega == 0.0; };

    if (t.ordered && t.count == 2 && flat (t.segments[0]) && flat (t.segments[1]))
    {
        // Two flat pieces (a pulse): both kept, so that steps going back and forth
        // between them, as under frequency modulation, never search.
        const auto keep = [&] (const WaveSegment& piece, double& start, double& length, double& startValue,
                               double& areaBefore, double& level, double& far)
        {
            start = piece.start;
            length = piece.length;
            startValue = piece.startValue;
            level = piece.poly[0];
            keepForms (piece.areaBefore, piece.startValue, piece.poly[0], areaBefore, far);
        };

        keep (t.segments[0], restStart[at], restLength[at], restStartValue[at], restAreaBefore[at], restLevel[at], restFar[at]);
        keep (t.segments[1], nextStart[at], nextLength[at], nextStartValue[at], nextAreaBefore[at], nextLevel[at], nextFar[at]);
        restUpper[at] = t.segments[1].start;
        nextUpper[at] = std::numeric_limits<double>::infinity();
        return;
    }

    restStart[at] = t.restStart;
    restLength[at] = t.restLength;
    restStartValue[at] = t.restStartValue;
    restLevel[at] = t.restLevel;
    keepForms (t.restAreaBefore, t.restStartValue, t.restLevel, restAreaBefore[at], restFar[at]);
    restUpper[at] = t.restUpper;
    // No piece after it: the stretch from restUpper to nextUpper is empty.
    nextStart[at] = t.restStart;
    nextLength[at] = t.restLength;
    nextStartValue[at] = t.restStartValue;
    nextAreaBefore[at] = restAreaBefore[at];
    nextLevel[at] = restLevel[at];
    nextFar[at] = restFar[at];
    nextUpper[at] = t.restUpper;
}

void WaveSegmentBank::adopt (int lane, const WaveSegmentFilter& f, double step) noexcept
{
    const auto at = (size_t) lane;
    owner[at] = &f;
    trackedStep[at] = step;
    key[at] = f.restKey;
    memoPhase[at] = f.table.memoPhase;
    memoIntegral[at] = f.table.memo.integral;
    memoOutput[at] = f.table.memo.output;
    tableRate[at] = f.table.rate;
    saturatedTime[at] = expm1SaturatesAbove * f.table.rate;
    origin[at] = f.table.origin;
    const uint64_t bit = uint64_t (1) << lane;
    offOrigin = std::memcmp (&origin[at], &zeroOrigin, sizeof zeroOrigin) == 0 ? offOrigin & ~bit : offOrigin | bit;
    totalArea[at] = f.table.totalArea;
    keepPiece (lane, f.table);
}

void WaveSegmentBank::adoptLine (int lane, WaveSegmentFilter& f, double step) noexcept
{
    const auto at = (size_t) lane;
    const auto& t = f.table;
    const auto& line = t.segments[0];
    owner[at] = &f;
    trackedStep[at] = step;
    key[at] = -((int64_t) t.wave + 1) * 2 - (t.mirrored ? 1 : 0);
    f.lineKey = key[at];
    memoPhase[at] = t.memoPhase;
    memoIntegral[at] = t.memo.integral;
    memoOutput[at] = t.memo.output;
    tableRate[at] = t.rate;
    origin[at] = t.origin;
    const uint64_t bit = uint64_t (1) << lane;
    offOrigin = std::memcmp (&origin[at], &zeroOrigin, sizeof zeroOrigin) == 0 ? offOrigin & ~bit : offOrigin | bit;
    totalArea[at] = t.totalArea;
    restStart[at] = line.start;
    restLength[at] = line.length;
    restStartValue[at] = line.startValue;
    restAreaBefore[at] = line.areaBefore;
    restLevel[at] = line.poly[0];
    restSlope[at] = line.poly[1];
    restSlopeRate[at] = line.poly[1] * t.rate;
}

#if VANTREL_X86_DISPATCH
namespace
{
    // The plain saws (one line piece, no flat one), which a bank keeps in line lanes. Every
    // call asks: the wave first.
    bool keepsLines (const WaveSegmentFilter::Sample& sample) noexcept
    {
        constexpr unsigned saws = (1u << waveShapeSaw2) | (1u << waveShapeSaw) | (1u << waveShapeSaw4);
        return (unsigned) sample.wave < 32u && ((saws >> (unsigned) sample.wave) & 1u) != 0
               && ! (sample.shape > plainShapeThreshold) && lineFours;
    }

    // The rest of what processWide's callers check, for the value alone.
    bool linesWithoutMean (const WaveSegmentFilter::Sample& sample, int n) noexcept
    {
        return ! sample.antialias && n <= WaveSegmentBank::lanes && keepsLines (sample) && sample.cutoffHz > 0.0
               && sample.sampleRate > 0.0 && sample.clock > std::numeric_limits<int64_t>::min() + 1;
    }
}
#endif

void WaveSegmentBank::process (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                               const bool* mirrored, int n, const WaveSegmentFilter::Sample& sample, float* out,
                               [[maybe_unused]] bool padded) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (restingFours && n <= lanes && sample.wave >= 0 && sample.wave != waveShapeNoise && sample.antialias
        && sample.cutoffHz > 0.0 && sample.sampleRate > 0.0 && sample.clock > std::numeric_limits<int64_t>::min() + 1)
    {
        if (keepsLines (sample))
            processLinesWide (filters, phases, steps, mirrored, n, sample, out, padded);
        else
            processWide (filters, phases, steps, mirrored, n, sample, out, padded);
        return;
    }

    // The value alone of a line.
    if (linesWithoutMean (sample, n))
    {
        processLinesWide (filters, phases, steps, mirrored, n, sample, out, padded);
        return;
    }
   #endif

    WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out);
}

#if VANTREL_X86_DISPATCH
namespace
{
    const bool wideDecays = restingFours && waveSegmentDecay::fourAvailable();

    // The lanes `at` of one of the near lanes' arrays.
    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256d gather (const Array& a, __m256i at) noexcept
    {
        return _mm256_i64gather_pd (a.data(), at, 8);
    }
}

// The near lanes of a sample, four at a time, each with the operations of the one-lane
// loop in processWide; the exponentials inline, with contraction off, so that nothing
// else fuses. A short last group repeats its first lane in the spare places and writes
// only its own.
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
void WaveSegmentBank::finishNearLanes (const NearLanes& near, WaveSegmentFilter* const* filters, float* out) noexcept
{
    for (uint64_t bits = near.mask; bits != 0;)
    {
        alignas (32) int64_t lane[4];
        int count = 0;

        for (; count < 4 && bits != 0; bits &= bits - 1)
            lane[count++] = __builtin_ctzll (bits);

        for (int q = count; q < 4; ++q)
            lane[q] = lane[0];

        const __m256i at = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lane));
        const __m256d taus = gather (near.tau, at);
        __m256d e0s = waveSegmentDecay::decaysOf (taus);

        // The series below t / r = 2 (and a NaN) as the one-lane loop takes them.
        const int series = 0xf & ~_mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (taus, _mm256_set1_pd (2.0), _CMP_GE_OQ),
                                                                   _mm256_cmp_pd (taus, _mm256_set1_pd (expm1SaturatesAbove),
                                                                                  _CMP_LE_OQ)));
        if (series != 0)
        {
            alignas (32) double tau[4], e0[4];
            _mm256_store_pd (tau, taus);
            _mm256_store_pd (e0, e0s);

            for (int q = 0; q < 4; ++q)
            {
                if ((series >> q) & 1)
                {
                    std::array<double, maxDegree + 1> e {};
                    exponentialIntegrals<0> (tau[q], e, DirectTerms {});
                    e0[q] = e[0];
                }
            }

            e0s = _mm256_load_pd (e0);
        }

        const __m256d output = _mm256_add_pd (_mm256_mul_pd (gather (near.startValue, at), _mm256_sub_pd (_mm256_set1_pd (1.0), e0s)),
                                              _mm256_add_pd (_mm256_setzero_pd(), _mm256_mul_pd (gather (near.level, at), e0s)));
        const __m256d mean = _mm256_div_pd (_mm256_sub_pd (gather (near.shapeArea, at),
                                                           _mm256_mul_pd (gather (near.tableRate, at),
                                                                          _mm256_sub_pd (output, gather (near.memoOutput, at)))),
                                            gather (near.d, at));
        alignas (32) double outputs[4];
        alignas (16) float means[4];
        _mm256_store_pd (outputs, output);
        _mm_store_ps (means, _mm256_cvtpd_ps (mean));

        for (int q = 0; q < count; ++q)
        {
            const auto l = (size_t) lane[q];
            filters[l]->table.memo.output = outputs[q];
            memoOutput[l] = outputs[q];
            out[l] = means[q];
        }
    }
}

// Every group of lanes; returns the lanes of the run left for the general way.
template <bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2")))
uint64_t WaveSegmentBank::processGroups (const Shared& h, NearLanes& near, WaveSegmentFilter* const* filters,
                                         const double* phases, const double* steps, const bool* mirrored, int n,
                                         float* out, bool padded) noexcept
{
    uint64_t left = 0;
    int first = 0;

    // Padded, the last group runs as a whole one: its spare lanes hold no filter of the
    // bank's (never taken), and are left out of the general way.
    const int whole = padded ? (n + 3) & ~3 : n & ~3; // n >= 0

    for (; first < whole; first += 4)
    {
        const int taken = processFour<true, InCycle, AtOrigin> (h, near, first, filters, phases, steps, mirrored, n, out);

        if (taken != 0xf)
            left |= (uint64_t) (0xf & ~taken) << first;
    }

    if (first < n)
    {
        const int real = (1 << (n - first)) - 1;
        left |= (uint64_t) (real & ~processFour<false, InCycle, AtOrigin> (h, near, first, filters, phases, steps, mirrored, n, out))
                << first;
    }

    if (n < lanes)
        left &= (uint64_t (1) << n) - 1;

    return left;
}

namespace
{
    // The filters of `left` (bit i for filters[i], i below the bank's lanes) the general way,
    // their outputs into out; then keep (i) for each of them, in order.
    template <typename Keep>
    void processLeftLanes (uint64_t left, WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                           const bool* mirrored, const WaveSegmentFilter::Sample& sample, float* out, Keep&& keep) noexcept
    {
        constexpr auto lanes = (size_t) WaveSegmentBank::lanes;
        std::array<WaveSegmentFilter*, lanes> restFilters;
        std::array<double, lanes> restPhases, restSteps;
        std::array<bool, lanes> restMirrored;
        std::array<int, lanes> restIndex;
        std::array<float, lanes> restOut;
        int rest = 0;

        for (uint64_t bits = left; bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctzll (bits);
            const auto q = (size_t) rest++;
            restFilters[q] = filters[i];
            restPhases[q] = phases[i];
            restSteps[q] = steps[i];
            restMirrored[q] = mirrored[i];
            restIndex[q] = i;
        }

        WaveSegmentFilter::processMany (restFilters.data(), restPhases.data(), restSteps.data(), restMirrored.data(),
                                        rest, sample, restOut.data());

        for (int q = 0; q < rest; ++q)
        {
            const int i = restIndex[(size_t) q];
            out[i] = restOut[(size_t) q];
            keep (i);
        }
    }
}

__attribute__ ((target ("avx2")))
void WaveSegmentBank::processWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                   const bool* mirrored, int n, const WaveSegmentFilter::Sample& sample,
                                   float* out, bool padded) noexcept
{
    const int64_t now = sample.clock;

    if (! WaveSegmentTable::mayHaveFlatPiece (sample.wave, sample.shape))
    {
        // No flat piece to rest on: no lane can be taken, and no filter comes to rest the
        // general way to be taken up after it (only the four-at-a-time path sets a rest
        // key, and only on a flat piece), so every lane is let go at once.
        for (int i = 0; i < reach; ++i)
            owner[(size_t) i] = nullptr;

        reach = 0;
        lastClock = now;
        WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out);
        return;
    }

    {
        Shared h;
        h.c = fourSharedOf (sample, now);
        const auto& c = h.c;
        h.wantKeyWave = _mm256_set1_epi64x (((int64_t) sample.wave + 1) * 2);
        h.previousClock = _mm256_set1_epi64x (now - 1);

        NearLanes near;

        if (lastClock != now - 1)
            owner.fill (nullptr);

        // A lane's kept step stands for its rate and shape only while these stay.
        if (! (sample.sampleRate == trackedFor[0] && sample.cutoffHz == trackedFor[1]
               && _mm256_cvtsd_f64 (c.targetShape) == trackedFor[2]))
        {
            trackedStep.fill (std::numeric_limits<double>::quiet_NaN());
            trackedFor = { sample.sampleRate, sample.cutoffHz, _mm256_cvtsd_f64 (c.targetShape) };
        }

        // Lanes past the run: let go, as their filters may move in other ways, and before
        // the groups, so that a padded group never takes (nor writes) its spare lanes.
        for (int i = n; i < reach; ++i)
            owner[(size_t) i] = nullptr;

        reach = n;
        lastClock = now;
        const uint64_t run = n < lanes ? (uint64_t (1) << n) - 1 : ~uint64_t (0);
        uint64_t left = ! sample.phasesInCycle
                            ? processGroups<false, false> (h, near, filters, phases, steps, mirrored, n, out, padded)
                        : (offOrigin & run) == 0
                            ? processGroups<true, true> (h, near, filters, phases, steps, mirrored, n, out, padded)
                            : processGroups<true, false> (h, near, filters, phases, steps, mirrored, n, out, padded);

        // The near lanes' own E_0, value and mean: evaluateFour's operations for one lane,
        // four lanes at a time where the decays can be taken so.
        uint64_t nearBits = near.mask;

        if (wideDecays)
        {
            finishNearLanes (near, filters, out);
            nearBits = 0;
        }

        for (; nearBits != 0; nearBits &= nearBits - 1)
        {
            const auto l = (size_t) __builtin_ctzll (nearBits);
            std::array<double, maxDegree + 1> e {};
            exponentialIntegrals<0> (near.tau[l], e, DirectTerms {});
            const double e0 = e[0];
            const double output = near.startValue[l] * (1.0 - e0) + (0.0 + near.level[l] * e0);
            const double mean = (near.shapeArea[l] - near.tableRate[l] * (output - near.memoOutput[l])) / near.d[l];
            filters[l]->table.memo.output = output;
            memoOutput[l] = output;
            out[l] = (float) mean;
        }

        if (left == 0)
            return;

        if (left == run)
        {
            // Every lane: straight from the caller's arrays, in the same order.
            WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out);

            for (int i = 0; i < n; ++i)
            {
                const auto& f = *filters[i];

                if (f.restKey != 0 && f.lastClock == now)
                    adopt (i, f, steps[i]);
                else
                    owner[(size_t) i] = nullptr;
            }

            return;
        }

        // The rest the general way, then cached where they came to rest.
        processLeftLanes (left, filters, phases, steps, mirrored, sample, out, [&] (int i)
        {
            const auto& f = *filters[i];

            if (f.restKey != 0 && f.lastClock == now)
                adopt (i, f, steps[i]);
            else
                owner[(size_t) i] = nullptr;
        });
    }
}

namespace
{
    // Whether a filter the general way has just taken at `clock` rests on a table of one
    // line piece for this wave and direction, with its tracking arrived at the rate of
    // `step` and the shape, and no crossfade: processLineFours' checks of a first reading
    // that do not depend on the phase.
    bool restsOnLine (const WaveSegmentFilter& f, double step, bool mirrored, const WaveSegmentFilter::Sample& sample,
                      int64_t clock) noexcept
    {
        const auto& t = f.table;
        const double rate = waveSegmentRate (step, sample.sampleRate, sample.cutoffHz);
        const double shape = sample.shape > 0.0 ? std::min (sample.shape, 1.0) : 0.0;

        return f.lastClock == clock && t.isBuilt() && t.wave == sample.wave && t.mirrored == mirrored && t.count == 1
               && t.segments[0].degree == 1 && t.segments[0].omega == 0.0 && ! (f.previousWeight > 0.0)
               && rate > minimumRate && f.trackedRate == rate && f.trackedShape == shape && t.shape == f.trackedShape
               && std::abs (t.rate - f.trackedRate) <= 1.0e-6 * std::abs (f.trackedRate) && t.rate > minimumRate;
    }
}

__attribute__ ((target ("avx2")))
void WaveSegmentBank::processLinesWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                        const bool* mirrored, int n, const WaveSegmentFilter::Sample& sample,
                                        float* out, bool padded) noexcept
{
    const int64_t now = sample.clock;

    Shared h;
    h.c = fourSharedOf (sample, now);
    const auto& c = h.c;
    h.wantKeyWave = _mm256_set1_epi64x (-((int64_t) sample.wave + 1) * 2);
    h.previousClock = _mm256_set1_epi64x (now - 1);

    // The lanes were stepped at the bank's last clock: the sample before, or for the value
    // alone this one too (a further reading).
    const bool further = lastClock == now && ! sample.antialias;
    if (! (lastClock == now - 1 || further))
        owner.fill (nullptr);

    if (! (sample.sampleRate == trackedFor[0] && sample.cutoffHz == trackedFor[1]
           && _mm256_cvtsd_f64 (c.targetShape) == trackedFor[2]))
    {
        trackedStep.fill (std::numeric_limits<double>::quiet_NaN());
        trackedFor = { sample.sampleRate, sample.cutoffHz, _mm256_cvtsd_f64 (c.targetShape) };
    }

    for (int i = n; i < reach; ++i)
        owner[(size_t) i] = nullptr;

    reach = n;
    lastClock = now;
    const uint64_t run = n < lanes ? (uint64_t (1) << n) - 1 : ~uint64_t (0);
    const bool atOrigin = (offOrigin & run) == 0;
    uint64_t left = 0;

    if (sample.antialias)
        left = ! sample.phasesInCycle ? processLineGroups<true, false, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<true, false, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<true, false, true, false> (h, filters, phases, steps, mirrored, n, out, padded);
    else if (further)
        left = ! sample.phasesInCycle ? processLineGroups<false, true, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<false, true, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<false, true, true, false> (h, filters, phases, steps, mirrored, n, out, padded);
    else
        left = ! sample.phasesInCycle ? processLineGroups<false, false, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<false, false, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<false, false, true, false> (h, filters, phases, steps, mirrored, n, out, padded);

    if (left == 0)
        return;

    // The rest the general way, then kept where they rest on their line.
    processLeftLanes (left, filters, phases, steps, mirrored, sample, out, [&] (int i)
    {
        auto& f = *filters[i];

        if (restsOnLine (f, steps[i], mirrored[i], sample, now))
            adoptLine (i, f, steps[i]);
        else
            owner[(size_t) i] = nullptr;
    });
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

