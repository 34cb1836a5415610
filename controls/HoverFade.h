#pragma once

#include <algorithm>

// The hover glow of buttons, knobs and click areas: a level that moves toward
// its target by at most one step per 16 ms tick and lands exactly on it, so a
// full fade takes six ticks.
namespace HoverFade
{
inline constexpr int tickMs = 16;
inline constexpr float maxStep = 0.18f;

// Below this a glow counts as off and is not drawn.
inline constexpr float visibleThreshold = 0.001f;

inline float step (float level, float target) noexcept
{
    if (level < target)
        return std::min (level + maxStep, target);
    if (level > target)
        return std::max (level - maxStep, target);
    return target;
}
} // namespace HoverFade
