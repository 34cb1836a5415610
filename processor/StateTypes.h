#pragma once

#include <array>

// Envelope values kept for normal and for kick mode; the editor swaps them when
// "kick_mode" changes, the saved state carries both.
struct KickMemory
{
    static constexpr int numValues = 27; // 9 envelope values for each of the 3 oscillators

    bool initialized = false;
    std::array<float, numValues> normal {};
    std::array<float, numValues> kick {};
};

// The editor's view choices; owned by the processor so that they survive the
// editor and travel with the saved state.
struct EditorViewState
{
    std::array<int, 4> eq {};  // band page of each equaliser section, 0..2
    std::array<int, 3> lfo {}; // LFO shown per oscillator, 0..1
    bool back = false;
    std::array<int, 3> fm {};  // FM mode chosen last per oscillator: 0 "Normal", 1 "DX7"
};
