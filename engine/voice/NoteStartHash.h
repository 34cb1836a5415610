#pragma once

#include <cmath>
#include <cstdint>

// Seeds and phases of a note start. All arithmetic is unsigned 32-bit (products
// wrap), so that every platform starts the same note from the same seeds.

// Avalanche of four small integers (note, oscillator, voice, copy) into a seed.
inline uint32_t hashInt (uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept
{
    uint32_t e = ((d + 1u) * 0xC2B2AE3Du) ^ ((c + 1u) * 0x85EBCA77u) ^ ((b + 1u) * 0x27D4EB2Fu) ^ (a * 0x165667B1u);
    e = e ^ ((e ^ 0xC0FFEEu) >> 13) ^ 0xC0FFEEu;
    const uint32_t f = e * 0x4BF19F61u;
    // a zero-like fixed point would leave the generator stuck
    return f == (f >> 16) ? 0x12345678u : f ^ (f >> 16);
}

// The seed of an oscillator's noise source for one note with "retrig".
inline uint32_t driftHash (uint32_t stackIndex, uint32_t oscillator, uint32_t note) noexcept
{
    uint32_t h = ((stackIndex + 1u) * 0x85EBCA77u) ^ ((oscillator + 1u) * 0x27D4EB2Fu) ^ (note * 0x165667B1u);
    h = (h ^ ((h ^ 0x88A64CB4u) >> 13) ^ 0x88A64CB4u) * 0x4BF19F61u;
    return h == (h >> 16) ? 0x12345678u : h ^ (h >> 16);
}

// One step of the generators' linear congruential sequence.
inline uint32_t lcgNext (uint32_t x) noexcept { return x * 1664525u + 1013904223u; }

// The top 24 bits of a generator state as -1..1.
inline float lcgValue (uint32_t x) noexcept { return (float) ((double) (x >> 8) / 8388607.5 - 1.0); }

// x modulo 1, in 0..1.
inline double frac (double x) noexcept
{
    double f = std::fmod (x, 1.0);
    if (f < 0.0)
        f += 1.0;
    return f < 1.0 ? f : 0.0; // a tiny negative x would round up to 1

}
