// Where bands or a chorus stand between an oscillator's samples and the sums, the
// plain stages feed the chorus as they finish the bands, start the sums with the
// first share and narrow them as the last share adds to them, as the global bands
// (silent or not) take them. With one or two oscillators, a chorus on either, bands
// or none, mono or stereo, and sums past the float range, the voice must render
// what the full chain renders, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct SumsCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
};

// A note held through a level change between spans, released to its end, and a second note.
std::vector<float> renderSums (const SumsCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    v.oscillators[1].settings.level = 0.5f;
    v.oscillators[1].settings.levelSquared = 0.25f;
    c.setUp (v);

    return renderMidNoteSchedule (rig, [] (SynthVoice& voice) { voice.envelopeSettings[0].sustainLevel = 0.3f; }, blockSize);
}

void bandsOn (SynthVoice& v)
{
    v.eqBands[0].gain = 9.0f;
    v.eqBands[4].gain = -6.0f;
    v.eqBands[4].q = 3.0f;
}

void chorusOn (SynthVoice& v, int oscillator)
{
    for (auto& set : v.chorus)
    {
        set[(size_t) oscillator].enabled = true;
        set[(size_t) oscillator].lfoRate = 0.8f;
    }
}

void levelsPastTheFloatRange (SynthVoice& v)
{
    for (auto& o : v.oscillators)
        o.settings.level = 3.0e38f;
}

const std::vector<SumsCase>& sumsCases()
{
    static const std::vector<SumsCase> cases {
        { "bands, two oscillators", [] (SynthVoice& v) { bandsOn (v); } },
        { "bands, one oscillator",
          [] (SynthVoice& v)
          {
              bandsOn (v);
              v.oscillators[1].settings.bypass = true;
          } },
        { "bands and a chorus on the first oscillator",
          [] (SynthVoice& v)
          {
              bandsOn (v);
              chorusOn (v, 0);
          } },
        { "bands and a chorus on the last oscillator",
          [] (SynthVoice& v)
          {
              bandsOn (v);
              chorusOn (v, 1);
          } },
        { "bands and a chorus on a lone oscillator",
          [] (SynthVoice& v)
          {
              bandsOn (v);
              chorusOn (v, 0);
              v.oscillators[1].settings.bypass = true;
          } },
        { "a chorus on a lone oscillator",
          [] (SynthVoice& v)
          {
              chorusOn (v, 0);
              v.oscillators[1].settings.bypass = true;
          } },
        { "bands, sums past the float range",
          [] (SynthVoice& v)
          {
              bandsOn (v);
              levelsPastTheFloatRange (v);
          } },
        { "a chorus, sums past the float range",
          [] (SynthVoice& v)
          {
              chorusOn (v, 1);
              levelsPastTheFloatRange (v);
          } },
    };
    return cases;
}
} // namespace

TEST (PlainSumsNarrowing, RendersAsTheFullChain)
{
    for (const auto& c : sumsCases())
    {
        const auto reference = renderSums (c, 512, false);
        for (const int blockSize : { 512, 333, 128, 64, 7, 1 })
        {
            const auto out = renderSums (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (sameBits (out[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << out[i] << " vs "
                    << reference[i];
        }
    }
}
