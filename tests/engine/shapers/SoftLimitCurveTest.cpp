#include "engine/shapers/Saturation.h"
#include "engine/shapers/SoftLimitCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    using softlimit::bitsOf;
    using softlimit::fromBits;

    // Every float between two bit patterns, of both signs, or every stride-th one:
    // the curve gives the bits of the library's form.
    void expectSameOver (uint32_t from, uint32_t to, uint32_t stride)
    {
        int mismatches = 0;
        for (uint64_t b = from; b <= to && mismatches < 5; b += stride)
            for (const uint32_t sign : { 0u, 0x80000000u })
            {
                const float x = fromBits ((uint32_t) b | sign);
                const uint32_t expected = bitsOf (softLimitAbove2Tail (x));
                const uint32_t got = bitsOf (softLimitAbove2Curve (x));
                if (got != expected)
                {
                    ++mismatches;
                    ADD_FAILURE() << "at " << std::hexfloat << x << ": " << fromBits (got) << " instead of "
                                  << fromBits (expected);
                }
            }
    }

    // The renders were made with glibc 2.36, whose float tanh the curve follows step by
    // step. Other C libraries (and newer glibc, with correctly rounded float functions)
    // may round differently; there the pinned values below still hold the curve.
    TEST (SoftLimitCurve, GivesTheLibraryFormsBitsAboveTwo)
    {
#if ! (defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ == 36)
        GTEST_SKIP() << "the library's float tanh is not glibc 2.36's";
#endif
        // Each float from just above 2 to 128: the tanh's argument runs from 2^-24
        // past 22, where it stops being worked out, through every branch of the
        // reduction (k from -3 to 63) and the edges between them.
        expectSameOver (bitsOf (2.0f) + 1, bitsOf (128.0f), 1);

        // Beyond, where the tanh is 1, on a stride, and the last float and infinity.
        expectSameOver (bitsOf (128.0f), bitsOf (std::numeric_limits<float>::max()), 4099);
        expectSameOver (bitsOf (std::numeric_limits<float>::max()), bitsOf (std::numeric_limits<float>::infinity()), 1);

        EXPECT_EQ (bitsOf (softLimitAbove2Curve (std::numeric_limits<float>::quiet_NaN())), bitsOf (0.0f));
        EXPECT_EQ (bitsOf (softLimitAbove2Curve (-std::numeric_limits<float>::quiet_NaN())), bitsOf (0.0f));
    }

    TEST (SoftLimitCurve, KeepsItsBitsOnAnyLibrary)
    {
        // Values across the reduction's branches, as glibc 2.36's tanh gives them.
        const struct { float x; uint32_t bits; } cases[] = {
            { 0x1.000002p+1f, 0x40000001u }, { 0x1.4p+1f, 0x401fd599u }, { 0x1.8p+1f, 0x403eb2fdu },
            { 0x1.4p+2f, 0x40914c90u },      { 0x1.8p+2f, 0x40a17bebu }, { 0x1.3p+3f, 0x40ba1e28u },
            { 0x1.1p+4f, 0x40bfdbc6u },      { 0x1.ep+5f, 0x40c00000u }, { -0x1.6p+1f, 0xc02f71ffu },
            { -0x1.dp+2f, 0xc0aeb542u },     { -0x1.9p+6f, 0xc0c00000u },
        };
        for (const auto& c : cases)
            EXPECT_EQ (bitsOf (softLimitAbove2Curve (c.x)), c.bits) << std::hexfloat << c.x;
    }
}
