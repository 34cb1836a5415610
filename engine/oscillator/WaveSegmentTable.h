#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/oscillator/WaveShapes.h"

// Exact one-pole low-pass of a periodic wave shape, for the oscillator's analytic
// low-pass path. The shape is written as at most 12 pieces over one cycle (a quartic
// polynomial and an optional sinusoid each); the filtered wave r y' = x - y is solved
// piece by piece in closed form, with the start values chosen so that y is periodic.
// r is the filter's time constant measured in cycles of the wave.

// The fields every sample reads come first (for a flat piece, the first 56 bytes).
struct WaveSegment
{
    double start = 0.0;                // from the list's origin, 0..1
    double length = 0.0;
    double startValue = 0.0;           // filtered value y at the piece's start
    double areaBefore = 0.0;           // integral of the shape from the origin to the start
    int degree = 0;                    // highest non-zero power of the polynomial, found by the build
    double omega = 0.0;                // sinusoid a cos(w t) + b sin(w t); none when 0
    std::array<double, 5> poly {};     // c0 + c1 t + ... + c4 t^4, t from the piece's start
    double cosAmp = 0.0;
    double sinAmp = 0.0;
};

struct WaveSegmentTable
{
    static constexpr int maxSegments = 12;

    // The integral of the shape from the origin and the filtered value, at one phase.
    struct Point
    {
        double integral;
        double output;
    };

    // The end of the last step meanOverStep took: a voice's next step starts there, to
    // within the rounding of its phase. A memo of this table's own values, cleared by
    // build(); not for callers. First in the record, so that a filter writes its clock
    // and this memo in one 32-byte store (the filters' four-at-a-time path relies on the
    // layout of the leading fields, held by static_asserts).
    mutable double memoPhase = std::numeric_limits<double>::quiet_NaN();
    mutable Point memo {};

    double rate = 0.0;       // r it was built for

    // The flat piece a filter at rest on this table last stepped to, copied so that the
    // next step, still on it, reads nothing else: its start, length, start value and area
    // before, the next piece's start (or infinity) and its level, each where a piece keeps
    // the same value (a piece's c0 for the level). Valid only while the filter's restKey
    // says so. With the fields around them, the first 96 bytes are all such a step reads.
    double restStart = 0.0;
    double restLength = 0.0;
    double restStartValue = 0.0;
    double restAreaBefore = 0.0;
    double restUpper = 0.0;
    double origin = 0.0;     // the phase at which the list starts
    double restLevel = 0.0;
    double totalArea = 0.0;  // integral of the shape over one cycle

    int count = 0;
    double shape = 0.0;
    int wave = -1;           // key it was built for; -1: not built
    bool mirrored = false;
    // The pieces' starts rise and the first is at most 0: a position between a piece's
    // start and the next one's is on that piece.
    bool ordered = false;

    bool isBuilt() const noexcept { return wave >= 0; }

    // False where every table build() makes of `wave` at the amount `shape` takes (clamped
    // to 0..1 as a filter's tracking clamps it), either direction, has no flat piece: then
    // no filter can rest on one, and the paths that look for such rests are not taken.
    // Every sample asks: inline, the wave first.
    static bool mayHaveFlatPiece (int wave, double shape) noexcept
    {
        // Below the threshold the saws are one line, the sine one sinusoid and the triangle
        // two lines; their mirrors keep each slope and sinusoid. (The clamped amount is
        // above the threshold exactly where the shape is.)
        constexpr unsigned curved = (1u << waveShapeSaw2) | (1u << waveShapeSaw) | (1u << waveShapeSaw4)
                                    | (1u << waveShapeSine) | (1u << waveShapeTriangle);
        return (unsigned) wave >= 32u || ((curved >> (unsigned) wave) & 1u) == 0 || shape > plainShapeThreshold;
    }
    bool matches (int wave, double shape, bool mirrored, double rate) const noexcept;

    // Builds the pieces of `wave` at amount `shape` (time-reversed when mirrored) and
    // solves the periodic filtered response for rate r (> 1e-9). "Noise" builds nothing.
    void build (int wave, double shape, bool mirrored, double rate) noexcept;

    // The unfiltered shape at a phase (a check of the piece list).
    double shapeAt (double phase) const noexcept;
    // The filtered value y at a phase.
    double output (double phase) const noexcept;
    // The mean of y over the phase step d ending at `phase` (signed; |d| >= 1e-9).
    double meanOverStep (double phase, double d) const noexcept;

    // The piece a resting step moved to, when it is flat too: kept as the rest
    // piece and returned; nullptr sends the step the general way.
    const WaveSegment* keepFlatPieceAt (double position) noexcept;

    // Last, after everything a sample reads besides its one piece.
    std::array<WaveSegment, maxSegments> segments {};

private:
    friend struct WaveSegmentFilter;
    friend struct WaveSegmentBank;

    int findSegment (double position) const noexcept;
    Point pointAt (double phase) const noexcept;
    double stepMean (double phase, double d) const noexcept;
    double stepMeanWide (double phase, double d) const noexcept;
};

// The filter's time constant in cycles of the wave: (phase step * fs) / (2 pi cutoff),
// 0 without a positive sample rate and cutoff. Set up once for the many steps of a sample.
struct WaveSegmentRate
{
    double sampleRate;
    double denominator;
    bool valid;

    WaveSegmentRate (double rate, double cutoffHz) noexcept
        : sampleRate (rate), denominator (6.283185307179586476925286766559 * cutoffHz),
          valid (cutoffHz > 0.0 && rate > 0.0)
    {
    }

    double of (double phaseStep) const noexcept
    {
        if (! valid)
            return 0.0;

        const double r = std::abs (phaseStep) * sampleRate / denominator;
        return std::isfinite (r) ? r : 0.0;
    }
};

// Every voice and copy takes it every sample: inline.
inline double waveSegmentRate (double phaseStep, double sampleRate, double cutoffHz) noexcept
{
    return WaveSegmentRate (sampleRate, cutoffHz).of (phaseStep);
}

// One voice's analytic low-pass: its current table, the table of a previous wave or
// direction it crossfades from, and the rate and shape amount it tracks.
// Aligned so that the fields a resting sample reads, the first 128 bytes, fill two cache
// lines.
struct alignas (64) WaveSegmentFilter
{
    // Ahead of the tables: a sample reads these and the table's own fields together.
    // restKey is (wave + 1) * 2 + mirrored while the filter rests on a flat piece of its
    // table for that wave and direction, with no crossfade, its tracking arrived and the
    // table's rest fields holding that piece; 0 otherwise. Set by the four-at-a-time
    // path, cleared by anything else that moves the filter (process(), reset()).
    int64_t restKey = 0;
    double trackedRate = 0.0;
    double trackedShape = 0.0;
    int64_t lastClock = std::numeric_limits<int64_t>::min();
    WaveSegmentTable table;
    WaveSegmentTable previous;
    double previousWeight = 0.0;
    // -((wave + 1) * 2 + mirrored) while a bank keeps the filter on its table of one line
    // piece, for that wave and direction, with its tracking arrived; 0 otherwise. Set by
    // the bank, cleared by process() and reset(). Unlike restKey it outlives a further
    // reading of the value alone, which moves neither the table nor the memo.
    int64_t lineKey = 0;

    void reset() noexcept;

    // One sample at `phase` (in the voice's own, unmirrored phase; the table handles the
    // direction). The rate and shape follow their targets through `coefficient` (the
    // oscillator's low-pass coefficient 1 - exp(-2 pi cutoff / fs)); after a gap of more
    // than one sample of `clock` they jump. With `antialias`, the mean over the step d.
    float process (int wave, double phase, double d, double targetShape, bool mirrored,
                   double targetRate, double coefficient, bool antialias, int64_t clock) noexcept;

    // What every filter of one oscillator shares in a sample.
    struct Sample
    {
        int wave = 0;
        double shape = 0.0;        // the target shape amount
        double phaseChange = 0.0;  // added to each filter's own step for the step d
        double sampleRate = 0.0;
        double cutoffHz = 0.0;
        double coefficient = 1.0;
        bool antialias = false;
        int64_t clock = 0;
        // Every phase already +0..1 (1 excluded) or NaN, as unisonCyclePhase leaves it.
        bool phasesInCycle = false;
    };

    // n filters at one sample, the same values as
    //   out[i] = filters[i]->process (wave, phases[i], steps[i] + phaseChange, shape, mirrored[i],
    //                                 waveSegmentRate (steps[i], sampleRate, cutoffHz), coefficient, antialias, clock)
    // for each in turn. Filters at rest on their tables (the usual case) are evaluated
    // together, each stage for all of them before the next, so that their long chains
    // of divisions and exponentials overlap.
    static void processMany (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                             const bool* mirrored, int n, const Sample&, float* out) noexcept;

private:
    static constexpr int groupSize = 64;
    static_assert (groupSize <= 64, "processRestingFours marks a group's filters in one 64-bit word");

    static void processGroup (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                              const bool* mirrored, int n, const Sample&, float* out) noexcept;
    static void processGroupWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                  const bool* mirrored, int n, const Sample&, float* out) noexcept;
    // Four filters at a time where they rest on flat pieces (a pulse wave's copies, and
    // the flat stretches of shaped waves); returns the filters it took, bit i for filter i
    // (n <= groupSize).
    static uint64_t processRestingFours (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                         const bool* mirrored, int n, const Sample&, float* out) noexcept;
    // Four filters at a time where each rests on a table of one line piece (the plain
    // saws, which have no flat piece to rest on), or reads its value again at the same
    // clock; returns the filters it took, as above.
    static uint64_t processLineFours (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                      const bool* mirrored, int n, const Sample&, float* out) noexcept;
};

// The resting state of up to 64 filters that one oscillator evaluates together every
// sample, kept field by field in contiguous arrays so that one vector operation serves
// four filters without gathering their fields from the filters themselves. A cache, not
// the state: every step the bank takes is written to its filter too, and a lane is used
// only while its filter still shows the key (restKey, or lineKey on a line) and clock the
// bank left there (anything else that moves a filter changes one of them), and it is still
// the same filter. Every lane that holds a filter was stepped or taken up at the bank's
// last clock: lanes past a call's run are let go, and a call that does not follow the last
// one by a sample (or, for the value of a line alone, come at the same clock) lets all go.
struct alignas (64) WaveSegmentBank
{
    static constexpr int lanes = 64;

    // The same values and filter states as
    //   WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out).
    // Lane i caches filters[i]: a bank serves one set of filters in one order.
    // `padded`: the caller's four arrays run on to n rounded up to four, the filters there
    // readable (never written: lanes past n are never taken), and out has room for as
    // many: the last group of lanes then runs as a whole one, its outputs past n unspecified.
    void process (WaveSegmentFilter* const* filters, const double* phases, const double* steps, const bool* mirrored,
                  int n, const WaveSegmentFilter::Sample&, float* out, bool padded = false) noexcept;

    // Forgets every lane (the next process() takes each filter's state afresh).
    void clear() noexcept { owner.fill (nullptr); }

private:
    alignas (32) std::array<const WaveSegmentFilter*, lanes> owner {};
    alignas (32) std::array<int64_t, lanes> key {};
    alignas (32) std::array<double, lanes> memoPhase {};
    alignas (32) std::array<double, lanes> memoIntegral {};
    alignas (32) std::array<double, lanes> memoOutput {};
    alignas (32) std::array<double, lanes> tableRate {};
    // The kept piece; its areaBefore with a zero added (0 + x: never -0).
    alignas (32) std::array<double, lanes> restStart {};
    alignas (32) std::array<double, lanes> restLength {};
    alignas (32) std::array<double, lanes> restStartValue {};
    alignas (32) std::array<double, lanes> restAreaBefore {};
    alignas (32) std::array<double, lanes> restUpper {};
    alignas (32) std::array<double, lanes> origin {};
    alignas (32) std::array<double, lanes> restLevel {};
    alignas (32) std::array<double, lanes> totalArea {};
    // A line lane's slope, and the slope times its table's rate (the kept piece is its
    // table's one line, its c0 in restLevel).
    alignas (32) std::array<double, lanes> restSlope {};
    alignas (32) std::array<double, lanes> restSlopeRate {};
    // 40 tableRate: past it into a piece, E_0 is 1.
    alignas (32) std::array<double, lanes> saturatedTime {};
    // The kept piece's value at E_0 = 1 (and the next piece's).
    alignas (32) std::array<double, lanes> restFar {};
    alignas (32) std::array<double, lanes> nextFar {};
    // The piece after the kept one, from restUpper up to nextUpper, where a lane keeps
    // both pieces of its table; else nextUpper is restUpper.
    alignas (32) std::array<double, lanes> nextStart {};
    alignas (32) std::array<double, lanes> nextLength {};
    alignas (32) std::array<double, lanes> nextStartValue {};
    alignas (32) std::array<double, lanes> nextAreaBefore {};
    alignas (32) std::array<double, lanes> nextLevel {};
    alignas (32) std::array<double, lanes> nextUpper {};
    // The step at which the lane's filter had its tracking arrived (NaN: none), for the
    // sample rate, cutoff and target shape in trackedFor.
    alignas (32) std::array<double, lanes> trackedStep {};
    std::array<double, 3> trackedFor {};

    int64_t lastClock = std::numeric_limits<int64_t>::min();
    int reach = 0; // lanes from here on hold no filter
    // Bit i set: lane i's table has an origin other than +0 (a lane's bit is written when
    // it takes up a filter; a lane that holds none may keep a stale one).
    uint64_t offOrigin = 0;
    static constexpr double zeroOrigin = 0.0;

    void adopt (int lane, const WaveSegmentFilter&, double step) noexcept;
    void adoptLine (int lane, WaveSegmentFilter&, double step) noexcept;
    void keepPiece (int lane, const WaveSegmentTable&) noexcept;
    void processWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                      const bool* mirrored, int n, const WaveSegmentFilter::Sample&, float* out, bool padded) noexcept;

    struct Shared;
    struct NearLanes;
    void finishNearLanes (const NearLanes&, WaveSegmentFilter* const* filters, float* out) noexcept;
    template <bool InCycle, bool AtOrigin>
    uint64_t processGroups (const Shared&, NearLanes&, WaveSegmentFilter* const* filters, const double* phases,
                            const double* steps, const bool* mirrored, int n, float* out, bool padded) noexcept;
    // The plain saws: lanes that keep their filter's one line piece, with or without the
    // mean over the step.
    void processLinesWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                           const bool* mirrored, int n, const WaveSegmentFilter::Sample&, float* out, bool padded) noexcept;
    // Further: a further reading of the value at the bank's last clock.
    template <bool Antialias, bool Further, bool InCycle, bool AtOrigin>
    uint64_t processLineGroups (const Shared&, WaveSegmentFilter* const* filters, const double* phases,
                                const double* steps, const bool* mirrored, int n, float* out, bool padded) noexcept;
    template <bool Whole, bool Antialias, bool Further, bool InCycle, bool AtOrigin>
    int processLineFour (const Shared&, int first, WaveSegmentFilter* const* filters, const double* phases,
                         const double* steps, const bool* mirrored, int n, float* out) noexcept;
    // The lanes of the group from `first` it took, bit l for lane first + l.
    template <bool Whole, bool InCycle, bool AtOrigin>
    int processFour (const Shared&, NearLanes&, int first, WaveSegmentFilter* const* filters, const double* phases,
                     const double* steps, const bool* mirrored, int n, float* out) noexcept;
};
