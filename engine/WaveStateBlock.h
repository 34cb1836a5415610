#pragma once

#include "FmLowpass.h"
#include "OscillatorUnison.h"

#include <array>
#include <cstdint>

// An oscillator's output state for one rendering of it: filter states, noise
// generators and the "PHASE SHIFT" comb. Each oscillator keeps three: the main
// rendering, a second rendering for the "Fold" and "Even" paths, and an FM-free
// rendering that "fm_mix" blends in.
struct WaveStateBlock
{
    PhaseShiftComb comb;
    FmLowpass::State lowpass;
    FmLowpass::State noiseLowpass;
    std::array<uint32_t, 2> generatorSeeds {};

    // Seeds differ per oscillator so that the oscillators' noise is not correlated.
    void seed (int oscillatorIndex) noexcept
    {
        const auto i = (uint32_t) oscillatorIndex;
        generatorSeeds[0] = ((i + 1u) * 0x9E3779B9u) ^ 0x811C9DC5u;
        generatorSeeds[1] = (1508960576u - i * 626627285u) ^ 0x2545F491u;
    }

    // Shaper and filter states, and the comb's ring (a new note starts from silence).
    void clear() noexcept
    {
        comb.clear();
        lowpass.clear();
        noiseLowpass.clear();
    }

    void clearShaperStates() noexcept
    {
        lowpass.clear();
        noiseLowpass.clear();
    }
};
