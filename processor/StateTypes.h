#pragma once

#include <array>

// Envelope values kept for normal and for kick mode; the editor swaps them when
// "kick_mode" changes, the saved state carries both.
struct KickMemory
{
    static constexpr int numOscillatorValues = 6; // env_dl, env_a, env_h, env_d, env_s, env_r
    static constexpr int numValues = 27;          // those six per oscillator, then env_hd, env_ac, env_rc per oscillator
    static_assert (numValues == 3 * numOscillatorValues + 3 * 3);

    using Values = std::array<float, numValues>;

    bool initialized = false;
    Values normal {};
    Values kick {};
};

// The editor's view choices; owned by the processor so that they survive the
// editor and travel with the saved state.
struct EditorViewState
{
    std::array<int, 4> eq {};  // band page of each equaliser section, 0..2
    std::array<int, 3> lfo {}; // LFO shown per oscillator, 0..1
    bool back = false;
    std::array<int, 3> fm {};  // FM mode chosen last per oscillator: 0 "Normal", 1 "DX7"

    bool operator== (const EditorViewState& o) const noexcept
    {
        return eq == o.eq && lfo == o.lfo && back == o.back && fm == o.fm;
    }
    bool operator!= (const EditorViewState& o) const noexcept { return ! operator== (o); }
};
