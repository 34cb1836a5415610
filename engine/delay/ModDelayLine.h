#pragma once

#include "engine/delay/DelayRing.h"

// The "fm_last" delay: a short delay whose read position is moved around a
// base delay by a modulation value written beside the signal, so the value
// belonging to a sample moves exactly that sample (frequency modulation of
// the delayed mix). Three rings of equal length: left (or mono), right, and
// the history of the modulation value. A voice holds four: one per
// oscillator and one for the "Magma" stage.
//
// Memory: the rings come from the voice's VoiceDelayMemory; call
// setSampleRate with the voice rate so that only the part that rate reaches
// (delayRingLength) is used. Without it the line uses its whole capacity.

// Ring length a voice rate needs: twice the 20 ms base delay plus margin.
int delayRingLength (double sampleRate) noexcept;

struct ModDelayLine
{
    static constexpr int numRings = 3;
    static constexpr int left = 0, right = 1, modulation = 2;

    DelayRing rings[numRings];
    int writeIndex = 0;
    double ringRate = 0.0; // the rate the rings were last fitted to since they were attached

    ModDelayLine() = default;
    // The rings are views of memory owned by the voice: never copy a line.
    ModDelayLine (const ModDelayLine&) = delete;
    ModDelayLine& operator= (const ModDelayLine&) = delete;

    // Ring length in use; 0 when the line has no memory.
    int size() const noexcept { return rings[0].size; }

    // Takes three rings of `samples` zero samples each (the processor's
    // buffer sizing); write position 0.
    void attachBuffers (float* leftRing, float* rightRing, float* modulationRing, int samples) noexcept;

    // Fits the rings in use to the voice rate; a change empties the line.
    void setSampleRate (double sampleRate) noexcept;

    // Zeroes the three rings and the write position.
    void clear() noexcept;

    // Catmull-Rom read of one ring `delay` samples behind the sample written
    // last, the delay limited to 2 .. size - 4.
    double readCubic (int ringIndex, double delay) const noexcept
    {
        return rings[ringIndex].readCubic (writeIndex, delay);
    }

    // One sample: writes value, L and R, reads both channels at baseDelay
    // minus the value written baseDelay samples ago, and blends each output
    // with the plain baseDelay-old sample by 1 - wet ("fm_mix"). R is 0 when
    // not stereo. Nothing happens without memory.
    void process (float value, float& inOutL, float& inOutR, bool stereo, int baseDelay, float wet) noexcept;

    // process on (float) mid and (float) side, then mid the left output and side the right
    // one (0 when not stereo), as doubles: the bits of those steps, with no floats through memory.
    void processMidSide (float value, double& mid, double& side, bool stereo, int baseDelay, float wet) noexcept;
};
