// Without DC offsets or LFO phase and shape terms, the plain stages learn that an
// oscillator's LFO values are finite from the bits of the LFOs' outputs and gains,
// where all of them lie below 2 in size; otherwise from the products. Through either
// LFO alone turning non-finite mid-note, and gains on both sides of 2, the voice must
// render what the full chain renders, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

LfoOffsetsRender renderLfoBits (const MidNoteCase& c, int blockSize, bool shortcuts)
{
    return renderWithLfoOffsets (c, fs, blockSize, shortcuts, 2.3f, 6.1f);
}

// An LFO's held gain: its attack level, once the attack has ended.
auto lfoGains (double first0, double second0, double first1, double second1)
{
    return [=] (SynthVoice& v)
    {
        v.oscillators[0].lfo[0].attackLevel = first0;
        v.oscillators[0].lfo[1].attackLevel = second0;
        v.oscillators[1].lfo[0].attackLevel = first1;
        v.oscillators[1].lfo[1].attackLevel = second1;
        ++v.lfoWrites;
    };
}

const std::vector<MidNoteCase>& lfoBitsCases()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const auto none = [] (SynthVoice&) {};
    static const std::vector<MidNoteCase> cases {
        { "the second LFO's phase turning non-finite", none,
          [] (SynthVoice& v)
          {
              v.oscillators[0].lfo[1].phase = nan;
              ++v.lfoWrites;
          } },
        { "the second LFO's gain turning infinite", none, lfoGains (1.0, 1.0, 1.0, infinity) },
        { "the first LFO's gain turning infinite", none, lfoGains (1.0, 1.0, infinity, 1.0) },
        { "gains just under 2", none, lfoGains (1.9999999999999998, 1.5, 1.0, 1.9999999999999998) },
        { "gains of 2 and past it, finite", none, lfoGains (2.0, 1.0, 1.0, 1.0e300) },
        { "second LFOs whose sums with the first pass the range", none,
          lfoGains (1.0e308, 1.7e308, 1.0, 1.7e308) },
    };
    return cases;
}
} // namespace

TEST (PlainLfoBits, RenderAsTheFullChain)
{
    for (const auto& c : lfoBitsCases())
        for (const int blockSize : { 512, 128, 64, 7, 1 })
        {
            const auto reference = renderLfoBits (c, blockSize, false);
            const auto r = renderLfoBits (c, blockSize, true);
            ASSERT_EQ (r.out.size(), reference.out.size()) << c.name;
            for (size_t i = 0; i < r.out.size(); ++i)
                ASSERT_TRUE (sameBits (r.out[i], reference.out[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << r.out[i] << " vs "
                    << reference.out[i];
            // A NaN the samples hide stays in the offset the next span reads.
            ASSERT_EQ (r.offsets.size(), reference.offsets.size()) << c.name;
            for (size_t i = 0; i < r.offsets.size(); ++i)
                ASSERT_TRUE (sameBits (r.offsets[i], reference.offsets[i]))
                    << c.name << ", blocks of " << blockSize << ", offset " << i << ": " << r.offsets[i] << " vs "
                    << reference.offsets[i];
        }
}
