#include "engine/Saturation.h"
#include "engine/SoftLimitCurve.h"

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

    TEST (SoftLimitCurve, GivesTheLibraryFormsBitsAboveTwo)
    {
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
}
