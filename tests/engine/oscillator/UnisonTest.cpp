/*
 * Checks the unison bank's free helpers (voice count, detune spread, start phases, stack gains,
 * mix gains, delays and pitch offsets) against hand-worked numbers, then OscillatorUnison itself.
 * updateFrequencies fills the phase steps from the settings, rate and stack place; advance moves
 * the phases by those steps times a pitch factor; voiceValue, unisonSum and dcOffset read the
 * phases it leaves. The PhaseShiftComb tests feed samples through its ring by process and write,
 * and oscillatorSample chains a bank, a comb and an OscillatorLowpass. A last seeded sweep pairs
 * random settings with advance and unisonSum, and requires every output to be finite and bounded.
 */
#include "engine/oscillator/OscillatorUnison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
    // Builds settings with unison both enabled and active; uni_voices counts the extra voices, so
    // unisonVoiceCount reports one more than `voices`.
    UnisonSettings unison (int voices, float detune, float pitch, bool step)
    {
        UnisonSettings s;
        s.uni_enable = true;
        s.unisonActive = true;
        s.uni_voices = voices;
        s.uni_detune = detune;
        s.uni_pitch = pitch;
        s.uniStepMode = step;
        return s;
    }

    TEST (Unison, VoiceCount)
    {
        struct Case { bool active; int voices; int expected; };
        // Inactive unison gives one voice whatever uni_voices holds; 8 and 3 extra give 9 and 4,
        // 20 is held at 9, and 0 leaves 1.
        const Case cases[] = { { false, 8, 1 }, { true, 8, 9 }, { true, 3, 4 }, { true, 20, 9 }, { true, 0, 1 } };

        for (const auto& c : cases)
        {
            auto s = unison (c.voices, 0, 0, false);
            s.unisonActive = c.active;
            EXPECT_EQ (unisonVoiceCount (s), c.expected) << c.active << " " << c.voices;
        }
    }

    TEST (Unison, DetuneSpread)
    {
        // "Stack", detune 100, no pitch: voices 1..8 spread from -1 to +1 semitone in steps of 2/7.
        const auto stack = unison (8, 100.0f, 0.0f, false);
        // Worked: i = 1 gives -1, i = 4 gives -1 + 6/7 ≈ -0.143, and i = 8 gives -1 + 2 = +1.
        for (int i = 1; i <= 8; ++i)
            EXPECT_NEAR (unisonDetuneSpread (stack, i, 8, false), -1.0 + (i - 1) * 2.0 / 7.0, 1e-12) << i;

        struct Case { UnisonSettings settings; int i, n; bool wide; double expected; };
        auto noisyStep = unison (8, 50.0f, 0.0f, true);
        noisyStep.wave = waveShapeNoise;
        auto noisyStack = unison (8, 50.0f, 0.0f, false);
        noisyStack.wave = waveShapeNoise;

        // In step mode the spread is held at ±96 (pitch ±24 on the outer voices), while stack mode
        // reaches 31 at pitch 30; the noise cases give 0.5 × 18 and 0.5 × 72 only when `wide` is
        // set, and 0.5 without it.
        const Case cases[] = {
            // "Step", detune 50, pitch 12: alternating detune on a rising pitch step.
            { unison (8, 50.0f, 12.0f, true), 1, 8, false, 12.5 },
            { unison (8, 50.0f, 12.0f, true), 2, 8, false, 23.5 },
            { unison (8, 50.0f, 12.0f, true), 3, 8, false, 37.0 },
            { unison (8, 50.0f, 12.0f, true), 4, 8, false, 47.0 },
            { unison (8, 50.0f, 24.0f, true), 8, 8, false, 96.0 },   // limited
            { unison (8, 50.0f, -24.0f, true), 7, 8, false, -96.0 },
            { unison (8, 100.0f, 3.0f, false), 4, 1, false, 4.0 },   // one voice: the top
            { unison (8, 100.0f, 30.0f, false), 8, 8, false, 31.0 }, // "Stack" is not limited
            // Noise widens the spread.
            { noisyStep, 1, 8, true, 0.5 * 18.0 },
            { noisyStack, 8, 8, true, 0.5 * 72.0 },
            { noisyStack, 8, 8, false, 0.5 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (unisonDetuneSpread (c.settings, c.i, c.n, c.wide), c.expected, 1e-9) << c.i << " of " << c.n;
    }

    TEST (Unison, StartPhases)
    {
        auto s = unison (8, 0, 0, false);
        // With uni_phase 0 and no delay, every voice 0 to 8 starts at phase 0.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (unisonStartPhase (s, i), 0.0) << i;

        s.uni_phase = 180.0f;
        EXPECT_NEAR (unisonStartPhase (s, 1), 0.3090169943749474, 1e-15);

        // Above half: spread between the golden-ratio sequences.
        s.uni_phase = 0.0f;
        s.uni_delay = true; // counts as 360 degrees
        const double phi = 0.6180339887498949;
        const auto frac = [] (double x) { return x - std::floor (x); };
        const double d = frac (3 * phi), e = frac (9 * phi);
        // The expected value is built from the fractional parts of 3·phi and 9·phi, so voice 3
        // lands between those two golden-ratio points.
        EXPECT_NEAR (unisonStartPhase (s, 3), (frac (e - d / 2 + 1.5) - 0.5) + d / 2, 1e-12);

        struct Case { int k; double x; bool three; double expected; };
        // The cases expect x scaled by a per-k factor for x up to 0.5 and whenever `three` is set,
        // the spread form at x = 1, and 0 for k = 0 with x = 0.
        const Case cases[] = {
            { 0, 0.5, false, 0.12f * 0.5 },
            { 5, 0.25, false, 0.91f * 0.25 },
            { 1, 1.0, false, frac (0.111f - 0.55f / 2 + 1.5) - 0.5 + 0.55f / 2 },
            { 2, 0.8, true, 0.8 * 0.027 },
            { 5, 0.8, true, 0.8 * 0.295 },
            { 0, 0.0, false, 0.0 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (detuneStartPhase (c.k, c.x, c.three), c.expected, 1e-9) << c.k << " " << c.x;
    }

    TEST (Unison, StackGainAndDetune)
    {
        struct Case { int index, size; bool enable; float volume; bool invert; float expected; };
        // At volume 1 each member of four gets 1/4^0.4, with the sign flipped by `invert`. At
        // volume 0, and with stacking disabled, index 0 keeps gain 1 and the others get 0, and a
        // stack of one gets 1 even when inverted.
        const Case cases[] = {
            { 0, 4, true, 1.0f, false, 0.5743492f },   // 1 / 4^0.4
            { 2, 4, true, 1.0f, false, 0.5743492f },
            { 3, 4, true, 1.0f, true, -0.5743492f },
            { 0, 4, true, 0.0f, false, 1.0f },
            { 1, 4, true, 0.0f, false, 0.0f },
            { 0, 4, false, 1.0f, false, 1.0f },
            { 1, 4, false, 1.0f, false, 0.0f },
            { 0, 1, true, 0.5f, true, 1.0f },
            { 1, 3, true, 0.5f, false, (float) (0.5 / std::pow (2.0, 0.4)) },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (stackGain (c.index, c.size, c.enable, c.volume, c.invert), c.expected, 1e-6f)
                << c.index << " of " << c.size;

        const auto osc1 = unison (3, 100.0f, 0.0f, false);
        // Only the `true` calls move a member: index 0 stays at 0 while 3 and 1 get +1.0 and -1.0;
        // index 2 without the flag gets 0.
        EXPECT_EQ (stackDetune (osc1, 2, 4, false), 0.0);
        EXPECT_EQ (stackDetune (osc1, 0, 4, true), 0.0);
        EXPECT_NEAR (stackDetune (osc1, 3, 4, true), 1.0, 1e-12);
        EXPECT_NEAR (stackDetune (osc1, 1, 4, true), -1.0, 1e-12);
    }

    TEST (Unison, MixGainsAndDelays)
    {
        // The 0.5 case is the mean of the two ends, so the gain runs in a straight line between
        // them, and blends outside 0..1 are held at the ends.
        EXPECT_NEAR (detuneMixGain (0.0), 2.615833f, 1e-5f);
        EXPECT_NEAR (detuneMixGain (1.0), 1.6932834f, 1e-5f);
        EXPECT_NEAR (detuneMixGain (0.5), (2.615833f + 1.6932834f) / 2, 1e-5f);
        EXPECT_EQ (detuneMixGain (-3.0), detuneMixGain (0.0));
        EXPECT_EQ (detuneMixGain (7.0), detuneMixGain (1.0));

        // One voice or a volume of 0 gives 1; nine voices at volume 1 give 9^0.4 ≈ 2.41, the same
        // power as the stack gains above.
        EXPECT_EQ (unisonNormalisation (1, 1.0), 1.0);
        EXPECT_EQ (unisonNormalisation (9, 0.0), 1.0);
        EXPECT_NEAR (unisonNormalisation (9, 1.0), std::pow (9.0, 0.4), 1e-12);

        struct Case { double phase, step, fs, expected; };
        // Worked: phase 0.25 at step 0.01 is 0.25 / 0.01 = 25 samples; phase 1 adds 768 samples
        // (16 ms at 48 kHz) to the 50 of half a cycle. A zero step or zero rate gives 0, and a
        // step of 1e-6 is held to 8190, the ring's limit.
        const Case cases[] = {
            { 0.25, 0.01, 48000.0, 25.0 },
            { 1.0, 0.01, 48000.0, 50.0 + 768.0 },   // up to 16 ms more beyond half a cycle
            { 0.75, 0.01, 48000.0, 50.0 + 0.25 * 768.0 },
            { 0.25, 0.0, 48000.0, 0.0 },
            { 0.25, 0.01, 0.0, 0.0 },
            { 0.5, 1e-6, 48000.0, 8190.0 },          // limited to the ring
        };

        for (const auto& c : cases)
        {
            UnisonSettings s;
            s.phase = c.phase;
            EXPECT_NEAR (phaseShiftDelay (s, c.step, c.fs), c.expected, 1e-9) << c.phase << " " << c.step;
        }

        UnisonSettings s;
        s.phase = 0.75;
        s.lfophase = 90.0f;
        s.lfophase2 = 180.0f;
        EXPECT_NEAR (phaseOffset (s, 0.5, -1.0), 0.25 * 0.5 - 0.5 + 0.5, 1e-12);
        s.truephase = true;
        EXPECT_NEAR (phaseOffset (s, 0.0, 0.0), 0.75, 1e-12);
    }

    TEST (Unison, PitchOffset)
    {
        UnisonSettings s;
        s.lfo1pitch = 12.0f;
        s.lfo2pitch = -2.0f;
        // A curve of 0 acts as a straight line here: half a sweep moves half of the hoover
        // interval.
        const auto none = CurveConstants::make (0.0);
        const auto curve = CurveConstants::make (4.0);

        struct Case { double hoover; const CurveConstants* c; bool active; double sweep, expected; };
        // Without hoover the offset is lfo1pitch × 0.5 + lfo2pitch × 0.25 = 6 - 0.5 = 5.5. The
        // hoover interval is subtracted in full at sweep 0, fades out by sweep 1, is ignored while
        // the envelope is idle, and a sweep of 3 acts as 1.
        const Case cases[] = {
            { 0.0, &none, true, 0.0, 12.0 * 0.5 - 2.0 * 0.25 },
            { 12.0, &none, true, 0.0, 5.5 - 12.0 },     // starts an octave away
            { 12.0, &none, true, 1.0, 5.5 },            // reaches the note
            { -7.0, &none, true, 0.5, 5.5 + 3.5 },
            { 12.0, &none, false, 0.0, 5.5 },           // idle envelope: no sweep
            { 12.0, &curve, true, 0.5, 5.5 - 12.0 * envelopeCurveValue (curve, 0.5) },
            { 12.0, &none, true, 3.0, 5.5 },            // sweep limited to 0..1
        };

        for (const auto& c : cases)
            EXPECT_NEAR (pitchOffsetSemitones (s, 0.5, 0.25, c.hoover, *c.c, c.active, c.sweep), c.expected, 1e-12)
                << c.hoover << " " << c.sweep;
    }

    // The steps are worked out again only when something they follow changed: after
    // any one change, a bank that had other steps holds what a fresh one works out.
    TEST (Unison, StepsFollowEveryInputTheyAreWorkedOutFrom)
    {
        // Every input updateFrequencies takes besides the bank, so that each change below alters
        // exactly one of them.
        struct Inputs
        {
            UnisonSettings s;
            double hz = 440.0, rate = 48000.0;
            int stackIndex = 2, stackSize = 4;
        };
        Inputs before;
        before.s = unison (4, 30.0f, 0.5f, false);
        before.s.det = 40.0f;
        before.s.fine = 10.0f;

        const std::pair<const char*, void (*) (Inputs&)> changes[] = {
            { "fine", [] (Inputs& i) { i.s.fine = -20.0f; } },
            { "coarse", [] (Inputs& i) { i.s.coarse = 7; } },
            { "det", [] (Inputs& i) { i.s.det = 80.0f; } },
            { "uni_detune", [] (Inputs& i) { i.s.uni_detune = 60.0f; } },
            { "uni_pitch", [] (Inputs& i) { i.s.uni_pitch = -0.25f; } },
            { "uni_voices", [] (Inputs& i) { i.s.uni_voices = 8; } },
            { "unison off", [] (Inputs& i) { i.s.unisonActive = false; } },
            { "step mode", [] (Inputs& i) { i.s.uniStepMode = true; } },
            { "noise", [] (Inputs& i) { i.s.wave = waveShapeNoise; } },
            { "frequency", [] (Inputs& i) { i.hz = 441.0; } },
            { "rate", [] (Inputs& i) { i.rate = 96000.0; } },
            { "stack index", [] (Inputs& i) { i.stackIndex = 3; } },
            { "stack size", [] (Inputs& i) { i.stackSize = 6; } },
        };

        for (const auto& [name, change] : changes)
        {
            SCOPED_TRACE (name);
            Inputs after = before;
            change (after);

            OscillatorUnison bank, fresh;
            // The bank first holds `before`'s steps; if updateFrequencies missed a change it would
            // keep them and differ from `fresh`.
            bank.updateFrequencies (before.s, before.hz, before.rate, before.stackIndex, before.stackSize);
            bank.updateFrequencies (after.s, after.hz, after.rate, after.stackIndex, after.stackSize);
            fresh.updateFrequencies (after.s, after.hz, after.rate, after.stackIndex, after.stackSize);
            EXPECT_EQ (bank.phases.step, fresh.phases.step);
            EXPECT_EQ (bank.phases.noiseStep, fresh.phases.noiseStep);

            // Cleared steps are worked out again from the same inputs.
            bank.clearSteps();
            bank.updateFrequencies (after.s, after.hz, after.rate, after.stackIndex, after.stackSize);
            EXPECT_EQ (bank.phases.step, fresh.phases.step);
        }
    }

    TEST (Unison, FrequenciesAndPhaseAdvance)
    {
        auto s = unison (2, 100.0f, 0.0f, true);
        s.coarse = 12;
        s.fine = 50.0f;
        s.det = 50.0f;

        OscillatorUnison bank;
        bank.updateFrequencies (s, 440.0, 48000.0, 0, 1);
        // coarse 12 plus fine 50 cents is 12.5 semitones, so base = 2^(12.5/12) × 440 / 48000 ≈
        // 0.01887 cycles a sample, and the noise step is 128 times that.
        const double base = std::exp2 (12.5 / 12.0) * 440.0 / 48000.0;
        EXPECT_NEAR (bank.phases.step[0], base, 1e-15);
        EXPECT_NEAR (bank.phases.noiseStep[0], 128.0 * base, 1e-12);
        // With two extra voices at detune 100 in step mode, slots 1 and 2 sit one semitone above
        // and below; detune copy 0 sits half a semitone below, and copy 4 sits 1 + 0.71 × 0.5
        // semitones above.
        EXPECT_NEAR (bank.phases.step[1], base * std::exp2 (1.0 / 12.0), 1e-15);
        EXPECT_NEAR (bank.phases.step[2], base * std::exp2 (-1.0 / 12.0), 1e-15);
        EXPECT_NEAR (bank.phases.step[detuneSlot (0, 2)], base * std::exp2 (-0.5 / 12.0), 1e-15);
        EXPECT_NEAR (bank.phases.step[detuneSlot (1, 4)], base * std::exp2 ((1.0 + 0.71 * 0.5) / 12.0), 1e-15);

        // A stack member adds its own spread; without a rate nothing changes.
        OscillatorUnison member;
        // Member 2 of a stack of 3 sits a semitone below; a later call with rate 0 leaves its
        // steps as they were.
        member.updateFrequencies (s, 440.0, 48000.0, 2, 3);
        EXPECT_NEAR (member.phases.step[0], base * std::exp2 (-1.0 / 12.0), 1e-15);
        member.updateFrequencies (s, 440.0, 0.0, 0, 1);
        EXPECT_NEAR (member.phases.step[0], base * std::exp2 (-1.0 / 12.0), 1e-15);

        // Phases wrap into 0..1 at any pitch factor; only active voices move.
        bank.phases.phase[0] = 0.9;
        // A factor of 2 sets currentStep to 2 × base and adds it to 0.9, wrapping by 1 only if the
        // sum reaches 1. Slot 3 lies beyond the three active voices and stays at 0, while detune
        // copy 5 of voice 2 moves because det is not 0.
        bank.advance (s, 2.0);
        EXPECT_NEAR (bank.phases.currentStep[0], 2.0 * base, 1e-15);
        EXPECT_NEAR (bank.phases.phase[0], 0.9 + 2.0 * base - 1.0 * (0.9 + 2.0 * base >= 1.0), 1e-12);
        EXPECT_EQ (bank.phases.phase[3], 0.0);
        EXPECT_GT (bank.phases.phase[detuneSlot (2, 5)], 0.0);

        // A factor of 1000 makes each step many cycles long, yet every active phase must still
        // land in [0, 1).
        bank.advance (s, 1000.0);
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_GE (bank.phases.phase[(size_t) j], 0.0);
            EXPECT_LT (bank.phases.phase[(size_t) j], 1.0);
        }

        bank.clearSteps();
        EXPECT_EQ (bank.phases.step[1], 0.0);
        EXPECT_EQ (bank.phases.noiseStep[detuneSlot (1, 3)], 0.0);
    }

    TEST (Unison, NoiseCounterCountsWholeWrapsModulo32Bits)
    {
        // Worked: from phase 0, a step of 2.5 wraps twice, so 0xFFFFFFFE + 2 rolls over to 0 and
        // leaves 0.5. The next step gives 0.5 + 2.5 = 3.0, which is three wraps, so the counter
        // reaches 3.
        UnisonPhases p;
        const int slot = detuneSlot (4, 2);
        p.noiseStep[slot] = 2.5;
        p.noiseCounter[slot] = 0xFFFFFFFEu;
        p.advanceNoise (slot, 1.0);
        EXPECT_EQ (p.noiseCounter[slot], 0u);
        EXPECT_NEAR (p.noisePhase[slot], 0.5, 1e-12);
        p.advanceNoise (slot, 1.0);
        EXPECT_EQ (p.noiseCounter[slot], 3u);

        // A step of 1e12 cycles still leaves the noise phase inside [0, 1).
        p.noiseStep[slot] = 1.0e12;
        p.advanceNoise (slot, 1.0);
        EXPECT_GE (p.noisePhase[slot], 0.0);
        EXPECT_LT (p.noisePhase[slot], 1.0);
    }

    // Only the rate is set; every other context field keeps its default.
    UnisonSampleContext plainContext()
    {
        UnisonSampleContext c;
        c.sampleRate = 48000.0;
        return c;
    }

    TEST (Unison, MirroredVoices)
    {
        // "hflip" with "uni_hflip": voice 0 mirrored, the others forward again.
        auto s = unison (8, 0, 0, false);
        s.wave = waveShapeSaw;
        s.hflip = true;
        s.uni_hflip = true;

        OscillatorUnison bank;
        bank.phases.phase.fill (0.25);

        const auto c = plainContext();
        // The saw gives 2p - 1: forward at 0.25 it is -0.5, and mirrored it is read at 0.75,
        // giving 0.5.
        EXPECT_NEAR (bank.voiceValue (s, c, 0), 0.5f, 1e-6f);   // saw at 1 - 0.25
        for (int j = 1; j < 9; ++j)
            EXPECT_NEAR (bank.voiceValue (s, c, j), -0.5f, 1e-6f) << j;

        // A stack member flips once more.
        auto member = c;
        member.stackIndex = 2;
        EXPECT_NEAR (bank.voiceValue (s, member, 0), -0.5f, 1e-6f);
        EXPECT_NEAR (bank.voiceValue (s, member, 1), 0.5f, 1e-6f);
    }

    TEST (Unison, SumAndDetuneMix)
    {
        auto s = unison (2, 0, 0, false);
        s.wave = waveShapeSaw;
        s.uni_volume = 1.0f;

        OscillatorUnison bank;
        bank.phases.phase.fill (0.75);

        auto c = plainContext();
        const double w3 = std::pow (3.0, 0.4);
        // Three voices, each reading 0.5 at phase 0.75, sum to 1.5, which is divided by 3^0.4.
        EXPECT_NEAR (bank.unisonSum (s, c), 0.5 * 3.0 / w3, 1e-6);

        s.uni_invert = true;
        // The expected sum has one voice positive and two negative: 0.5 - 0.5 - 0.5.
        EXPECT_NEAR (bank.unisonSum (s, c), 0.5 * (1.0 - 2.0) / w3, 1e-6);
        s.uni_invert = false;

        // Staggered starts: a voice at gain 0 is left out, the others scaled.
        const float gains[9] = { 1, 0, 0.5f, 1, 1, 1, 1, 1, 1 };
        // The three voices weigh in at 1, 0 and 0.5, giving 0.5 × 1.5 over the same 3^0.4.
        c.staggerGains = gains;
        EXPECT_NEAR (bank.unisonSum (s, c), 0.5 * 1.5 / w3, 1e-6);
        c.staggerGains = nullptr;

        // Detuned copies in phase: the mix's direct-current gain.
        s.det = 10.0f;
        // With unison off and det at 10, the voice and its detuned copies all read 0.5 in phase,
        // so the sum is 0.5 times the mix gain at each blend.
        s.unisonActive = false;
        for (double blend : { 0.0, 0.3, 1.0 })
        {
            c.detuneBlend = blend;
            EXPECT_NEAR (bank.unisonSum (s, c), 0.5 * detuneMixGain (blend), 1e-5) << blend;
        }
    }

    TEST (Unison, DcOffsetIsTheMeanOfTheSum)
    {
        struct Case { int wave; double shape; int voices; float volume; bool invert; float det; double blend; };
        const Case cases[] = {
            { waveShapeSquare, 1.0, 2, 0.5f, false, 0.0f, 0.0 },
            { waveShapeSaw2, 0.6, 4, 1.0f, true, 0.0f, 0.0 },
            { waveShapeSine, 0.9, 1, 1.0f, false, 20.0f, 0.0 },
            { waveShapeSquareWide, 0.3, 3, 0.7f, false, 20.0f, 0.6 },
            { waveShapeTriangle, 0.45, 8, 0.2f, false, 5.0f, 1.0 },
        };

        for (const auto& cs : cases)
        {
            auto s = unison (cs.voices, 0, 0, false);
            s.wave = cs.wave;
            s.uni_volume = cs.volume;
            s.uni_invert = cs.invert;
            s.det = cs.det;

            auto c = plainContext();
            c.shape = cs.shape;
            c.detuneBlend = cs.blend;

            // Every voice and copy swept through one cycle at its own start phase.
            OscillatorUnison bank;
            // 4096 midpoints of the cycle; offsets of 0.13 per voice and 0.07 per copy keep voices
            // and copies from sharing a phase, so the average approximates each shape's true mean.
            constexpr int n = 4096;
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
            {
                for (int j = 0; j < 9; ++j)
                {
                    bank.phases.phase[(size_t) unisonSlot (j)] = std::fmod ((k + 0.5) / n + 0.13 * j, 1.0);
                    for (int d = 0; d < 6; ++d)
                        bank.phases.phase[(size_t) detuneSlot (j, d)] = std::fmod ((k + 0.5) / n + 0.07 * d + 0.13 * j, 1.0);
                }
                sum += bank.unisonSum (s, c) / n;
            }

            // The table's midpoint means are within a rounding of the exact ones.
            EXPECT_NEAR (bank.dcOffset (s, c), sum, 2e-3) << "wave " << cs.wave;
        }

        UnisonSettings noise;
        noise.wave = waveShapeNoise;
        OscillatorUnison bank;
        // Noise has no offset to correct.
        EXPECT_EQ (bank.dcOffset (noise, plainContext()), 0.0);
    }

    TEST (Unison, PhaseShiftComb)
    {
        PhaseShiftComb comb;
        std::vector<float> out;
        // An impulse followed by silence: a delay of 2.5 lands the echo halfway between samples 2
        // and 3, so each gets 0.25 after the halving, and the direct sample gives 0.5.
        out.push_back (comb.process (1.0f, 2.5));
        for (int i = 0; i < 5; ++i)
            out.push_back (comb.process (0.0f, 2.5));

        // (x + x delayed by 2.5 samples, interpolated) / 2
        const float expected[] = { 0.5f, 0.0f, 0.25f, 0.25f, 0.0f, 0.0f };
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ (out[i], expected[i]) << i;

        // No delay: the sample passes, and the ring still moves on.
        const int index = comb.writeIndex;
        // With no delay the input passes unchanged, but writeIndex still moves on by one.
        EXPECT_EQ (comb.process (0.7f, 0.0), 0.7f);
        EXPECT_EQ (comb.writeIndex, index + 1);

        // Wraps around the ring; an oversized delay is limited.
        for (int i = 0; i < PhaseShiftComb::size + 3; ++i)
            ASSERT_TRUE (std::isfinite (comb.process (1.0f, 1.0e9)));
    }

    // A cleared comb leaves its ring as it was; whatever an earlier note left there must
    // still read as silence, through the delayed tap and the kept samples alike.
    TEST (Unison, PhaseShiftCombClearedRendersAsNew)
    {
        const double delays[] = { 0.5, 1.0, 2.5, 37.25, 4000.3, PhaseShiftComb::maxDelay, 1.0e9 };

        for (const double delay : delays)
        {
            PhaseShiftComb used;
            // Fills more than the whole ring with nonzero samples, so anything a clear left behind
            // would show.
            for (int i = 0; i < PhaseShiftComb::size + 100; ++i)
                used.process (0.25f + 0.5f * (float) ((i * 37) % 11), 3.0);
            used.clear();
            PhaseShiftComb fresh; // a zeroed ring, every slot read as it stands
            // Setting `written` to the size makes the zeroed ring count as full, which is the
            // state a cleared comb must read as.
            fresh.written = PhaseShiftComb::size;

            // Kept chunks and tapped samples in turn, until the ring has wrapped twice.
            float chunk[96];
            int n = 0;
            while (n < 2 * PhaseShiftComb::size + 200)
            {
                for (int j = 0; j < 96; ++j)
                    chunk[j] = std::sin (0.01f * (float) (n + j)) - 0.3f;
                used.write (chunk, 96);
                fresh.write (chunk, 96);
                n += 96;

                for (int j = 0; j < 150; ++j, ++n)
                {
                    const float x = std::cos (0.003f * (float) n);
                    const float a = used.process (x, delay);
                    const float b = fresh.process (x, delay);
                    // memcmp compares the bytes, so even a zero of the other sign counts as a
                    // difference.
                    ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << "delay " << delay << ", sample " << n;
                }
            }
            EXPECT_EQ (used.writeIndex, fresh.writeIndex);
        }
    }

    TEST (Unison, OscillatorSampleStages)
    {
        auto s = unison (1, 0, 0, false);
        s.unisonActive = false;
        s.wave = waveShapeSquare;
        OscillatorUnison bank;
        // A square at phase 0.25 reads -1, per the expectation below.
        bank.phases.phase[0] = 0.25; // -1
        PhaseShiftComb comb;

        auto c = plainContext();
        OscillatorSampleStages stages;
        const FmLowpass pass; // bypassed
        FmLowpass half;       // a plain gain of 0.5
        // b0 of 0.5 with b1 and a1 at 0 leaves a plain gain of 0.5, so the filtered output is half
        // the raw one.
        half.bypassed = false;
        half.b0 = 0.5;
        half.b1 = half.a1 = 0.0;
        FmLowpass::State state, noiseState;
        const OscillatorLowpass passing { pass, state, noiseState };
        const OscillatorLowpass halving { half, state, noiseState };

        EXPECT_FLOAT_EQ (oscillatorSample (bank, s, c, stages, comb, passing), -1.0f);
        EXPECT_FLOAT_EQ (oscillatorSample (bank, s, c, stages, comb, halving), -0.5f);

        s.invert = true;
        EXPECT_FLOAT_EQ (oscillatorSample (bank, s, c, stages, comb, passing), 1.0f);
        s.invert = false;

        // Noise and the direct-current correction.
        s.noise = 0.5f;
        stages.noiseValue = 0.4f;
        stages.noiseGain = oscillatorNoiseGain (s, 44100.0);
        stages.dcAdjustPre = true;
        const double mean = bank.dcOffset (s, c);
        // The noise adds 0.2 for a noiseValue of 0.4 at noise 0.5, and dcAdjustPre subtracts the
        // bank's dcOffset.
        EXPECT_NEAR (oscillatorSample (bank, s, c, stages, comb, passing), -1.0 + 0.2 - mean, 1e-6);

        // The analytic path filters the noise on its own and skips the FM low-pass
        // (whose state would add 100), leaving its output for the low-pass to take over.
        c.analyticLowpass = true;
        c.lowpassHz = 1.0e6;
        c.lowpassCoefficient = 1.0;
        bank.phases.currentStep[0] = 0.001;
        FmLowpass::State loaded;
        loaded.s1 = 100.0;
        // Had the FM low-pass run, loaded's s1 of 100 would show in the output; the result within
        // 1e-3 of -1 + 0.1 - mean shows it was skipped, and the noise term is 0.1 here instead of
        // 0.2.
        const float analytic = oscillatorSample (bank, s, c, stages, comb, OscillatorLowpass { half, loaded, noiseState });
        EXPECT_NEAR (analytic, -1.0 + 0.1 - mean, 1e-3);
        EXPECT_TRUE (loaded.analyticRan);
        EXPECT_EQ (loaded.analyticOutput, analytic);

        // The noise gain is 1 at 176400 Hz and 0 at a rate of 0.
        EXPECT_NEAR (oscillatorNoiseGain (s, 176400.0), 1.0, 1e-12);
        EXPECT_EQ (oscillatorNoiseGain (s, 0.0), 0.0);
    }

    TEST (Unison, StaysFiniteForAnySettings)
    {
        // Seed 7 makes the 300 trials repeat exactly; (int)(unit × 8) picks a wave from 0 to 7.
        std::mt19937 random (7);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        OscillatorUnison bank;

        for (int trial = 0; trial < 300; ++trial)
        {
            UnisonSettings s;
            s.wave = (int) (unit (random) * 8);
            s.unisonActive = unit (random) < 0.7;
            s.uni_voices = 1 + (int) (unit (random) * 8);
            s.uni_detune = (float) (unit (random) * 100);
            s.uni_pitch = (float) (unit (random) * 48 - 24);
            s.uniStepMode = unit (random) < 0.5;
            s.uni_volume = (float) unit (random);
            s.det = unit (random) < 0.5 ? 0.0f : (float) (unit (random) * 100);
            s.hflip = unit (random) < 0.5;
            s.uni_hflip = unit (random) < 0.5;

            auto c = plainContext();
            c.shape = unit (random);
            c.antialias = unit (random) < 0.5;
            c.analyticLowpass = unit (random) < 0.3;
            c.lowpassHz = 200.0 + unit (random) * 20000.0;
            // The one-pole coefficient 1 - exp(-2π·fc/fs), kept consistent with the random cutoff.
            c.lowpassCoefficient = 1.0 - std::exp (-6.283185307179586 * c.lowpassHz / c.sampleRate);
            c.detuneBlend = unit (random);
            c.phaseOffset = unit (random) * 3 - 1;
            c.clock = trial;

            // One bank is carried through every trial, so each trial starts from the phases and
            // steps the previous one left.
            bank.updateFrequencies (s, 20.0 + unit (random) * 8000.0, c.sampleRate, 0, 1);

            for (int n = 0; n < 64; ++n)
            {
                bank.advance (s, 0.5 + unit (random) * 2);
                c.clock++;
                const float y = bank.unisonSum (s, c);
                // At most 2.616 (the detune mix's gain) * 9^0.6 with every voice and copy in phase.
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 9.8f) << "trial " << trial << " wave " << s.wave;
                ASSERT_TRUE (std::isfinite (bank.dcOffset (s, c)));
            }
        }
    }
}
