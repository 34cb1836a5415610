// The per-span set-up skips work whose outcome it already knows: which LFOs may
// run in step (while their parameters and spans stay), the FM routing of a voice
// without FM or ring modulation, the bank's modulation update while no band is
// modulated, clearing KICK and HOOVER offsets that are clear, fitting the delay
// lines to a rate they are fitted to, and the noise gains of an unchanged level.
// A voice that works all of it out every span must render the same samples, bit
// for bit, through switching each of these on and off again between spans.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Change = std::function<void (VoiceRig&, SynthVoice&)>;

struct SetupSwitch
{
    const char* name;
    Change on;
    Change off; // later in the note; may be empty
};

// Three oscillators whose six LFOs run in step (one sine rate, no rate
// modulation), heard on the pitch, the level and the DC offset.
void setUpPatch (SynthVoice& v)
{
    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.4f;
        s.levelSquared = 0.16f;
        s.lforate = 3.0f;
        s.lforate2 = 3.0f;
    }
    v.oscillators[0].settings.lfo1pitch = 0.3f;
    v.oscillators[1].settings.lfo2gain = 2.0f;
    v.oscillators[1].settings.coarse = 7;
    v.oscillators[2].settings.lfo2dc = 0.2f;
    v.oscillators[2].settings.coarse = -12;
    v.eqBands[0].gain = 4.0f;
    v.eqBands[3].gain = -5.0f;

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

const SetupSwitch setupSwitches[] = {
    { "one LFO's rate out of step and back", [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.lforate2 = 4.5f; },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.lforate2 = 3.0f; } },
    { "rate modulation on one oscillator and off", [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1ratemod = 5.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1ratemod = 0.0f; } },
    { "an LFO's wave and flip", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[2].settings.lfo_wave = 4;
          v.oscillators[1].settings.lfo1flip = true;
      },
      [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[2].settings.lfo_wave = 0;
          v.oscillators[1].settings.lfo1flip = false;
      } },
    { "a start phase, heard from the next note on", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[2].settings.lfostart = 0.25;
          rig.synth.noteOn (1, 64, 0.9f);
      },
      [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[2].settings.lfostart = 0.0;
          rig.synth.noteOn (1, 60, 0.9f);
      } },
    { "an LFO attack on one of them", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[0].settings.lfo2att = 0.05f;
          rig.synth.noteOn (1, 62, 0.9f);
      },
      {} },
    { "FM from one oscillator and off", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[1].settings.fmsrc = 1;
          v.oscillators[1].settings.fmamt = 30.0f;
      },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.fmamt = 0.0f; } },
    { "a ring partner and off", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.ring = 1;
          v.oscillators[0].settings.ringamt = 40.0f;
      },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.ring = 0; } },
    { "a ring amount without a partner", [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.ringamt = 40.0f; }, {} },
    { "LFO to the band's frequency and off", [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1freq = 12.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1freq = 0.0f; } },
    { "LFO to a pass band's gain", [] (VoiceRig&, SynthVoice& v)
      {
          v.eqBands[3].bp = 4;
          v.oscillators[1].settings.lfo2eqgain = 6.0f;
      },
      [] (VoiceRig&, SynthVoice& v) { v.eqBands[3].bp = 0; } },
    { "LFO to the band's q, then the swap", [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lfo1q = 2.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.settings.eqswap = true; } },
    { "KICK tracking on and off", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.kt_kick = true;
          v.settings.pitch_env_amount = 12.0;
          rig.synth.noteOn (1, 65, 0.9f);
      },
      [] (VoiceRig&, SynthVoice& v) { v.settings.kt_kick = false; } },
    { "new delay-line memory at the same rate under fm_last", [] (VoiceRig&, SynthVoice& v) { v.settings.fm_last = true; },
      [] (VoiceRig&, SynthVoice& v) { v.prepareBuffers (96000.0); } },
    { "noise in an oscillator, then a new rate", [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.noise = 0.3f; },
      [] (VoiceRig&, SynthVoice& v) { v.setCurrentPlaybackSampleRate (44100.0); } },
    { "HOOVER tracking on and off", [] (VoiceRig&, SynthVoice& v)
      {
          v.settings.kt_hoover = true;
          v.settings.hoover_mode = 5.0;
      },
      [] (VoiceRig&, SynthVoice& v) { v.settings.hoover_mode = 0.0; } },
};

// Both channels of a note through the switch and back, in blocks of blockSize.
std::vector<float> renderThrough (const SetupSwitch& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.setupAlwaysFresh = fresh;
    setUpPatch (v);

    return renderSwitchSchedule (rig, c, { 1500, 2000, 2000, 3000 }, blockSize);
}
} // namespace

TEST (VoiceSpanSetup, SkippedSetupRendersAsSetupWorkedOutEverySpan)
{
    expectKeptSetupRendersAsFresh (setupSwitches, { 64, 37, 512 }, renderThrough);
}
