#pragma once

#include <array>
#include <cstdint>

// The pitch wheel at rest: the middle of its 14-bit range 0..16383. A bend is
// (value - centre) / centre of the bend range, so it reaches -1 but +8191/8192 of it.
constexpr int pitchWheelCentre = 8192;

// What every voice holds at the start of a block: the bend, the host tempo and the
// shared chorus LFO. The processor fills this once per block and counts the block;
// a voice copies it when the block first uses the voice (a render, a note, a
// release), which leaves the voice exactly as a copy at the block's start would,
// since nothing reads these values of a voice in between. Most voices are free and
// are never used in most blocks.
struct VoiceBlockStart
{
    static constexpr int numOscillators = 3;

    uint64_t block = 0; // 0: no block yet; voices that were never given a block match it
    double pitchBendRange = 2.0;
    double pitchBendRatio = 1.0;
    double pitchBendSemitones = 0.0;
    double hostTempo = 0.0;
    // The processor gave every voice the bend at the block's start: the block's bend
    // messages move every voice along the way, and a copy must not undo them.
    bool bendGivenToEveryVoice = false;
    std::array<double, numOscillators> chorusLfoPhase {};
    std::array<float, numOscillators> chorusKeytrackRate {};
    // Samples (at the voices' rate) the synthesiser has rendered in this block so far:
    // the count every voice keeps in samplesThisBlock.
    int64_t samplesRendered = 0;
};
