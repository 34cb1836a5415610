// A sample with no KICK or HOOVER tracking and no glide only counts down to the bands'
// next LFO refresh; any other takes the whole tracking step. A voice that takes the
// whole step every sample must render the same samples, bit for bit, through the
// LFO refresh alone, a glide between notes, and tracking switched on and off.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Change = std::function<void (VoiceRig&, SynthVoice&)>;

struct TrackingCase
{
    const char* name;
    Change on;
    Change off; // later in the note; may be empty
};

const TrackingCase trackingCases[] = {
    { "the LFO refresh alone", [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1freq = 12.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1freq = 0.0f; } },
    { "a glide to a new note under the LFO refresh", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[1].settings.lfo2eqgain = 6.0f;
          v.settings.portamento_time = 60.0;
          rig.synth.noteOn (1, 69, 0.9f);
      },
      [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 52, 0.9f); } },
    { "KICK tracking on and off under the LFO refresh", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.oscillators[2].settings.lfo1q = 2.0f;
          v.settings.kt_kick = true;
          v.settings.pitch_env_amount = 12.0;
          rig.synth.noteOn (1, 64, 0.9f);
      },
      [] (VoiceRig&, SynthVoice& v) { v.settings.kt_kick = false; } },
    { "HOOVER tracking on and off", [] (VoiceRig&, SynthVoice& v)
      {
          v.settings.kt_hoover = true;
          v.settings.hoover_mode = 7.0;
      },
      [] (VoiceRig&, SynthVoice& v) { v.settings.kt_hoover = false; } },
};

std::vector<float> renderThrough (const TrackingCase& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.setupAlwaysFresh = fresh;

    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.4f;
        s.levelSquared = 0.16f;
        s.lforate = 2.0f + (float) k;
        s.lforate2 = 3.5f;
    }
    v.eqBands[0].gain = 6.0f;
    v.eqBands[4].gain = -4.0f;
    v.eqBands[8].gain = 3.0f;
    v.eqBands[9].gain = 2.0f;

    return renderSwitchSchedule (rig, c, { 1200, 2400, 2400, 2000 }, blockSize);
}
} // namespace

TEST (VoiceEqTracking, CountdownAloneRendersAsTheWholeStep)
{
    expectKeptSetupRendersAsFresh (trackingCases, { 1, 37, 512 }, renderThrough);
}
