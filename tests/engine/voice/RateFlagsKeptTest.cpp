// A voice keeps its per-oscillator rate-modulation flags while the oscillators'
// settings and withoutShortcuts stay: switching either between spans must render
// as a voice that works the flags out every span, bit for bit.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// One rate serves both the rig and prepareBuffers, so the voice's buffers are prepared at the rate
// it renders at.
constexpr double fs = 48000.0;

using Change = std::function<void (VoiceRig&, SynthVoice&)>;

// The `on` change and the `off` change are handed together to renderSwitchSchedule, along with the
// four span lengths.
struct RateSwitch
{
    const char* name;
    Change on;
    Change off; // later in the note; may be empty
};

const RateSwitch rateSwitches[] = {
    { "the last oscillator's second LFO modulates its rate, then not",
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lfo2ratemod = -6.0f; },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lfo2ratemod = 0.0f; } },
    { "rate modulation moves from one oscillator to another",
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.lfo1ratemod = 4.0f; },
      [] (VoiceRig&, SynthVoice& v)
      {
          // In a single step this moves the only non-zero rate amount from oscillator 1's first
          // LFO to oscillator 2's second. The count of modulated oscillators stays at one, but
          // which oscillator carries it changes.
          v.oscillators[0].settings.lfo1ratemod = 0.0f;
          v.oscillators[1].settings.lfo2ratemod = 3.0f;
      } },
    { "rate modulation, then a new note", [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.lfo1ratemod = 5.0f; },
      [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 64, 0.8f); } },
    { "shortcuts off and on again", [] (VoiceRig&, SynthVoice& v) { v.withoutShortcuts = true; },
      [] (VoiceRig&, SynthVoice& v) { v.withoutShortcuts = false; } },
    { "an unrelated setting changes under rate modulation", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[2].settings.lfo1ratemod = 2.0f;
          v.oscillators[2].settings.level = 0.3f;
      },
      [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.level = 0.2f; } },
};

std::vector<float> renderThrough (const RateSwitch& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    // With setupAlwaysFresh set, the voice works the flags out every span, and it is the reference
    // that the kept run must match bit for bit.
    v.setupAlwaysFresh = fresh;
    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.4f;
        // This is set by hand to match the level above: 0.4 × 0.4 = 0.16.
        s.levelSquared = 0.16f;
        s.lforate = 3.0f;
        s.lforate2 = 5.0f;
        s.lfo1pitch = 0.2f;
        s.lfo2pitch = 0.1f;
    }

    // The spans total 6600 samples. The 333-sample block divides none of 1200, 1700 or 2000.
    return renderSwitchSchedule (rig, c, { 1200, 1700, 1700, 2000 }, blockSize);
}
} // namespace

TEST (RateFlagsKept, KeptFlagsRenderAsFlagsWorkedOutEverySpan)
{
    // Block sizes of 1 and 333 put span boundaries at many different offsets within a block.
    expectKeptSetupRendersAsFresh (rateSwitches, { 64, 1, 333 }, renderThrough);
}
