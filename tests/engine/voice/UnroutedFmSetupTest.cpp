// A voice without FM or ring modulation keeps its span's FM set-up short while
// nothing fades: what it leaves must be what the routing worked out in full
// leaves, through FM, ring, "SUPER PWM", "Even", "AX FM" and "Drive" coming and
// going between spans.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

// One named pair of edits to a live voice. renderThrough applies on mid-note and off one play
// later, so each case crosses span boundaries while set-up inputs change.
struct UnroutedChange
{
    const char* name;
    std::function<void (SynthVoice&)> on, off;
};

void setUpPatch (SynthVoice& v)
{
    // Oscillators 0, 1 and 2 get saw, square and sine, with coarse steps of 0, 7 and 14 from k *
    // 7.
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = 0.6f;
        s.levelSquared = 0.36f;
        s.wave = waves[k];
        s.coarse = k * 7;
        // 7 & ~(1 << k) clears bit k, giving 6, 5 and 3 for k = 0, 1, 2.
        s.fmsrc = 7 & ~(1 << k); // sources chosen, no amount: unrouted
        s.fmlp = 3000.0f;
        // This is called after fmlp is set for the same oscillator k.
        v.updateFmLowpass (k);
    }
    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

// Several off edits undo only the amount or one switch. They leave an FM mode, ring, fm_last or
// preamp set, so the voice ends with sources and modes chosen but nothing routed.
const UnroutedChange changes[] = {
    { "AX FM chosen without an amount", [] (SynthVoice& v) { v.oscillators[0].settings.fmmode = fm::axMode; },
      [] (SynthVoice& v) { v.oscillators[0].settings.fmmode = fm::normalMode; } },
    { "an FM amount that comes and goes", [] (SynthVoice& v) { v.oscillators[1].settings.fmamt = 35.0f; },
      [] (SynthVoice& v) { v.oscillators[1].settings.fmamt = 0.0f; } },
    { "DX7 FM that comes and goes", [] (SynthVoice& v)
      {
          v.oscillators[0].settings.fmmode = fm::dx7Mode;
          v.oscillators[0].settings.fmamt = 20.0f;
      },
      [] (SynthVoice& v) { v.oscillators[0].settings.fmamt = 0.0f; } },
    { "AX FM with an amount that goes", [] (SynthVoice& v)
      {
          v.oscillators[2].settings.fmmode = fm::axMode;
          v.oscillators[2].settings.fmamt = 25.0f;
      },
      [] (SynthVoice& v) { v.oscillators[2].settings.fmamt = 0.0f; } },
    { "ring modulation that comes and goes", [] (SynthVoice& v)
      {
          v.oscillators[1].settings.ring = 1;
          v.oscillators[1].settings.ringamt = 80.0f;
      },
      [] (SynthVoice& v) { v.oscillators[1].settings.ringamt = 0.0f; } },
    { "fm_last FM that goes", [] (SynthVoice& v)
      {
          v.settings.fm_last = true;
          v.oscillators[0].settings.fmamt = 30.0f;
      },
      [] (SynthVoice& v) { v.oscillators[0].settings.fmamt = 0.0f; } },
    { "SUPER PWM that comes and goes", [] (SynthVoice& v) { setSuperPwmDirection (v, 1, 1); },
      [] (SynthVoice& v) { setSuperPwmDirection (v, 1, 0); } },
    { "Even under Drive without an amount", [] (SynthVoice& v)
      {
          v.settings.preamp = 2;
          v.oscillators[0].settings.fmPostEqEven = true;
      },
      [] (SynthVoice& v) { v.oscillators[0].settings.fmPostEqEven = false; } },
    { "Even with an amount under Drive, then none", [] (SynthVoice& v)
      {
          v.settings.preamp = 2;
          v.oscillators[0].settings.fmPostEqEven = true;
          v.oscillators[0].settings.fmamt = 40.0f;
      },
      [] (SynthVoice& v)
      {
          v.oscillators[0].settings.fmamt = 0.0f;
          v.oscillators[0].settings.fmPostEqEven = false;
      } },
    { "Magma switched on and off", [] (SynthVoice& v)
      {
          v.settings.preamp = 2;
          v.settings.magma = true;
      },
      [] (SynthVoice& v) { v.settings.magma = false; } },
};

// A note through the change, out of it and into a second note, in blocks of blockSize.
std::vector<float> renderThrough (const UnroutedChange& c, int blockSize, bool fresh)
{
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    // The schedule, in samples, is: 1200 plain, 1500 with the change on, 3000 after off, 1500 of a
    // second note on the same channel, then 2500 after its release. Note 50 is never released by
    // name.
    run.rig.synth.noteOn (1, 50, 1.0f);
    run.play (1200);
    c.on (run.v);
    run.play (1500);
    c.off (run.v);
    run.play (3000);
    run.rig.synth.noteOn (1, 57, 0.9f);
    run.play (1500);
    run.rig.synth.noteOff (1, 57, 1.0f, true);
    run.play (2500);
    return std::move (run.out);
}
} // namespace

TEST (UnroutedFmSetup, ShortSetupRendersAsTheFullRouting)
{
    // Block sizes run from 1 to 512, and 333 divides none of the played lengths, so the span
    // boundaries move against the change points.
    expectKeptSetupRendersAsFresh (changes, { 64, 1, 333, 512 }, renderThrough);
}
