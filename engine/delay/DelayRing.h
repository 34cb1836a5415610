#pragma once

#include <cstring>

// One circular buffer of float samples over memory owned elsewhere (see
// VoiceDelayMemory). `capacity` is what the processor sized it for, once, for
// the highest rate a voice can run at; `size` (a power of two, mask = size - 1)
// is the part in use at the voice's current rate. Every sample at or beyond
// `dirtyEnd` is zero, so clearing touches only what was written and memory the
// current rate never reaches is never touched at all.
struct DelayRing
{
    float* data = nullptr;
    int capacity = 0;
    int size = 0;
    int mask = 0;
    int dirtyEnd = 0;

    bool hasBuffer() const noexcept { return size > 0; }

    // Takes new memory (already zero beyond what this ring wrote into it);
    // the ring in use spans the whole capacity until a rate narrows it.
    void attach (float* memory, int samples) noexcept
    {
        // Indexing masks need a power of two: use the largest that fits.
        int length = 0;

        if (memory != nullptr && samples > 0)
            for (length = 1; length <= samples / 2; length <<= 1) {}

        data = memory;
        capacity = length;
        size = capacity;
        mask = size > 0 ? size - 1 : 0;
        dirtyEnd = 0;
    }

    void detach() noexcept { attach (nullptr, 0); }

    // Zeroes everything written since the last clear.
    void clear() noexcept
    {
        if (dirtyEnd > 0)
            std::memset (data, 0, (size_t) dirtyEnd * sizeof (float));

        dirtyEnd = 0;
    }

    // Narrows (or widens) the ring in use to `samples`, a power of two no
    // larger than the capacity; a change empties the ring. Returns whether
    // the size changed.
    bool setSize (int samples) noexcept
    {
        if (samples > capacity)
            samples = capacity;

        if (samples == size)
            return false;

        clear();
        size = samples;
        mask = size > 0 ? size - 1 : 0;
        return true;
    }

    void write (int index, float value) noexcept
    {
        data[index] = value;

        if (index >= dirtyEnd)
            dirtyEnd = index + 1;
    }

    float at (int index) const noexcept { return data[index & mask]; }

    // Where a read `delay` samples behind writeIndex falls: the ring position at or before
    // it and the fraction past that position, the delay limited to 2 .. size - 4.
    struct ReadPosition
    {
        int index = 0;
        double fraction = 0.0;
    };

    ReadPosition locate (int writeIndex, double delay) const noexcept
    {
        const double hi = size - 4;
        delay = delay >= 2.0 ? (delay <= hi ? delay : hi) : 2.0;

        const double e = size + writeIndex - delay;
        const int i = (int) e;
        return { i, e - i };
    }

    // Catmull-Rom read at a located position.
    double readAt (ReadPosition p) const noexcept
    {
        const int i = p.index;
        const double x = p.fraction;

        const double h = data[(i - 1) & mask];
        const double l = data[i & mask];
        const double m = data[(i + 1) & mask];
        const double o = data[(i + 2) & mask];

        return ((((l - m) * 1.5 + (o - h) * 0.5) * x + (h - 2.5 * l + 2.0 * m - 0.5 * o)) * x
                + (m - h) * 0.5) * x + l;
    }

    // Catmull-Rom read `delay` samples behind writeIndex (the index written
    // last), the delay limited to 2 .. size - 4.
    double readCubic (int writeIndex, double delay) const noexcept
    {
        return readAt (locate (writeIndex, delay));
    }

    // Copies another ring's content in use (rings of equal capacity).
    void copyFrom (const DelayRing& other) noexcept
    {
        const int n = other.dirtyEnd < other.size ? other.dirtyEnd : other.size;

        if (n > 0)
            std::memcpy (data, other.data, (size_t) n * sizeof (float));

        if (dirtyEnd > n)
            std::memset (data + n, 0, (size_t) (dirtyEnd - n) * sizeof (float));

        dirtyEnd = n;
        size = other.size;
        mask = other.mask;
    }
};

// Smallest power of two, at least 8, that holds `samples`.
inline int ringLengthFor (double samples) noexcept
{
    int n = 8;

    while (n < samples && n < (1 << 30))
        n <<= 1;

    return n;
}
