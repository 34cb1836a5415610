// A state load or a program change reaching the audio thread: taken as a whole set of
// values at a block boundary, never half of one, with what played faded out.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestSupport.h"

#include <cmath>

using testsupport::peak;
using testsupport::setParameter;

namespace
{
constexpr int blockSize = 512;
constexpr int rimProgram = 5;
constexpr int kickProgram = 4;

struct SynthLockAccess : VantrelSynthesiser
{
    static const void* of (const VantrelSynthesiser& synth) { return &(synth.*(&SynthLockAccess::lock)); }
};

juce::MidiBuffer chordOn()
{
    juce::MidiBuffer midi;
    for (const int note : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
    return midi;
}

juce::AudioBuffer<float> play (QuillfenAudioProcessor& p, juce::MidiBuffer midi = {}, int samples = blockSize)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    p.processBlock (buffer, midi);
    return buffer;
}

// A chord of sines, sounding: smooth enough that a jump would stand out.
void prepareWithChord (QuillfenAudioProcessor& p, const juce::String& oversampling = "Off")
{
    setParameter (p, "osc1_wave", 4.0f);
    setParameter (p, "oversampling", oversampling == "Off" ? 0.0f : 1.0f);
    p.prepareToPlay (48000.0, blockSize);
    play (p, chordOn());
    play (p);
}

std::atomic<float>& copyOf (QuillfenAudioProcessor& p, const char* id)
{
    return *p.blockValues.copyOf (p.parameters.getRawParameterValue (id));
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

TEST (BlockValues, ALoadIsTakenWholeOnceItHasEnded)
{
    QuillfenAudioProcessor p;
    auto& values = p.blockValues;
    auto& volume = copyOf (p, "master_volume");

    // A move of one parameter is taken at the next fetch, as nothing but itself.
    setParameter (p, "master_volume", -6.0f);
    auto fetched = values.fetch();
    EXPECT_TRUE (fetched.taken);
    EXPECT_FALSE (fetched.fromLoad);
    EXPECT_EQ (volume.load(), 0.0f) << "nothing changes before the commit";
    values.commit();
    EXPECT_EQ (volume.load(), -6.0f);

    // Half a load is never taken.
    values.beginLoad();
    setParameter (p, "master_volume", -12.0f);
    EXPECT_FALSE (values.fetch().taken);
    setParameter (p, "tilt_eq", 3.0f);
    values.endLoad();

    fetched = values.fetch();
    EXPECT_TRUE (fetched.taken);
    EXPECT_TRUE (fetched.fromLoad);
    values.commit();
    EXPECT_EQ (volume.load(), -12.0f);
    EXPECT_EQ (copyOf (p, "tilt_eq").load(), 3.0f);

    // A load that leaves every value as it was is no switch.
    values.beginLoad();
    values.endLoad();
    fetched = values.fetch();
    EXPECT_TRUE (fetched.taken);
    EXPECT_FALSE (fetched.fromLoad);

    // Nor is one the audio thread has taken already.
    values.commit();
    fetched = values.fetch();
    EXPECT_FALSE (fetched.fromLoad);
}

// While a load is being applied, a block plays exactly as it would without it; the
// block after its end fades out what played, and after the fade the new values hold
// (here: no notes, so silence).
TEST (LoadLanding, ABlockDuringALoadPlaysOnThenTheLoadFadesItOut)
{
    QuillfenAudioProcessor loading, untouched;
    prepareWithChord (loading);
    prepareWithChord (untouched);

    loading.blockValues.beginLoad();
    setParameter (loading, "master_volume", 0.0f);
    setParameter (loading, "preclip_gain", 16.0f);
    setParameter (loading, "osc1_wave", 1.0f);
    setParameter (loading, "geq_gain", 24.0f);

    EXPECT_TRUE (sameSamples (play (loading), play (untouched)));
    EXPECT_TRUE (sameSamples (play (loading), play (untouched)));

    loading.blockValues.endLoad();
    const auto reference = play (untouched);
    const auto faded = play (loading);
    const int fade = loading.switchFade.length();
    ASSERT_EQ (fade, 240); // 5 ms at 48 kHz

    float before = 0.0f;
    for (int i = 0; i < fade; ++i)
        before = std::max (before, std::abs (faded.getSample (0, i)));
    EXPECT_GT (before, 0.0f);
    EXPECT_LE (before, peak (reference));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = fade; i < blockSize; ++i)
            ASSERT_EQ (faded.getSample (ch, i), 0.0f) << "channel " << ch << ", sample " << i;
    EXPECT_EQ (peak (play (loading)), 0.0f);
}

// A program change while a chord sounds: the block it lands in goes on from where the
// last one ended, without a jump, and a note struck in that block plays as it would
// after a fresh start, once the fade is over.
TEST (LoadLanding, AProgramChangeWhileSoundingContinuesWithoutAJump)
{
    for (const auto* oversampling : { "Off", "2x" })
    {
        SCOPED_TRACE (oversampling);
        QuillfenAudioProcessor p;
        prepareWithChord (p, oversampling);
        const auto last = play (p);

        float largestStep = 0.0f;
        for (int i = 1; i < blockSize; ++i)
            largestStep = std::max (largestStep, std::abs (last.getSample (0, i) - last.getSample (0, i - 1)));

        p.setCurrentProgram (rimProgram);
        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const auto landed = play (p, note);

        EXPECT_LE (std::abs (landed.getSample (0, 0) - last.getSample (0, blockSize - 1)), 2.0f * largestStep);

        QuillfenAudioProcessor fresh;
        setParameter (fresh, "oversampling", std::string (oversampling) == "Off" ? 0.0f : 1.0f);
        fresh.setCurrentProgram (rimProgram);
        fresh.prepareToPlay (48000.0, blockSize);
        const auto alone = play (fresh, note);

        for (int i = p.switchFade.length(); i < blockSize; ++i)
            ASSERT_NEAR (landed.getSample (0, i), alone.getSample (0, i), 1.0e-6f) << "sample " << i;
    }
}

// The switch renders the fade ahead, silences the voices and passes the new values on,
// all on the audio thread: nothing of it may allocate or wait. Blocks shorter than the
// fade and oversampling make it render the fade in pieces.
TEST (LoadLanding, TheSwitchNeitherAllocatesNorLocks)
{
    for (const int samples : { 512, 64 })
    {
        SCOPED_TRACE (samples);
        QuillfenAudioProcessor p;
        setParameter (p, "oversampling", 1.0f);
        p.prepareToPlay (48000.0, samples);
        play (p, chordOn(), samples);
        play (p, {}, samples);

        p.setCurrentProgram (kickProgram); // the host's part, not counted

        juce::AudioBuffer<float> buffer (2, samples);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        buffer.clear();

        const ScopedLockCount locks (SynthLockAccess::of (p.synth));
        const ScopedAllocationCount allocations;
        p.processBlock (buffer, midi);

        EXPECT_EQ (allocations.count(), 0);
        EXPECT_EQ (locks.counts().otherMutexLocks, 0);
        EXPECT_EQ (locks.counts().waits(), 0);
        EXPECT_EQ (copyOf (p, "kick_mode").load(), 1.0f) << "the program landed in the block counted";
        EXPECT_GT (peak (buffer), 0.0f) << "and faded out a sounding chord";
    }
}
