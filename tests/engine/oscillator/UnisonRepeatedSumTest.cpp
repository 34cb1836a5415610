// A bank read again before it moves gives back the sum it gave, without working it out
// again: whatever it was read from changing in between (its phases and steps written
// from outside too) must give the sum of what it reads now, bit for bit.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "SameBits.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace
{
    // unisonSum of the voices one by one, as the plain mix of voiceValue.
    float sumOfVoices (OscillatorUnison& bank, const UnisonSettings& s, const UnisonSampleContext& c)
    {
        // The voice count comes from the settings, so changing uni_voices or unisonActive changes
        // how many voices are summed.
        const int count = unisonVoiceCount (s);
        const double first = bank.voiceValue (s, c, 0);

        // A single voice is its own value, with no volume or normalisation applied.
        if (count <= 1)
            return (float) first;

        double others = 0.0;
        for (int j = 1; j < count; ++j)
        {
            // With no gain record every voice has gain 1. A zero gain skips the voice entirely, so
            // voiceValue is not called for it.
            const double gain = c.staggerGains != nullptr ? (double) c.staggerGains[j] : 1.0;
            if (gain != 0.0)
                others += gain * (double) bank.voiceValue (s, c, j);
        }

        // Inversion flips only the other voices, never the first.
        if (s.uni_invert)
            others = -others;

        // For example, with 3 voices and volume 0.7 the result is (first + 0.7 × others) /
        // unisonNormalisation(3, 0.7), worked out in double and rounded once to float.
        return (float) ((first + (double) s.uni_volume * others) / unisonNormalisation (count, s.uni_volume));
    }


    struct Bank
    {
        const char* name;
        int voices;   // uni_voices + 1
        // Whether the bank's settings set det to 40 or to 0.
        bool detuned;
    };

    // The last slot a bank of these settings reads.
    int lastSlotRead (const UnisonSettings& s)
    {
        const int last = unisonVoiceCount (s) - 1;
        // With detune on, this is the last voice's last detune copy; with it off, the last voice's
        // own slot.
        return s.det > 0.0f ? detuneSlot (last, numDetuneVoices - 1) : unisonSlot (last);
    }

    // The zero entries make the sum skip those voices, and the fractional ones scale them.
    const std::array<float, maxUnisonVoices> staggered { 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f, 1.0f };

    // What changes between two readings: the bank, the settings or the context.
    struct Change
    {
        const char* name;
        // Each change is applied to the bank, settings and context of one case before the sum is
        // read again.
        void (*apply) (OscillatorUnison&, UnisonSettings&, UnisonSampleContext&);
        bool changesSum; // the sum read after it is not the one before
    };

    // Entries marked false are only checked to match a freshly worked-out sum; entries marked true
    // must also differ from the sum read before.
    const Change changes[] = {
        { "nothing", [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext&) {}, false },
        { "another reading in between",
          [] (OscillatorUnison& b, UnisonSettings& s, UnisonSampleContext& c)
          {
              // A reading with a different offset comes in between, so the next reading for the
              // original context must not give back that one's sum.
              auto other = c;
              other.phaseOffset += 0.3;
              b.unisonSum (s, other);
          },
          false },
        { "an advance", [] (OscillatorUnison& b, UnisonSettings& s, UnisonSampleContext&) { b.advance (s, 1.0); }, true },
        { "the last slot's phase written",
          [] (OscillatorUnison& b, UnisonSettings& s, UnisonSampleContext&)
          { b.phases.phase[(size_t) lastSlotRead (s)] = 0.625; },
          true },
        { "voice 0's phase one step on",
          [] (OscillatorUnison& b, UnisonSettings&, UnisonSampleContext&)
          { b.phases.phase[0] = std::nextafter (b.phases.phase[0], 1.0); },
          false },
        { "the last slot's current step written",
          [] (OscillatorUnison& b, UnisonSettings& s, UnisonSampleContext&)
          { b.phases.currentStep[(size_t) lastSlotRead (s)] *= 0.25; },
          true },
        { "the steps cleared", [] (OscillatorUnison& b, UnisonSettings&, UnisonSampleContext&) { b.clearSteps(); }, true },
        { "the phase offset", [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.phaseOffset += 0.2; }, true },
        { "a negative zero offset",
          [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.phaseOffset = -0.0; }, true },
        { "the offset's change",
          [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.phaseOffsetChange = -0.004; }, true },
        { "steps ahead", [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.stepsAhead = 40.0; }, true },
        { "the shape", [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.shape = 0.8; }, false },
        { "the detune blend", [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.detuneBlend = 1.0; }, false },
        { "the volume", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.uni_volume = 0.125f; }, false },
        { "inverted", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.uni_invert = ! s.uni_invert; }, false },
        { "mirrored", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.hflip = ! s.hflip; }, true },
        { "the other voices mirrored",
          [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.uni_hflip = true; }, true },
        { "a stacked voice's mirror",
          [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext& c)
          {
              // Mirroring the other voices, together with a stack index of 2, puts a stacked
              // voice's mirror into play.
              s.uni_hflip = true;
              c.stackIndex = 2;
          },
          true },
        { "a voice fewer", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.uni_voices -= 1; }, false },
        { "detune off", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&) { s.det = 0.0f; }, false },
        { "another wave", [] (OscillatorUnison&, UnisonSettings& s, UnisonSampleContext&)
          { s.wave = s.wave == waveShapeSquare ? waveShapeSaw : waveShapeSquare; }, true },
        { "staggered starts",
          [] (OscillatorUnison&, UnisonSettings&, UnisonSampleContext& c) { c.staggerGains = staggered.data(); }, false },
    };
}

TEST (UnisonRepeatedSum, ReadingAgainGivesTheSumOfWhatItReadsNow)
{
    // The banks cover a full bank, partial groups with detune copies, and a bank without detune.
    const Bank banks[] = { { "full bank", 9, true }, { "four voices with copies", 4, true },
                           { "five plain voices", 5, false }, { "six voices with copies", 6, true } };
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeTriangle }; // the triangle has no wide form

    for (const auto& bankSettings : banks)
    {
        for (const int wave : waves)
        {
            for (const auto& change : changes)
            {
                SCOPED_TRACE (testing::Message() << bankSettings.name << ", wave " << wave << ", " << change.name);

                UnisonSettings s;
                s.wave = wave;
                s.unisonActive = true;
                // uni_voices counts the voices after the first, so a 9-voice bank sets it to 8.
                s.uni_voices = bankSettings.voices - 1;
                s.uni_detune = 25.0f;
                s.uni_volume = 0.7f;
                s.det = bankSettings.detuned ? 40.0f : 0.0f;

                UnisonSampleContext c;
                c.sampleRate = 48000.0;
                c.antialias = true;
                c.shape = 0.3;
                c.phaseOffset = 0.1;
                c.phaseOffsetChange = 0.002;
                c.detuneBlend = 0.25;

                auto bank = std::make_unique<OscillatorUnison>();
                bank->updateFrequencies (s, 880.0, c.sampleRate, 0, 1);
                // The seed is the same for every case, so each change starts from the same bank.
                std::mt19937 random (3);
                std::uniform_real_distribution<double> unit (0.0, 1.0);
                for (int i = 0; i < numUnisonSlots; ++i)
                    bank->phases.phase[(size_t) i] = unit (random);
                bank->advance (s, 1.0);

                // Every slot read just past its wrap, inside its anti-aliasing: its step
                // weighs on its value.
                for (int i = 0; i < numUnisonSlots; ++i)
                    bank->phases.phase[(size_t) i] = 0.9 - c.phaseOffset + 1.0e-3 * (double) (i % 5);
                // The last slot read sits at 1 - 0.1 + 0.001; adding the 0.1 offset gives 1.001,
                // just past the wrap, so writing its phase or step moves the sum.
                bank->phases.phase[(size_t) lastSlotRead (s)] = 1.0 - c.phaseOffset + 1.0e-3;

                const float before = bank->unisonSum (s, c);
                // Before any change, the bank's own sum must already match the voice-by-voice mix.
                ASSERT_TRUE (sameBits (before, sumOfVoices (*bank, s, c)));

                change.apply (*bank, s, c);
                // The expected sum is always worked out voice by voice after the change, never
                // from a stored value.
                const float expected = sumOfVoices (*bank, s, c);

                // Read twice: once after the change, once again as it stands.
                for (int reading = 0; reading < 2; ++reading)
                {
                    // The first reading must not give back the sum from before the change, and the
                    // second must repeat the first exactly.
                    const float sum = bank->unisonSum (s, c);
                    EXPECT_TRUE (sameBits (sum, expected)) << "reading " << reading << ": " << sum << " vs " << expected;
                }

                // The triangle has no jump at the wrap for the steps to smooth.
                if (change.changesSum && wave != waveShapeTriangle)
                {
                    // Only changes marked as moving the sum are checked to have moved it.
                    EXPECT_FALSE (sameBits (expected, before)) << "the change leaves the sum as it was";
                }
            }
        }
    }
}

// The direct-current offset, kept while what it is worked out from stays: each change
// gives the offset a bank that never worked one out gives.
TEST (UnisonRepeatedSum, DcOffsetFollowsEveryInput)
{
    // Static so that the captureless lambdas in the table, which must convert to plain function
    // pointers, can still reach it.
    static float gains[maxUnisonVoices] { 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f, 1.0f };

    struct DcChange
    {
        const char* name;
        void (*apply) (UnisonSettings&, UnisonSampleContext&);
    };

    const DcChange dcChanges[] = {
        { "nothing", [] (UnisonSettings&, UnisonSampleContext&) {} },
        { "the shape", [] (UnisonSettings&, UnisonSampleContext& c) { c.shape = 0.85; } },
        { "the detune blend", [] (UnisonSettings&, UnisonSampleContext& c) { c.detuneBlend = 0.75; } },
        { "another wave", [] (UnisonSettings& s, UnisonSampleContext&) { s.wave = waveShapeSquareWide; } },
        { "a voice fewer", [] (UnisonSettings& s, UnisonSampleContext&) { s.uni_voices -= 1; } },
        { "detune off", [] (UnisonSettings& s, UnisonSampleContext&) { s.det = 0.0f; } },
        { "inverted", [] (UnisonSettings& s, UnisonSampleContext&) { s.uni_invert = ! s.uni_invert; } },
        { "the volume", [] (UnisonSettings& s, UnisonSampleContext&) { s.uni_volume = 0.2f; } },
        { "staggered starts", [] (UnisonSettings&, UnisonSampleContext& c) { c.staggerGains = gains; } },
        // The same gains' record, moved on in place.
        { "staggered gains moving",
          [] (UnisonSettings&, UnisonSampleContext& c)
          {
              // The pointer stays the same while its contents change, so the offset must follow
              // the gains' values and not only their address.
              c.staggerGains = gains;
              gains[3] = 0.125f;
          } },
    };

    for (const auto& change : dcChanges)
    {
        SCOPED_TRACE (change.name);
        // The array outlives each pass, and the last entry changes entry 3, so it is reset to 1
        // before every case.
        gains[3] = 1.0f;

        UnisonSettings s;
        s.wave = waveShapeSquare;
        s.unisonActive = true;
        s.uni_voices = 8;
        s.uni_volume = 0.6f;
        s.det = 30.0f;

        UnisonSampleContext c;
        c.shape = 0.4;
        c.detuneBlend = 0.3;
        // The last entry is found by comparing function pointers. For it, the context already
        // points at the gains before the first offset, so only a value changes between the two
        // readings.
        if (change.apply == dcChanges[std::size (dcChanges) - 1].apply)
            c.staggerGains = gains;

        auto bank = std::make_unique<OscillatorUnison>();
        const double before = bank->dcOffset (s, c);
        change.apply (s, c);
        // A new bank that never worked out an offset gives the reference.
        const double expected = std::make_unique<OscillatorUnison>()->dcOffset (s, c);

        for (int reading = 0; reading < 2; ++reading)
        {
            const double offset = bank->dcOffset (s, c);
            // memcmp compares bits, so a NaN matches only itself and -0 differs from +0.
            EXPECT_EQ (std::memcmp (&offset, &expected, sizeof offset), 0)
                << "reading " << reading << ": " << offset << " vs " << expected;
        }

        // Every change other than "nothing" must move the offset.
        if (std::strcmp (change.name, "nothing") != 0)
            EXPECT_NE (std::memcmp (&before, &expected, sizeof before), 0) << "the change leaves the offset as it was";
    }
}
