/*
 * Builds and runs the plugin's processor. The constructor creates all 128 voices, listens to every
 * ranged parameter, and stores each oscillator's chorus-LFO pointers twice: once on the live tree
 * and once on the audio thread's copies. It then passes the parameters into the voices, measures
 * the oversampler latencies and snapshots the program values. The order matters: applyParameters
 * reads blockChorusLfo, so those pointers must be set before it runs.
 */
#include "PluginProcessor.h"
#include "Vst2EntryGuard.h"

#include "../editor/PluginEditor.h"
#include "../engine/SynthSound.h"
#include "../engine/voice/SynthVoice.h"

namespace
{
// Builds a throwaway two-channel half-band polyphase IIR oversampler with `stages` doubling
// stages, only to read its latency; the fractional part is dropped by the int cast.
int measureOversamplerLatency (int stages)
{
    juce::dsp::Oversampling<float> os (2, (size_t) stages,
                                       juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                       true, false);
    return (int) os.getLatencyInSamples();
}
} // namespace

static_assert (QuillfenAudioProcessor::numVoices <= VantrelSynthesiser::maxListedVoices,
               "the block's voice loops must see every voice");

QuillfenAudioProcessor::QuillfenAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = new SynthVoice();
        for (auto& oscillator : voice->oscillators)
            oscillator.settings.keepPhase = false;
        voice->setLastNoteFrequencyTarget (&lastNoteFrequency);
        voice->setLfoSpanMemo (&lfoSpanMemo);
        // Only indices 0..7 start enabled; voices 8..127 start disabled but still receive every
        // transfer.
        voice->voiceEnabled = i < numPolyVoices;
        synth.addVoice (voice);
    }

    synth.addSound (new SynthSound());

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.addParameterListener (ranged->getParameterID(), this);

    // The live set serves the editor's accessors and the block set serves the audio thread; both
    // share the same lforate2 parameter, which is used only for its default value.
    for (int k = 0; k < numOscillators; ++k)
    {
        auto& c = chorusLfo[(size_t) k];
        c.chorus = parameters.getRawParameterValue (makeOscParamId (k, "chorus"));
        c.chorusLfoOn = parameters.getRawParameterValue (makeOscParamId (k, "choruslfo"));
        c.chorusRate = parameters.getRawParameterValue (makeOscParamId (k, "chorusrate"));
        c.lfoRate2 = parameters.getRawParameterValue (makeOscParamId (k, "lforate2"));
        c.lfoSync2 = parameters.getRawParameterValue (makeOscParamId (k, "lfo2sync"));
        c.lfoKeytrack2 = parameters.getRawParameterValue (makeOscParamId (k, "lfo2kt"));
        c.lfoRate2Parameter = parameters.getParameter (makeOscParamId (k, "lforate2"));

        auto& b = blockChorusLfo[(size_t) k];
        b.chorus = blockValues.copyOf (c.chorus);
        b.chorusLfoOn = blockValues.copyOf (c.chorusLfoOn);
        b.chorusRate = blockValues.copyOf (c.chorusRate);
        b.lfoRate2 = blockValues.copyOf (c.lfoRate2);
        b.lfoSync2 = blockValues.copyOf (c.lfoSync2);
        b.lfoKeytrack2 = blockValues.copyOf (c.lfoKeytrack2);
        b.lfoRate2Parameter = c.lfoRate2Parameter;
    }

    // Reserves room for 128 notes up front, so holding up to 128 notes does not reallocate.
    heldNotes.reserve (128);
    heldVelocities.reserve (128);

    applyParameters();

    // Slot 0 means no oversampling; slots 1..4 hold the latency for 1 to 4 doubling stages
    // (factors 2 to 16).
    oversamplingLatency[0] = 0;
    for (int k = 1; k <= 4; ++k)
        oversamplingLatency[(size_t) k] = measureOversamplerLatency (k);

    // Sized to the parameter count before the first snapshot fills it.
    programValues.resize ((size_t) getParameters().size());
    snapshotProgramValues();
}

QuillfenAudioProcessor::~QuillfenAudioProcessor()
{
    // Mirrors the constructor, so no listener outlives the processor.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.removeParameterListener (ranged->getParameterID(), this);

    // Any weak reference still held to this processor now reads as null.
    masterReference.clear();
}

const juce::String QuillfenAudioProcessor::getName() const { return "THE VANTREL"; }
bool QuillfenAudioProcessor::acceptsMidi() const { return true; }
bool QuillfenAudioProcessor::producesMidi() const { return false; }
bool QuillfenAudioProcessor::isMidiEffect() const { return false; }
double QuillfenAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuillfenAudioProcessor::hasEditor() const { return true; }
void QuillfenAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* QuillfenAudioProcessor::createEditor()
{
    return new QuillfenAudioProcessorEditor (*this);
}

bool QuillfenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    // Any main output other than mono or stereo is refused.
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void QuillfenAudioProcessor::parameterChanged (const juce::String&, float)
{
    // Listeners may be called from any thread, so the flag is atomic.
    parametersDirty.exchange (true);
}

int QuillfenAudioProcessor::getOversamplingLatency (int index) const noexcept
{
    // Any index outside 0..4 reads as zero latency.
    return juce::isPositiveAndBelow (index, (int) oversamplingLatency.size()) ? oversamplingLatency[(size_t) index] : 0;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new QuillfenAudioProcessor();
    vst2entry::processorCreated (*processor);
    return processor;
}
