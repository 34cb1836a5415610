#pragma once

#include <algorithm>
#include <array>
#include <cstring>

// An array of per-sample values that remembers the run of it one value fills, so
// that a value held chunk after chunk (a sustained envelope, a pitch at rest) is
// not written again each time. Every write goes through set or fill.
template <int length>
struct HeldValueArray
{
    std::array<double, (size_t) length> values;

    double* data() noexcept { return values.data(); }
    const double* data() const noexcept { return values.data(); }

    void set (int i, double v) noexcept
    {
        values[(size_t) i] = v;
        if (i >= heldFrom && i < heldTo)
            heldFrom = i + 1; // the part above i still holds
    }

    // Entries from..to-1 become v; nothing is written where they already are v, bit for bit.
    void fill (int from, int to, double v) noexcept
    {
        if (from >= to || (from >= heldFrom && to <= heldTo && std::memcmp (&v, &heldValue, sizeof v) == 0))
            return;
        std::fill (values.begin() + from, values.begin() + to, v);
        heldValue = v;
        heldFrom = from;
        heldTo = to;
    }

private:
    double heldValue = 0.0;
    int heldFrom = 0, heldTo = 0; // entries heldFrom..heldTo-1 are heldValue; none at first
};
