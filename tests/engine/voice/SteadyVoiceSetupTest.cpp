// A steady voice's set-up keeps what it read of the oscillators' settings while
// they stay the same bytes: the FM short way (nothing routed, no "SUPER PWM",
// "Even", pass kind or mode change) and which oscillators may rest. Every switch
// of those settings between spans must render as a voice that works its set-up
// out every span, bit for bit.

#include "VoiceTestRig.h"

#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Sample rate shared by the rig, the voice's buffers and every render in this file.
constexpr double fs = 48000.0;

using Change = std::function<void (VoiceRig&, SynthVoice&)>;

// One test case: `on` changes a setting, and `off` changes it again later in the same note.
struct SetupSwitch
{
    const char* name;
    Change on;
    Change off; // later in the note; may be empty
};

// Gives a reference to oscillator k's own settings, so a lambda's edit reaches the voice directly.
// The index is cast to size_t, so k must be 0 to numOscillators - 1.
OscillatorSettings& oscillator (SynthVoice& v, int k) { return v.oscillators[(size_t) k].settings; }

// Each entry flips one of the settings the steady set-up keeps, or a note or flag around them. The
// later cases start with an oscillator at level 0 and then have something read it.
const SetupSwitch setupSwitches[] = {
    { "an FM amount, then none", [] (VoiceRig&, SynthVoice& v)
      {
          oscillator (v, 0).fmsrc = 2;
          oscillator (v, 0).fmamt = 30.0f;
      },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 0).fmamt = 0.0f; } },
    { "a ring partner, then none", [] (VoiceRig&, SynthVoice& v)
      {
          oscillator (v, 1).ring = 1;
          oscillator (v, 1).ringamt = 0.6f;
      },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).ringamt = 0.0f; } },
    { "\"SUPER PWM\" on, then off", [] (VoiceRig&, SynthVoice& v) { setSuperPwmDirection (v, 2, 1); },
      [] (VoiceRig&, SynthVoice& v) { setSuperPwmDirection (v, 2, 0); } },
    { "\"Even\" after the equaliser on, then off", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).fmPostEqEven = true; },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).fmPostEqEven = false; } },
    { "\"AX FM\" without an amount, then \"Normal\"", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 0).fmmode = fm::axMode; },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 0).fmmode = 0; } },
    { "\"DX7\" feedback fading out after its amount goes", [] (VoiceRig&, SynthVoice& v)
      {
          oscillator (v, 2).fmmode = fm::dx7Mode;
          oscillator (v, 2).fmsrc = 4;
          oscillator (v, 2).fmamt = 40.0f;
      },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 2).fmamt = 0.0f; } },
    { "\"Magma\" on, then off", [] (VoiceRig&, SynthVoice& v) { v.settings.magma = true; },
      [] (VoiceRig&, SynthVoice& v) { v.settings.magma = false; } },
    { "an oscillator silenced, then heard again", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).level = 0.0f; },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).level = 0.4f; } },
    // A resting oscillator someone starts to read wakes.
    { "a silent oscillator, then an FM source", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).level = 0.0f; },
      [] (VoiceRig&, SynthVoice& v)
      {
          oscillator (v, 0).fmsrc = 2;
          oscillator (v, 0).fmamt = 20.0f;
      } },
    { "a silent oscillator, then a ring modulator reads it", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 2).level = 0.0f; },
      [] (VoiceRig&, SynthVoice& v)
      {
          oscillator (v, 1).ring = 1;
          oscillator (v, 1).ringamt = 0.7f;
      } },
    { "a silent oscillator, then \"SUPER PWM\"", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 2).level = 0.0f; },
      [] (VoiceRig&, SynthVoice& v) { setSuperPwmDirection (v, 0, 2); } },
    { "a silent oscillator, then \"Magma\"", [] (VoiceRig&, SynthVoice& v) { oscillator (v, 1).level = 0.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.settings.magma = true; } },
    { "a new note, then an unrelated setting", [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 64, 0.8f); },
      [] (VoiceRig&, SynthVoice& v) { oscillator (v, 2).level = 0.2f; } },
    { "shortcuts off, then on again", [] (VoiceRig&, SynthVoice& v) { v.withoutShortcuts = true; },
      [] (VoiceRig&, SynthVoice& v) { v.withoutShortcuts = false; } },
};

// Builds a new rig for each call, so a fresh render and a kept render of the same case start from
// identical state.
std::vector<float> renderThrough (const SetupSwitch& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    // Prepares the voice's buffers at fs before any setting is changed or rendered.
    v.prepareBuffers (fs);
    // True makes the voice work its set-up out every span; that render is the reference the kept
    // set-up must match.
    v.setupAlwaysFresh = fresh;
    // Every oscillator starts audible at 0.4 with levelSquared 0.16 (0.4 x 0.4). A pitch LFO at 2,
    // 3, 4... Hz per oscillator keeps their outputs distinct and moving.
    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = oscillator (v, k);
        s.level = 0.4f;
        s.levelSquared = 0.16f;
        s.lforate = 2.0f + (float) k;
        s.lfo1pitch = 0.2f;
    }

    // The four span lengths add up to 6700 samples.
    return renderSwitchSchedule (rig, c, { 1100, 1900, 1900, 1800 }, blockSize);
}
} // namespace

TEST (SteadyVoiceSetup, KeptSettingsRenderAsSetupWorkedOutEverySpan)
{
    // With block sizes of 1, 64 and 333, block edges fall at different points relative to the
    // spans. 333 divides none of 1100, 1900 or 1800.
    expectKeptSetupRendersAsFresh (setupSwitches, { 64, 1, 333 }, renderThrough);
}
