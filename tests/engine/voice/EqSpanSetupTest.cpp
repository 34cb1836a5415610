// The bands' per-span set-up takes short ways where nothing moved: settings the
// slots hold already, ramps whose resting is kept with them, and one sweep over
// the states for the silent check. Each must decide as the long way would.

#include "EqTestSupport.h"
#include "VoiceTestRig.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// Shared rate for every rig and bank here; the ramp test derives its step from it: 1 / (0.01 *
// 48000) = 1/480, so one full ramp takes 480 advances.
constexpr double fs = 48000.0;

//==============================================================================
// Settings handed over again every span

struct BandChange
{
    // Printed in every failure message to tell which change broke.
    const char* name;
    // Applied once, between the two renders of the sounding note, so the next span's set-up meets
    // it.
    std::function<void (SynthVoice&)> change;
};

// Every band audible, a few of them post, so that a band left as it was is heard.
void setUpBands (SynthVoice& v)
{
    // For i below 20 no gain comes out zero (band 3 gets -5 + 0.75 = -4.25), so every band shapes
    // the sound.
    for (int i = 0; i < SynthVoice::numEqBands; ++i)
    {
        auto& b = v.eqBands[(size_t) i];
        b.gain = (i % 2 == 0 ? 4.0f : -5.0f) + 0.25f * (float) i;
        b.offset = 30.0f + 3.0f * (float) i;
        b.q = 1.5f;
        // Kinds cycle through 0 to 5 and slopes through 0 to 2, the same ranges the ramp test
        // draws from.
        b.bp = i % 6;
        b.slope = i % 3;
        // Two bands post; the post switch change below moves band 4's to band 9, keeping two.
        b.post = i == 4 || i == 10;
    }

    // A release of 0.04 s is 1920 samples at 48 kHz, fewer than the 2000 rendered after the
    // note-off.
    for (auto& e : v.envelopeSettings)
    {
        e.decayTime = 0.05f;
        e.sustainLevel = 0.7f;
        e.releaseTime = 0.04f;
    }
}

// One representable step up: the smallest move a float can make, which only a bit-exact check of
// held settings notices.
float nextUp (float x) { return std::nextafter (x, std::numeric_limits<float>::infinity()); }

// The first entry changes nothing and is the baseline; the rest touch one thing each, either the
// band settings, the slots behind them or the voice around them.
const BandChange bandChanges[] = {
    { "nothing", [] (SynthVoice&) {} },
    { "an offset by one step", [] (SynthVoice& v) { v.eqBands[2].offset = nextUp (v.eqBands[2].offset); } },
    { "a gain by one step", [] (SynthVoice& v) { v.eqBands[7].gain = nextUp (v.eqBands[7].gain); } },
    { "a q by one step", [] (SynthVoice& v) { v.eqBands[9].q = nextUp (v.eqBands[9].q); } },
    { "a kind", [] (SynthVoice& v) { v.eqBands[3].bp = 4; } },
    { "a slope alone", [] (SynthVoice& v) { v.eqBands[11].slope = 0; } },
    { "a gain to negative zero", [] (SynthVoice& v)
      {
          // Band 5 goes to +0 and band 6 to -0; the two compare equal with ==, yet the short way
          // must end bit for bit where the long way does.
          v.eqBands[5].gain = 0.0f;
          v.eqBands[6].gain = -0.0f;
      } },
    { "a gain beyond the limit", [] (SynthVoice& v) { v.eqBands[1].gain = 60.0f; } },
    { "an offset not finite", [] (SynthVoice& v) { v.eqBands[8].offset = std::numeric_limits<float>::quiet_NaN(); } },
    { "a bypass alone", [] (SynthVoice& v) { v.eqBands[0].bypass = true; } },
    { "a post switch alone", [] (SynthVoice& v)
      {
          v.eqBands[4].post = false;
          v.eqBands[9].post = true;
      } },
    { "the level the transfer keeps overwritten", [] (SynthVoice& v) { v.eqBands[6].linearGain = 0.125f; } },
    { "a slot's bypass moved behind the hand-over", [] (SynthVoice& v)
      {
          // Written straight into the slot, so the slot's switches no longer match what its band
          // settings hold.
          auto& s = v.eq.slots[11];
          s.setSwitches (! s.bypass, s.post);
      } },
    { "a slot's post moved behind the hand-over", [] (SynthVoice& v)
      {
          auto& s = v.eq.slots[5];
          s.setSwitches (s.bypass, ! s.post);
      } },
    { "the sample rate", [] (SynthVoice& v) { v.setCurrentPlaybackSampleRate (44100.0); } },
    { "the LFO band swap", [] (SynthVoice& v)
      {
          v.oscillators[1].settings.lfo1freq = 3.0f;
          v.oscillators[1].settings.lforate = 4.0f;
          v.settings.eqswap = true;
      } },
};

// Samples from all three renders, plus slots and bands copied while the note still sounds.
struct Rendered
{
    std::vector<float> samples;
    std::vector<EqBandSlot> slots;
    std::vector<EqBandSettings> bands;
};

// Note on, 1200 samples, the change, 1500 samples, the copies, a note-off, then 2000 samples; 29
// divides none of these counts, so partial blocks occur.
Rendered renderThrough (const BandChange& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    // With fresh set true the voice takes the long set-up every span, so this render is the
    // reference; with false it may take the short ways being tested.
    v.setupAlwaysFresh = fresh;
    setUpBands (v);

    Rendered r;
    rig.synth.noteOn (1, 57, 1.0f);
    rig.renderBothInto (r.samples, 1200, blockSize);
    c.change (v);
    rig.renderBothInto (r.samples, 1500, blockSize);
    // Copied after the change has been through set-up, before the release can alter anything.
    r.slots.assign (v.eq.slots.begin(), v.eq.slots.end());
    r.bands.assign (v.eqBands.begin(), v.eqBands.end());
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (r.samples, 2000, blockSize);
    return r;
}

// What the set-up hands over and designs, field by field and bit for bit.
bool sameSlot (const EqBandSlot& a, const EqBandSlot& b)
{
    // sameBits compares bit patterns, so a sign of zero or a NaN payload counts; the filter states
    // are compared as raw bytes.
    return sameBits (a.offset, b.offset) && sameBits (a.gainDb, b.gainDb) && sameBits (a.q, b.q) && a.type == b.type
           && a.slope == b.slope && a.bypass == b.bypass && a.post == b.post && sameBits (a.designRate, b.designRate)
           && sameBits (a.linearGain, b.linearGain) && sameBits (a.design, b.design) && sameBits (a.morph, b.morph)
           && sameBits (a.enableMix, b.enableMix) && sameBits (a.postMix, b.postMix)
           && std::memcmp (a.states, b.states, sizeof a.states) == 0;
}

bool sameBand (const EqBandSettings& a, const EqBandSettings& b)
{
    // Only these two band fields are compared; one change overwrites band 6's linearGain, and both
    // renders must leave it alike.
    return sameBits (a.linearGain, b.linearGain) && sameBits (a.designRate, b.designRate);
}
} // namespace

TEST (EqSpanSetup, SettingsHeldAlreadyTakeTheShortWayToTheSameBands)
{
    for (const auto& c : bandChanges)
        for (const int blockSize : { 64, 29 })
        {
            const auto fresh = renderThrough (c, blockSize, true);
            const auto kept = renderThrough (c, blockSize, false);

            ASSERT_EQ (fresh.samples.size(), kept.samples.size());
            // Raw bytes again, so a -0 against a +0 sample fails.
            EXPECT_EQ (0, std::memcmp (fresh.samples.data(), kept.samples.data(), fresh.samples.size() * sizeof (float)))
                << c.name << ", blocks of " << blockSize;

            // Slots and bands are indexed alike, one band per slot.
            for (size_t i = 0; i < fresh.slots.size(); ++i)
            {
                EXPECT_TRUE (sameSlot (fresh.slots[i], kept.slots[i])) << c.name << ", band " << i << ", blocks of " << blockSize;
                EXPECT_TRUE (sameBand (fresh.bands[i], kept.bands[i])) << c.name << ", band " << i << ", blocks of " << blockSize;
            }
        }
}

//==============================================================================
// Ramps

TEST (EqSpanSetup, RestingFlagsAndWeightsFollowEveryRampSwitchAndDesign)
{
    // A bank with no set-up, checked at once in its starting state.
    EqBank bank;
    const EqPitchContext pitch { 330.0, 330.0, 0.0, 0.0, fs };
    // About 0.00208 per advance; 480 advances take a ramp from 0 to 1.
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> slotOf (0, EqBank::numSlots - 1), kind (0, 5), slope (0, 2), coin (0, 1), ramps (1, 600);
    // Index 0 is the usual step; 1 no step, 2 a step past the whole ramp, 3 a backward step, 4
    // NaN.
    const float steps[] = { rampStep, 0.0f, 2.0f, -rampStep, std::numeric_limits<float>::quiet_NaN() };

    // The ramps as the slot's fields have them.
    const auto atTargets = [] (const EqBandSlot& s)
    {
        // Exact equality: a ramp counts as resting only when it has landed exactly on its target.
        return s.morph >= 1.0f && s.enableMix == (s.bypass ? 0.0f : 1.0f) && s.postMix == (s.post ? 1.0f : 0.0f);
    };

    const auto check = [&] (int step, float rampStepNow)
    {
        // A backward or NaN step (NaN >= 0 is false) never lets the bank rest, even with every
        // slot at its targets.
        bool all = rampStepNow >= 0.0f;
        for (int i = 0; i < EqBank::numSlots; ++i)
        {
            const auto& s = bank.slots[(size_t) i];
            ASSERT_EQ (s.rampsResting, atTargets (s)) << "step " << step << ", slot " << i;
            ASSERT_EQ (s.postInUse, s.post || s.postMix > 0.0f) << "step " << step << ", slot " << i;
            // Must match this exact expression bit for bit; postMix 0.25 with enableMix 1 gives
            // pre 0.75 and post 0.25.
            ASSERT_TRUE (sameBits (s.preWeight(), (1.0f - s.postMix) * s.enableMix)) << "step " << step << ", slot " << i;
            ASSERT_TRUE (sameBits (s.postWeight(), s.postMix * s.enableMix)) << "step " << step << ", slot " << i;
            ASSERT_EQ (s.silentAtRest, s.silentBell && s.morph >= 1.0f) << "step " << step << ", slot " << i;
            ASSERT_EQ (s.plainAtRest, ! s.silentBell && s.morph >= 1.0f && ! isPassKind (s.design.type()))
                << "step " << step << ", slot " << i;
            all = all && atTargets (s);
        }

        // The bank's flag is only read after this call has set it for the current step.
        bank.checkRampsAtRest (rampStepNow);
        ASSERT_EQ (bank.rampsAtRest(), all) << "step " << step;
    };

    // Step -1 marks the state before any change in the messages.
    check (-1, rampStep);

    for (int step = 0; step < 4000; ++step)
    {
        const int slot = slotOf (rng);
        auto& s = bank.slots[(size_t) slot];
        float stepNow = rampStep;

        // Six kinds of change, with steps 6, 7 and 8 of every nine advancing the ramps.
        switch (step % 9)
        {
            case 0: // settings and switches, a new design where they changed
                // setSettings returning true means the design changed, and refresh must then
                // follow; gains of 0 or 4 make some bells silent.
                if (s.setSettings (20.0f, coin (rng) != 0 ? 0.0f : 4.0f, 1.0f, kind (rng), slope (rng), coin (rng) != 0,
                                   coin (rng) != 0, fs))
                    bank.refresh (slot, pitch);
                break;
            case 1: // the same design settings, the switches alone
                s.setSettings (s.offset, s.gainDb, s.q, s.type, s.slope, coin (rng) != 0, coin (rng) != 0, fs);
                break;
            case 2: s.setSwitches (coin (rng) != 0, coin (rng) != 0); break;
            case 3:
                // Every 270 steps: 3, 273, 543 and so on, about fifteen note starts in the run.
                if (step % 270 == 3)
                    bank.startNote (coin (rng) == 0, pitch);
                break;
            case 4:
                // Steps 4, 454, 904 and so on.
                if (step % 450 == 4)
                    s.snapRamps();
                break;
            case 5:
                // Steps 5, 95, 185 and so on.
                if (step % 90 == 5)
                    s.endMorph();
                break;
            default:
                // Mostly the usual step, now and then no step, a step past the whole
                // ramp, a step backwards or one that is not a number.
                stepNow = steps[step % 37 == 6 ? 1 + (step / 37) % 4 : 0];
                // Up to 600 advances, or 1.25 ramp lengths at the usual step.
                for (int n = ramps (rng); n > 0; --n)
                    bank.advanceRamps (stepNow);
                break;
        }

        check (step, stepNow);
    }
}

//==============================================================================
// The silent check

TEST (EqSpanSetup, SilentCheckSweepsEveryStateItReads)
{
    // A bank of silent bells at rest with zero states, and three oscillators' states.
    const auto silentBank = []
    {
        EqBank bank;
        const EqPitchContext pitch { 330.0, 330.0, 0.0, 0.0, fs };
        for (int i = 0; i < EqBank::numSlots; ++i)
        {
            // Each slot a bell with 0 dB gain at its own offset (0, 10, 20 and so on), so each is
            // silent.
            bank.slots[(size_t) i].setSettings (10.0f * (float) i, 0.0f, 1.0f, eqKindBell, eqSlope12dB, false, false, fs);
            bank.refresh (i, pitch);
        }
        // Run afresh for every case, so each change below starts from the same silent bank.
        bank.startNote (true, pitch);
        return bank;
    };

    struct Case
    {
        std::string name;
        bool silent;
        std::function<void (EqBank&, std::array<OscEqStates, 3>&)> change;
    };
    std::vector<Case> cases { { "all silent and zero", true, [] (EqBank&, std::array<OscEqStates, 3>&) {} } };

    // One state in each place in turn, as -0 (a single bit) or a tiny value, at both ends
    // of each set. The "Magma" sets are not read: the bands run there in their own stage.
    for (int slot = 0; slot < EqBank::numSlots; ++slot)
        for (int set = 0; set < EqBandSlot::numStateSets; ++set)
            for (const int index : { 0, 7 })
                cases.push_back ({ "slot " + std::to_string (slot) + ", set " + std::to_string (set) + ", state " + std::to_string (index),
                                   set == EqBandSlot::magmaChannel0 || set == EqBandSlot::magmaChannel1,
                                   [=] (EqBank& b, std::array<OscEqStates, 3>&)
                                   {
                                       // Indexes 0 to 3 are current states and 4 to 7 old ones; 0
                                       // and 7 are the two ends of a set.
                                       auto& st = b.slots[(size_t) slot].states[set];
                                       (index < 4 ? st.current[index] : st.old[index - 4]) = -0.0;
                                   } });

    for (int o = 0; o < 3; ++o)
        for (int set = 0; set < 6; ++set)
            for (const int index : { 0, 3, 4, 7 })
                cases.push_back ({ "oscillator " + std::to_string (o) + ", set " + std::to_string (set) + ", state " + std::to_string (index),
                                   false, [=] (EqBank&, std::array<OscEqStates, 3>& pre)
                                   {
                                       // 1e-300 is far from zero in double, only tiny, so any
                                       // state read must make the voice not silent.
                                       auto& st = pre[(size_t) o][(size_t) set];
                                       (index < 4 ? st.current[index] : st.old[index - 4]) = 1.0e-300;
                                   } });

    for (int slot = 0; slot < EqBank::numSlots; ++slot)
        cases.push_back ({ "slot " + std::to_string (slot) + " sounding", false,
                           [=] (EqBank& b, std::array<OscEqStates, 3>&)
                           {
                               const EqPitchContext pitch { 330.0, 330.0, 0.0, 0.0, fs };
                               // 1 dB gain makes this one slot sound, so the bank is no longer
                               // silent.
                               b.slots[(size_t) slot].setSettings (10.0f, 1.0f, 1.0f, eqKindBell, eqSlope12dB, false, false, fs);
                               b.refresh (slot, pitch);
                           } });

    for (const auto& c : cases)
    {
        EqBank bank = silentBank();
        // Value-initialised, so every oscillator state starts at +0.
        std::array<OscEqStates, 3> pre {};
        c.change (bank, pre);
        EXPECT_EQ (bank.silentWithZeroStates ({ &pre[0], &pre[1], &pre[2] }), c.silent) << c.name;
    }
}

//==============================================================================
// Settings compared with zero together

TEST (EqSpanSetup, SettingsComparedWithZeroTogetherAsOneByOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN of either sign differs from zero, and so does the smallest denormal of either sign.
    const float values[] = { 0.0f, -0.0f, nan, -nan, std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(), 1.0f, -2.5f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    // Each value in each place, the other places zero of either sign.
    for (const float v : values)
        for (int place = 0; place < 4; ++place)
            for (const float others : { 0.0f, -0.0f })
            {
                float x[4] = { others, others, others, others };
                x[place] = v;
                // The one-by-one comparison is the expected answer, so -0 counts as zero and NaN
                // as non-zero.
                EXPECT_EQ (anySettingNonZero (x[0], x[1], x[2], x[3]),
                           x[0] != 0.0f || x[1] != 0.0f || x[2] != 0.0f || x[3] != 0.0f)
                    << "value " << v << " in place " << place;
                // The two-argument form is held to the same rule.
                EXPECT_EQ (anySettingNonZero (x[place], others), x[place] != 0.0f || others != 0.0f) << "value " << v;
            }
}
