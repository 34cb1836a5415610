// Block processing: oversampling and latency, the per-block bookkeeping (wheel, tempo,
// transport, stack size, note mode), odd host buffers and the real-time rules.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"

#include <cmath>
#include <limits>

using testsupport::setParameter;

namespace
{
// Builds a one-event buffer: a note-on on channel 1 at velocity 0.8, placed `position` samples
// into the block. Each call returns a new buffer, so a test can hand it to processBlock, which
// takes the buffer by reference.
juce::MidiBuffer noteOn (int note, int position = 0)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), position);
    return m;
}

// Renders one block of the given shape. The MIDI is taken by value, so whatever processBlock does
// to it never reaches the caller's buffer. A zero channel or sample count goes straight through to
// the processor, which some tests rely on.
void process (QuillfenAudioProcessor& p, int channels, int samples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> b (channels, samples);
    p.processBlock (b, midi);
}

// Counts the voices that report themselves active, across every voice the synth holds; free voices
// add nothing.
int activeVoices (QuillfenAudioProcessor& p)
{
    int n = 0;
    for (int i = 0; i < p.synth.getNumVoices(); ++i)
        n += p.synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    return n;
}

// Renders blocks until every voice is free again; false when one still sounds after `seconds`.
bool rendersToSilence (QuillfenAudioProcessor& p, double seconds)
{
    // The silence check comes before each render, so an already silent processor returns true
    // without processing. For example, 4.0 s at 44100 Hz gives a bound of 176400 samples, which is
    // at most 345 blocks of 512.
    const int block = 512;
    for (int done = 0; done < seconds * p.currentSampleRate; done += block)
    {
        if (activeVoices (p) == 0)
            return true;
        process (p, 2, block);
    }
    // The last rendered block is checked here, since the loop stops before testing it.
    return activeVoices (p) == 0;
}

// Returns whatever position the test stored. An empty Optional plays a host that gives no position
// for the block.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// Fields passed as empty Optionals stay unset in the PositionInfo, so a case can leave out tempo,
// time in seconds or time in samples.
juce::AudioPlayHead::PositionInfo positionWith (juce::Optional<double> bpm, bool playing,
                                                juce::Optional<double> seconds, juce::Optional<int64_t> samples)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples (samples);
    return info;
}
} // namespace

//==============================================================================
TEST (BlockProcessing, LatencyFollowsFactorAndFmLast)
{
    // Each rate is run through all five oversampling choices, once with fm_last off and once on.
    for (const double rate : { 44100.0, 48000.0 })
    {
        QuillfenAudioProcessor p;
        p.prepareToPlay (rate, 256);
        // 0.02 s rounded to whole samples: 0.02 × 44100 = 882 and 0.02 × 48000 = 960.
        const int fmLastSamples = (int) std::lround (0.02 * rate); // 882 and 960

        for (int choice = 0; choice <= 4; ++choice)
            for (const bool fmLast : { false, true })
            {
                setParameter (p, "oversampling", (float) choice);
                setParameter (p, "fm_last", fmLast ? 1.0f : 0.0f);
                // The parameter changes take effect in the block that follows them, so the checks
                // below only hold after processing.
                process (p, 2, 256);

                const auto what = "rate " + std::to_string (rate) + ", choice " + std::to_string (choice)
                                  + (fmLast ? ", fm_last" : "");
                // Choice n selects factor 2^n: 1, 2, 4, 8 or 16.
                EXPECT_EQ (p.oversamplingFactor, 1 << choice) << what;
                EXPECT_EQ (p.oversampler != nullptr, choice > 0) << what;
                // The reported latency is the oversampler's own latency for the choice, plus the
                // fixed fm_last delay when that is on.
                EXPECT_EQ (p.getLatencySamples(), p.getOversamplingLatency (choice) + (fmLast ? fmLastSamples : 0)) << what;
            }
    }
}

TEST (BlockProcessing, PrepareTakesFactorAndFmLastFromTheParameters)
{
    QuillfenAudioProcessor p;
    setParameter (p, "oversampling", 3.0f);
    setParameter (p, "fm_last", 1.0f);
    // Both parameters are set before prepareToPlay and no block is processed, so the expectations
    // below show that prepare reads them itself.
    p.prepareToPlay (48000.0, 300);

    EXPECT_EQ (p.oversamplingFactor, 8);
    // The oversampler is sized to the host's block of 300, not to the oversampled length.
    EXPECT_EQ (p.oversamplerBlockSize, 300);
    EXPECT_EQ (p.getLatencySamples(), p.getOversamplingLatency (3) + 960);
    // The synth runs at the oversampled rate: 8 × 48000 = 384000 Hz.
    EXPECT_EQ (p.synth.getSampleRate(), 8 * 48000.0);
    // The dirty flag is left set, so the first block reads every parameter again.
    EXPECT_TRUE (p.parametersDirty.load());
}

TEST (BlockProcessing, FactorOrRateChangeReleasesSoundingNotes)
{
    struct Case { const char* what; std::function<void (QuillfenAudioProcessor&)> change; };
    const Case cases[] = {
        { "Off to 4x", [] (auto& p) { setParameter (p, "oversampling", 2.0f); } },
        { "new host rate", [] (auto& p) { p.prepareToPlay (48000.0, 512); } },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        process (p, 2, 512, noteOn (60));
        // The note must hold exactly one voice before the change, so the later check shows that
        // this voice was let go.
        ASSERT_EQ (activeVoices (p), 1) << c.what;

        c.change (p);
        process (p, 2, 512);
        // Four seconds gives the released voice time to finish its release at the new rate.
        EXPECT_TRUE (rendersToSilence (p, 4.0)) << c.what;
    }
}

TEST (BlockProcessing, OversampledOutputLandsAtTheHostRate)
{
    // A constant voice shows the whole road: the note-on at its scaled time, the
    // render into the oversampled block, and the way back down to the host buffer.
    for (int choice = 0; choice <= 4; ++choice)
        for (const int channels : { 2, 1 })
        {
            QuillfenAudioProcessor p;
            testsupport::useConstantVoices (p, 1);
            setParameter (p, "oversampling", (float) choice);
            // The buffer is 2048 samples long, as prepared. The note comes at sample 100, so the
            // first 100 output samples must be exactly zero at every factor.
            p.prepareToPlay (44100.0, 2048);

            juce::AudioBuffer<float> b (channels, 2048);
            auto midi = noteOn (60, 100);
            p.processBlock (b, midi);

            const auto what = "choice " + std::to_string (choice) + ", channels " + std::to_string (channels);
            const auto gain = masterGainFromDb (0.0f);
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (b.getSample (0, i), 0.0f) << what << ": sound before the note at " << i;
            // The last sample shows the constant voice's level scaled by 0 dB master gain. The
            // 1e-3 tolerance leaves room for the down-sampling filter.
            EXPECT_NEAR (b.getSample (0, 2047), testsupport::ConstantVoice::left * gain, 1.0e-3f) << what;
            // A mono buffer has only channel 0, so the right-hand value is checked only for
            // stereo.
            if (channels == 2)
            {
                EXPECT_NEAR (b.getSample (1, 2047), testsupport::ConstantVoice::right * gain, 1.0e-3f) << what;
            }
        }
}

TEST (BlockProcessing, OddBlocksAtEveryFactorStayFinite)
{
    // Zero-length blocks, single samples, odd sizes and blocks longer than the host
    // announced, with settings that push the chain hard, for a few seconds at each factor.
    const int sizes[] = { 512, 0, 1, 37, 4096, 511, 0, 8192, 64 };

    for (int choice = 0; choice <= 4; ++choice)
        for (const int channels : { 2, 1 })
        {
            QuillfenAudioProcessor p;
            setParameter (p, "oversampling", (float) choice);
            setParameter (p, "tilt_eq", 24.0f);
            setParameter (p, "preclip_gain", 256.0f);
            setParameter (p, "master_volume", 6.0f);
            setParameter (p, "clipper_mode", 3.0f);
            p.prepareToPlay (44100.0, 512);

            const auto what = "choice " + std::to_string (choice) + ", channels " + std::to_string (channels);
            // No block may peak above the master gain at +6 dB, allowing 0.01 % slack, even with
            // preclip gain 256 and clipper mode 3.
            const auto ceiling = masterGainFromDb (6.0f) * 1.0001f;
            int done = 0;
            float loudest = 0.0f;
            // The loop runs until three seconds of host samples are done: 3 × 44100 = 132300.
            for (int n = 0; done < 3 * 44100; ++n)
            {
                const int size = sizes[n % (int) std::size (sizes)];
                juce::MidiBuffer midi;
                // Every seventh block starts a note between 36 and 83 at full velocity. Three
                // blocks later, all notes are switched off.
                if (n % 7 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n % 48, 1.0f), 0);
                if (n % 7 == 3)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                // At block 40 the tilt swings from +24 to −24, which changes the EQ in the middle
                // of sound.
                if (n == 40)
                    setParameter (p, "tilt_eq", -24.0f);

                juce::AudioBuffer<float> b (channels, size);
                p.processBlock (b, midi);
                ASSERT_TRUE (testsupport::allFinite (b)) << what << ", block " << n;
                ASSERT_LE (testsupport::peak (b), ceiling) << what << ", block " << n;
                loudest = std::max (loudest, testsupport::peak (b));
                done += size;
            }
            EXPECT_GT (loudest, 0.5f) << what << ": the run should have been loud";
            // After an 8192-sample block, an oversampling processor must have grown to at least
            // that size. With no oversampler there is nothing to grow, so the bound is zero.
            EXPECT_GE (p.oversamplerBlockSize, choice > 0 ? 8192 : 0) << what;
        }
}

TEST (BlockProcessing, LongerBlockPreparesTheOversamplerAgain)
{
    QuillfenAudioProcessor p;
    testsupport::useConstantVoices (p, 1);
    setParameter (p, "oversampling", 2.0f);
    p.prepareToPlay (44100.0, 128);
    process (p, 2, 128, noteOn (60));
    // Here the size is still the 128 given to prepare.
    EXPECT_EQ (p.oversamplerBlockSize, 128);

    juce::AudioBuffer<float> b (2, 3000);
    juce::MidiBuffer none;
    p.processBlock (b, none);
    // The 3000-sample block makes the oversampler prepare again at the new size. The last sample
    // still carries the constant voice, so the note survives the regrowth.
    EXPECT_EQ (p.oversamplerBlockSize, 3000);
    EXPECT_NEAR (b.getSample (0, 2999), testsupport::ConstantVoice::left * masterGainFromDb (0.0f), 1.0e-3f);
}

TEST (BlockProcessing, ZeroLengthBlockStillTakesItsNotes)
{
    for (const int choice : { 0, 2 })
    {
        QuillfenAudioProcessor p;
        setParameter (p, "oversampling", (float) choice);
        p.prepareToPlay (44100.0, 256);
        // A block with no samples still hands its note to the synth.
        process (p, 2, 0, noteOn (64));
        EXPECT_EQ (activeVoices (p), 1) << choice;
        // With no output channels the block still plays its note, which takes a second voice.
        process (p, 0, 64, noteOn (67)); // no output channels at all
        EXPECT_EQ (activeVoices (p), 2) << choice;
    }
}

TEST (BlockProcessing, NonFiniteParametersFromTheHostReadAsDefaults)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    QuillfenAudioProcessor reference;
    QuillfenAudioProcessor p;
    // Both processors are set up the same way. The only difference is the NaN values written into
    // p below.
    for (auto* q : { &reference, &p })
    {
        testsupport::useConstantVoices (*q, 2);
        q->prepareToPlay (44100.0, 512);
    }

    // Through the parameter as a host would set it, and straight into the stored value.
    for (const auto* id : { "tilt_eq", "master_volume", "preclip_gain", "oversampling", "uni_voices" })
        p.parameters.getParameter (id)->setValueNotifyingHost (nan);
    for (const auto* id : { "portamento_mode", "clipper_on", "fm_last", "mono_out" })
        p.parameters.getRawParameterValue (id)->store (nan);

    // The first block starts the note in both processors. The second, below, must then give equal
    // samples if every NaN was read as its default.
    for (auto* q : { &reference, &p })
    {
        juce::AudioBuffer<float> b (2, 512);
        auto midi = noteOn (60);
        q->processBlock (b, midi);
        ASSERT_TRUE (testsupport::allFinite (b));
    }

    juce::AudioBuffer<float> expected (2, 512), got (2, 512);
    juce::MidiBuffer none;
    reference.processBlock (expected, none);
    p.processBlock (got, none);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (got.getSample (ch, 511), expected.getSample (ch, 511)) << ch;
    // A factor of 1 and zero latency show that the NaN oversampling choice and the NaN fm_last
    // each read as off.
    EXPECT_EQ (p.oversamplingFactor, 1);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

//==============================================================================
TEST (BlockProcessing, PitchWheelPreScanTakesTheLastBend)
{
    QuillfenAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    // This older note frequency is set to be overridden. The reference must follow the note that
    // arrives in this block.
    p.lastNoteFrequency = 440.0;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 20);
    // 12288 − 8192 = 4096, which is half the range of 12 up: 6 semitones, a ratio of √2.
    midi.addEvent (juce::MidiMessage::pitchWheel (5, 12288), 30); // any channel
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 40);
    juce::AudioBuffer<float> b (2, 256);
    p.processBlock (b, midi);

    EXPECT_EQ (p.pitchWheelValue, 12288);
    // The scope's reference already uses this block's last bend: +6 semitones, on the
    // frequency of the block's note (note 60: 440 Hz 33 semitones down).
    const double note60 = 440.0 * std::exp2 ((60 - 93) / 12.0);
    // The expected value is about 65.41 Hz × √2 ≈ 92.5 Hz.
    EXPECT_NEAR (p.scope.referenceFrequency, note60 * std::sqrt (2.0), 1.0e-3);

    // Stray high bits in the data bytes of a malformed message stay within 14 bits.
    juce::MidiBuffer odd;
    // The status byte 0xE0 followed by two 0xFF data bytes. Masking each data byte to 7 bits gives
    // 127 + 127 × 128 = 16383.
    const juce::uint8 bytes[] = { 0xe0, 0xff, 0xff };
    odd.addEvent (bytes, 3, 0);
    p.processBlock (b, odd);
    EXPECT_EQ (p.pitchWheelValue, 16383);
}

TEST (BlockProcessing, VoicesStartEachBlockAtTheBendBeforeIt)
{
    QuillfenAudioProcessor p;
    FakePlayHead head;
    // The tempo is 140 with the transport stopped. Each voice should still be handed the tempo.
    head.position = positionWith (juce::Optional<double> (140.0), false, {}, {});
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 128);

    // The block that carries the bend starts at the centre; its message then moves
    // every voice, free ones too, at its own sample.
    juce::MidiBuffer bend;
    // The bend comes at sample 64 of 128, halfway through the block.
    bend.addEvent (juce::MidiMessage::pitchWheel (1, 12288), 64);
    juce::AudioBuffer<float> b (2, 128);
    p.processBlock (b, bend);
    // The first voice and voice 127 are checked. One plays nothing, so the bend has to reach free
    // voices as well.
    for (const int i : { 0, 127 })
    {
        auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
        ASSERT_NE (v, nullptr);
        EXPECT_DOUBLE_EQ (v->pitchBendSemitones, 6.0) << i;
        EXPECT_EQ (v->pitchBendRange, 12.0) << i;
        EXPECT_EQ (v->hostTempo, 140.0) << i;
    }

    // The next block starts every voice at the new bend, half the range up, whatever it held.
    for (const int i : { 0, 127 })
    {
        auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
        // Deliberately wrong values. The next block must overwrite them with the bend carried over
        // from the block before.
        v->pitchBendSemitones = -3.0;
        v->pitchBendRatio = 0.5;
    }
    process (p, 2, 128);
    for (const int i : { 0, 127 })
    {
        auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
        v->catchUpWithBlock(); // a free voice holds the block's values once the block uses it
        EXPECT_DOUBLE_EQ (v->pitchBendSemitones, 6.0) << i;
        // 2^(6/12) = √2.
        EXPECT_DOUBLE_EQ (v->pitchBendRatio, std::sqrt (2.0)) << i;
    }
}

TEST (BlockProcessing, PanicSilencesEveryVoiceAtOnce)
{
    QuillfenAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer chord;
    for (const int note : { 48, 55, 60, 64 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    juce::AudioBuffer<float> b (2, 256);
    p.processBlock (b, chord);
    // An extra block with no MIDI, so the four notes are well under way before the panic.
    process (p, 2, 256);
    ASSERT_EQ (activeVoices (p), 4);

    // The flag is raised outside processBlock, and the next block acts on it.
    p.panicRequested.exchange (true);
    process (p, 2, 256);
    EXPECT_EQ (activeVoices (p), 0);
    for (int i = 0; i < 4; ++i)
    {
        auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
        // Every envelope must be idle, not releasing, so the voices stop at once instead of fading
        // out.
        for (const auto& e : v->envelopes)
            EXPECT_EQ (e.state, VoiceEnvelope::idle) << "voice " << i;
    }

    // Nothing rings on: the next block is silent.
    juce::MidiBuffer none;
    p.processBlock (b, none);
    EXPECT_EQ (testsupport::peak (b), 0.0f);
}

TEST (BlockProcessing, PrepareSizesVoiceBuffersForTheHighestFactor)
{
    // 16 times the larger of the host rate and 8000 Hz, whatever the factor in use.
    struct Case { double rate; int choice; int chorus; int delay; };
    // The 44100 Hz rows with choices 0 and 4 expect the same lengths, so the factor makes no
    // difference. The 96000 Hz row doubles both lengths. The 4000 Hz row falls below the 8000 Hz
    // floor.
    const Case cases[] = {
        { 44100.0, 0, 8192, 32768 },
        { 44100.0, 4, 8192, 32768 },
        { 96000.0, 1, 16384, 65536 },
        { 4000.0, 0, 2048, 8192 },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        setParameter (p, "oversampling", (float) c.choice);
        p.prepareToPlay (c.rate, 64);
        for (const int i : { 0, 8, 127 })
        {
            auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
            ASSERT_NE (v, nullptr);
            EXPECT_EQ (v->chorusBufferLength(), c.chorus) << c.rate << " Hz, voice " << i;
            EXPECT_EQ (v->delayLineLength(), c.delay) << c.rate << " Hz, voice " << i;
        }
    }
}

TEST (BlockProcessing, HostTempoAndTransport)
{
    using Opt = juce::Optional<double>;
    struct Case
    {
        const char* what;
        bool hasPlayHead;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        double bpm;
        bool playing;
    };
    // A negative tempo or a NaN tempo reads as 0 bpm. The playing flag is still passed on as it
    // is, as the negative-tempo case shows.
    const Case cases[] = {
        { "no play head", false, {}, 0.0, false },
        { "no position", true, {}, 0.0, false },
        { "playing at 128", true, positionWith (Opt (128.0), true, Opt (1.5), {}), 128.0, true },
        { "stopped, no tempo", true, positionWith ({}, false, {}, {}), 0.0, false },
        { "negative tempo", true, positionWith (Opt (-20.0), true, {}, int64_t (4410)), 0.0, true },
        { "tempo not a number", true, positionWith (Opt (std::numeric_limits<double>::quiet_NaN()), false, {}, {}), 0.0, false },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        FakePlayHead head;
        head.position = c.position;
        // Without setPlayHead the processor has no play head at all, which is different from one
        // that returns no position.
        if (c.hasPlayHead)
            p.setPlayHead (&head);
        p.prepareToPlay (44100.0, 64);
        process (p, 2, 64);

        EXPECT_EQ (p.hostBpm.load(), c.bpm) << c.what;
        EXPECT_EQ (p.wasPlaying, c.playing) << c.what;
    }
}

TEST (BlockProcessing, AbsurdTransportTimeLeavesTheChorusRunning)
{
    QuillfenAudioProcessor p;
    for (const auto* id : { "osc1_chorus", "osc1_choruslfo" })
        setParameter (p, id, 1.0f);
    setParameter (p, "osc1_lforate2", 90.0f); // the chorus at its fastest, 20 Hz
    FakePlayHead head;
    head.position = positionWith (juce::Optional<double> (120.0), true,
                                  juce::Optional<double> (std::numeric_limits<double>::max()), {});
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> b (2, 256);
    auto midi = noteOn (60);
    p.processBlock (b, midi);
    // Eight more blocks, so the chorus phase has advanced from that time before it is checked.
    for (int n = 0; n < 8; ++n)
        process (p, 2, 256);

    EXPECT_TRUE (std::isfinite (p.chorusLfoPhase[0]));
    EXPECT_GE (p.chorusLfoPhase[0], 0.0);
    // The phase must stay finite and wrap into [0, 1), however far the host's time runs.
    EXPECT_LT (p.chorusLfoPhase[0], 1.0);
    juce::MidiBuffer none;
    p.processBlock (b, none);
    EXPECT_TRUE (testsupport::allFinite (b));
    EXPECT_GT (testsupport::peak (b), 0.0f);
}

TEST (BlockProcessing, StackSizeEnablesTheUpperVoices)
{
    struct Case { bool enable; bool post; float voices; bool allBypassed; int stack; const char* what; };
    // The stack is the number of unison voices plus one. It falls back to 1 when unison is off,
    // not post, or has all three oscillators bypassed.
    const Case cases[] = {
        { true, true, 8.0f, false, 9, "eight unison voices stack nine" },
        { true, true, 1.0f, false, 2, "the minimum still stacks two" },
        { true, true, 8.0f, true, 1, "all three oscillators bypassed" },
        { true, false, 8.0f, false, 1, "not post" },
        { false, true, 8.0f, false, 1, "unison off" },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        setParameter (p, "uni_enable", c.enable ? 1.0f : 0.0f);
        setParameter (p, "uni_post", c.post ? 1.0f : 0.0f);
        setParameter (p, "uni_voices", c.voices);
        for (const auto* id : { "uni_bypass1", "uni_bypass2", "uni_bypass3" })
            setParameter (p, id, c.allBypassed ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 64);
        process (p, 2, 64);

        EXPECT_EQ (p.monoStackSize, c.stack) << c.what;
        EXPECT_EQ (p.synth.stackSize, c.stack) << c.what;
        // stackingEnabled follows uni_post alone, even in the case where unison is off.
        EXPECT_EQ (p.synth.stackingEnabled, c.post) << c.what;
        EXPECT_EQ (p.monoStacking, c.post) << c.what;
        for (const int i : { 0, 7, 8, 127 })
        {
            auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
            ASSERT_NE (v, nullptr);
            // Voices below index 8 are always enabled. Voices from 8 up are enabled only while the
            // stack is larger than 1.
            EXPECT_EQ (v->voiceEnabled, i < 8 || c.stack > 1) << c.what << ", voice " << i;
        }
    }
}

TEST (BlockProcessing, EnteringMonoReleasesEveryNote)
{
    QuillfenAudioProcessor p;
    testsupport::useConstantVoices (p, 8);
    p.prepareToPlay (44100.0, 64);
    juce::MidiBuffer chord;
    for (const int note : { 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 0);
    juce::AudioBuffer<float> b (2, 64);
    p.processBlock (b, chord);
    ASSERT_EQ (activeVoices (p), 3);

    // A held note is put in by hand, so that the switch into mono can be seen emptying the
    // held-note list as well as releasing the three poly voices.
    p.heldNotes.push_back (60);
    p.heldVelocities.push_back (0.7f);
    setParameter (p, "portamento_mode", 1.0f);
    process (p, 2, 64);

    EXPECT_EQ (activeVoices (p), 0);
    EXPECT_TRUE (p.monoModeActive);
    EXPECT_TRUE (p.heldNotes.empty());
    EXPECT_GE (p.heldNotes.capacity(), (size_t) 128); // emptied, not freed
}

TEST (BlockProcessing, BackToPolyReleasesOnlyTheMonoStack)
{
    QuillfenAudioProcessor p;
    testsupport::useConstantVoices (p, 8);
    p.prepareToPlay (44100.0, 64);
    juce::MidiBuffer notes;
    for (const int note : { 60, 62, 64, 66 })
        notes.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 0);
    juce::AudioBuffer<float> b (2, 64);
    p.processBlock (b, notes);
    ASSERT_EQ (activeVoices (p), 4);

    // As the last mono play left it: a two-voice stack on voices 0 and 1.
    p.monoNoteSounding = true;
    // This fakes what a mono note would leave behind: a stack of two on voices 0 and 1. The switch
    // back to poly must release only those two voices, not the poly notes on voices 2 and 3.
    p.monoActiveVoices = 2;
    p.heldNotes.push_back (60);
    process (p, 2, 64);

    EXPECT_FALSE (p.synth.getVoice (0)->isVoiceActive());
    EXPECT_FALSE (p.synth.getVoice (1)->isVoiceActive());
    EXPECT_TRUE (p.synth.getVoice (2)->isVoiceActive());
    EXPECT_TRUE (p.synth.getVoice (3)->isVoiceActive());
    EXPECT_FALSE (p.monoNoteSounding);
    EXPECT_TRUE (p.heldNotes.empty());
}

TEST (BlockProcessing, PanicEmptiesTheHeldNotes)
{
    QuillfenAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    p.heldNotes.push_back (60);
    p.heldVelocities.push_back (1.0f);
    p.monoNoteSounding = true;
    // One block runs with the flag set. It must clear the flag, so the panic happens only once,
    // and it must drop all held-note state.
    p.panicRequested.exchange (true);
    process (p, 2, 64);

    EXPECT_FALSE (p.panicRequested.load());
    EXPECT_TRUE (p.heldNotes.empty());
    EXPECT_TRUE (p.heldVelocities.empty());
    EXPECT_FALSE (p.monoNoteSounding);
}

//==============================================================================
TEST (BlockProcessing, SteadyStateDoesNotAllocate)
{
    QuillfenAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Everything a block may meet, prepared before counting.
    std::vector<juce::MidiBuffer> blocks (32);
    // All 32 MIDI buffers are built before counting, so filling them does not count as an
    // allocation. Note positions reach 31 × 7 = 217, and wheel values reach 15500, both within
    // range.
    for (size_t n = 0; n < blocks.size(); ++n)
    {
        blocks[n].addEvent (juce::MidiMessage::noteOn (1, 48 + (int) n % 24, 0.9f), (int) n * 7);
        blocks[n].addEvent (juce::MidiMessage::pitchWheel (1, (int) n * 500), 100);
        // The sustain pedal, controller 64, alternates down and up from block to block.
        blocks[n].addEvent (juce::MidiMessage::controllerEvent (1, 64, n % 2 == 0 ? 127 : 0), 200);
        blocks[n].addEvent (juce::MidiMessage::noteOff (1, 48 + ((int) n + 20) % 24), 300);
    }
    juce::AudioBuffer<float> buffer (2, 512);
    auto* tilt = p.parameters.getParameter ("tilt_eq");
    auto* master = p.parameters.getParameter ("master_volume");

    // Every fifth block moves tilt and master volume through their normalised values, so that
    // parameter smoothing is running while allocations are counted.
    auto run = [&] (int from, int to)
    {
        for (int n = from; n < to; ++n)
        {
            if (n % 5 == 0)
            {
                tilt->setValueNotifyingHost ((float) (n % 10) / 10.0f);
                master->setValueNotifyingHost ((float) (n % 7) / 7.0f);
            }
            auto& midi = blocks[(size_t) n % blocks.size()];
            p.processBlock (buffer, midi);
        }
    };

    // The first 64 blocks run uncounted, so first-time setup is not counted as steady state.
    run (0, 64); // warm-up: first use of everything
    ScopedAllocationCount allocations;
    run (64, 512);
    // When the counter cannot hook malloc, the message says that only operator new was watched.
    EXPECT_EQ (allocations.count(), 0) << (AllocationCounter::seesMalloc() ? "" : "(operator new only)");
}

namespace
{
// Kept where the optimiser cannot drop the allocations.
void* volatile sink = nullptr;
} // namespace

TEST (BlockProcessing, AllocationCounterSeesTheAllocators)
{
    ScopedAllocationCount allocations;
    auto owned = std::make_unique<int> (1);
    // The pointer is written to the volatile sink, so the allocation cannot be optimised away
    // before it is counted.
    sink = owned.get();
    EXPECT_GE (allocations.count(), 1);
    // HeapBlock allocates through malloc, so this part is checked only when the counter can see
    // malloc calls.
    if (AllocationCounter::seesMalloc())
    {
        juce::HeapBlock<float> block (1024); // the framework's containers call malloc directly
        sink = block.get();
        EXPECT_GE (allocations.count(), 2);
    }
}
