/*
 * Sizes one voice's chorus and delay-line rings from a limited host rate and lays them out in one
 * block. strideOf rounds every ring up to whole pages; the chorus rings come first, then three
 * rings for each delay line. prepare keeps a block that is already large enough and clears what
 * the rings wrote. Otherwise it detaches every unit and line before allocating.
 */
#include "engine/delay/VoiceDelayMemory.h"

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/ModDelayLine.h"

#include <cmath>

namespace
{
    constexpr double oversamplingHeadroom = 16.0;
    constexpr double lowestHostRate = 8000.0;
    constexpr double highestHostRate = 768000.0;

    // NaN fails the >= test and so counts as 8000 Hz, like any lower rate; at 48 kHz the result is
    // 768000.
    double sizingRate (double hostRate) noexcept
    {
        if (! (hostRate >= lowestHostRate))   // also NaN
            hostRate = lowestHostRate;

        if (hostRate > highestHostRate)
            hostRate = highestHostRate;

        return oversamplingHeadroom * hostRate;
    }

    // With 4096-byte pages, 1024 samples take one page and 1025 take two.
    size_t strideOf (int samples) noexcept
    {
        const size_t page = ZeroPageBlock::pageSize();
        const size_t bytes = (size_t) samples * sizeof (float);
        return (bytes + page - 1) / page * page;
    }
}

int chorusRingCapacity (double hostRate) noexcept
{
    const double e = sizingRate (hostRate);
    // 0.01004 s = (2 * 4.02 + 2) ms: the key-tracked delay range plus margin.
    const double a = std::ceil (e * 0.00602) + 8.0;
    // At 48 kHz, E = 768000, so a = 4632 and b = 7719.
    const double b = std::ceil (e * 0.01004) + 8.0;
    return ringLengthFor (a > b ? a : b);
}

int delayRingCapacity (double hostRate) noexcept
{
    return ringLengthFor (std::ceil (sizingRate (hostRate) * 0.04) + 16.0);
}

bool VoiceDelayMemory::prepare (double hostRate,
                                ChorusUnit* const* units, int numUnits,
                                ModDelayLine* const* lines, int numLines)
{
    // Null arrays or non-positive counts become 0, so needed then covers only the other kind.
    numUnits = numUnits > 0 && units != nullptr ? numUnits : 0;
    numLines = numLines > 0 && lines != nullptr ? numLines : 0;

    const int g = chorusRingCapacity (hostRate);
    const int l = delayRingCapacity (hostRate);
    const size_t chorusStride = strideOf (g);
    const size_t delayStride = strideOf (l);
    const size_t needed = (size_t) numUnits * chorusStride
                        + (size_t) numLines * ModDelayLine::numRings * delayStride;

    if (block.data() != nullptr && block.size() >= needed)
    {
        // Keep the memory; what the rings wrote must be zero again before it
        // is handed out, whichever ring gets it.
        for (int i = 0; i < numUnits; ++i)
            if (units[i] != nullptr)
                units[i]->ring.clear();

        for (int i = 0; i < numLines; ++i)
            if (lines[i] != nullptr)
                lines[i]->clear();
    }
    else
    {
        // Detached first, so a failed allocation leaves no unit or line holding rings.
        for (int i = 0; i < numUnits; ++i)
            if (units[i] != nullptr)
                units[i]->attachBuffer (nullptr, 0);

        for (int i = 0; i < numLines; ++i)
            if (lines[i] != nullptr)
                lines[i]->attachBuffers (nullptr, nullptr, nullptr, 0);

        if (! block.allocate (needed))
        {
            chorusLength = delayLength = chorusCount = lineCount = 0;
            return false;
        }
    }

    chorusLength = g;
    delayLength = l;
    chorusCount = numUnits;
    lineCount = numLines;

    auto* base = static_cast<unsigned char*> (block.data());

    for (int i = 0; i < numUnits; ++i)
        if (units[i] != nullptr)
            units[i]->attachBuffer (reinterpret_cast<float*> (base + (size_t) i * chorusStride), g);

    // base moves past every chorus slice, null units included.
    base += (size_t) numUnits * chorusStride;

    for (int i = 0; i < numLines; ++i)
    {
        // Line i's ring k is slice i * 3 + k past the chorus region; a null line still keeps its
        // slices, so positions depend only on the index.
        auto ring = [&] (int k) { return reinterpret_cast<float*> (base + ((size_t) i * ModDelayLine::numRings + (size_t) k) * delayStride); };

        if (lines[i] != nullptr)
            lines[i]->attachBuffers (ring (0), ring (1), ring (2), l);
    }

    return true;
}
