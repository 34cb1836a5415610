#include "engine/oscillator/WaveSegmentKernels.h"

#include <cstring>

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
