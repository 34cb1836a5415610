// The plain stages fill an oscillator's LFO inputs of a chunk and, in the same pass,
// learn whether every LFO value is finite, which spares the chunk its own test; without
// DC offsets, finite values and gains without a sign leave every offset a +0, read from
// shared zeros. Through DC offsets (-0 ones too), fades, LFOs to the volume, gains
// turning negative and LFO values turning non-finite mid-note, and chunks that fall back
// to rendering sample by sample, the voice must render what the full chain renders, at
// every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using LfoInputsCase = MidNoteCase;

LfoOffsetsRender renderLfos (const LfoInputsCase& c, int blockSize, bool shortcuts)
{
    return renderWithLfoOffsets (c, fs, blockSize, shortcuts, 3.1f, 5.3f);
}

void dcOffsets (SynthVoice& v)
{
    v.oscillators[0].settings.dcoffset = 0.2f;
    v.oscillators[0].settings.lfo2dc = -0.3f;
    v.oscillators[1].settings.lfo2dc = 0.25f;
}

const std::vector<LfoInputsCase>& lfoInputsCases()
{
    const auto none = [] (SynthVoice&) {};
    static const std::vector<LfoInputsCase> cases {
        { "DC offsets", dcOffsets, none },
        { "LFOs fading in and decaying",
          [] (SynthVoice& v)
          {
              dcOffsets (v);
              v.oscillators[0].settings.lfo1att = 0.05f;
              v.oscillators[1].settings.lfo2decay = 0.1f;
          },
          none },
        { "an LFO to the volume", [] (SynthVoice& v) { v.oscillators[1].settings.lfo1gain = 3.0f; }, none },
        { "DC offsets of -0",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.dcoffset = -0.0f;
              v.oscillators[1].settings.lfo2dc = -0.0f;
          },
          none },
        { "first LFO's gain turning negative, mid-note",
          [] (SynthVoice& v) { v.oscillators[0].settings.lfo1att = 0.5f; }, // negative to the note's end
          [] (SynthVoice& v)
          {
              v.oscillators[0].lfo[0].attackLevel = -0.5;
              ++v.lfoWrites;
          } },
        { "an LFO whose phase turns non-finite", dcOffsets,
          [] (SynthVoice& v)
          {
              v.oscillators[1].lfo[0].phase = nan;
              ++v.lfoWrites;
          } },
        { "an LFO whose gain turns non-finite", none,
          [] (SynthVoice& v)
          {
              v.oscillators[0].lfo[0].attackLevel = std::numeric_limits<double>::infinity();
              ++v.lfoWrites;
          } },
        { "LFO values whose sums pass the double range", none,
          [] (SynthVoice& v)
          {
              v.oscillators[0].lfo[0].attackLevel = 1.5e308;
              v.oscillators[0].lfo[1].attackLevel = 1.5e308;
              ++v.lfoWrites;
          } },
        // Without offsets the pass leaves the chunk only the first and last LFO values; a chunk
        // rendered sample by sample works out the rest.
        { "noise arriving mid-note, no offsets", none, [] (SynthVoice& v) { v.oscillators[0].settings.noise = 0.3f; } },
        { "a low-pass, then lower, no offsets", [] (SynthVoice& v) { v.oscillators[1].settings.fmlp = 2500.0f; },
          [] (SynthVoice& v) { v.oscillators[1].settings.fmlp = 700.0f; } },
        { "a phase offset arriving mid-note, no offsets", none,
          [] (SynthVoice& v) { v.oscillators[0].settings.phase = 0.3; } },
    };
    return cases;
}
} // namespace

TEST (PlainLfoInputs, RenderAsTheFullChain)
{
    // The offsets too: a zero's sign, or a NaN, that the samples hide is kept for the next span.
    for (const auto& c : lfoInputsCases())
        for (const int blockSize : { 512, 333, 128, 64, 7, 1 })
        {
            const auto reference = renderLfos (c, blockSize, false);
            const auto r = renderLfos (c, blockSize, true);
            ASSERT_EQ (r.out.size(), reference.out.size()) << c.name;
            for (size_t i = 0; i < r.out.size(); ++i)
                ASSERT_TRUE (sameBits (r.out[i], reference.out[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << r.out[i] << " vs "
                    << reference.out[i];
            ASSERT_EQ (r.offsets.size(), reference.offsets.size()) << c.name;
            for (size_t i = 0; i < r.offsets.size(); ++i)
                ASSERT_TRUE (sameBits (r.offsets[i], reference.offsets[i]))
                    << c.name << ", blocks of " << blockSize << ", offset " << i << ": " << r.offsets[i] << " vs "
                    << reference.offsets[i];
        }
}
