// A plain chunk the bank takes in one pass sets up only part of its sample context;
// a chunk that falls back to rendering sample by sample (a low-pass, noise, the DC
// adjustment, a phase offset, a moving shape, the phase an LFO moves) fills in the
// rest, the offset's change since the previous chunk included. Each must render what
// the full chain renders, at every block size, through setting changes mid-note.

#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using ChunkContextCase = MidNoteCase;

std::vector<float> renderChunks (const ChunkContextCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    c.setUp (v);

    return renderMidNoteSchedule (rig, c.change, blockSize);
}

const std::vector<ChunkContextCase>& chunkContextCases()
{
    const auto none = [] (SynthVoice&) {};
    static const std::vector<ChunkContextCase> cases {
        { "steady saw, then a phase offset", none,
          [] (SynthVoice& v) { v.oscillators[0].settings.phase = 0.3; } },
        { "phase offset, then none", [] (SynthVoice& v) { v.oscillators[0].settings.phase = 0.25; },
          [] (SynthVoice& v) { v.oscillators[0].settings.phase = 0.0; } },
        { "low-pass, then lower", [] (SynthVoice& v) { v.oscillators[0].settings.fmlp = 3000.0f; },
          [] (SynthVoice& v) { v.oscillators[0].settings.fmlp = 900.0f; } },
        { "steady square, then a low-pass with a phase offset",
          [] (SynthVoice& v) { v.oscillators[0].settings.wave = waveShapeSquare; },
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.fmlp = 2500.0f;
              v.oscillators[0].settings.phase = 0.4;
          } },
        { "low-pass, then a phase offset", [] (SynthVoice& v) { v.oscillators[0].settings.fmlp = 2000.0f; },
          [] (SynthVoice& v) { v.oscillators[0].settings.phase = 0.35; } },
        { "low-pass, LFO moves the phase",
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.fmlp = 5000.0f;
              v.oscillators[0].settings.lfophase = 200.0f;
              v.oscillators[0].settings.lforate = 9.0f;
          },
          [] (SynthVoice& v) { v.oscillators[0].settings.lfophase = 40.0f; } },
        { "noise added mid-note", none, [] (SynthVoice& v) { v.oscillators[0].settings.noise = 0.3f; } },
        { "DC adjustment, detuned bank",
          [] (SynthVoice& v)
          {
              v.settings.dcAdjustPre = true;
              auto& o1 = v.oscillators[0].settings;
              o1.uni_enable = true;
              o1.uni_voices = 5;
              o1.det = 30.0f;
          },
          [] (SynthVoice& v) { v.oscillators[0].settings.pwm = 0.4f; } },
        { "LFO moves the phase from mid-note", none,
          [] (SynthVoice& v)
          {
              v.oscillators[0].settings.lfophase = 120.0f;
              v.oscillators[0].settings.lforate = 6.0f;
          } },
        { "LFO moves the shape, low-pass",
          [] (SynthVoice& v)
          {
              auto& o1 = v.oscillators[0].settings;
              o1.wave = waveShapeSquare;
              o1.pwm = 0.3f;
              o1.lfopwm = 0.5f;
              o1.lforate = 4.0f;
          },
          [] (SynthVoice& v) { v.oscillators[0].settings.fmlp = 4000.0f; } },
    };
    return cases;
}
} // namespace

TEST (PlainChunkContext, RendersAsTheFullChain)
{
    for (const auto& c : chunkContextCases())
    {
        const auto reference = renderChunks (c, 512, false);
        ASSERT_GT (peakOf (reference), 0.05f) << c.name;

        for (const int blockSize : { 512, 64, 37, 1 })
        {
            const auto out = renderChunks (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size());
            EXPECT_EQ (firstDifferentSample (out, reference), out.size()) << c.name << ", blocks of " << blockSize;
        }
    }
}
