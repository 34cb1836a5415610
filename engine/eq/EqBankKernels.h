#pragma once

// What the equaliser bank's sample and span processing (EqBankSample.cpp, EqBankSpan.cpp)
// share: the processor choice, the design-code tests and the post band's step.

#include "engine/eq/EqBank.h"
#include "engine/support/Simd.h"

#include <cstdint>

namespace
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // Kernels in their three-operand encodings where the processor has AVX: fewer
    // register copies, no fused multiply-add, the same bits.
    const bool wideEqKernels = processorHasAvx();
#endif

    // The design codes (type * 3 + slope) of band pass, high pass and low pass:
    // isPassKind of a design's type without the division.
    constexpr uint64_t passCodes = (7ull << (eqKindBandPass * 3)) | (7ull << (eqKindHighPass * 3))
                                 | (7ull << (eqKindLowPass * 3));
    static_assert (eqKindLowPass * 3 + eqSlope24dB < 63, "every design code fits the mask below its top bit");

    // A design code is -1 (no design yet) or below the mask's top bit: the low six bits
    // of -1 read that top bit, which is clear. One bit test, no range check.
    inline bool isPassCode (int32_t code) noexcept
    {
        return ((passCodes >> ((uint32_t) code & 63u)) & 1u) != 0;
    }

    // A 0 dB bell with no crossfade running: it skips silently while its states are zero.
    inline bool silentAtRest (const EqBandSlot& s) noexcept { return s.silentAtRest; }

}

inline double EqBank::runPostBand (int slot, double x, EqBandState& st) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];

    // The filter runs at zero weight too: its states stay ready for a switch to post.
    const bool pass = isPassCode (s.design.designCode);
    const bool levelMatters = pass || (s.morph < 1.0f && isPassCode (s.oldDesign.designCode));
    const double g = levelMatters ? bandLinearGain (slot) : 1.0;
    double y = s.filter (x, st, g);
    const float w = s.postWeight();

    if (w <= 0.0f)
        return x;

    if (pass)
        y *= g;

    return x + (y - x) * w;
}

inline double EqBank::runPost (int slot, double x, EqBandState& st) noexcept
{
    if (slots[(size_t) slot].skipsSilently (st))
        return x;

    return runPostBand (slot, x, st);
}
