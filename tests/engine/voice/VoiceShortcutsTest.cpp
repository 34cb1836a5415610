// The voice skips work whose result it knows: equaliser ramps at rest, LFOs in
// step sharing a sine or all their ticks. These hold the skipped forms equal to
// the full ones.

#include "VoiceTestRig.h"

#include "engine/eq/EqBank.h"
#include "engine/modulation/VoiceLfo.h"
#include "engine/oscillator/WaveShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr double fs = 48000.0;
constexpr float rampStep = (float) (1.0 / (0.01 * fs));

uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

struct RestingRampsFixture : ::testing::Test
{
    EqBank bank;
    EqPitchContext pitch { 110.0, 110.0, 0.0, 0.0, fs };

    void setBand (int slot, int32_t type, float gain, bool bypass = false)
    {
        if (bank.slots[(size_t) slot].setSettings (20.0f, gain, 1.0f, type, eqSlope12dB, bypass, false, fs))
            bank.refresh (slot, pitch);
    }

    void startQuiet()
    {
        for (int i = 0; i < EqBank::numSlots; ++i)
            setBand (i, eqKindBell, 0.0f);
        bank.startNote (true, pitch);
    }
};
} // namespace

TEST_F (RestingRampsFixture, ACrossfadeStartedAfterTheCheckStillRuns)
{
    startQuiet();
    bank.checkRampsAtRest (rampStep);
    ASSERT_TRUE (bank.rampsAtRest());

    // A change of type inside the span starts a crossfade: the ramps move again.
    setBand (4, eqKindLowPass, 0.0f);
    EXPECT_FALSE (bank.rampsAtRest());
    EXPECT_EQ (bank.slots[4].morph, 0.0f);

    for (int n = 0; n < 500; ++n)
        bank.advanceRamps (rampStep);
    EXPECT_EQ (bank.slots[4].morph, 1.0f);

    // A bypass changed between spans is seen by the next check; a note start moves them too.
    bank.checkRampsAtRest (rampStep);
    EXPECT_TRUE (bank.rampsAtRest());
    setBand (2, eqKindBell, 0.0f, true);
    bank.checkRampsAtRest (rampStep);
    EXPECT_FALSE (bank.rampsAtRest());
    for (int n = 0; n < 500; ++n)
        bank.advanceRamps (rampStep);
    EXPECT_EQ (bank.slots[2].enableMix, 0.0f);

    bank.checkRampsAtRest (rampStep);
    ASSERT_TRUE (bank.rampsAtRest());
    bank.startNote (false, pitch);
    EXPECT_FALSE (bank.rampsAtRest());
}

TEST_F (RestingRampsFixture, SilentGroupsPassExactlyAndQuietStatesStillDecide)
{
    startQuiet();
    OscEqStates states {};

    // All silent and at rest: the input comes back bit for bit.
    for (double x : { 0.5, -0.0, 1.0e-310, -3.25 })
    {
        const auto pre = bank.processOscEq (1, x, states);
        EXPECT_EQ (bitsOf (pre.signal), bitsOf (x));
        EXPECT_EQ (pre.gain, 1.0);
        EXPECT_EQ (bitsOf (bank.processPostEq (0, x, EqBandSlot::postChannel1)), bitsOf (x));
        EXPECT_EQ (bitsOf (bank.processGlobalEq (x, 0, false)), bitsOf (x));
    }

    // A state left over (a -0 counts: only +0 is cleared) goes the band-by-band
    // way, which clears quiet states; then the group passes again.
    states[4].current[1] = -0.0;
    bank.slots[10].states[EqBandSlot::postChannel0].old[2] = 1.0e-13;
    EXPECT_EQ (bank.processOscEq (1, 0.25, states).signal, 0.25);
    EXPECT_EQ (bank.processGlobalEq (0.25, 0, false), 0.25);
    EXPECT_EQ (bitsOf (states[4].current[1]), 0u);
    EXPECT_TRUE (bank.slots[10].states[EqBandSlot::postChannel0].isZero());

    // A band that is not a silent bell is filtered as before.
    setBand (9, eqKindBell, 6.0f);
    OscEqStates reference {};
    EqBandState global {};
    double y = 0.0;
    for (int n = 0; n < 64; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        y = bank.processOscEq (0, x, reference).signal;
        // the band's full weight blends as the bank does it: x + (filtered - x) * 1
        const double alone = x + (bank.slots[9].design.process (x, global.current) - x);
        ASSERT_EQ (bitsOf (y), bitsOf (alone)) << n;
    }
}

TEST (VoiceLfoSineMemo, LfosInAndOutOfStepMatchTheirOwnSines)
{
    // Three LFOs: two in step, one at another rate and one flipped; ticked with one
    // shared memo they must match each LFO ticked with the plain wave function.
    std::array<LfoParameters, 3> p {};
    p[0].rate = 4.0f;
    p[1].rate = 4.0f;
    p[1].flip = true;
    p[2].rate = 2.7f;

    std::array<LfoSpan, 3> spans {};
    std::array<LfoState, 3> shared {}, alone {};
    for (size_t k = 0; k < 3; ++k)
    {
        spans[k] = LfoSpan::prepare (p[k], fs, 0.0, 1.0);
        VoiceLfo::restart (shared[k], p[k], spans[k], true);
        VoiceLfo::restart (alone[k], p[k], spans[k], true);
    }

    VoiceLfo::LfoSineMemo memo;
    for (int n = 0; n < 20000; ++n)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            VoiceLfo::tickValue (shared[k], p[k], spans[k], fs, memo);

            const double v = lfoWaveValue (alone[k].phase, p[k].wave, p[k].seed, alone[k].cycle, spans[k].noiseAmplitude, p[k].flip);
            alone[k].output += (v - alone[k].output) * spans[k].smoothing;

            ASSERT_EQ (bitsOf (shared[k].output), bitsOf (alone[k].output)) << "LFO " << k << ", sample " << n;
        }

        for (size_t k = 0; k < 3; ++k)
        {
            VoiceLfo::advancePhase (shared[k], spans[k], fs);
            alone[k].phase += spans[k].effectiveRate / fs;
            while (alone[k].phase >= 1.0)
            {
                alone[k].phase -= 1.0;
                ++alone[k].cycle;
            }
            ASSERT_EQ (bitsOf (shared[k].phase), bitsOf (alone[k].phase)) << "LFO " << k << ", sample " << n;
        }
    }
}

namespace
{
// Renders with spans of 512, 7 and 1 samples (render (blockSize) gives the
// output) and expects every sample the same from each.
template <typename Render>
void expectSameWhateverTheSpans (Render&& render)
{
    const auto reference = render (512);
    for (const int blockSize : { 7, 1 })
    {
        const auto out = render (blockSize);
        ASSERT_EQ (out.size(), reference.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << "blocks of " << blockSize << ", sample " << i;
    }
}
} // namespace

TEST (VoiceLfosInStep, FollowersSoundAndEndAsIfTheyTickedThemselves)
{
    // All six LFOs alike: one ticks for all. Each oscillator hears its LFOs (pitch,
    // volume), so the followers' values within a span are heard; span sizes of
    // 512, 7 and 1 move where the followers catch up, and must not change a
    // sample. At the end every LFO holds what ticking it alone gives.
    expectSameWhateverTheSpans ([] (int blockSize)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        for (auto& o : v.oscillators)
        {
            auto& s = o.settings;
            s.level = 0.5f;
            s.levelSquared = 0.25f;
            s.lforate = 6.0f;
            s.lforate2 = 6.0f;
            s.lfo1att = 0.05f;
            s.lfo2att = 0.05f;
            s.lfo1pitch = 1.5f;
            s.lfo2gain = 6.0f;
        }

        rig.synth.noteOn (1, 60, 1.0f);
        const auto out = rig.render (9000, blockSize);

        LfoParameters p = LfoParameters::of (v.oscillators[0].settings, 0, 0);
        const auto span = LfoSpan::prepare (p, fs, 0.0, 1.0);
        LfoState alone;
        VoiceLfo::restart (alone, p, span, true);
        for (int n = 0; n < 9000; ++n)
        {
            VoiceLfo::tickValue (alone, p, span, fs);
            VoiceLfo::advancePhase (alone, span, fs);
        }

        for (const auto& o : v.oscillators)
            for (const auto& lfo : o.lfo)
            {
                EXPECT_EQ (bitsOf (lfo.phase), bitsOf (alone.phase)) << blockSize;
                EXPECT_EQ (bitsOf (lfo.output), bitsOf (alone.output)) << blockSize;
                EXPECT_EQ (bitsOf (lfo.gain), bitsOf (alone.gain)) << blockSize;
            }
        return out;
    });
}

TEST (VoiceSilentEqualiser, BandsSwitchedOnAndOffRenderTheSameWhateverTheSpans)
{
    // A span whose bands are all flat and at rest skips the equaliser. Bands
    // brought in, crossfading, ringing out and flat again between spans of
    // 512, 7 and 1 samples must render alike: the skip is only taken while
    // every band would pass its sample through.
    expectSameWhateverTheSpans ([] (int blockSize)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        v.oscillators[0].settings.level = 0.8f;
        v.oscillators[0].settings.levelSquared = 0.64f;
        v.oscillators[1].settings.level = 0.5f;
        v.oscillators[1].settings.levelSquared = 0.25f;
        for (auto& set : v.chorus)
        {
            set[1].enabled = true; // a stereo span: both channels' post and global bands
            set[1].lfoRate = 1.0f;
        }

        rig.synth.noteOn (1, 57, 1.0f);
        std::vector<float> out;
        const auto play = [&] (int band, float gain, bool post)
        {
            v.eqBands[(size_t) band].gain = gain;
            v.eqBands[(size_t) band].post = post;
            const auto part = rig.render (1200, blockSize);
            out.insert (out.end(), part.begin(), part.end());
        };

        play (0, 0.0f, false);
        play (0, 9.0f, false);  // an oscillator band
        play (0, 0.0f, false);  // back to flat: crossfade, then the states ring out
        play (1, 0.0f, false);
        play (4, -6.0f, true);  // a post band
        play (4, 0.0f, true);
        play (10, 6.0f, false); // a global band
        play (10, 0.0f, false);
        play (10, 0.0f, false);

        // A flat band that an LFO moves is designed inside spans.
        v.oscillators[0].settings.lforate = 3.0f;
        v.oscillators[0].settings.lfo1eqgain = 6.0f;
        play (0, 0.0f, false);
        v.oscillators[0].settings.lfo1eqgain = 0.0f;
        play (0, 0.0f, false);
        play (0, 0.0f, false);
        return out;
    });
}

namespace
{
// render (blockSize, shortcuts) with the shortcuts at each block size must give, sample
// for sample, what the full chain gives at blocks of 512; and something audible.
template <typename Render>
void expectShortcutsRenderAsFullChain (Render render, std::initializer_list<int> blockSizes)
{
    const auto reference = render (512, false);
    float peak = 0.0f;
    for (const float x : reference)
        peak = std::max (peak, std::abs (x));
    ASSERT_GT (peak, 0.05f);

    for (const int blockSize : blockSizes)
    {
        const auto out = render (blockSize, true);
        ASSERT_EQ (out.size(), reference.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << "blocks of " << blockSize << ", sample " << i;
    }
}
} // namespace

TEST (VoicePlainChain, RendersAsTheFullChainThroughChangesBetweenSpans)
{
    // Spans of a plain patch take a shorter chain, run stage by stage over
    // chunks (the bands sample by sample while they move), envelopes that hold tick
    // once, and the taps are left on a span's last sample only. Through an
    // oscillator waking from rest, chorus, "Movement", bands set, moved by an
    // LFO and flat again, LFO offsets, a falling hoover sweep (read by "hoover_mode"), a glide, FM switched on
    // (the full chain reads the plain spans' taps) and off, and a release that
    // ends mid-span, spans of 512, 7 and 1 must render, in both channels, what
    // the full chain renders.
    const auto render = [] (int blockSize, bool shortcuts)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        v.withoutShortcuts = ! shortcuts;
        auto& o1 = v.oscillators[0].settings;
        auto& o2 = v.oscillators[1].settings;
        o1.level = 0.8f;
        o1.levelSquared = 0.64f;
        o2.lforate2 = 2.0f;
        o2.lfo2dc = 0.3f;
        o1.lfo1att = o2.lfo1att = 0.06f; // in step: oscillator 2's first LFO follows while it rests
        o2.dcoffset = 0.1f;
        v.oscillators[2].settings.bypass = true;
        for (auto& e : v.envelopeSettings)
        {
            e.decayTime = 0.02f;
            e.sustainLevel = 0.6f;
            e.hooverDecayTime = 0.05f;
            e.releaseTime = 0.03f;
        }

        std::vector<float> out, right;
        const auto play = [&] (int n)
        {
            const auto part = rig.render (n, blockSize);
            out.insert (out.end(), part.begin(), part.end());
            right.insert (right.end(), rig.lastRight.begin(), rig.lastRight.end());
        };

        rig.synth.noteOn (1, 57, 1.0f);
        play (1800);
        v.settings.hoover_mode = 1.0; // reads the sweep, fallen through chunks whose envelopes held
        play (200);
        v.settings.hoover_mode = 0.0;
        o2.level = 0.5f; // wakes from rest
        o2.levelSquared = 0.25f;
        play (1500);
        for (auto& set : v.chorus)
        {
            set[1].enabled = true;
            set[1].lfoRate = 1.0f;
        }
        v.settings.preamp = 1;
        play (1500);
        v.eqBands[0].gain = 9.0f; // an oscillator band, a post band, then one an LFO moves
        v.eqBands[4].gain = -6.0f;
        v.eqBands[4].post = true;
        play (1200);
        v.oscillators[0].settings.lfo1eqgain = 6.0f;
        o1.lfo1gain = 4.0f; // the level moves with the LFO while the bands move
        play (1200);
        v.oscillators[0].settings.lfo1eqgain = 0.0f;
        o1.lfo1gain = 0.0f;
        v.eqBands[0].gain = 0.0f;
        v.eqBands[4].gain = 0.0f;
        play (1500);
        v.envelopeSettings[0].sustainLevel = 0.3f;
        o1.fmsrc = 2;
        o1.fmamt = 30.0f;
        v.settings.fm_mix = 0.6f; // the FM mix glides
        play (1500);
        o1.fmamt = 0.0f;
        o2.lfo1ratemod = 4.0f; // rate factors move per sample, then stay at 1
        o2.lfo2pitch = 0.5f;
        play (1200);
        o2.lfo1ratemod = 0.0f;
        play (1300);
        o1.invert = true; // finishing steps taken sample by sample or stage by stage
        play (700);
        o1.fmlp = 2500.0f;
        play (700);
        o1.noise = 0.4f;
        v.settings.dcAdjustPre = true;
        play (600);
        o1.noise = 0.0f;
        o1.lfophase = 90.0f; // the LFO moves the phase, then the shape
        play (600);
        o1.lfophase = 0.0f;
        o1.wave = waveShapeSquare;
        o1.lfopwm = 0.5f;
        play (600);
        o1.lfopwm = 0.0f;
        o1.invert = false;
        o1.fmlp = 40000.0f;
        v.settings.dcAdjustPre = false;
        play (700);
        o1.phase = 0.3; // the comb reads back what the plain chunks kept
        play (400);
        o1.phase = 0.0;
        v.settings.lforetrig = false; // the next note hears where the LFOs stood when this one ended
        rig.synth.noteOff (1, 57, 1.0f, true);
        play (3000);
        rig.synth.noteOn (1, 60, 0.7f);
        play (2000);
        o2.lfo2pitch = 0.0f;
        v.settings.glideEnabled = true; // glides on through chunks whose envelopes hold
        v.settings.polyMode = false;
        v.settings.portamento_time = 80.0;
        rig.synth.noteOn (1, 64, 0.7f);
        play (5000);
        out.insert (out.end(), right.begin(), right.end());
        return out;
    };

    expectShortcutsRenderAsFullChain (render, { 512, 7, 1 });
}

TEST (VoicePlainChain, CombReadsBackAcrossTheWrapOfWhatPlainChunksKept)
{
    // Plain chunks only keep their samples in the phase-shift comb; when "phase"
    // comes up just after the comb's ring wrapped inside such a chunk, its taps read
    // across the wrap what the chunk kept on both sides of it.
    const auto render = [] (int blockSize, bool shortcuts)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        v.withoutShortcuts = ! shortcuts;
        v.oscillators[1].settings.bypass = true;
        v.oscillators[2].settings.bypass = true;
        auto& o1 = v.oscillators[0].settings;

        rig.synth.noteOn (1, 57, 1.0f);
        auto out = rig.render (PhaseShiftComb::size + 30, blockSize);
        o1.phase = 0.3; // about 65 samples back at 220 Hz
        const auto tail = rig.render (400, blockSize);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    expectShortcutsRenderAsFullChain (render, { 512, 7, 100 });
}
