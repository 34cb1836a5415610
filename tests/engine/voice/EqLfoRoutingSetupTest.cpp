// A span without equaliser modulation hands the oscillators' LFO routing to the bank,
// but their LFO values only where a gain routing makes the bands read them. Switching
// routings on and off mid-note must sound as a voice that syncs everything each span.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Change = std::function<void (SynthVoice&)>;

struct RoutingCase
{
    const char* name;
    Change before; // before the note
    Change on;
    Change off;
};

// Two oscillators heard, each band of theirs audible: the first oscillator's own band a
// high pass (its gain a plain level after the filter), the second's a bell. LFOs running.
void setUpPatch (SynthVoice& v)
{
    auto& o1 = v.oscillators[0].settings;
    auto& o2 = v.oscillators[1].settings;
    o1.lforate = 3.1f;
    o1.lforate2 = 5.3f;
    o2.lforate = 4.2f;
    o2.lforate2 = 2.5f;
    o2.level = 0.5f;
    o2.levelSquared = 0.25f;

    v.eqBands[0].bp = eqKindHighPass;
    v.eqBands[0].gain = 6.0f;
    v.eqBands[0].offset = -12.0f;
    v.eqBands[3].gain = 5.0f;
    v.eqBands[3].offset = 24.0f;

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

const RoutingCase cases[] = {
    { "no routing", {}, {}, {} },
    { "a gain routing into a high pass on, then off", {},
      [] (SynthVoice& v) { v.oscillators[0].settings.lfo1eqgain = 6.0f; },
      [] (SynthVoice& v) { v.oscillators[0].settings.lfo1eqgain = 0.0f; } },
    { "a gain routing into a high pass off, then on again",
      [] (SynthVoice& v) { v.oscillators[0].settings.lfo2eqgain = -9.0f; },
      [] (SynthVoice& v) { v.oscillators[0].settings.lfo2eqgain = 0.0f; },
      [] (SynthVoice& v) { v.oscillators[0].settings.lfo2eqgain = 4.0f; } },
    { "gain routings of negative zero", {},
      [] (SynthVoice& v)
      {
          v.oscillators[0].settings.lfo1eqgain = -0.0f;
          v.oscillators[1].settings.lfo2eqgain = -0.0f;
      },
      {} },
    { "a gain routing that is not a number into a low pass",
      [] (SynthVoice& v) { v.eqBands[3].bp = eqKindLowPass; },
      [] (SynthVoice& v) { v.oscillators[1].settings.lfo2eqgain = std::numeric_limits<float>::quiet_NaN(); },
      [] (SynthVoice& v) { v.oscillators[1].settings.lfo2eqgain = 3.0f; } },
    { "a gain routing into a bell, then a shape routing instead", {},
      [] (SynthVoice& v) { v.oscillators[1].settings.lfo1eqgain = 4.0f; },
      [] (SynthVoice& v)
      {
          v.oscillators[1].settings.lfo1eqgain = 0.0f;
          v.oscillators[1].settings.lfo1freq = 7.0f;
      } },
    { "the band swap with a gain routing into a global high pass",
      [] (SynthVoice& v)
      {
          v.eqBands[9].bp = eqKindHighPass;
          v.eqBands[9].gain = -3.0f;
      },
      [] (SynthVoice& v)
      {
          v.settings.eqswap = true;
          v.oscillators[0].settings.lfo2eqgain = 5.0f;
      },
      [] (SynthVoice& v) { v.settings.eqswap = false; } },
};

std::vector<float> renderThrough (const RoutingCase& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.setupAlwaysFresh = fresh;
    setUpPatch (v);
    if (c.before)
        c.before (v);

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 1.0f);
    rig.renderBothInto (out, 700, blockSize);
    if (c.on)
        c.on (v);
    rig.renderBothInto (out, 1500, blockSize);
    if (c.off)
        c.off (v);
    rig.renderBothInto (out, 1300, blockSize);
    rig.synth.allNotesOff (1, true);
    rig.renderBothInto (out, 1500, blockSize);
    return out;
}
} // namespace

TEST (EqLfoRoutingSetup, RoutingSwitchedMidNoteSoundsAsSyncedEverySpan)
{
    for (const auto& c : cases)
        for (const int blockSize : { 64, 29, 1 })
        {
            const auto synced = renderThrough (c, blockSize, true);
            const auto kept = renderThrough (c, blockSize, false);
            ASSERT_EQ (synced.size(), kept.size());
            EXPECT_GT (peakOf (synced), 0.01f) << c.name << ": the note is heard";
            EXPECT_EQ (firstDifferentSample (synced, kept), synced.size()) << c.name << ", blocks of " << blockSize;
        }
}
