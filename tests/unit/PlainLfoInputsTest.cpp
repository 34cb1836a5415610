// The plain stages fill an oscillator's LFO inputs of a chunk and, in the same pass,
// learn whether every LFO value is finite, which spares the chunk its own test.
// Through DC offsets, fades, LFOs to the volume, and LFO values that turn non-finite
// mid-note, the voice must render what the full chain renders, at every block size.

#include "SameBits.h"
#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct LfoInputsCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
    std::function<void (SynthVoice&)> change; // between spans, mid-note
};

std::vector<float> renderLfos (const LfoInputsCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.withoutShortcuts = ! shortcuts;
    v.oscillators[2].settings.bypass = true;
    for (auto& e : v.envelopeSettings)
    {
        e.attackTime = 0.003f;
        e.decayTime = 0.02f;
        e.sustainLevel = 0.6f;
        e.releaseTime = 0.02f;
    }
    for (auto& o : v.oscillators)
    {
        o.settings.lforate = 3.1f;
        o.settings.lforate2 = 5.3f;
    }
    c.setUp (v);

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    rig.renderBothInto (out, 2500, blockSize);
    c.change (v);
    rig.renderBothInto (out, 2500, blockSize);
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (out, 1500, blockSize);
    rig.synth.noteOn (1, 62, 0.6f);
    rig.renderBothInto (out, 2000, blockSize);
    return out;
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
        { "an LFO whose phase turns non-finite", dcOffsets,
          [] (SynthVoice& v) { v.oscillators[1].lfo[0].phase = nan; } },
        { "an LFO whose gain turns non-finite", none,
          [] (SynthVoice& v) { v.oscillators[0].lfo[0].attackLevel = std::numeric_limits<double>::infinity(); } },
    };
    return cases;
}
} // namespace

TEST (PlainLfoInputs, RenderAsTheFullChain)
{
    for (const auto& c : lfoInputsCases())
    {
        const auto reference = renderLfos (c, 512, false);
        for (const int blockSize : { 512, 333, 128, 64, 7, 1 })
        {
            const auto out = renderLfos (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (sameBits (out[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << out[i] << " vs "
                    << reference[i];
        }
    }
}
