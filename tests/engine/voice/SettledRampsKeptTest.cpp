// An oscillator's ramps (FM depth, "detvoices", "Even", "SUPER PWM") that a span
// settled at their targets are taken as settled by the next span while the targets'
// inputs stay. Every way the ramps or their targets move between spans must render
// as a voice that checks and settles them afresh every span.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct RampChange
{
    const char* name;
    std::function<void (VoiceRig&, SynthVoice&)> change;
};

// Oscillator 1 folded by oscillator 2 (a fold hears the FM depth ramp), both heard.
void setUpPatch (SynthVoice& v)
{
    auto& o1 = v.oscillators[0].settings;
    auto& o2 = v.oscillators[1].settings;
    o1.fmsrc = 2;
    o1.fmamt = 2.0f;
    o1.fmPostEqOn = true;
    o1.fmPostEqFold = true;
    o2.level = 0.5f;
    o2.levelSquared = 0.25f;
    o2.coarse = 7;

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

const RampChange rampChanges[] = {
    { "the FM amount", [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.fmamt = 4.0f; } },
    { "the FM mix", [] (VoiceRig&, SynthVoice& v) { v.settings.fm_mix = 0.4f; } },
    { "\"detvoices\" and \"Even\"", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.detvoices = true;
          v.oscillators[1].settings.fmPostEqEven = true;
      } },
    { "\"SUPER PWM\" on, to another direction, then off", [] (VoiceRig& rig, SynthVoice& v)
      {
          setSuperPwmDirection (v, 1, 1);
          rig.render (900, 64);
          setSuperPwmDirection (v, 1, 2);
          rig.render (900, 64);
          setSuperPwmDirection (v, 1, 0);
      } },
    { "a new note with the settings kept", [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 69, 0.8f); } },
    // The note start sets the ramps to targets of settings the last span did not read.
    { "a new note after the FM amount moved", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[0].settings.fmamt = 1.0f;
          rig.synth.noteOn (1, 69, 0.8f);
      } },
    { "the FM amount moved and back while the voice rests", [] (VoiceRig& rig, SynthVoice& v)
      {
          rig.synth.noteOff (1, 57, 1.0f, true);
          rig.render (4000, 64);
          v.oscillators[0].settings.fmamt = 3.5f;
          rig.synth.noteOn (1, 60, 0.8f);
          rig.render (3, 3);
          v.oscillators[0].settings.fmamt = 2.0f;
      } },
    { "a legato glide while the FM depth moves", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.glideEnabled = true;
          v.settings.polyMode = false;
          v.settings.portamento_time = 60.0;
          v.oscillators[0].settings.fmamt = 3.0f;
          rig.synth.noteOn (1, 67, 0.8f);
      } },
    { "the sample rate", [] (VoiceRig&, SynthVoice& v) { v.setCurrentPlaybackSampleRate (44100.0); } },
    { "the shortcuts off for a while", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.withoutShortcuts = true;
          v.oscillators[0].settings.fmamt = 1.5f;
          rig.render (700, 64);
          v.withoutShortcuts = false;
      } },
};

std::vector<float> renderThrough (const RampChange& c, int blockSize, bool fresh)
{
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    run.rig.synth.noteOn (1, 57, 1.0f);
    run.play (1500);
    c.change (run.rig, run.v);
    run.play (2500);
    for (const int note : { 57, 60, 67, 69 })
        run.rig.synth.noteOff (1, note, 1.0f, true);
    run.play (2000);
    return std::move (run.out);
}
} // namespace

TEST (SettledRampsKept, RenderAsRampsCheckedEverySpan)
{
    expectKeptSetupRendersAsFresh (rampChanges, { 1, 37, 64, 512 }, renderThrough);
}
