#pragma once

#include "engine/support/ZeroPageBlock.h"

#include <cstddef>

struct ChorusUnit;
struct ModDelayLine;

// Ring capacities for a host rate: sized once for sixteen times the larger of
// the host rate and 8000 Hz (rates above 768 kHz count as 768 kHz), so that no
// note and no change of the oversampling factor needs to resize them.
// Chorus: a power of two, at least 8, holding ceil (E * 0.00602) + 8 and
// ceil (E * 0.01004) + 8 samples; delay line: at least ceil (E * 0.04) + 16.
int chorusRingCapacity (double hostSampleRate) noexcept;
int delayRingCapacity (double hostSampleRate) noexcept;

// The chorus and delay-line memory of one voice: one block of zero pages, cut
// into page-aligned rings. Resident memory follows use: a ring's pages join
// the process only when a note writes them, and only as far as the voice's
// current rate reaches.
class VoiceDelayMemory
{
public:
    // The processor's buffer sizing (from prepareToPlay; allocates). Gives
    // every unit and line its rings, all zero, with every state back to its
    // initial value. Memory that already holds the layout is kept. Returns
    // false when the system refused the memory; the units and lines then have
    // no rings (the chorus passes its input dry, the delay lines do nothing).
    bool prepare (double hostSampleRate,
                  ChorusUnit* const* units, int numUnits,
                  ModDelayLine* const* lines, int numLines);

    // Address space held (not resident memory).
    size_t reservedBytes() const noexcept { return block.size(); }
    int chorusCapacity() const noexcept { return chorusLength; }
    int delayCapacity() const noexcept { return delayLength; }

private:
    ZeroPageBlock block;
    int chorusLength = 0;
    int delayLength = 0;
    int chorusCount = 0;
    int lineCount = 0;
};
