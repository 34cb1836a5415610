// A bare voice at a fixed rate: what a note sounds like, how it ends, how it
// glides, how a stack moves as one and how a staggered start keeps its timing.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "VoiceTestRig.h"

#include <algorithm>
#include <cmath>

namespace
{
float peak (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace

TEST (SynthVoice, DefaultNoteIsASawAtItsTuning)
{
    // The tuning sits two octaves below the usual one: note 69 is 110 Hz, 93 is 440 Hz.
    struct Case { int note; double hz; };
    for (const auto c : { Case { 69, 110.0 }, Case { 93, 440.0 }, Case { 57, 55.0 } })
    {
        VoiceRig rig (48000.0);
        rig.synth.noteOn (1, c.note, 1.0f);

        EXPECT_DOUBLE_EQ (rig.voice().targetFrequency, c.hz);
        const auto out = rig.render (9600);

        EXPECT_NEAR (meanPeriod (out), 48000.0 / c.hz, 0.01) << "note " << c.note;
        // a saw of full swing at 0.75 x velocity, on both channels alike (no chorus: mono)
        EXPECT_NEAR (peak (out), 0.75f, 0.01f);
        EXPECT_EQ (out, rig.lastRight);
    }
}

TEST (SynthVoice, VelocityScalesTheLevel)
{
    VoiceRig rig (48000.0);
    rig.synth.noteOn (1, 69, 0.5f);
    EXPECT_DOUBLE_EQ (rig.voice().velocityGain, 0.375);
    EXPECT_NEAR (peak (rig.render (4800)), 0.375f, 0.01f);
}

TEST (SynthVoice, EnvelopesEndingFreeTheVoice)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.envelopeSettings[0].releaseTime = 0.01f; // 480 samples

    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (1000);
    ASSERT_TRUE (v.isVoiceActive());

    rig.synth.noteOff (1, 69, 1.0f, true);
    EXPECT_TRUE (v.isVoiceActive()) << "a release has its tail";

    const auto out = rig.render (2000, 64);
    EXPECT_FALSE (v.isVoiceActive());
    EXPECT_EQ (v.currentNote, -1);
    EXPECT_EQ (v.velocityGain, 0.0);

    const int last = lastAudible (out);
    EXPECT_GE (last, 470);
    EXPECT_LE (last, 481);
    EXPECT_EQ (peak (out, 490), 0.0f);
}

TEST (SynthVoice, ReleaseWithoutTailOffStillRunsTheRelease)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.envelopeSettings[0].releaseTime = 0.01f;
    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (256);

    v.stopNote (0.0f, false);
    EXPECT_TRUE (v.isVoiceActive());
    EXPECT_GT (lastAudible (rig.render (1000)), 400);
    EXPECT_FALSE (v.isVoiceActive());
}

TEST (SynthVoice, PolyGlideStartsFromTheLastNoteAndMovesAnOctavePerPortamentoTime)
{
    VoiceRig rig (48000.0, 2);
    for (int i = 0; i < 2; ++i)
    {
        rig.voice (i).settings.portamento_time = 120.0;
        rig.voice (i).settings.glideEnabled = true;
    }

    rig.synth.noteOn (1, 69, 1.0f); // 110 Hz, no glide: nothing before it
    EXPECT_FALSE (rig.voice (0).gliding);
    EXPECT_DOUBLE_EQ (rig.lastNoteFrequency, 110.0);

    rig.synth.noteOn (1, 81, 1.0f); // 220 Hz on the other voice, gliding from 110 Hz
    auto& v = rig.voice (1);
    ASSERT_TRUE (v.gliding);
    EXPECT_DOUBLE_EQ (v.glideStartFrequency, 110.0);

    rig.render (512, 512);
    const double perSample = 12.0 / (0.12 * 48000.0);
    EXPECT_NEAR (12.0 * std::log2 (v.currentFrequency / 110.0), 512 * perSample, 1.0e-9);
    EXPECT_TRUE (v.gliding);

    // 12 semitones take 5760 samples: still on the way after 11 spans, there after 12,
    // the last step snapping onto the target.
    rig.render (10 * 512, 512);
    EXPECT_TRUE (v.gliding);
    EXPECT_LT (v.currentFrequency, 220.0);
    rig.render (512, 512);
    EXPECT_EQ (v.currentFrequency, 220.0);
    EXPECT_FALSE (v.gliding);

    const auto out = rig.render (4800);
    const auto& other = rig.voice (0);
    EXPECT_TRUE (other.isVoiceActive());
    EXPECT_DOUBLE_EQ (other.currentFrequency, 110.0);
}

TEST (SynthVoice, GlideInsideASpanLandsOnTheSpanEnd)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.portamento_time = 120.0;
    v.settings.glideEnabled = true;
    rig.lastNoteFrequency = 440.0;

    rig.synth.noteOn (1, 69, 1.0f); // 440 -> 110 Hz, downwards
    ASSERT_TRUE (v.gliding);
    rig.render (100, 100);
    // the oscillators' factor follows the span: after the span it equals end / start
    EXPECT_NEAR (v.glide.factor, v.currentFrequency / 440.0, 1.0e-9);
    EXPECT_LT (v.currentFrequency, 440.0);
}

TEST (SynthVoice, StackFollowersCopyTheLeader)
{
    VoiceRig rig (48000.0, 2);
    auto& leader = rig.voice (0);
    auto& follower = rig.voice (1);

    for (int i = 0; i < 2; ++i)
    {
        auto& v = rig.voice (i);
        v.oscillators[0].settings.keepPhase = true; // "retrig" off: the random phase is heard
        v.oscillators[0].settings.lfostart = 0.25;
        v.oscillators[0].settings.lforate = 3.0f;
        v.oscillators[0].settings.uni_enable = true;
        v.oscillators[0].settings.uni_volume = 1.0f;
    }

    rig.render (333); // the leader's LFO would drift from a fresh start if not copied
    leader.setStackInfo ({ 0, 2, true, 7, nullptr });
    leader.startNoteAt (69, 1.0f, false, false, false);
    rig.render (100); // the leader runs ahead; the follower copies its state as it stands
    follower.setStackInfo ({ 1, 2, true, 7, &leader });
    follower.startNoteAt (69, 1.0f, false, false, false);

    EXPECT_EQ (follower.stackIndex, 1);
    EXPECT_EQ (follower.stackGroupId, 7);
    EXPECT_EQ (follower.stackLeader, &leader);
    EXPECT_EQ (follower.randomPhase, leader.randomPhase);
    EXPECT_EQ (follower.glideStartFrequency, leader.glideStartFrequency);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ (follower.oscillators[0].lfo[(size_t) k].phase, leader.oscillators[0].lfo[(size_t) k].phase);
        EXPECT_EQ (follower.oscillators[0].lfo[(size_t) k].output, leader.oscillators[0].lfo[(size_t) k].output);
    }

    // c = (1 * 1 + 1)^0.4; both members at 1 / c; stacked voices run no oscillator unison
    const float c = std::pow (2.0f, 0.4f);
    EXPECT_NEAR (leader.stackGainTarget, 1.0f / c, 1.0e-6f);
    EXPECT_NEAR (follower.stackGainTarget, 1.0f / c, 1.0e-6f);
    EXPECT_FALSE (follower.oscillators[0].settings.unisonActive);
}

TEST (SynthVoice, UnstackedNotesGetFreshRandomPhases)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    rig.synth.noteOn (1, 69, 1.0f);
    const double first = v.randomPhase;
    rig.synth.noteOff (1, 69, 1.0f, true);
    rig.render (64);
    rig.synth.noteOn (1, 69, 1.0f);
    EXPECT_NE (v.randomPhase, first);
    EXPECT_GE (v.randomPhase, 0.0);
    EXPECT_LT (v.randomPhase, 1.0);
}

namespace
{
// Follower 3 of a stack of 4 with "uni_delay" at 10 ms: 1440 samples late at 48 kHz.
void setUpDelayedFollower (VoiceRig& rig)
{
    auto& v = rig.voice();
    v.oscillators[0].settings.uni_enable = true; // else stack members after the first are silent
    v.oscillators[0].settings.uni_delay = true;
    v.settings.uni_delaytime = 10.0f;
    v.setStackInfo ({ 3, 4, true, 5, nullptr });
}
} // namespace

TEST (SynthVoice, StaggeredStartDelaysTheNoteAndItsRelease)
{
    VoiceRig rig (48000.0);
    setUpDelayedFollower (rig);
    auto& v = rig.voice();

    v.startNoteAt (69, 1.0f, false, false, false);
    EXPECT_EQ (v.events.pendingStartDelay, 1440);
    EXPECT_TRUE (v.hasPendingNoteOn());
    EXPECT_EQ (v.effectiveGroupId(), 5);

    auto out = rig.render (1000, 300);
    EXPECT_EQ (firstAudible (out), -1);

    // The key goes up during the delay: the release is queued at the same distance.
    v.stopNote (0.0f, true);
    EXPECT_EQ (v.events.count, 2);
    EXPECT_EQ (v.events.back().time, 1000 + 1440);

    const auto rest = rig.render (3000, 300);
    out.insert (out.end(), rest.begin(), rest.end());

    EXPECT_EQ (firstAudible (out), 1440);
    // 1000 samples held plus the sample in which the release starts, as without the delay
    EXPECT_EQ (lastAudible (out), 2440) << "it sounds exactly as long as the key was held";
    EXPECT_EQ (v.currentNote, -1);
    EXPECT_TRUE (v.events.empty());
}

TEST (SynthVoice, SampleRateChangeKeepsAPendingStartInSeconds)
{
    VoiceRig rig (48000.0);
    setUpDelayedFollower (rig);
    auto& v = rig.voice();

    v.startNoteAt (69, 1.0f, false, false, false);
    rig.render (480, 480); // 10 ms of the 30 ms delay

    v.setCurrentPlaybackSampleRate (96000.0);
    EXPECT_EQ (v.events.pendingStartDelay, 2880);
    EXPECT_EQ (v.events.front().time - v.events.clock, 1920); // the remaining 20 ms

    const auto out = rig.render (4000, 500);
    EXPECT_EQ (firstAudible (out), 1920);
}

TEST (SynthVoice, LegatoChangeMovesPitchWithoutNewEnvelopes)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.envelopeSettings[0].attackTime = 0.1f;
    v.startNoteAt (69, 1.0f, true, false, true);
    rig.render (2400);
    const double levelBefore = v.envelopes[0].level;

    v.queueLegatoNote (81, false, 1);
    EXPECT_EQ (v.currentNote, 81);
    EXPECT_DOUBLE_EQ (v.currentFrequency, 220.0);
    EXPECT_DOUBLE_EQ (v.eqReferenceFrequency, 110.0) << "legato keeps the key-tracked equaliser";
    EXPECT_EQ (v.envelopes[0].state, VoiceEnvelope::attack);
    EXPECT_DOUBLE_EQ (v.envelopes[0].level, levelBefore);
}

TEST (SynthVoice, PitchWheelBendsInSemitones)
{
    struct Case { int wheel; double semitones; };
    for (const auto c : { Case { 8192, 0.0 }, Case { 0, -12.0 }, Case { 12288, 6.0 }, Case { 16383, 12.0 * 8191.0 / 8192.0 } })
    {
        SynthVoice v;
        v.pitchBendRange = 12.0;
        v.pitchWheelMoved (c.wheel);
        EXPECT_DOUBLE_EQ (v.pitchBendSemitones, c.semitones);
        EXPECT_DOUBLE_EQ (v.pitchBendRatio, std::exp2 (c.semitones / 12.0));
    }
}

TEST (SynthVoice, SqueezeQuantisesTheContributionAtTheOutput)
{
    // A square of +-level; "squeeze" rounds a * g * 2 with g = 0.75 x velocity x pre-clip gain.
    struct Case { float level; float expected; };
    for (const auto c : { Case { 0.2f, 0.0f },   // 0.2 * 0.75 * 2 = 0.3 -> 0
                          Case { 0.4f, 0.5f },   // 0.6 -> 1 -> 0.5 at the output
                          Case { 1.0f, 1.0f } }) // 1.5 -> 2 (halves away from zero) -> 1
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.settings.squeeze = true;
        v.oscillators[0].settings.wave = waveShapeSquare;
        v.oscillators[0].settings.level = c.level;
        rig.synth.noteOn (1, 69, 1.0f);
        const auto out = rig.render (2400);
        EXPECT_NEAR (peak (out, 100), c.expected, 1.0e-6f) << "level " << c.level;
    }
}

TEST (SynthVoice, RenderingAllocatesNothing)
{
    auto rig = std::make_unique<VoiceRig> (48000.0, 4);
    rig->voice (0).prepareBuffers (48000.0);
    for (int i = 0; i < 4; ++i)
    {
        auto& v = rig->voice (i);
        v.oscillators[0].settings.uni_enable = true;
        v.oscillators[0].settings.uni_voices = 8;
        v.oscillators[0].settings.det = 30.0f;
        v.oscillators[0].settings.lfo1pitch = 1.0f;
        v.envelopeSettings[0].releaseTime = 0.05f;
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);

    ScopedAllocationCount allocations;
    rig->scratch.clear();
    rig->synth.renderNextBlock (rig->scratch, midi, 0, 512);
    for (int block = 0; block < 20; ++block)
    {
        rig->scratch.clear();
        rig->synth.renderNextBlock (rig->scratch, juce::MidiBuffer(), 0, 512);
    }

    EXPECT_EQ (allocations.count(), 0);
}

TEST (SynthVoice, FmLastKeepsTheVoiceBusyWhileItsDelayRingsOut)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.prepareBuffers (48000.0);
    v.settings.fm_last = true;

    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (512);
    EXPECT_EQ (v.fmLastDepth, 960); // 20 ms at 48 kHz
    rig.synth.noteOff (1, 69, 1.0f, true);

    // Release 0: the envelope ends in the first sample, and from there 2 x 960 + 8 samples ring.
    int busy = 0;
    while (v.isVoiceActive() && busy < 10000)
    {
        rig.render (1, 1);
        ++busy;
    }
    EXPECT_EQ (busy, 1928);
}

TEST (SynthVoice, PostDcBlockerRingsUntilSilentThenFades)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.dcAdjustPost = true;

    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (4800);
    rig.synth.noteOff (1, 69, 1.0f, true);

    // The blocker's own decay is heard, then 10 ms of near-silence start a 5 ms fade.
    int busy = 0;
    while (v.isVoiceActive() && busy < 3 * 48000 + 10)
    {
        rig.render (64, 64);
        busy += 64;
    }
    EXPECT_FALSE (v.isVoiceActive());
    EXPECT_GT (busy, 480 + 240);
    EXPECT_LT (busy, 3 * 48000);
}

TEST (SynthVoice, FreeVoiceOnlyAdvancesItsClock)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    const auto out = rig.render (1000, 100);
    EXPECT_EQ (v.events.clock, 1000);
    EXPECT_EQ (lastAudible (out, 0.0f), -1);
}

TEST (SynthVoice, StaysFiniteAndBoundedOverRandomSettings)
{
    juce::Random random (1234);
    for (int round = 0; round < 16; ++round)
    {
        VoiceRig rig (random.nextBool() ? 48000.0 : 192000.0);
        auto& v = rig.voice();
        for (auto& o : v.oscillators)
        {
            auto& s = o.settings;
            s.wave = random.nextInt (8);
            s.level = random.nextFloat();
            s.pwm = random.nextFloat();
            s.lfopwm = random.nextFloat();
            s.det = random.nextFloat() * 100.0f;
            s.detvoices = random.nextBool();
            s.coarse = random.nextInt ({ -96, 97 });
            s.noise = random.nextFloat();
            s.fmlp = 200.0f + random.nextFloat() * 39800.0f;
            s.phase = random.nextDouble();
            s.truephase = random.nextBool();
            s.hflip = random.nextBool();
            s.invert = random.nextBool();
            s.uni_enable = random.nextBool();
            s.uni_voices = 1 + random.nextInt (8);
            s.uni_detune = random.nextFloat() * 100.0f;
            s.uni_pitch = random.nextFloat() * 48.0f - 24.0f;
            s.lforate = random.nextFloat() * 5000.0f;
            s.lforate2 = random.nextFloat() * 200.0f;
            s.lfo_wave = random.nextInt (5);
            s.lfo_wave2 = random.nextInt (5);
            s.lfo1pitch = random.nextFloat() * 72.0f - 36.0f;
            s.lfo2gain = random.nextFloat() * 48.0f - 24.0f;
            s.lfo1ratemod = random.nextFloat() * 144.0f - 72.0f;
            s.lfo2ratemod = random.nextFloat() * 144.0f - 72.0f;
            s.dcoffset = random.nextFloat() * 10.0f - 5.0f;
            s.lfo1kt = random.nextBool();
            s.keepPhase = random.nextBool();
        }
        v.settings.hoover_mode = random.nextFloat() * 72.0f - 36.0f;
        v.settings.pitch_env_amount = random.nextFloat() * 48.0f;
        v.settings.dcAdjustPost = random.nextBool();
        v.settings.dcAdjustPre = random.nextBool();
        v.settings.squeeze = random.nextBool();
        v.settings.portamento_time = random.nextFloat() * 500.0f;
        v.settings.glideEnabled = random.nextBool();
        v.envelopeSettings[0].releaseTime = 0.02f;
        v.pitchBendSemitones = random.nextFloat() * 24.0f - 12.0f;
        v.pitchBendRatio = std::exp2 (v.pitchBendSemitones / 12.0);

        rig.synth.noteOn (1, random.nextInt (128), random.nextFloat());
        auto out = rig.render (1000);
        rig.synth.noteOn (1, random.nextInt (128), 1.0f);
        rig.synth.allNotesOff (1, true);
        const auto rest = rig.render (2000);
        out.insert (out.end(), rest.begin(), rest.end());

        for (const float x : out)
        {
            ASSERT_TRUE (std::isfinite (x)) << "round " << round;
            // three oscillators at +24 dB of LFO gain with DC offsets of 5 reach a few hundred
            ASSERT_LT (std::abs (x), 1000.0f) << "round " << round;
        }
    }
}

TEST (SynthVoice, RateZeroRendersNothingAndDoesNotFail)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.setCurrentPlaybackSampleRate (0.0);
    v.startNoteAt (69, 1.0f, false, false, false);
    const auto out = rig.render (256);
    for (const float x : out)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (SynthVoice, ChorusMakesTheVoiceStereoAndMonoBuffersGetTheMid)
{
    auto renderWith = [] (int channels, bool chorusOn)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.prepareBuffers (48000.0);
        for (auto& set : v.chorus)
        {
            set[0].enabled = chorusOn;
            set[0].lfoRate = 1.0f;
        }
        rig.scratch.setSize (channels, 4096);
        rig.synth.noteOn (1, 69, 1.0f);
        juce::AudioBuffer<float> out (channels, 4800);
        out.clear();
        rig.synth.renderNextBlock (out, juce::MidiBuffer(), 0, 4800);
        return out;
    };

    const auto stereo = renderWith (2, true);
    const auto mono = renderWith (1, true);
    bool differs = false;
    for (int i = 0; i < 4800; ++i)
    {
        const float l = stereo.getSample (0, i), r = stereo.getSample (1, i);
        differs = differs || std::abs (l - r) > 1.0e-3f;
        ASSERT_NEAR (mono.getSample (0, i), (l + r) / 2.0f, 1.0e-5f) << i;
    }
    EXPECT_TRUE (differs) << "the two taps move apart";

    const auto dry = renderWith (2, false);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (dry.getSample (0, i), dry.getSample (1, i));
}

TEST (SynthVoice, FmLastWithoutModulationDelaysTheMixByTwentyMilliseconds)
{
    auto renderWith = [] (bool fmLast)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.prepareBuffers (48000.0);
        v.settings.fm_last = fmLast;
        rig.synth.noteOn (1, 69, 1.0f);
        return rig.render (4000);
    };

    const auto plain = renderWith (false);
    const auto delayed = renderWith (true);
    EXPECT_EQ (firstAudible (delayed), 960);
    for (int i = 0; i + 960 < 4000; ++i)
        ASSERT_NEAR (delayed[(size_t) i + 960], plain[(size_t) i], 1.0e-6f) << i;
}

TEST (SynthVoice, DrivePreampClipsTheHeardSample)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.preamp = 2;
    rig.synth.noteOn (1, 69, 1.0f);
    const auto out = rig.render (4800);
    // 1.78 x limit (100 x): a saw driven this hard is a square of 1.78 at 0.75 x velocity
    EXPECT_NEAR (peak (out, 100), 1.78f * 0.75f, 0.01f);
}

TEST (SynthVoice, PreClipInsideTheOscillatorClipsAtTheHeardLevel)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.preClipActive = true;
    v.settings.clipShaperKind = 1; // "PreClip": a hard clip at +-1 after the gain
    v.settings.clipShaper = ClipShaperSettings { 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, nullptr, true, false };
    v.settings.preclip_gain = 4.0f;
    v.syncPreClipState();
    EXPECT_TRUE (v.preClipInOscillators);
    EXPECT_EQ (v.settings.preClipGainCurrent, 4.0f);

    rig.synth.noteOn (1, 69, 1.0f);
    const auto out = rig.render (4800);

    // A saw four times over full scale, clipped: mostly at the rails of 0.75 x velocity.
    int atRail = 0;
    for (size_t i = 100; i < out.size(); ++i)
        if (std::abs (std::abs (out[i]) - 0.75f) < 1.0e-4f)
            ++atRail;
    EXPECT_GT (atRail, (int) (out.size() - 100) * 7 / 10);
    EXPECT_LE (peak (out), 0.75f + 1.0e-5f);
}

namespace
{
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST (SynthVoice, EqualiserBandsFollowTheNoteAndCrossfadeTheirBypass)
{
    // A 24 dB low pass at the note's own frequency keeps a saw's fundamental and
    // takes its harmonics: the level falls by about the same amount on any note.
    auto levelWith = [] (int note, bool bypass, int renderSamples = 9600)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        auto& band = v.eqBands[0];
        band.bp = eqKindLowPass;
        band.slope = eqSlope24dB;
        band.offset = 2.0f; // the note's frequency
        band.bypass = bypass;
        v.refreshEqBand (0);
        rig.synth.noteOn (1, note, 1.0f);
        return rms (rig.render (renderSamples), 4800);
    };

    for (const int note : { 57, 81 })
    {
        const double open = levelWith (note, true);
        const double filtered = levelWith (note, false);
        // a saw's fundamental holds 1 / (pi^2 / 6) of its power: about 0.78 of its level
        EXPECT_LT (filtered / open, 0.8) << "note " << note;
        EXPECT_GT (filtered / open, 0.5) << "note " << note;
    }

    // A bypass switched while the note sounds crossfades over 10 ms.
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.eqBands[0].bp = eqKindLowPass;
    v.eqBands[0].offset = -24.0f;
    v.refreshEqBand (0);
    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (4800);
    EXPECT_EQ (v.eq.slots[0].enableMix, 1.0f);
    v.eqBands[0].bypass = true;
    rig.render (240);
    EXPECT_NEAR (v.eq.slots[0].enableMix, 0.5f, 0.01f);
    rig.render (480);
    EXPECT_EQ (v.eq.slots[0].enableMix, 0.0f);
}

TEST (SynthVoice, SilentOscillatorRestsAndComesBackInPhase)
{
    // Oscillator 2 at "VOLUME" 0 is not computed; turned up, it sounds exactly as
    // if it had run all along (its phases never stopped).
    auto renderWith = [] (bool silentFirst, std::vector<float>& after)
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        v.oscillators[1].settings.level = silentFirst ? 0.0f : 0.5f;
        v.oscillators[1].settings.coarse = 7;
        rig.synth.noteOn (1, 69, 1.0f);
        rig.render (4800);
        EXPECT_EQ (v.oscillators[1].resting, silentFirst);
        v.oscillators[1].settings.level = 0.5f;
        after = rig.render (4800);
        EXPECT_FALSE (v.oscillators[1].resting);
    };

    std::vector<float> woken, running;
    renderWith (true, woken);
    renderWith (false, running);
    EXPECT_EQ (woken, running);
}

TEST (SynthVoice, MonoRetriggerIntoASoundingVoiceContinuesIt)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.settings.polyMode = false;
    v.settings.portamento_time = 100.0;
    v.envelopeSettings[0].attackTime = 0.5f;

    v.startNoteAt (69, 1.0f, true, true, false); // nothing sounded before: no glide
    EXPECT_FALSE (v.gliding);
    rig.render (2400);
    const double phase = v.oscillators[0].unison.phases.phase[0];
    const double level = v.envelopes[0].level;

    v.startNoteAt (81, 1.0f, true, true, false);
    EXPECT_TRUE (v.continuingNote);
    EXPECT_TRUE (v.gliding);
    EXPECT_DOUBLE_EQ (v.glideStartFrequency, 110.0);
    EXPECT_FALSE (v.envelopesRestarted) << "still held: the envelopes carry on";
    EXPECT_EQ (v.oscillators[0].unison.phases.phase[0], phase);
    EXPECT_EQ (v.envelopes[0].level, level);

    // Released, then struck again: the envelopes start over, the glide still continues.
    v.stopNote (0.0f, true);
    v.startNoteAt (69, 1.0f, true, true, false);
    EXPECT_TRUE (v.envelopesRestarted);
    EXPECT_DOUBLE_EQ (v.targetFrequency, 110.0);
}

TEST (SynthVoice, UnisonBypassedOscillatorSoundsOncePerStackAtUnity)
{
    // Alone, oscillator 3 plays at the note's plain level.
    VoiceRig single (48000.0);
    auto& alone = single.voice();
    alone.oscillators[0].settings.level = 0.0f;
    alone.oscillators[2].settings.level = 1.0f;
    single.synth.noteOn (1, 69, 1.0f);
    const auto reference = single.render (2400);

    // In a stack of four with "uni_bypass" on it, only the first voice plays it,
    // undoing the stack gain that the voice's output applies.
    VoiceRig rig (48000.0, 4);
    for (int i = 0; i < 4; ++i)
    {
        auto& v = rig.voice (i);
        v.oscillators[0].settings.level = 0.0f;
        v.oscillators[2].settings.level = 1.0f;
        v.oscillators[2].settings.uni_bypass = true;
        for (auto& o : v.oscillators)
        {
            o.settings.uni_enable = true;
            o.settings.uni_volume = 1.0f;
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        rig.voice (i).setStackInfo ({ i, 4, true, 3, i == 0 ? nullptr : &rig.voice (0) });
        rig.voice (i).startNoteAt (69, 1.0f, false, false, false);
    }

    EXPECT_NEAR (rig.voice (0).stackGainTarget, 1.0f / std::pow (4.0f, 0.4f), 1.0e-6f);
    const auto stacked = rig.render (2400);
    for (size_t i = 0; i < stacked.size(); ++i)
        ASSERT_NEAR (stacked[i], reference[i], 1.0e-5f) << i;
}

namespace
{
// Lengths of the cycles of a signal, from its rising zero crossings.
std::vector<double> cycleLengths (const std::vector<float>& x)
{
    std::vector<double> lengths;
    double last = -1.0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0.0)
                lengths.push_back (t - last);
            last = t;
        }
    return lengths;
}
} // namespace

TEST (SynthVoice, LfoMovesThePitchAtItsRateOrTheHostTempo)
{
    // A square LFO 1 at 12 semitones throws note 69 between 220 and 110 Hz.
    struct Case { double tempo; bool sync; double expectedHz; };
    for (const auto c : { Case { 0.0, false, 5.0 },     // free rate
                          Case { 0.0, true, 5.0 },      // sync without a host tempo: free rate
                          Case { 120.0, true, 2.0 } })  // "1/4" at 120 BPM
    {
        VoiceRig rig (48000.0);
        auto& v = rig.voice();
        auto& s = v.oscillators[0].settings;
        s.lfo_wave = lfoWaveSquare;
        s.lforate = 5.0f;
        s.lforateNormalised = 0.40625f; // the position of "1/4"
        s.lfo1sync = c.sync;
        s.lfo1pitch = 12.0f;
        v.hostTempo = c.tempo;

        rig.synth.noteOn (1, 69, 1.0f);
        const auto lengths = cycleLengths (rig.render (48000));

        int high = 0, low = 0, switches = 0;
        bool wasHigh = false;
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            const bool isHigh = lengths[i] < 300.0;
            if (std::abs (lengths[i] - 48000.0 / 220.0) < 0.5) ++high;
            if (std::abs (lengths[i] - 48000.0 / 110.0) < 0.5) ++low;
            if (i > 0 && isHigh != wasHigh) ++switches;
            wasHigh = isHigh;
        }
        // every cycle but those around a switch is at one of the two pitches
        EXPECT_GT (high + low, (int) lengths.size() * 7 / 10) << "tempo " << c.tempo;
        // two switches per LFO cycle over one second
        EXPECT_NEAR (switches, 2.0 * c.expectedHz, 1.5) << "tempo " << c.tempo << " sync " << c.sync;
    }
}

TEST (SynthVoice, PanicSilencesAtOnceAndDropsWhatWasQueued)
{
    VoiceRig rig (48000.0);
    auto& v = rig.voice();
    v.prepareBuffers (48000.0);
    v.settings.fm_last = true;
    v.settings.dcAdjustPost = true;
    v.oscillators[0].settings.uni_enable = true;
    v.oscillators[0].settings.uni_delay = true;
    v.settings.uni_delaytime = 10.0f;
    rig.synth.noteOn (1, 69, 1.0f);
    rig.render (1000);
    v.setStackInfo ({ 2, 3, true, 4, nullptr });
    v.startNoteAt (64, 1.0f, false, false, false); // queued 960 samples ahead
    ASSERT_TRUE (v.hasPendingNoteOn());

    v.panic();
    EXPECT_FALSE (v.isVoiceActive());
    EXPECT_TRUE (v.events.empty());
    EXPECT_EQ (v.events.pendingStartDelay, 0);
    EXPECT_EQ (v.currentNote, -1);
    EXPECT_FALSE (v.tail.running());
    EXPECT_EQ (lastAudible (rig.render (4800), 0.0f), -1);
}
