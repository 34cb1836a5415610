// The array that skips writing a value it already holds: after any mix of single
// writes and fills, its entries must be exactly those of a plain array given the
// same writes, signed zeros and NaNs included.

#include "engine/support/HeldValueArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Each step of a case is one of two kinds. A fill covers the half-open range from `from` to `to`.
// A single write sets `from` and leaves `to` unused.
struct Write
{
    bool fill; // else a single write at `from`
    int from, to;
    double value;
};

// The writes of a case are applied in order to both arrays, and the name labels any failure.
struct HeldCase
{
    const char* name;
    std::vector<Write> writes;
};
} // namespace

TEST (HeldValueArray, HoldsWhatAPlainArrayHolds)
{
    constexpr int length = 16;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const HeldCase cases[] = {
        { "a held value over chunks", { { false, 0, 0, 0.5 }, { true, 1, 16, 0.7 }, { false, 0, 0, 0.6 }, { true, 1, 16, 0.7 } } },
        { "a single write inside the held run", { { true, 0, 16, 1.0 }, { false, 5, 0, 2.0 }, { true, 3, 16, 1.0 } } },
        { "a write above the run's start keeps the part above it", { { true, 0, 16, 1.0 }, { false, 5, 0, 2.0 }, { true, 6, 16, 1.0 }, { true, 4, 16, 1.0 } } },
        { "a shorter fill, then a longer one", { { true, 4, 8, 3.0 }, { true, 2, 12, 3.0 }, { true, 4, 8, 3.0 } } },
        { "a fill ending earlier than the run", { { true, 0, 16, 1.0 }, { true, 0, 9, 1.0 }, { true, 0, 16, 1.0 } } },
        { "signed zeros differ", { { true, 0, 16, 0.0 }, { true, 0, 16, -0.0 }, { true, 3, 10, 0.0 } } },
        { "a NaN is written again", { { true, 0, 16, nan }, { false, 2, 0, 1.0 }, { true, 0, 16, nan } } },
        { "an empty fill changes nothing", { { true, 0, 16, 4.0 }, { true, 7, 7, 5.0 }, { false, 7, 0, 6.0 }, { true, 0, 16, 4.0 } } },
        { "writes below the run", { { true, 8, 16, 1.0 }, { false, 3, 0, 9.0 }, { true, 8, 16, 1.0 }, { true, 3, 16, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        // Both arrays start with every entry at -7.0, written through `set`. This way the held
        // array begins from the plain one's contents rather than from whatever its construction
        // leaves.
        HeldValueArray<length> held;
        std::vector<double> plain ((size_t) length, -7.0);
        for (int i = 0; i < length; ++i)
            held.set (i, -7.0);

        int step = 0;
        for (const auto& w : c.writes)
        {
            if (w.fill)
            {
                held.fill (w.from, w.to, w.value);
                // The plain fill is half-open, so a fill from 7 to 7 writes nothing. This is the
                // baseline for "an empty fill changes nothing".
                for (int i = w.from; i < w.to; ++i)
                    plain[(size_t) i] = w.value;
            }
            else
            {
                held.set (w.from, w.value);
                plain[(size_t) w.from] = w.value;
            }
            // The arrays are compared by bytes, not with ==. Under ==, -0.0 equals 0.0 and a NaN
            // never equals itself, so neither case could be checked. The comparison runs after
            // every write so a mismatch is reported at the step that caused it.
            EXPECT_EQ (std::memcmp (held.data(), plain.data(), sizeof (double) * (size_t) length), 0)
                << c.name << ", after write " << step;
            ++step;
        }
    }
}
