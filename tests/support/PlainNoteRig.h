#pragma once

// What the plain chain's tests share: a voice with quick envelopes and its third
// oscillator bypassed, and one note schedule with a change between spans mid-note,
// rendered with the shortcuts on and off.

#include "VoiceTestRig.h"

#include <algorithm>
#include <functional>
#include <vector>

struct MidNoteCase
{
    const char* name;
    std::function<void (SynthVoice&)> setUp;
    std::function<void (SynthVoice&)> change; // between spans, mid-note
};

inline void preparePlainVoice (SynthVoice& v, double fs, bool shortcuts)
{
    v.prepareBuffers (fs);
    v.withoutShortcuts = ! shortcuts;
    v.oscillators[2].settings.bypass = true;
    for (auto& e : v.envelopeSettings)
    {
        e.attackTime = 0.003f;
        e.decayTime = 0.02f;
        e.sustainLevel = 0.6f;
        e.releaseTime = 0.02f;
    }
}

// A note, the change, its release, and a second note; render (n) renders n samples.
template <typename Render>
void playMidNoteSchedule (VoiceRig& rig, const std::function<void (SynthVoice&)>& change, Render&& render)
{
    rig.synth.noteOn (1, 57, 0.9f);
    render (2500);
    change (rig.voice());
    render (2500);
    rig.synth.noteOff (1, 57, 1.0f, true);
    render (1500);
    rig.synth.noteOn (1, 62, 0.6f);
    render (2000);
}

// The schedule's output, both channels, in blocks of blockSize.
inline std::vector<float> renderMidNoteSchedule (VoiceRig& rig, const std::function<void (SynthVoice&)>& change,
                                                 int blockSize)
{
    std::vector<float> out;
    playMidNoteSchedule (rig, change, [&] (int n) { rig.renderBothInto (out, n, blockSize); });
    return out;
}

// The schedule rendered with both LFOs of every oscillator at the given rates: the output,
// and each sounding oscillator's LFO offset at the end of each block (the output hides a
// zero's sign or a NaN there, which the next span reads).
struct LfoOffsetsRender
{
    std::vector<float> out;
    std::vector<double> offsets;
};

inline LfoOffsetsRender renderWithLfoOffsets (const MidNoteCase& c, double fs, int blockSize, bool shortcuts,
                                              float lforate, float lforate2)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    for (auto& o : v.oscillators)
    {
        o.settings.lforate = lforate;
        o.settings.lforate2 = lforate2;
    }
    c.setUp (v);

    LfoOffsetsRender r;
    const auto render = [&] (int n)
    {
        for (int done = 0; done < n; done += blockSize)
        {
            const int length = std::min (blockSize, n - done);
            rig.renderBothInto (r.out, length, length);
            for (int m = 0; m < 2; ++m)
                r.offsets.push_back (v.fmState.oscillators[(size_t) m].lfoOffset);
        }
    };
    playMidNoteSchedule (rig, c.change, render);
    return r;
}
