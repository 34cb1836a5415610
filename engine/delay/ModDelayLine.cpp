#include "engine/delay/ModDelayLine.h"

#include "engine/chorus/ChorusConstants.h"
#include "engine/support/Simd.h"

#include <cmath>
#include <limits>

namespace
{
    // Base delay 20 ms, moved by up to its own length either way.
    constexpr double reachSeconds = 0.04;
    constexpr double margin = 16.0;

#if VANTREL_SSE2
    // DelayRing::readAt on two rings of one size at one located position, the first ring
    // in the low lane: each lane meets readAt's operations in their order, so the same
    // bits. Points that do not wrap round the rings' end (all but three positions) load
    // as one run from each ring.
    VANTREL_ALWAYS_INLINE __m128d readPair (const DelayRing& a, const DelayRing& b, DelayRing::ReadPosition p) noexcept
    {
        const int mask = a.mask;
        const int i = p.index;
        const int j = (i - 1) & mask;
        __m128 hl, mo; // the points h and l of both rings (a, b, a, b), then m and o

        if (j <= mask - 3)
        {
            const __m128 first = _mm_loadu_ps (a.data + j);
            const __m128 second = _mm_loadu_ps (b.data + j);
            hl = _mm_unpacklo_ps (first, second);
            mo = _mm_unpackhi_ps (first, second);
        }
        else
        {
            hl = _mm_setr_ps (a.data[j], b.data[j], a.data[i & mask], b.data[i & mask]);
            mo = _mm_setr_ps (a.data[(i + 1) & mask], b.data[(i + 1) & mask], a.data[(i + 2) & mask], b.data[(i + 2) & mask]);
        }

        const __m128d h = _mm_cvtps_pd (hl);
        const __m128d l = _mm_cvtps_pd (_mm_movehl_ps (hl, hl));
        const __m128d m = _mm_cvtps_pd (mo);
        const __m128d o = _mm_cvtps_pd (_mm_movehl_ps (mo, mo));
        const __m128d x = _mm_set1_pd (p.fraction);

        // The weights from the chorus's constants, read inside the operations that use them
        // (see ChorusConstants.h): no register or broadcast of their own.
        const auto& k = chorusConstants;
        const __m128d half = _mm_load_pd (k.half);
        const __m128d c3 = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (l, m), _mm_load_pd (k.oneAndHalf)), _mm_mul_pd (_mm_sub_pd (o, h), half));
        const __m128d c2 = _mm_sub_pd (_mm_add_pd (_mm_sub_pd (h, _mm_mul_pd (_mm_load_pd (k.twoAndHalf), l)), _mm_mul_pd (_mm_load_pd (k.two), m)),
                                       _mm_mul_pd (half, o));
        const __m128d c1 = _mm_mul_pd (_mm_sub_pd (m, h), half);
        return _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (c3, x), c2), x), c1), x), l);
    }
#endif
}

int delayRingLength (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 8;

    return ringLengthFor (std::ceil (sampleRate * reachSeconds) + margin);
}

void ModDelayLine::attachBuffers (float* leftRing, float* rightRing, float* modulationRing, int samples) noexcept
{
    const bool complete = leftRing != nullptr && rightRing != nullptr && modulationRing != nullptr;

    rings[left].attach (complete ? leftRing : nullptr, samples);
    rings[right].attach (complete ? rightRing : nullptr, samples);
    rings[modulation].attach (complete ? modulationRing : nullptr, samples);
    writeIndex = 0;
    ringRate = 0.0;
}

void ModDelayLine::setSampleRate (double sampleRate) noexcept
{
    // A voice calls this every span: the same rate finds the rings fitted already.
    if (! (sampleRate > 0.0) || rings[0].capacity <= 0 || sampleRate == ringRate)
        return;

    ringRate = sampleRate;
    const int wanted = delayRingLength (sampleRate);
    bool changed = false;

    for (auto& r : rings)
        changed = r.setSize (wanted) || changed;

    if (changed)
        writeIndex = 0;
}

void ModDelayLine::clear() noexcept
{
    for (auto& r : rings)
        r.clear();

    writeIndex = 0;
}

namespace
{
    // ModDelayLine::process on a line with memory.
    VANTREL_ALWAYS_INLINE void processSample (ModDelayLine& d, float value, float& inOutL, float& inOutR, bool stereo,
                                             int baseDelay, float wet) noexcept
    {
        auto& rings = d.rings;
        const int mask = rings[0].mask;
        const int w = d.writeIndex;

#if VANTREL_SSE2
        // The three samples limited as one vector (non-finite to zero): a finite value is
        // no larger in magnitude than the largest float, which no NaN compares as.
        const __m128 in = _mm_setr_ps (inOutL, inOutR, value, 0.0f);
        const __m128 finite = _mm_cmple_ps (_mm_and_ps (in, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))),
                                            _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 kept = _mm_and_ps (in, finite);
        rings[ModDelayLine::left].write (w, _mm_cvtss_f32 (kept));
        rings[ModDelayLine::right].write (w, _mm_cvtss_f32 (_mm_shuffle_ps (kept, kept, 1)));
        rings[ModDelayLine::modulation].write (w, _mm_cvtss_f32 (_mm_movehl_ps (kept, kept)));
#else
        rings[ModDelayLine::left].write (w, std::isfinite (inOutL) ? inOutL : 0.0f);
        rings[ModDelayLine::right].write (w, std::isfinite (inOutR) ? inOutR : 0.0f);
        rings[ModDelayLine::modulation].write (w, std::isfinite (value) ? value : 0.0f);
#endif

        const int past = (w - baseDelay) & mask;
        const double delay = (double) baseDelay - rings[ModDelayLine::modulation].data[past];

        // Both channels read at one position (their rings are sized together).
        const auto position = rings[ModDelayLine::left].locate (w, delay);
        double l, r;

#if VANTREL_SSE2
        if (stereo && rings[ModDelayLine::right].size == rings[ModDelayLine::left].size)
        {
            const __m128d both = readPair (rings[ModDelayLine::left], rings[ModDelayLine::right], position);
            l = _mm_cvtsd_f64 (both);
            r = _mm_cvtsd_f64 (_mm_unpackhi_pd (both, both));
        }
        else
#endif
        {
            l = rings[ModDelayLine::left].readAt (position);
            r = ! stereo ? 0.0
              : rings[ModDelayLine::right].size == rings[ModDelayLine::left].size ? rings[ModDelayLine::right].readAt (position)
                                                                                  : d.readCubic (ModDelayLine::right, delay);
        }

        if (wet < 1.0f)
        {
            const double gl = rings[ModDelayLine::left].data[past];
            const double gr = rings[ModDelayLine::right].data[past];
            l = gl + (l - gl) * wet;
            r = gr + (r - gr) * wet;
        }

        inOutL = (float) l;
        inOutR = (float) r;
        d.writeIndex = (w + 1) & mask;
    }

    // processMidSide on a line with memory.
    VANTREL_ALWAYS_INLINE void midSideSample (ModDelayLine& d, float value, double& mid, double& side, bool stereo,
                                             int baseDelay, float wet) noexcept
    {
        auto l = (float) mid;
        auto r = (float) side;
        processSample (d, value, l, r, stereo, baseDelay, wet);
        mid = l;
        side = stereo ? r : 0.0;
    }

    // Out of line, like the wide forms: the entries' checks then save no registers before
    // they hand over.
    VANTREL_NOINLINE void processSamplePlain (ModDelayLine& d, float value, float& inOutL, float& inOutR, bool stereo,
                                                    int baseDelay, float wet) noexcept
    {
        processSample (d, value, inOutL, inOutR, stereo, baseDelay, wet);
    }

    VANTREL_NOINLINE void midSideSamplePlain (ModDelayLine& d, float value, double& mid, double& side, bool stereo,
                                                    int baseDelay, float wet) noexcept
    {
        midSideSample (d, value, mid, side, stereo, baseDelay, wet);
    }

#if VANTREL_X86_DISPATCH
    // The same sample in the three-operand encodings (fewer register copies; no fused
    // multiply-add, so the same bits).
    __attribute__ ((target ("avx"))) void processSampleWide (ModDelayLine& d, float value, float& inOutL, float& inOutR,
                                                            bool stereo, int baseDelay, float wet) noexcept
    {
        processSample (d, value, inOutL, inOutR, stereo, baseDelay, wet);
    }

    __attribute__ ((target ("avx"))) void midSideSampleWide (ModDelayLine& d, float value, double& mid, double& side,
                                                            bool stereo, int baseDelay, float wet) noexcept
    {
        midSideSample (d, value, mid, side, stereo, baseDelay, wet);
    }

    const bool wideDelayKernels = processorHasAvx();
#endif
}

void ModDelayLine::process (float value, float& inOutL, float& inOutR, bool stereo, int baseDelay, float wet) noexcept
{
    if (size() <= 0)
        return;

#if VANTREL_X86_DISPATCH
    if (wideDelayKernels)
        return processSampleWide (*this, value, inOutL, inOutR, stereo, baseDelay, wet);
#endif

    processSamplePlain (*this, value, inOutL, inOutR, stereo, baseDelay, wet);
}

void ModDelayLine::processMidSide (float value, double& mid, double& side, bool stereo, int baseDelay, float wet) noexcept
{
    if (size() <= 0)
    {
        // process leaves the samples as they came, which the float conversions still round.
        mid = (float) mid;
        side = stereo ? (double) (float) side : 0.0;
        return;
    }

#if VANTREL_X86_DISPATCH
    if (wideDelayKernels)
        return midSideSampleWide (*this, value, mid, side, stereo, baseDelay, wet);
#endif

    midSideSamplePlain (*this, value, mid, side, stereo, baseDelay, wet);
}
