#pragma once

#include <cstdint>

// The constants of the chorus's AVX kernels, each a whole vector in memory. They are
// defined in ChorusConstants.cpp on purpose: a kernel that cannot see their values reads
// each one inside the operation that uses it, where a constant it could see would first
// be broadcast to a register of its own (one more instruction at every use, as the
// kernels have no registers to spare for keeping them).
struct alignas (32) ChorusConstants
{
    double one[4];
    double two[4];
    double half[4];
    double oneAndHalf[4];
    double twoAndHalf[4];
    double four[4];
    uint64_t doubleMagnitude[4]; // every bit but the sign
    double tapGain[4];
    float largestFloat[4];
    float halfFloat[4];
    uint32_t floatMagnitude[4]; // every bit but the sign
    int32_t oneInt[4];
    int32_t threeInt[4];
    int32_t fourInt[4];
};

#if defined(__GNUC__) || defined(__clang__)
// Hidden: read straight from where it lies, not through the symbol table.
extern const ChorusConstants chorusConstants __attribute__ ((visibility ("hidden")));
#else
extern const ChorusConstants chorusConstants;
#endif
