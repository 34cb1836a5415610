// A span copies an LFO's values into the LFOs in step with it only where something
// reads them each sample; the list of those copied stands while the same oscillators
// read. Every change of who reads, with the leaders unchanged, must render as a
// voice that plans its steps afresh every span.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Step = std::function<void (SynthVoice&)>;

struct ReadersCase
{
    const char* name;
    std::vector<Step> steps; // one after each stretch of the note
};

// Oscillator 1 sounds; 2 and 3 are silent and rest while nothing reads them. The six
// LFOs run in step, oscillator 1's on its pitch; oscillator 2 runs an octave up.
void setUpPatch (SynthVoice& v)
{
    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = k == 0 ? 0.6f : 0.0f;
        s.levelSquared = s.level * s.level;
        s.lforate = 3.0f;
        s.lforate2 = 3.0f;
    }
    v.oscillators[0].settings.lfo1pitch = 0.3f;
    v.oscillators[1].settings.coarse = 12;

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

void ringFromSecond (SynthVoice& v, float amount)
{
    v.oscillators[0].settings.ring = 1; // oscillator 1 reads oscillator 2
    v.oscillators[0].settings.ringamt = amount;
}

const ReadersCase readersCases[] = {
    { "a silent oscillator's pitch amount, then a ring reads it",
      { [] (SynthVoice& v) { v.oscillators[1].settings.lfo1pitch = 0.5f; },
        [] (SynthVoice& v) { ringFromSecond (v, 40.0f); },
        [] (SynthVoice& v) { v.oscillators[1].settings.lfo1pitch = 0.0f; },
        [] (SynthVoice& v) { ringFromSecond (v, 0.0f); } } },
    { "a silent oscillator sounds, then rests again",
      { [] (SynthVoice& v)
        {
            v.oscillators[2].settings.level = 0.3f;
            v.oscillators[2].settings.levelSquared = 0.09f;
            v.oscillators[2].settings.lfo2gain = 2.0f;
        },
        [] (SynthVoice& v)
        {
            v.oscillators[2].settings.level = 0.0f;
            v.oscillators[2].settings.levelSquared = 0.0f;
        } } },
    { "FM takes the span off the plain path, then back",
      { [] (SynthVoice& v) { v.oscillators[1].settings.lfo1pitch = 0.5f; },
        [] (SynthVoice& v)
        {
            v.oscillators[0].settings.fmsrc = 2;
            v.oscillators[0].settings.fmamt = 30.0f;
        },
        [] (SynthVoice& v) { v.oscillators[0].settings.fmamt = 0.0f; },
        [] (SynthVoice& v) { ringFromSecond (v, 40.0f); } } },
    { "HOOVER makes every oscillator read, then stops",
      { [] (SynthVoice& v) { ringFromSecond (v, 40.0f); },
        [] (SynthVoice& v) { v.settings.hoover_mode = 0.7; },
        [] (SynthVoice& v) { v.settings.hoover_mode = 0.0; } } },
};

std::vector<float> renderThrough (const ReadersCase& c, int blockSize, bool fresh)
{
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    run.rig.synth.noteOn (1, 57, 1.0f);
    run.play (900);
    for (const auto& step : c.steps)
    {
        step (run.v);
        run.play (900);
    }
    run.rig.synth.allNotesOff (1, true);
    run.play (2000);
    return std::move (run.out);
}
} // namespace

TEST (SpanFollowersRead, ReadListKeptRendersAsPlannedEverySpan)
{
    expectKeptSetupRendersAsFresh (readersCases, { 1, 37, 64, 512 }, renderThrough);
}
