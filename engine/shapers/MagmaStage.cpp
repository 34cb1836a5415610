/*
 * Blends the oscillators' "fm_last" displacements into one weighted mean over sources that sound,
 * with a non-zero weight and a finite displacement.
 */
#include "engine/shapers/MagmaStage.h"

double magmaDisplacement (const std::array<MagmaDisplacementSource, 3>& sources) noexcept
{
    double sum = 0.0;
    double weights = 0.0;

    for (const auto& s : sources)
    {
        if (! s.sounding || ! (s.weight != 0.0) || ! std::isfinite (s.displacement))
            continue;
        sum += s.weight * s.displacement;
        weights += s.weight;
    }

    // This also covers weights that cancel out.
    if (weights == 0.0)
        return 0.0;

    const double d = sum / weights;
    return std::isfinite (d) ? d : 0.0;
}
