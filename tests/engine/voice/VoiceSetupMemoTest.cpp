// A voice keeps what its per-span set-up worked out (the rate's coefficients,
// the FM low-pass coefficients, the LFO spans, the chorus filters) while the
// inputs stay the same. A voice that works everything out afresh every span
// must render the same samples, bit for bit, through every change of those
// inputs between spans.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct SetupChange
{
    const char* name;
    std::function<void (VoiceRig&, SynthVoice&)> change;
};

// A patch whose output hears each kept value: a key-tracked LFO on the pitch, a
// tempo-synced one on the level, the FM low pass, chorus on oscillator 1 and bands
// that are not flat.
void setUpPatch (SynthVoice& v)
{
    auto& o1 = v.oscillators[0].settings;
    auto& o2 = v.oscillators[1].settings;
    o1.lforate = 3.0f;
    o1.lfo1kt = true;
    o1.lfo1pitch = 0.4f;
    o1.lforate2 = 1.5f;
    o1.lforate2Normalised = 0.4f;
    o1.lfo2sync = true;
    v.hostTempo = 120.0;
    o1.lfo2gain = 3.0f;
    o1.fmlp = 2500.0f;
    o2.level = 0.5f;
    o2.levelSquared = 0.25f;
    o2.lforate = 3.0f; // in step with oscillator 1's first LFO until something moves one of them
    o2.lfo1kt = true;
    v.updateFmLowpass (0);
    v.eqBands[1].gain = 5.0f;
    v.eqBands[10].gain = -4.0f;
    v.eqBands[10].bp = 2;

    for (auto& set : v.chorus)
    {
        set[0].enabled = true;
        set[0].lfoRate = 0.8f;
    }

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

const SetupChange setupChanges[] = {
    { "an equaliser band's gain and offset", [] (VoiceRig&, SynthVoice& v)
      {
          v.eqBands[1].gain = -7.0f;
          v.eqBands[1].offset = 62.0f;
      } },
    { "an equaliser band's kind, slope and place", [] (VoiceRig&, SynthVoice& v)
      {
          v.eqBands[10].bp = 4;
          v.eqBands[10].slope = 2;
          v.eqBands[3].post = true;
          v.eqBands[3].gain = 6.0f;
      } },
    // The bank's slots changed behind the bands: the next span hands the bands over again.
    { "a band's slot designed from other settings, the band's own back", [] (VoiceRig&, SynthVoice& v)
      {
          const auto own = v.eqBands[1];
          v.eqBands[1].gain = -9.0f;
          v.eqBands[1].offset = 30.0f;
          v.refreshEqBand (1);
          v.eqBands[1] = own;
      } },
    { "a band's slot switched to its post place", [] (VoiceRig&, SynthVoice& v)
      {
          v.eq.slots[10].setSwitches (false, true);
      } },
    { "a band's slot designed at another rate", [] (VoiceRig&, SynthVoice& v)
      {
          v.eq.slots[10].applyDesign (800.0, 22050.0, 9.0f, 2.0f);
      } },
    { "the chorus LFO rate", [] (VoiceRig&, SynthVoice& v)
      {
          for (auto& set : v.chorus)
              set[0].lfoRate = 2.7f;
      } },
    { "the chorus key tracking", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.choruskt = true;
      } },
    { "the chorus LFO's key-tracked rate", [] (VoiceRig&, SynthVoice& v)
      {
          v.chorusKeytrackRate[0] = 0.9f;
      } },
    { "the chorus of another oscillator switched on", [] (VoiceRig&, SynthVoice& v)
      {
          for (auto& set : v.chorus)
          {
              set[1].enabled = true;
              set[1].lfoRate = 1.3f;
          }
      } },
    { "an FM routing", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.fmsrc = 2;
          v.oscillators[0].settings.fmamt = 25.0f;
      } },
    { "an \"AX FM\" routing and a ring modulator on for a while, then off", [] (VoiceRig& rig, SynthVoice& v)
      {
          auto& s = v.oscillators[0].settings;
          s.fmsrc = 2;
          s.fmamt = 25.0f;
          s.fmmode = 2;
          s.ring = 1;
          s.ringamt = 0.5f;
          rig.render (700, 64);
          s.fmamt = 0.0f;
          s.ringamt = 0.0f;
      } },
    { "an LFO rate", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.lforate = 5.5f;
      } },
    { "an LFO's attack and wave", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[1].settings.lfo1att = 0.2f;
          v.oscillators[0].settings.lfo_wave2 = 1;
      } },
    { "the host tempo under tempo sync", [] (VoiceRig&, SynthVoice& v)
      {
          v.hostTempo = 140.0;
      } },
    { "the pitch wheel under key tracking", [] (VoiceRig&, SynthVoice& v)
      {
          v.pitchBendRatio = 1.12;
      } },
    { "the FM low-pass cutoff", [] (VoiceRig&, SynthVoice& v)
      {
          v.oscillators[0].settings.fmlp = 900.0f;
          v.updateFmLowpass (0);
      } },
    { "the sample rate", [] (VoiceRig&, SynthVoice& v)
      {
          v.setCurrentPlaybackSampleRate (44100.0);
      } },
    { "the sample rate and buffers under fm_last", [] (VoiceRig&, SynthVoice& v)
      {
          v.settings.fm_last = true;
          v.prepareBuffers (96000.0);
          v.setCurrentPlaybackSampleRate (96000.0);
      } },
    { "a new note", [] (VoiceRig& rig, SynthVoice&)
      {
          rig.synth.noteOn (1, 69, 0.8f);
      } },
    { "a glide to a new note", [] (VoiceRig& rig, SynthVoice& v)
      {
          v.settings.glideEnabled = true;
          v.settings.polyMode = false;
          v.settings.portamento_time = 60.0;
          rig.synth.noteOn (1, 67, 0.8f);
      } },
};

// Both channels of a note through the change and back out, in blocks of blockSize.
std::vector<float> renderThrough (const SetupChange& c, int blockSize, bool fresh)
{
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    run.rig.synth.noteOn (1, 57, 1.0f);
    run.play (1500);
    c.change (run.rig, run.v);
    run.play (2500);
    run.rig.synth.noteOff (1, 57, 1.0f, true);
    run.rig.synth.noteOff (1, 67, 1.0f, true);
    run.rig.synth.noteOff (1, 69, 1.0f, true);
    run.play (3000);
    return std::move (run.out);
}
} // namespace

TEST (VoiceSetupMemo, KeptSetupRendersAsSetupWorkedOutEverySpan)
{
    expectKeptSetupRendersAsFresh (setupChanges, { 64, 37, 512 }, renderThrough);
}

TEST (VoiceSetupMemo, BandSettingsHandedOverAgainKeepWhatTheFirstStored)
{
    // The transfer hands a band its settings again every span; settings the
    // slot holds already take a short way that must leave what the limits left.
    struct Case
    {
        const char* name;
        float offset, gain, q;
        int32_t type, slope;
    };
    const Case cases[] = {
        { "inside the limits", 37.5f, -6.25f, 2.5f, eqKindLowShelf, eqSlope24dB },
        { "at the limits", 120.0f, 48.0f, 0.1f, eqKindLowPass, eqSlope6dB },
        { "beyond the limits", -60.0f, 70.0f, 0.01f, 9, -3 },
        { "not finite", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f, eqKindBell,
          eqSlope12dB },
        { "negative zero", -0.0f, -0.0f, 1.0f, eqKindBandPass, eqSlope12dB },
    };
    constexpr double rate = 48000.0;

    const auto sameFields = [] (const EqBandSlot& a, const EqBandSlot& b)
    {
        return std::memcmp (&a.offset, &b.offset, sizeof (float)) == 0 && std::memcmp (&a.gainDb, &b.gainDb, sizeof (float)) == 0
               && std::memcmp (&a.q, &b.q, sizeof (float)) == 0 && a.type == b.type && a.slope == b.slope
               && std::memcmp (&a.linearGain, &b.linearGain, sizeof (float)) == 0;
    };

    for (const auto& c : cases)
    {
        EqBandSlot once;
        EXPECT_TRUE (once.setSettings (c.offset, c.gain, c.q, c.type, c.slope, false, false, rate)) << c.name;

        EqBandSlot again;
        again.setSettings (c.offset, c.gain, c.q, c.type, c.slope, false, false, rate);
        EXPECT_TRUE (again.setSettings (c.offset, c.gain, c.q, c.type, c.slope, true, true, rate))
            << c.name << ": never designed";
        again.applyDesign (1000.0, rate, again.gainDb, again.q);
        EXPECT_FALSE (again.setSettings (c.offset, c.gain, c.q, c.type, c.slope, true, true, rate)) << c.name;
        EXPECT_TRUE (again.bypass && again.post) << c.name;
        EXPECT_TRUE (again.setSettings (c.offset, c.gain, c.q, c.type, c.slope, false, true, 44100.0))
            << c.name << ": designed at another rate";
        EXPECT_FALSE (again.bypass) << c.name;
        EXPECT_TRUE (sameFields (again, once)) << c.name;
    }
}

TEST (VoiceSetupMemo, DelayLineFitsItsRingsOncePerRateAndAttachment)
{
    // The voice hands the "fm_last" lines its rate every span: the same rate
    // leaves the rings and what they hold; new memory is fitted again.
    std::vector<float> memory (3 * 8192), wider (3 * 16384);
    ModDelayLine line;
    line.attachBuffers (memory.data(), memory.data() + 8192, memory.data() + 16384, 8192);
    line.setSampleRate (48000.0);
    EXPECT_EQ (line.size(), delayRingLength (48000.0));

    for (int i = 0; i < 300; ++i)
    {
        float l = (float) i / 300.0f, r = -l;
        line.process (0.1f, l, r, true, 200, 1.0f);
    }
    const int written = line.writeIndex;
    const double held = line.readCubic (ModDelayLine::left, 37.25);
    line.setSampleRate (48000.0);
    EXPECT_EQ (line.writeIndex, written);
    EXPECT_EQ (line.readCubic (ModDelayLine::left, 37.25), held);

    line.attachBuffers (wider.data(), wider.data() + 16384, wider.data() + 32768, 16384);
    EXPECT_EQ (line.size(), 16384);
    line.setSampleRate (48000.0);
    EXPECT_EQ (line.size(), delayRingLength (48000.0)) << "new memory at the same rate";

    line.setSampleRate (96000.0);
    EXPECT_EQ (line.size(), delayRingLength (96000.0));
    EXPECT_EQ (line.writeIndex, 0);
}
