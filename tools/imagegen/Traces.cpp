#include "Traces.h"

#include <cmath>

void drawTrace (Canvas& canvas, int x, int y, int w, int h, double periods, const Wave& wave, Argb c,
                double phaseOffset, double amplitude)
{
    int previous = 0;

    for (int i = 0; i < w; ++i)
    {
        // Sample at the column's centre so that edges fall between columns.
        const double phase = (i + 0.5) / w * periods + phaseOffset;
        const double v = std::clamp (wave (phase - std::floor (phase)) * amplitude, -1.0, 1.0);
        const int row = (int) std::lround ((1.0 - v) * 0.5 * (h - 1));

        if (i > 0 && std::abs (row - previous) > 1)
        {
            // Join to the previous column: the run belongs to the column where the jump lands.
            const int step = row > previous ? 1 : -1;

            for (int r = previous + step; r != row; r += step)
                canvas.set (x + i, y + r, c);
        }

        canvas.set (x + i, y + row, c);
        previous = row;
    }
}

namespace waves
{
double saw (double p) { return 2.0 * p - 1.0; }
double sine (double p) { return std::sin (2.0 * juce::MathConstants<double>::pi * p); }
double triangle (double p) { return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; }

Wave pulse (double duty)
{
    return [duty] (double p) { return p < duty ? 1.0 : -1.0; };
}

double noise (double p)
{
    // Eleven steps a period from a fixed table: hand-picked to look random but even.
    static const double steps[] = { 0.2, -0.7, 0.9, -0.1, 0.5, -1.0, 0.3, 0.8, -0.5, 0.0, -0.8 };
    return steps[(int) (p * 11) % 11];
}
} // namespace waves
