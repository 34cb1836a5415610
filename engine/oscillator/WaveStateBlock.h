#pragma once

#include "engine/eq/EqBank.h"
#include "engine/oscillator/FmLowpass.h"
#include "engine/oscillator/OscillatorUnison.h"
#include "engine/shapers/PreClipShaper.h"
#include "engine/shapers/PreampStages.h"

#include <array>
#include <cstdint>

// An oscillator's output state for one rendering of it: filter states, the
// pre-amp stages with their noise generators, the pre-clip followers and the
// "PHASE SHIFT" comb. Each oscillator keeps three: the main
// rendering, a second rendering for the "Fold" and "Even" paths, and an FM-free
// rendering that "fm_mix" blends in.
struct WaveStateBlock
{
    PhaseShiftComb comb;
    FmLowpass::State lowpass;
    FmLowpass::State noiseLowpass;
    OscEqStates eqStates {};           // the oscillator's pre-equaliser
    OscEqStates correctionEqStates {}; // the same bands on the "Drive" correction
    MovementPreamp movement;
    DrivePreamp drive;
    // The pre-clip shaping inside the oscillator, one per shaped signal: the
    // output (post-equaliser, with the fold), the post-equaliser tap, the pre-equaliser sample;
    // the fourth low pass smooths the output shaped at full "VOLUME" (what ring partners hear).
    std::array<PreClipLevelFollower, 3> preClipFollowers {};
    std::array<FmLowpass::State, 4> preClipLowpass {};

    // Seeds differ per oscillator so that the oscillators' wander is not correlated.
    void seed (int oscillatorIndex) noexcept
    {
        const auto i = (uint32_t) oscillatorIndex;
        movement.seed (((i + 1u) * 0x9E3779B9u) ^ 0x811C9DC5u, (1508960576u - i * 626627285u) ^ 0x2545F491u);
    }

    // Everything a note starting from silence must not hear, the comb's ring included.
    void clear() noexcept
    {
        comb.clear();
        clearShaperStates();
    }

    void clearEqStates() noexcept
    {
        for (auto& st : eqStates)
            st.clear();
        for (auto& st : correctionEqStates)
            st.clear();
    }

    // Shaper, follower and filter states; the generators run on.
    void clearShaperStates() noexcept
    {
        lowpass.clear();
        noiseLowpass.clear();
        movement.clear();
        drive.clear();
        for (auto& f : preClipFollowers)
            f.clear();
        for (auto& l : preClipLowpass)
            l.clear();
    }
};
