// A voice keeps its LFO spans and which LFO follows which from span to span while
// nobody writes its LFOs outside a span; whoever does bumps lfoWrites. A voice
// that works its LFOs out afresh every span must render the same samples, bit for
// bit, through such writes and note starts.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct LfoWrite
{
    const char* name;
    std::function<void (VoiceRig&, SynthVoice&)> change;
};

// Three oscillators whose first LFOs run in step, fading in, heard in the pitch
// and the level: oscillators 2 and 3 take oscillator 1's values.
void setUpPatch (SynthVoice& v)
{
    for (auto& o : v.oscillators)
    {
        auto& s = o.settings;
        s.level = 0.5f;
        s.levelSquared = 0.25f;
        s.lforate = 4.0f;
        s.lfo1att = 0.2f;
        s.lfo1pitch = 0.5f;
        s.lfo1gain = 4.0f;
    }
}

void shiftPhase (LfoState& lfo)
{
    lfo.phase = lfo.phase < 0.5 ? lfo.phase + 0.5 : lfo.phase - 0.5;
}

const LfoWrite lfoWrites[] = {
    { "nothing", [] (VoiceRig&, SynthVoice&) {} },
    { "a leader's phase", [] (VoiceRig&, SynthVoice& v)
      {
          shiftPhase (v.oscillators[0].lfo[0]);
          ++v.lfoWrites;
      } },
    { "a follower's phase", [] (VoiceRig&, SynthVoice& v)
      {
          shiftPhase (v.oscillators[2].lfo[0]);
          ++v.lfoWrites;
      } },
    { "a follower's fade-in started again", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[1].lfo[0].attackLevel = 0.0;
          ++v.lfoWrites;
      } },
    // Apart for a while, then in step again: the follower comes back.
    { "a leader's phase, then the leader's state given to a follower", [] (VoiceRig& rig, SynthVoice& v)
      {
          shiftPhase (v.oscillators[0].lfo[0]);
          ++v.lfoWrites;
          rig.render (700, 64);
          v.oscillators[1].lfo[0] = v.oscillators[0].lfo[0];
          ++v.lfoWrites;
      } },
    { "a new note, LFOs running on", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.lforetrig = false;
          rig.synth.noteOn (1, 64, 0.8f);
      } },
    { "a new note, LFOs restarted", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.lforetrig = true;
          rig.synth.noteOn (1, 64, 0.8f);
      } },
};

// Both channels of a note through the write and on, in blocks of blockSize.
std::vector<float> renderThrough (const LfoWrite& c, int blockSize, bool fresh)
{
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    run.rig.synth.noteOn (1, 57, 1.0f);
    run.play (1500);
    c.change (run.rig, run.v);
    run.play (2500);
    run.rig.synth.noteOff (1, 57, 1.0f, true);
    run.rig.synth.noteOff (1, 64, 1.0f, true);
    run.play (2000);
    return std::move (run.out);
}
} // namespace

TEST (LfoWrites, KeptLfoSetupRendersAsSetupWorkedOutEverySpan)
{
    expectKeptSetupRendersAsFresh (lfoWrites, { 64, 37, 1, 512 }, renderThrough);
}
