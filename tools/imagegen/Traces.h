#pragma once

#include "Canvas.h"

#include <functional>

// Waveform drawings: a function of the phase (0..1 a period, any number of periods
// across the width) sampled once a column and joined with vertical runs, the way a
// pixel oscilloscope draws.

using Wave = std::function<double (double phase)>; // -1..1

// Draws `periods` periods of the wave into a w x h box at (x, y), colour c.
void drawTrace (Canvas& canvas, int x, int y, int w, int h, double periods, const Wave& wave, Argb c,
                double phaseOffset = 0.0, double amplitude = 1.0);

namespace waves
{
double saw (double p);
double sine (double p);
double triangle (double p);
Wave pulse (double duty);
double noise (double p); // fixed pseudo-random steps, the same on every run
} // namespace waves
