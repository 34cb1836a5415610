// A span whose set-up reads the same settings as the last span's keeps what that
// set-up worked out: the LFO parameters and spans (unless a note start prepared
// them since), the FM sources and depth targets, the per-oscillator sample
// constants, the pitch offset flags and the lists of LFOs a span ticks and copies.
// A voice that works all of it out every span must render the same samples, bit
// for bit, through each change of what that set-up reads, made between spans.

#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Step = std::function<void (VoiceRig&, SynthVoice&)>;

// renderThrough applies each step in order, and each step is followed by a 900-sample stretch of
// the same note.
struct SetupCase
{
    const char* name;
    std::vector<Step> steps; // one after each stretch of the note
};

// Oscillators 1 and 3 sound, 2 is silent (it rests while nothing reads it); the
// six LFOs run in step and are heard on the pitch, the level and the DC offset.
void setUpPatch (SynthVoice& v)
{
    for (int k = 0; k < SynthVoice::numOscillators; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        // Only oscillators[1] is silent. Its squared level is 0, and the others' is 0.45 × 0.45 =
        // 0.2025.
        s.level = k == 1 ? 0.0f : 0.45f;
        s.levelSquared = s.level * s.level;
        s.lforate = 2.5f;
        s.lforate2 = 2.5f;
        // Key tracking is on for both LFOs of every oscillator, so the new-note case exercises
        // retriggers under key tracking.
        s.lfo1kt = true;
        s.lfo2kt = true;
    }
    v.oscillators[0].settings.lfo1pitch = 0.3f;
    v.oscillators[2].settings.lfo2gain = 2.0f;
    v.oscillators[2].settings.lfo2dc = 0.2f;
    v.oscillators[2].settings.coarse = -12;
    v.eqBands[0].gain = 4.0f;

    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

// Oscillator 1 modulated by oscillator 3.
void fmFromThird (SynthVoice& v, float amount)
{
    v.oscillators[0].settings.fmsrc = 4;
    // An amount of 0 leaves fmsrc set, so the "no FM" step turns FM off by its amount alone while
    // the source stays in place.
    v.oscillators[0].settings.fmamt = amount;
}

// Several cases change a setting, start a note, and then put the setting back before the next
// stretch. The LFOs are then prepared under values the following span does not read, while the
// span's settings match those of the span before.
const SetupCase setupCases[] = {
    { "a folding FM amount, then the FM mix, then no FM",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.fmPostEqFold = true;
            fmFromThird (v, 20.0f);
        },
        [] (VoiceRig&, SynthVoice& v) { v.settings.fm_mix = 0.4f; },
        [] (VoiceRig&, SynthVoice& v) { fmFromThird (v, 0.0f); } } },
    { "AX FM on, off and on again (its taps' estimates restart)",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.fmmode = 2;
            fmFromThird (v, 20.0f);
        },
        [] (VoiceRig&, SynthVoice& v) { fmFromThird (v, 0.0f); },
        [] (VoiceRig&, SynthVoice& v) { fmFromThird (v, 20.0f); } } },
    { "the FM source bypassed and back",
      { [] (VoiceRig&, SynthVoice& v) { fmFromThird (v, 20.0f); },
        [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.bypass = true; },
        [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.bypass = false; } } },
    { "HOOVER on and off",
      { [] (VoiceRig&, SynthVoice& v) { v.settings.hoover_mode = 4.0; },
        [] (VoiceRig&, SynthVoice& v) { v.settings.hoover_mode = 0.0; } } },
    { "an LFO's pitch amount on and off",
      { [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lfo1pitch = 0.5f; },
        [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lfo1pitch = 0.0f; } } },
    { "pre-clip in the oscillators under a low-pass, on and off",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.fmlp = 3000.0f;
            // The cutoff is passed on through updateFmLowpass for oscillators[0], right after fmlp
            // is written.
            v.updateFmLowpass (0);
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.settings.preClipActive = true;
            // syncPreClipState follows each change of preClipActive, so the voice takes up the new
            // flag before the next stretch.
            v.syncPreClipState();
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.settings.preClipActive = false;
            v.syncPreClipState();
        } } },
    { "fm_last on and off under a low-pass",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.fmlp = 2000.0f;
            v.updateFmLowpass (0);
        },
        [] (VoiceRig&, SynthVoice& v) { v.settings.fm_last = true; },
        [] (VoiceRig&, SynthVoice& v) { v.settings.fm_last = false; } } },
    { "noise and a new low-pass cutoff",
      { [] (VoiceRig&, SynthVoice& v) { v.oscillators[0].settings.noise = 0.3f; },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.fmlp = 1500.0f;
            v.updateFmLowpass (0);
        } } },
    { "the silent oscillator read by each ring direction",
      { [] (VoiceRig&, SynthVoice& v) { v.oscillators[1].settings.lfo1pitch = 0.2f; },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.ring = 1; // oscillator 1 reads oscillator 2
            v.oscillators[0].settings.ringamt = 40.0f;
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.ring = 0;
            // The ring on oscillators[0] is cleared in the same step, so oscillator 2 is read only
            // through oscillator 3's ring. The next step changes ring to 3 with the amount kept.
            v.oscillators[2].settings.ring = 2; // oscillator 3 reads oscillator 2
            v.oscillators[2].settings.ringamt = 40.0f;
        },
        [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.ring = 3; } } },
    { "SUPER PWM, then the silent oscillator's post band",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[2].settings.dig = 1;
            v.oscillators[2].settings.digOn = true;
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[2].settings.dig = 0;
            v.oscillators[2].settings.digOn = false;
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            // The band is post, and its gain is non-zero.
            v.eqBands[4].post = true;
            v.eqBands[4].gain = 5.0f;
        } } },
    { "the silent oscillator's level up and down",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[1].settings.level = 0.3f;
            v.oscillators[1].settings.levelSquared = 0.09f;
        },
        [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[1].settings.level = 0.0f;
            v.oscillators[1].settings.levelSquared = 0.0f;
        } } },
    { "LFOs out of step and back",
      { [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lforate2 = 3.5f; },
        [] (VoiceRig&, SynthVoice& v) { v.oscillators[2].settings.lforate2 = 2.5f; },
        [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 57, 0.9f); } } },
    { "a retrigger prepared from a flip and start that are then put back",
      { [] (VoiceRig& rig, SynthVoice& v)
        {
            auto& s = v.oscillators[0].settings;
            s.lfo1flip = true;
            s.lfostart = 0.3;
            // The note start prepares the LFOs with the flip on and the start at 0.3. Both
            // settings are back to their earlier values before the stretch renders.
            rig.synth.noteOn (1, 57, 0.9f);
            s.lfo1flip = false;
            s.lfostart = 0.0;
        } } },
    { "a retrigger prepared under a bend and a tempo that are then taken back",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.lfo1sync = true;
            v.oscillators[0].settings.lforateNormalised = 0.5f;
            v.hostTempo = 120.0;
        },
        [] (VoiceRig& rig, SynthVoice& v)
        {
            // The bend is in place only for the note start. The span that follows sees a ratio of
            // 1.0 again.
            v.pitchBendRatio = 1.2;
            rig.synth.noteOn (1, 57, 0.9f);
            v.pitchBendRatio = 1.0;
        },
        [] (VoiceRig& rig, SynthVoice& v)
        {
            v.hostTempo = 150.0;
            // This step follows the same pattern as the one above, with the tempo: the note is
            // prepared at 150, and the span then reads 120.
            rig.synth.noteOn (1, 57, 0.9f);
            v.hostTempo = 120.0;
        } } },
    { "a retrigger prepared at a rate that is then put back",
      { [] (VoiceRig& rig, SynthVoice& v)
        {
            auto& s = v.oscillators[2].settings;
            s.lforate2 = 6.0f;
            // The note start prepares the LFO at rate 6. The span then reads 2.5, the same value
            // as before the step.
            rig.synth.noteOn (1, 57, 0.9f);
            s.lforate2 = 2.5f;
        } } },
    { "a new note in the voice (a steal) under key tracking",
      { [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 64, 0.8f); },
        [] (VoiceRig& rig, SynthVoice&) { rig.synth.noteOn (1, 52, 0.8f); } } },
    { "legato notes with a glide",
      { [] (VoiceRig&, SynthVoice& v)
        {
            // Poly mode is turned off before the legato note is queued.
            v.settings.polyMode = false;
            v.settings.portamento_time = 40.0;
            v.queueLegatoNote (64, true, 1);
        },
        [] (VoiceRig&, SynthVoice& v) { v.queueLegatoNote (55, true, 1); } } },
    { "the pitch wheel and the tempo under sync",
      { [] (VoiceRig&, SynthVoice& v)
        {
            v.oscillators[0].settings.lfo2sync = true;
            v.oscillators[0].settings.lforate2Normalised = 0.4f;
            v.hostTempo = 120.0;
        },
        [] (VoiceRig&, SynthVoice& v) { v.pitchBendRatio = 1.06; },
        [] (VoiceRig&, SynthVoice& v) { v.hostTempo = 96.0; } } },
    { "a new rate",
      { [] (VoiceRig&, SynthVoice& v) { v.setCurrentPlaybackSampleRate (44100.0); } } },
};

// Both channels of a note through the case's steps, in blocks of blockSize.
std::vector<float> renderThrough (const SetupCase& c, int blockSize, bool fresh)
{
    // The fresh flag picks between the reference voice and the kept voice. Both start from the
    // same patch through setUpPatch.
    SetupCheckRun run (fs, blockSize, fresh, setUpPatch);

    run.rig.synth.noteOn (1, 57, 1.0f);
    run.play (900);
    for (const auto& step : c.steps)
    {
        step (run.rig, run.v);
        run.play (900);
    }
    run.rig.synth.allNotesOff (1, true);
    // The release lasts 0.04 s, which is 1920 samples at 48 kHz, so it ends within these 2500
    // samples.
    run.play (2500);
    return std::move (run.out);
}
} // namespace

TEST (SpanSetupReuse, KeptSetupRendersAsSetupWorkedOutEverySpan)
{
    // None of 64, 37 or 16 divides 900.
    expectKeptSetupRendersAsFresh (setupCases, { 64, 37, 16 }, renderThrough);
}

// Spans without FM or ring skip the "AX FM" routing: the estimates of the taps AX FM
// read must still be unmarked and restarted when it stops, and restarted again when it
// comes back, as the routing worked out every span leaves them.
TEST (SpanSetupReuse, AxTapEstimatesFollowTheRoutingThroughSpansWithoutFm)
{
    // The lambda renders one voice, either fresh or kept, with AX FM selected (fmmode 2). The FM
    // amount goes through 20, 0, 20 and 0, and every oscillator's tap estimates are copied after
    // each 900-sample stretch.
    const auto estimatesAfter = [] (bool fresh)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        v.setupAlwaysFresh = fresh;
        setUpPatch (v);
        v.oscillators[0].settings.fmmode = 2;

        // Entry i holds stretch i / 3 and oscillator i % 3 + 1, in the same way the failure
        // message reads it.
        std::vector<std::array<fm::AxDcEstimate, fm::numAxTaps>> estimates;
        rig.synth.noteOn (1, 57, 1.0f);
        // The second and fourth stretches have no FM, so their spans skip the AX routing. The
        // estimates must still come out as the fresh voice leaves them.
        for (const float amount : { 20.0f, 0.0f, 20.0f, 0.0f })
        {
            fmFromThird (v, amount);
            rig.render (900, 64);
            for (const auto& f : v.fmState.oscillators)
                estimates.push_back (f.dc);
        }
        return estimates;
    };

    const auto fresh = estimatesAfter (true);
    const auto kept = estimatesAfter (false);
    ASSERT_EQ (fresh.size(), kept.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        for (int tap = 0; tap < fm::numAxTaps; ++tap)
        {
            const auto& a = fresh[i][(size_t) tap];
            const auto& b = kept[i][(size_t) tap];
            // The doubles are compared bit for bit with memcmp, so +0 and −0 count as different,
            // while two NaNs with identical bits count as equal.
            const auto bits = [] (double x, double y) { return std::memcmp (&x, &y, sizeof x) == 0; };
            EXPECT_TRUE (a.marked == b.marked && a.haveCycle == b.haveCycle && bits (a.measured, b.measured)
                         && bits (a.sum, b.sum) && bits (a.covered, b.covered))
                << "stretch " << i / 3 << ", oscillator " << i % 3 + 1 << ", tap " << tap;
        }
    // fresh[2] holds stretch 0 and oscillators[2], which is FM's source at amount 20. A mark there
    // shows that the estimates being compared are not all untouched.
    EXPECT_TRUE (fresh[2][0].marked) << "AX FM reads oscillator 3's pre tap";
}

namespace
{
struct RestCase
{
    const char* name;
    std::function<void (SynthVoice&)> settings; // before the span
    std::function<void (SynthVoice&)> states;   // after it, before the question
    // Bit m stands for oscillators[m]. For example, 0b110 means oscillators 2 and 3 may rest and
    // oscillator 1 may not.
    uint32_t resting;                           // bit m: oscillator m may rest
};

// The baseline case gives 0b110 because only oscillator 1 has a level. Each of the other cases
// clears the bits of the oscillators its change keeps running.
const RestCase restCases[] = {
    { "silent oscillators nobody reads", [] (SynthVoice&) {}, {}, 0b110 },
    { "a level", [] (SynthVoice& v) { v.oscillators[2].settings.level = 0.2f; }, {}, 0b010 },
    { "an FM source", [] (SynthVoice& v)
      {
          v.oscillators[0].settings.fmsrc = 4;
          v.oscillators[0].settings.fmamt = 10.0f;
      },
      {}, 0b010 },
    { "an FM source without an amount", [] (SynthVoice& v) { v.oscillators[0].settings.fmsrc = 4; }, {}, 0b110 },
    { "ring \"Right\" of oscillator 1 reads oscillator 2", [] (SynthVoice& v)
      {
          v.oscillators[0].settings.ring = 1;
          v.oscillators[0].settings.ringamt = 30.0f;
      },
      {}, 0b100 },
    { "ring \"Left\" of oscillator 1 reads oscillator 3", [] (SynthVoice& v)
      {
          v.oscillators[0].settings.ring = 2;
          v.oscillators[0].settings.ringamt = 30.0f;
      },
      {}, 0b010 },
    { "ring \"Right\" of oscillator 3 reads oscillator 1", [] (SynthVoice& v)
      {
          // Oscillator 1 is silenced here, so only oscillator 3's ring reading it keeps bit 0
          // clear in the expected 0b110.
          v.oscillators[0].settings.level = 0.0f;
          v.oscillators[2].settings.ring = 1;
          v.oscillators[2].settings.ringamt = 30.0f;
      },
      {}, 0b110 },
    { "ring \"All\" of oscillator 2 reads the others", [] (SynthVoice& v)
      {
          v.oscillators[1].settings.ring = 3;
          v.oscillators[1].settings.ringamt = 30.0f;
      },
      {}, 0b010 },
    { "a ring without an amount", [] (SynthVoice& v) { v.oscillators[0].settings.ring = 3; }, {}, 0b110 },
    { "SUPER PWM on", [] (SynthVoice& v)
      {
          v.oscillators[2].settings.dig = 1;
          v.oscillators[2].settings.digOn = true;
      },
      {}, 0 },
    { "a SUPER PWM level still fading", [] (SynthVoice&) {}, [] (SynthVoice& v) { v.oscillators[0].digLevel = 0.01f; }, 0 },
    { "a post band of oscillator 3", [] (SynthVoice& v)
      {
          // With a post band of non-zero gain, the expected mask is 0b010, which clears bit 2.
          v.eqBands[8].post = true;
          v.eqBands[8].gain = 3.0f;
      },
      {}, 0b010 },
    { "a post mix of oscillator 2 still fading", [] (SynthVoice&) {},
      [] (SynthVoice& v) { v.eq.slots[(size_t) (1 * EqBank::bandsPerGroup + EqBank::bandsPerGroup - 1)].postMix = 0.25f; }, 0b100 },
    { "fm_last", [] (SynthVoice& v) { v.settings.fm_last = true; }, {}, 0 },
    { "Magma", [] (SynthVoice& v) { v.settings.magma = true; }, {}, 0 },
};
} // namespace

TEST (SpanSetupReuse, OscillatorsRestOnlyWhereNothingReadsThem)
{
    for (const auto& c : restCases)
    {
        VoiceRig rig (fs);
        auto& v = rig.voice();
        v.prepareBuffers (fs);
        // The level is set before c.settings runs, so a case can override it, as the oscillator-3
        // ring case does.
        v.oscillators[0].settings.level = 0.5f; // 2 and 3 are silent
        c.settings (v);
        rig.synth.noteOn (1, 57, 1.0f);
        // A single 64-sample span lets the voice work out its set-up before it is asked which
        // oscillators may rest.
        rig.render (64, 64);
        if (c.states)
            c.states (v);
        EXPECT_EQ (v.oscillatorsThatCanRest(), c.resting) << c.name;
    }
}
