// Plain spans run stage by stage, their oscillators' chunks are finished, and single
// oscillators advance through them, in builds of their own for AVX processors. Each
// patch below steers the stages down another of their branches; both builds must
// render it bit for bit alike, in both channels, at every block size.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

// A named patch: setUp changes the voice after renderPlain's defaults are in place, so a case may
// override them, as the square case does with the sustain.
struct PlainStagesCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
};

// A note held through changes between spans, released to its end, and a second note.
std::vector<float> renderPlain (const PlainStagesCase& c, int blockSize, bool wide)
{
    // Both switches are static, so their values are saved here and put back at the end; otherwise
    // every later rendering in the process would run the build this call picked.
    const bool before = SynthVoice::plainStagesWide, unisonBefore = OscillatorUnison::spanPassesWide;
    // The two switches move together, so the reference runs neither wide build and the other
    // rendering runs both.
    SynthVoice::plainStagesWide = wide;
    OscillatorUnison::spanPassesWide = wide;

    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    // Only the first two oscillators can sound.
    v.oscillators[2].settings.bypass = true;
    // At 48 kHz the attack takes 192 samples and the decay 1440, so the envelopes hold at 0.6 from
    // about sample 1632 of the first 3000.
    for (auto& e : v.envelopeSettings)
    {
        e.attackTime = 0.004f;
        e.decayTime = 0.03f;
        e.sustainLevel = 0.6f;
        e.releaseTime = 0.02f;
    }
    c.setUp (v);

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    // Each renderBothInto call appends both channels to out, so both builds are compared on left
    // and right alike.
    rig.renderBothInto (out, 3000, blockSize);
    v.oscillators[0].settings.level = 0.7f; // changes the next span takes up
    v.oscillators[1].settings.level = 0.4f; // wakes where it rested, at the phase it reached
    v.oscillators[1].settings.levelSquared = 0.16f;
    rig.renderBothInto (out, 1500, blockSize);
    rig.synth.noteOff (1, 57, 1.0f, true);
    // The 0.02 s release lasts 960 samples, so it ends well before these 2500 run out.
    rig.renderBothInto (out, 2500, blockSize); // the release ends inside a chunk
    rig.synth.noteOn (1, 64, 0.5f);
    rig.renderBothInto (out, 2000, blockSize);

    SynthVoice::plainStagesWide = before;
    OscillatorUnison::spanPassesWide = unisonBefore;
    return out;
}

const std::vector<PlainStagesCase>& plainStagesCases()
{
    // Built once and reused by every call, so the lambdas must not keep any state between
    // renderings.
    static const std::vector<PlainStagesCase> cases {
        { "one saw, envelopes that hold", [] (SynthVoice&) {} },
        { "second oscillator sounding, LFO offsets",
          [] (SynthVoice& v)
          {
              auto& o2 = v.oscillators[1].settings;
              o2.level = 0.5f;
              o2.levelSquared = 0.25f;
              o2.lfo2dc = 0.3f;
              o2.dcoffset = 0.1f;
              o2.lforate2 = 3.0f;
          } },
        { "LFO on the level",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.lfo1gain = 4.0f;
              v.oscillators[0].settings.lforate = 7.0f;
          } },
        { "LFO rate modulated, pitch offset",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.lfo1ratemod = 4.0f;
              v.oscillators[0].settings.lfo2pitch = 0.5f;
          } },
        { "stereo chorus",
          [] (SynthVoice& v)
          {
              for (auto& set : v.chorus)
              {
                  set[0].enabled = true;
                  set[0].lfoRate = 1.0f;
              }
          } },
        { "bands set, a post band, the global band",
          [] (SynthVoice& v)
          {
              v.eqBands[0].gain = 9.0f;
              v.eqBands[4].gain = -6.0f;
              v.eqBands[4].post = true;
              // Index 3 * 3 + 1 is band 10, which the case's name calls the global band.
              v.eqBands[(size_t) (3 * 3 + 1)].gain = 4.0f;
          } },
        { "bands an LFO moves, with chorus",
          [] (SynthVoice& v)
          {
              v.eqBands[0].gain = 6.0f;
              v.oscillators[0].settings.lfo1eqgain = 6.0f;
              for (auto& set : v.chorus)
                  set[0].enabled = true;
          } },
        { "detuned unison bank, glide",
          [] (SynthVoice& v)
          {
              auto& o1 = v.oscillators[0].settings;
              o1.uni_enable = true;
              // Eight detuned voices with glide take the unison span passes that
              // OscillatorUnison::spanPassesWide switches.
              o1.uni_voices = 8;
              o1.det = 40.0f;
              o1.uni_detune = 30.0f;
              v.settings.glideEnabled = true;
              v.settings.polyMode = false;
              v.settings.portamento_time = 60.0;
          } },
        { "LFO moves the phase, pre-amp movement",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.lfophase = 90.0f;
              v.oscillators[0].settings.lforate = 5.0f;
              v.settings.preamp = 1;
          } },
        { "square, no sustain",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.wave = waveShapeSquare;
              for (auto& e : v.envelopeSettings)
                  e.sustainLevel = 0.0f;
          } },
    };
    return cases;
}
} // namespace

TEST (PlainStagesWide, RendersAsTheBaselineBuild)
{
    // Read before renderPlain changes it, so this is the value the process started with.
    if (! SynthVoice::plainStagesWide)
        GTEST_SKIP() << "the processor has no AVX";

    for (const auto& c : plainStagesCases())
    {
        // One baseline rendering at blocks of 512 serves every block size; the peak check makes
        // sure the patch sounds, so a match cannot come from two silent renderings.
        const auto reference = renderPlain (c, 512, false);
        ASSERT_GT (peakOf (reference), 0.05f) << c.name;

        // Blocks of 37 and 1 split the chunks at odd places, so the wide stages must resume
        // mid-chunk as the baseline does.
        for (const int blockSize : { 512, 64, 37, 1 })
        {
            const auto out = renderPlain (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size());
            const auto at = firstDifferentSample (out, reference);
            // The check passes only when firstDifferentSample returns out.size(), that is, when it
            // finds no sample that differs.
            EXPECT_EQ (at, out.size()) << c.name << ", blocks of " << blockSize;
        }
    }
}
