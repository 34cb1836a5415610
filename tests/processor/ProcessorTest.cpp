// The processor object: fixed answers, bus layouts, construction state.

#include <gtest/gtest.h>

#include "engine/voice/SynthVoice.h"
#include "processor/PluginProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

// Checks the processor's fixed answers to host queries, which bus layouts it accepts, and its
// state straight after construction, with a fresh processor in each test. layoutWith builds a
// BusesLayout with one output bus and adds one input bus only when the given input set is not
// disabled, so the bus cases can vary output and input separately. The last two tests check that a
// parameter change raises parametersDirty and that the editor opens at a fixed size.
juce::AudioProcessor::BusesLayout layoutWith (const Set& output, const Set& input = Set::disabled())
{
    juce::AudioProcessor::BusesLayout layout;
    if (! input.isDisabled())
        layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (Processor, FixedAnswers)
{
    QuillfenAudioProcessor p;
    EXPECT_EQ (p.getName(), "THE VANTREL");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 10);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "INIT");
    EXPECT_EQ (p.getProgramName (9), "THE VANTREL's Tom");
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, BusLayouts)
{
    QuillfenAudioProcessor p;
    // Each case pairs a layout with the expected answer, and its text is streamed into the failure
    // message so a failing loop pass names itself.
    struct Case { juce::AudioProcessor::BusesLayout layout; bool accepted; const char* what; };
    // The cases show that only the output set decides: mono or stereo out passes whatever the
    // input is, while 5.1 out, quad out or a layout with no output bus is refused.
    const Case cases[] = {
        { layoutWith (Set::mono()), true, "mono out" },
        { layoutWith (Set::stereo()), true, "stereo out" },
        { layoutWith (Set::stereo(), Set::stereo()), true, "stereo out, input ignored" },
        { layoutWith (Set::mono(), Set::create5point1()), true, "mono out, odd input ignored" },
        { layoutWith (Set::create5point1()), false, "5.1 out" },
        { layoutWith (Set::quadraphonic(), Set::stereo()), false, "quad out" },
        { juce::AudioProcessor::BusesLayout {}, false, "no output bus" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (Processor, StateRightAfterConstruction)
{
    QuillfenAudioProcessor p;
    // Before any preparation the processor sits at 44.1 kHz with factor 1 and no oversampler
    // object, and parametersDirty is already set.
    EXPECT_EQ (p.currentSampleRate, 44100.0);
    EXPECT_EQ (p.oversamplingFactor, 1);
    EXPECT_EQ (p.oversampler, nullptr);
    EXPECT_TRUE (p.parametersDirty.load());

    // The latency table is measured from the framework's oversampler; it grows with the factor.
    EXPECT_EQ (p.getOversamplingLatency (0), 0);
    // Index k stands for factor 2 to the power k, so k = 3 is the 8x entry. Each expected latency
    // comes from a two-channel half-band polyphase IIR oversampler built here with k stages, so
    // the table must match the framework's own figure. Indices 0, 5 and -1 lie outside the table
    // and report 0.
    for (int k = 1; k <= 4; ++k)
    {
        juce::dsp::Oversampling<float> os (2, (size_t) k, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        EXPECT_EQ (p.getOversamplingLatency (k), (int) os.getLatencyInSamples()) << "factor " << (1 << k);
        EXPECT_GT (p.getOversamplingLatency (k), 0);
    }
    EXPECT_EQ (p.getOversamplingLatency (5), 0);
    EXPECT_EQ (p.getOversamplingLatency (-1), 0);

    ASSERT_EQ (p.synth.getNumVoices(), 128);
    // Every one of the 128 voices must be a SynthVoice for the cast to succeed, and only the first
    // eight start enabled.
    for (int i = 0; i < 128; ++i)
    {
        auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v->voiceEnabled, i < 8) << "voice " << i;
    }
    EXPECT_EQ (p.synth.getNumSounds(), 1);
    EXPECT_EQ (p.programValues.size(), (size_t) 329);
    EXPECT_GE (p.heldNotes.capacity(), (size_t) 128);
}

TEST (Processor, ParameterChangeRaisesDirtyFlag)
{
    QuillfenAudioProcessor p;
    // The flag is cleared by hand first, so the check shows that the change to tilt_eq sets it,
    // not the constructor.
    p.parametersDirty.store (false);
    p.parameters.getParameter ("tilt_eq")->setValueNotifyingHost (0.75f);
    EXPECT_TRUE (p.parametersDirty.load());
}

TEST (Processor, EditorOpensAtItsLogicalSize)
{
    QuillfenAudioProcessor p;
    // The editor is declared after the processor, so it is destroyed first when the scope ends.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (editor->getHeight(), 535);
}
