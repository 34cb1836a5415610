/*
 * Tabulates, per sine drive level, the cycle mean of the saturating curve (tanh or the wide
 * polynomial clip) minus its resting output at that level's bias. Levels from 0 to infinity map to
 * entries by x = level / (level + 1), and the last entry holds the infinite-level limit. get()
 * builds the shared table once; lookup() interpolates between neighbours.
 */
#include "engine/shapers/DcCompensationTable.h"

#include "engine/shapers/Saturation.h"

#include <cmath>
#include <vector>

namespace
{
    constexpr int phasesPerLevel = 2048;
    constexpr double pi = 3.14159265358979323846;

    double shapeOf (double x, bool polyShape) noexcept
    {
        return polyShape ? softClipPolyWide (x) : std::tanh (x);
    }
}

DcCompensationTable DcCompensationTable::build (double staticBias, double biasPerLevel, bool polyShape)
{
    std::vector<double> sine ((size_t) phasesPerLevel);

    // Phase midpoints make the sum a midpoint-rule mean over one cycle.
    for (int j = 0; j < phasesPerLevel; ++j)
        sine[(size_t) j] = std::sin (2.0 * pi * (j + 0.5) / phasesPerLevel);

    DcCompensationTable table;

    for (int i = 0; i < lastEntry; ++i)
    {
        const double x = i / double (lastEntry);
        // Inverts the lookup mapping, so x = 0.5 holds level 1. The loop stops before x = 1, so
        // nothing divides by zero.
        const double level = x / (1.0 - x);
        const double bias = biasPerLevel * level + staticBias;
        const double rest = shapeOf (bias, polyShape);

        double sum = 0.0;

        for (double s : sine)
            sum += shapeOf (s * level + bias, polyShape) - rest;

        table.entries[(size_t) i] = (float) (sum / phasesPerLevel);
    }

    // For a huge level the curve acts as a sign function of sin + biasPerLevel,
    // whose mean is 2 asin (biasPerLevel) / pi; the resting output is then
    // sign (biasPerLevel).
    double limit;

    if (biasPerLevel != 0.0)
    {
        // Clamped to keep asin defined. At k = 1 the sine never crosses zero, and the limit works
        // out to 0.
        const double k = biasPerLevel < -1.0 ? -1.0 : (biasPerLevel > 1.0 ? 1.0 : biasPerLevel);
        limit = (std::asin (k) / pi + 0.5) * 2.0 - 1.0 - (biasPerLevel > 0.0 ? 1.0 : -1.0);
    }
    else
    {
        limit = -shapeOf (staticBias, polyShape);
    }

    table.entries[(size_t) lastEntry] = (float) limit;
    return table;
}

const DcCompensationTable& DcCompensationTable::get()
{
    static const DcCompensationTable table = build (0.0, nineOhNineBiasPerLevel, true);
    return table;
}

float DcCompensationTable::lookup (float level) const noexcept
{
    // Also catches NaN, whose comparison fails.
    if (! (level > 0.0f))
        return 0.0f;

    const double p = std::isinf (level) ? double (lastEntry)
                                        : double (level) / (double (level) + 1.0) * lastEntry;
    int i = (int) std::floor (p);
    // Keeps i + 1 in range. At infinity, p = lastEntry gives a fraction of 1, which is exactly the
    // last entry.
    i = i < 0 ? 0 : (i > lastEntry - 1 ? lastEntry - 1 : i);

    const float a = entries[(size_t) i];
    const float b = entries[(size_t) i + 1];
    return a + (b - a) * (float) (p - i);
}
