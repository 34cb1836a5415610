// Samples of a plain span whose envelopes hold are not ticked one by one: the
// pitch envelope runs along its curve on its own where it adds no pitch, and the
// values held through a chunk are written only where they change. Bands an LFO
// moves read its value at the first sample of each run through which they rest.
// Where no band or chorus stands between them, the last oscillator's share narrows
// the sums as it adds to them.
// Whatever the pitch envelope, the glide, the held levels and the LFOs do, in
// blocks that split the chunks in any place, the voice must render what the full
// chain renders.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct HeldSamplesCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
};

// A note whose envelopes reach their sustain long before its pitch envelope ends,
// held through level changes between spans, then released, and a second note.
std::vector<float> renderHeld (const HeldSamplesCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.withoutShortcuts = ! shortcuts;
    v.oscillators[2].settings.bypass = true;
    v.oscillators[1].settings.level = 0.5f;
    v.oscillators[1].settings.levelSquared = 0.25f;
    for (auto& e : v.envelopeSettings)
    {
        e.attackTime = 0.002f;
        e.decayTime = 0.004f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.01f;
    }
    v.settings.pitch_env_time = 0.25; // past the attack and decay by thousands of samples
    c.setUp (v);

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    rig.renderBothInto (out, 5000, blockSize);
    // The held level changes between spans, and the pitch is heard from where its
    // envelope has come to on its curve.
    v.envelopeSettings[0].sustainLevel = 0.4f;
    v.settings.pitch_env_amount += 3.0;
    rig.renderBothInto (out, 3000, blockSize);
    v.envelopeSettings[0].sustainLevel = 0.7f;
    v.settings.pitch_env_amount -= 3.0;
    rig.renderBothInto (out, 5000, blockSize); // the pitch envelope ends inside a chunk
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (out, 1500, blockSize);
    rig.synth.noteOn (1, 62, 0.6f);
    rig.renderBothInto (out, 4000, blockSize);
    return out;
}

const std::vector<HeldSamplesCase>& heldSamplesCases()
{
    static const std::vector<HeldSamplesCase> cases {
        { "pitch envelope without an amount", [] (SynthVoice&) {} },
        { "bent curve without an amount",
          [] (SynthVoice& v) { v.settings.pitchEnvCurve = CurveConstants::make (-4.0); } },
        { "steep curve without an amount",
          [] (SynthVoice& v) { v.settings.pitchEnvCurve = CurveConstants::make (9.0); } },
        { "pitch envelope with an amount",
          [] (SynthVoice& v)
          {
              v.settings.pitch_env_amount = 5.0;
              v.settings.pitchEnvCurve = CurveConstants::make (2.0);
          } },
        { "short pitch envelope", [] (SynthVoice& v) { v.settings.pitch_env_time = 0.0031; } },
        { "glide under a running pitch envelope",
          [] (SynthVoice& v)
          {
              v.settings.glideEnabled = true;
              v.settings.polyMode = false;
              v.settings.portamento_time = 60.0;
          } },
        { "falling hoover sweeps",
          [] (SynthVoice& v)
          {
              for (auto& e : v.envelopeSettings)
                  e.hooverDecayTime = 0.08f;
          } },
    };
    return cases;
}

// Bands of both sounding oscillators, moved by their LFOs.
const std::vector<HeldSamplesCase>& bandTrackingCases()
{
    const auto bands = [] (SynthVoice& v)
    {
        v.eqBands[0].gain = 9.0f;
        v.eqBands[4].gain = -6.0f;
        v.eqBands[4].q = 3.0f;
        v.oscillators[0].settings.lforate = 3.1f;
        v.oscillators[1].settings.lforate2 = 5.3f;
    };
    static const std::vector<HeldSamplesCase> cases {
        { "first LFOs",
          [bands] (SynthVoice& v)
          {
              bands (v);
              v.oscillators[0].settings.lfo1eqgain = 6.0f;
          } },
        { "second LFOs of two oscillators",
          [bands] (SynthVoice& v)
          {
              bands (v);
              v.oscillators[0].settings.lfo2eqgain = -4.0f;
              v.oscillators[1].settings.lfo2eqgain = 8.0f;
          } },
        { "an LFO whose rate another modulates",
          [bands] (SynthVoice& v)
          {
              bands (v);
              v.oscillators[1].settings.lfo2eqgain = 8.0f;
              v.oscillators[1].settings.lfo1ratemod = 3.0f;
          } },
        { "LFOs moving the level too",
          [bands] (SynthVoice& v)
          {
              bands (v);
              v.oscillators[0].settings.lfo1eqgain = 6.0f;
              v.oscillators[0].settings.lfo1gain = 3.0f;
          } },
    };
    return cases;
}

// Sums of the oscillators' shares straight from their samples, or through a chorus.
const std::vector<HeldSamplesCase>& plainSumsCases()
{
    const auto chorusOn = [] (SynthVoice& v, int oscillator)
    {
        for (auto& set : v.chorus)
        {
            set[(size_t) oscillator].enabled = true;
            set[(size_t) oscillator].lfoRate = 0.8f;
        }
    };
    static const std::vector<HeldSamplesCase> cases {
        { "one oscillator", [] (SynthVoice& v) { v.oscillators[1].settings.bypass = true; } },
        { "two oscillators", [] (SynthVoice&) {} },
        { "a stereo voice whose chorus rests", [chorusOn] (SynthVoice& v) { chorusOn (v, 2); } },
        { "a chorus on the first oscillator", [chorusOn] (SynthVoice& v) { chorusOn (v, 0); } },
        { "a chorus on the last oscillator", [chorusOn] (SynthVoice& v) { chorusOn (v, 1); } },
        { "sums past the float range",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.level = 3.0e38f;
              v.oscillators[1].settings.level = 3.0e38f;
          } },
    };
    return cases;
}

void expectRendersAsTheFullChain (const std::vector<HeldSamplesCase>& cases)
{
    for (const auto& c : cases)
    {
        const auto reference = renderHeld (c, 512, false);
        float peak = 0.0f;
        for (const float x : reference)
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.05f) << c.name;

        // 128 and 512 take whole chunks; 333 and 100 end spans inside them.
        for (const int blockSize : { 512, 333, 128, 100, 64, 7 })
        {
            const auto out = renderHeld (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], reference[i]) << c.name << ", blocks of " << blockSize << ", sample " << i;
        }
    }
}
} // namespace

TEST (PlainHeldSamples, RenderAsTheFullChain)
{
    expectRendersAsTheFullChain (heldSamplesCases());
}

TEST (PlainBandTracking, ReadsTheLfosAsTheFullChain)
{
    expectRendersAsTheFullChain (bandTrackingCases());
}

TEST (PlainSums, NarrowAsTheFullChain)
{
    expectRendersAsTheFullChain (plainSumsCases());
}
