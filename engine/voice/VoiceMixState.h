#pragma once

#include <array>

// What the oscillators of one voice leave for each other from sample to sample:
// the taps that FM targets read, the full outputs that ring partners read.
struct VoiceMixState
{
    using PerOscillator = std::array<float, 3>;

    PerOscillator preEqTap {};      // this sample, before the oscillator's equaliser
    PerOscillator postEqTap {};     // this sample, after it
    PerOscillator previousPreEqTap {};
    PerOscillator previousPostEqTap {};
    PerOscillator selfPreEqTap {};  // read by an oscillator that modulates itself
    PerOscillator selfPostEqTap {};
    PerOscillator fullOutput {};    // after ring modulation and chorus
    PerOscillator previousFullOutput {};
    PerOscillator differenceTerm {};
    PerOscillator delayModulation {}; // "fm_last" read offset, samples

    // The taps of this sample become the previous ones for the next sample.
    void endSample() noexcept
    {
        previousPreEqTap = preEqTap;
        previousPostEqTap = postEqTap;
        selfPreEqTap = preEqTap;
        selfPostEqTap = postEqTap;
        previousFullOutput = fullOutput;
    }

    void clear() noexcept { *this = {}; }
};
