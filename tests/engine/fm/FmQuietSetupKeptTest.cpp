// A steady voice without FM keeps what its first quiet sample set (the FM inputs,
// offsets and "fm_last" displacements) from span to span. Whatever moves those
// between spans must make the next quiet span set them again: a voice that works
// its set-up out afresh every span renders the same bits.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct QuietChange
{
    const char* name;
    std::function<void (VoiceRig&, SynthVoice&)> change;
};

// FM into oscillator 1 for a while, then its amount back to 0: the quiet spans
// after it start from what the FM left.
void fmForAWhile (VoiceRig& rig, SynthVoice& v, int mode)
{
    auto& s = v.oscillators[0].settings;
    s.fmsrc = 2;
    s.fmmode = mode;
    if (mode == 2)
        v.enterAxFm (0);
    s.fmamt = 30.0f;
    rig.render (900, 64);
    s.fmamt = 0.0f;
    rig.render (700, 64);
}

const QuietChange quietChanges[] = {
    { "\"fm_last\" switched on after FM, then off", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.fm_last = true;
          fmForAWhile (rig, v, 0);
          v.settings.fm_last = false;
          rig.render (500, 64);
          v.settings.fm_last = true;
      } },
    { "\"AX FM\" offset left, then a new note", [] (VoiceRig& rig, SynthVoice& v)
      {
          fmForAWhile (rig, v, 2);
          rig.synth.noteOn (1, 64, 0.9f);
      } },
    { "\"AX FM\" offset left, then the mode switched", [] (VoiceRig& rig, SynthVoice& v)
      {
          fmForAWhile (rig, v, 2);
          v.oscillators[0].settings.fmmode = 0;
      } },
    { "\"AX FM\" offset left under \"fm_last\", then it switched off", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.fm_last = true;
          fmForAWhile (rig, v, 2);
          v.settings.fm_last = false;
      } },
    { "an oscillator bypassed, then back", [] (VoiceRig& rig, SynthVoice& v)
      {
          fmForAWhile (rig, v, 2);
          v.oscillators[0].settings.bypass = true;
          rig.render (400, 64);
          v.oscillators[0].settings.bypass = false;
      } },
    { "\"Magma\" switched on", [] (VoiceRig&, SynthVoice& v)
      {
          v.settings.magma = true;
      } },
};

std::vector<float> renderThrough (const QuietChange& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.setupAlwaysFresh = fresh;
    v.oscillators[1].settings.level = 0.5f;
    v.oscillators[1].settings.levelSquared = 0.25f;

    std::vector<float> out;
    const auto play = [&] (int n) { rig.renderBothInto (out, n, blockSize); };

    rig.synth.noteOn (1, 57, 1.0f);
    play (1200);
    c.change (rig, v);
    play (2000);
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.synth.noteOff (1, 64, 1.0f, true);
    play (1500);
    return out;
}
} // namespace

TEST (FmQuietSetupKept, QuietSpansRenderAsSetUpEverySpan)
{
    expectKeptSetupRendersAsFresh (quietChanges, { 64, 1, 37, 512 }, renderThrough);
}
