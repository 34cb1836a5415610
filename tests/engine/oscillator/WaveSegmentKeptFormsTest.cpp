#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// The bank keeps each lane's flat pieces in the forms its lanes read: the area before with
// its zero already added, and the value far past the piece's start worked out once. Those forms must give the bits of the full operations for the values where a
// zero's sign or a product with zero shows: a level or an area before of -0, and a start
// value that is not finite; and a lane exactly on the second piece's start must take that
// piece even where the first piece's end does not meet its start value. The tables' pieces
// are set to such values (in both copies of the filters alike) and the bank held to the same
// filters taken by processMany.
namespace
{

    struct Forms
    {
        const char* name;
        int wave;
        double shape;
        bool levelMinusZero;       // every flat piece's level -0
        bool areaMinusZero;        // every flat piece's area before -0
        double startValue;         // every flat piece's start value, where setStartValue
        bool setStartValue;
        bool onStarts;             // steps of whole 1/512ths, landing exactly on the pieces' starts
    };

    // Sets the table's flat pieces (and its rest fields, where they copy one) as the case says.
    void setPieces (WaveSegmentTable& t, const Forms& c)
    {
        for (int s = 0; s < t.count; ++s)
        {
            auto& piece = t.segments[(size_t) s];
            if (piece.degree != 0 || piece.omega != 0.0)
                continue;

            const bool rest = t.restStart == piece.start;
            if (c.levelMinusZero)
                piece.poly[0] = -0.0;
            if (c.areaMinusZero)
                piece.areaBefore = -0.0;
            if (c.setStartValue)
                piece.startValue = c.startValue;

            if (rest)
            {
                t.restLevel = piece.poly[0];
                t.restAreaBefore = piece.areaBefore;
                t.restStartValue = piece.startValue;
            }
        }
    }

    void runForms (const Forms& c)
    {
        constexpr int lanes = 23;
        constexpr double sampleRate = 48000.0, cutoffHz = 3000.0;
        const double coefficient = 1.0 - std::exp (-6.283185307179586476925286766559 * cutoffHz / sampleRate);

        std::vector<WaveSegmentFilter> banked ((size_t) lanes), single ((size_t) lanes);
        std::vector<WaveSegmentFilter*> bankedFilters, singleFilters;
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<double> phase ((size_t) lanes), step ((size_t) lanes), p ((size_t) lanes);
        std::vector<float> bankOut ((size_t) lanes), singleOut ((size_t) lanes);
        auto flip = std::make_unique<bool[]> ((size_t) lanes + 4);

        for (int i = 0; i < lanes; ++i)
        {
            step[(size_t) i] = c.onStarts ? (1 + i % 7) / 512.0 : (1.0 + 0.37 * i) / 700.0;
            phase[(size_t) i] = c.onStarts ? (i % 3) / 8.0 : 0.043 * i;
            flip[(size_t) i] = i % 5 == 3;
            bankedFilters.push_back (&banked[(size_t) i]);
            singleFilters.push_back (&single[(size_t) i]);
        }

        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.shape = c.shape;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = true;

        double lastOffset = 0.0;

        for (int n = 0; n < 900; ++n)
        {
            const double offset = c.onStarts ? 0.0 : 0.002 * std::sin (0.13 * n);
            sample.phaseChange = offset - lastOffset;
            sample.clock = 100 + n;
            lastOffset = offset;

            for (int i = 0; i < lanes; ++i)
            {
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            // Once the tracking has arrived and the tables are built for good, their pieces
            // change, and the bank (which caches the pieces it keeps) takes them up afresh.
            if (n == 300)
            {
                for (int i = 0; i < lanes; ++i)
                {
                    setPieces (banked[(size_t) i].table, c);
                    setPieces (single[(size_t) i].table, c);
                }
                bank->clear();
            }

            bank->process (bankedFilters.data(), p.data(), step.data(), flip.get(), lanes, sample, bankOut.data());
            WaveSegmentFilter::processMany (singleFilters.data(), p.data(), step.data(), flip.get(), lanes, sample,
                                            singleOut.data());

            for (int i = 0; i < lanes; ++i)
            {
                const auto at = (size_t) i;
                const auto& mine = banked[at].table;
                const auto& theirs = single[at].table;

                if (! sameBits (bankOut[at], singleOut[at])
                    || ! (sameBits (mine.memoPhase, theirs.memoPhase) && sameBits (mine.memo.integral, theirs.memo.integral)
                          && sameBits (mine.memo.output, theirs.memo.output)))
                {
                    ADD_FAILURE() << c.name << ": sample " << n << ", lane " << i << ": " << bankOut[at] << " against "
                                  << singleOut[at];
                    return;
                }
            }
        }
    }

    TEST (WaveSegmentBankKeptForms, ZerosSignsNonFiniteStartValuesAndPieceStartsGiveTheBitsOfTheFullOperations)
    {
        const double infinity = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const Forms cases[] = {
            { "square as built", waveShapeSquare, 0.3, false, false, 0.0, false, false },
            { "square, levels of -0", waveShapeSquare, 0.3, true, false, 0.0, false, false },
            { "square, areas before of -0", waveShapeSquare, 0.3, false, true, 0.0, false, false },
            { "square, both -0", waveShapeSquare, 0.3, true, true, 0.0, false, false },
            { "square, infinite start values", waveShapeSquare, 0.3, false, false, infinity, true, false },
            { "square, NaN start values", waveShapeSquare, 0.3, false, false, nan, true, false },
            { "wide square, both -0", waveShapeSquareWide, 0.6, true, true, 0.0, false, false },
            { "shaped saw (one flat piece kept), both -0", waveShapeSaw, 0.8, true, true, 0.0, false, false },
            { "shaped saw, start values of -0", waveShapeSaw, 0.8, false, false, -0.0, true, false },
            // A piece's end no longer meets the next one's start value: a lane exactly on the
            // second piece's start must take that piece.
            { "square, on the pieces' starts, start values apart", waveShapeSquare, 0.0, false, false, 0.25, true, true },
            { "square, on the pieces' starts, both -0", waveShapeSquare, 0.0, true, true, 0.0, false, true },
        };

        for (const auto& c : cases)
            runForms (c);
    }
}
