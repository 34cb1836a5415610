#include "PluginProcessor.h"
#include "RenderStep.h"

#include "../engine/voice/SynthVoice.h"

#include <cmath>

namespace
{
constexpr double fmLastLatencySeconds = 0.02;
// Bytes of MIDI the scaled copy holds before it has to grow: hundreds of events a block.
constexpr size_t scaledMidiReserveBytes = 8192;

int factorFromChoice (int choice) noexcept
{
    return 1 << juce::jlimit (0, 4, choice); // "Off", "2x", "4x", "8x", "16x"
}

// Every voice of the synthesiser that is one of ours, listed under the
// synthesiser's lock and used without it (voices render on this thread only).
template <typename Function>
void forEachVoice (VantrelSynthesiser& synth, Function&& function)
{
    for (auto* voice : synth.listVoices())
        if (voice != nullptr)
            function (*voice);
}

// The fractional part of a phase in cycles; a phase that overflowed (a host can
// report any transport time) restarts at 0 instead of staying NaN for good.
double wrapPhase (double cycles) noexcept
{
    const auto phase = cycles - std::floor (cycles);
    return std::isfinite (phase) ? phase : 0.0;
}

// A voice plays a note, holds one back or rings on. "Mono" and "Legato" voices play
// without the framework's note bookkeeping, so its test alone would miss them.
bool makesSound (const SynthVoice& voice) noexcept
{
    bool envelopesIdle = true;
    for (const auto& envelope : voice.envelopes)
        envelopesIdle = envelopesIdle && envelope.isIdle();

    return voice.isVoiceActive() || ! envelopesIdle || ! voice.events.empty() || voice.tail.running();
}

int stagesForFactor (int factor) noexcept
{
    int stages = 0;
    while ((1 << stages) < factor)
        ++stages;
    return stages;
}
} // namespace

void QuillfenAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A fresh start plays whatever the parameters hold now, with nothing to fade from.
    takePresentValues();

    // A host that reports no usable rate keeps the one we had.
    if (std::isfinite (sampleRate) && sampleRate > 0.0)
        currentSampleRate = sampleRate;

    // The wrapper has done this already; doing it here as well keeps getBlockSize()
    // right for callers that prepare the processor directly.
    setRateAndBufferSizeDetails (currentSampleRate, juce::jmax (0, maximumExpectedSamplesPerBlock));

    oversamplingFactor = factorFromChoice (blockParameters.oversampling.index());
    oversamplerBlockSize = 0;
    fmLastEnabled = blockParameters.fmLast.isOn();
    rebuildOversampler (oversamplingFactor);

    synth.setCurrentPlaybackSampleRate (currentSampleRate * oversamplingFactor);

    // Sized for the highest factor, so that no later change of the factor allocates.
    forEachVoice (synth, [this] (SynthVoice& voice) { voice.prepareBuffers (currentSampleRate); });

    scaledMidi.ensureSize (scaledMidiReserveBytes);

    chorusLfoPhase.fill (0.0);
    wasPlaying = false;

    prepareOutputChain();
    switchFade.prepare (currentSampleRate);

    parametersDirty.exchange (true);
}

void QuillfenAudioProcessor::rebuildOversampler (int factor)
{
    if (factor < 2)
    {
        oversampler.reset();
        oversamplerLatency = 0;
    }
    else
    {
        using Oversampler = juce::dsp::Oversampling<float>;
        auto fresh = std::make_unique<Oversampler> (2, (size_t) stagesForFactor (factor),
                                                    Oversampler::filterHalfBandPolyphaseIIR, true, false);
        oversamplerBlockSize = juce::jmax (oversamplerBlockSize, getBlockSize(), 1);
        fresh->initProcessing ((size_t) oversamplerBlockSize);
        oversampler = std::move (fresh);
        oversamplerLatency = (int) oversampler->getLatencyInSamples();
    }

    updateLatency();
}

void QuillfenAudioProcessor::updateLatency()
{
    const auto extra = fmLastEnabled ? juce::jmax (0L, std::lround (fmLastLatencySeconds * currentSampleRate)) : 0L;
    const auto total = oversamplerLatency + (int) extra;

    if (total != getLatencySamples())
        setLatencySamples (total);
}

void QuillfenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // The flag goes first: a parameter that moves while the values are read raises it again.
    const bool parametersChanged = parametersDirty.exchange (false);
    const auto fetched = blockValues.fetch();

    if (! fetched.taken)
    {
        // A state or a program is being applied: this block plays on with the values it had.
        if (parametersChanged)
            parametersDirty.exchange (true);
    }
    else if (fetched.fromLoad)
    {
        switchToFetchedValues (buffer.getNumChannels());
    }
    else
    {
        blockValues.commit();
        if (parametersChanged)
            transferIntoVoices();
    }

    renderBlock (buffer, midi);
    switchFade.mixInto (buffer);
}

void QuillfenAudioProcessor::switchToFetchedValues (int numChannels)
{
    bool sounding = false;
    forEachVoice (synth, [&sounding] (const SynthVoice& voice) { sounding = sounding || makesSound (voice); });

    if (sounding)
    {
        // What plays now goes on for the length of the fade, made with the values it
        // was made with, and ends there; the new values start from silence. The
        // transport and the chorus phases stay as this block is to find them.
        const auto keptPlaying = wasPlaying;
        const auto keptPhases = chorusLfoPhase;

        auto& ahead = switchFade.aheadBuffer (numChannels);
        const juce::MidiBuffer noMidi;
        // At most a block the oversampler is prepared for, so that it needs no more room.
        const int piece = oversampler != nullptr ? juce::jmax (1, oversamplerBlockSize) : ahead.getNumSamples();

        for (int start = 0; start < ahead.getNumSamples(); start += piece)
        {
            juce::AudioBuffer<float> part (ahead.getArrayOfWritePointers(), ahead.getNumChannels(), start,
                                           juce::jmin (piece, ahead.getNumSamples() - start));
            renderBlock (part, noMidi);
        }

        switchFade.start();
        wasPlaying = keptPlaying;
        chorusLfoPhase = keptPhases;

        silenceVoices();
        if (oversampler != nullptr)
            oversampler->reset();
    }

    blockValues.commit();
    transferIntoVoices();

    // The gains and the tilt start at the new values instead of ramping from the old
    // ones: a program's first note plays as loud as it does after a fresh start.
    prepareOutputChain();
}

void QuillfenAudioProcessor::takePresentValues() noexcept
{
    if (blockValues.fetch().taken)
        blockValues.commit();
}

void QuillfenAudioProcessor::silenceVoices() noexcept
{
    forEachVoice (synth, [] (SynthVoice& voice) { voice.panic(); });
    heldNotes.clear();
    heldVelocities.clear();
    monoNoteSounding = false;
}

void QuillfenAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const auto& params = blockParameters;

    if (const auto fmLast = params.fmLast.isOn(); fmLast != fmLastEnabled)
    {
        fmLastEnabled = fmLast;
        updateLatency();
    }

    if (panicRequested.exchange (false))
        silenceVoices();

    // Pitch wheel: the voices start the block at the bend that held before it; the
    // block's own messages move them at their own times while the synthesiser renders.
    const int wheelAtBlockStart = pitchWheelValue;
    bool bendInBlock = false;
    for (const auto event : midi)
    {
        if (event.numBytes < 1 || (event.data[0] & 0xf0) != 0xe0)
            continue;
        bendInBlock = true;
        if (event.numBytes >= 3)
            pitchWheelValue = ((event.data[2] & 0x7f) << 7) | (event.data[1] & 0x7f);
    }

    // Host tempo and transport.
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead())
        position = head->getPosition();

    double tempo = 0.0;
    if (position.hasValue())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
            tempo = juce::jmax (0.0, *bpm);
    hostBpm.exchange (tempo);

    const auto bendSemitones = (wheelAtBlockStart - pitchWheelCentre) / (double) pitchWheelCentre * pitchBendRange;
    const auto bendRatio = bendRatioMemo.of (bendSemitones);

    const auto rate = juce::jmax (1.0, currentSampleRate);
    const bool playing = position.hasValue() && position->getIsPlaying();
    juce::Optional<double> transportTime;
    if (position.hasValue())
    {
        if (const auto seconds = position->getTimeInSeconds(); seconds.hasValue() && std::isfinite (*seconds))
            transportTime = *seconds;
        else if (const auto samples = position->getTimeInSamples(); samples.hasValue())
            transportTime = (double) *samples / rate;
    }
    const bool transportStart = playing && ! wasPlaying && transportTime.hasValue();
    wasPlaying = playing;

    // Shared chorus-LFO phases: every voice picks up the processor's phases afresh
    // each block, so that all notes of an oscillator sweep together; a key-tracked
    // chorus runs at its own rate and keeps its own phase. The phases start at the
    // transport's position when it starts.
    std::array<bool, numOscillators> chorusLfoActive {};
    std::array<double, numOscillators> chorusRate {};
    std::array<float, numOscillators> chorusKeyRate {};
    for (int k = 0; k < numOscillators; ++k)
    {
        chorusLfoActive[(size_t) k] = chorusLfoOn (blockChorusLfo, k);
        chorusRate[(size_t) k] = chorusLfoRate (blockChorusLfo, k);
        if (chorusLfoActive[(size_t) k]) // else no key tracking: 0
            chorusKeyRate[(size_t) k] = juce::jmax (0.0f, (float) chorusLfoKeytrackRate (blockChorusLfo, k));

        if (transportStart)
        {
            chorusLfoPhase[(size_t) k] = wrapPhase (chorusRate[(size_t) k] * *transportTime);
        }
    }

    // Stacked notes may take any of the 128 voices; single notes only the first eight.
    const bool stacking = params.uniPost.isOn();
    const bool allBypassed = params.uniBypass[0].isOn() && params.uniBypass[1].isOn() && params.uniBypass[2].isOn();
    int stackSize = 1;
    if (params.uniEnable.isOn() && stacking && ! allBypassed)
        stackSize = juce::jlimit (1, maxStackSize, params.uniVoices.index() + 1);

    // The block's bend, tempo and chorus LFO values go into the synthesiser's record,
    // which a voice copies when the block first uses it: a note may start on any
    // voice inside the block. A block with bend messages, which move every voice
    // along the way, gives every voice the bend at once, so that they follow it;
    // a change of the oversampling passes the parameters on again after this, so
    // every voice takes the whole record at once.
    auto& record = synth.blockStart;
    ++record.block;
    record.pitchBendRange = juce::jmax (pitchBendRange, 0.0);
    record.pitchBendRatio = bendRatio;
    record.pitchBendSemitones = bendSemitones;
    record.hostTempo = tempo;
    record.chorusLfoPhase = chorusLfoPhase;
    record.chorusKeytrackRate = chorusKeyRate;
    record.samplesRendered = 0;
    record.bendGivenToEveryVoice = false;

    bool anyChorusLfoActive = false;
    for (const bool active : chorusLfoActive)
        anyChorusLfoActive = anyChorusLfoActive || active;

    const bool factorChanges = factorFromChoice (params.oversampling.index()) != oversamplingFactor;
    const auto& voices = synth.listVoices();

    if (factorChanges || synth.blockStartToEveryVoice)
    {
        for (auto* voice : voices)
            if (voice != nullptr)
                voice->takeBlockStart (record);
    }
    else if (bendInBlock)
    {
        for (auto* voice : voices)
        {
            if (voice != nullptr)
            {
                voice->pitchBendRange = record.pitchBendRange;
                voice->pitchBendRatio = bendRatio;
                voice->pitchBendSemitones = bendSemitones;
            }
        }
        record.bendGivenToEveryVoice = true;
    }

    // An LFO-driven chorus rate follows the host tempo; every voice takes it.
    if (anyChorusLfoActive)
    {
        for (size_t k = 0; k < (size_t) numOscillators; ++k)
        {
            if (! chorusLfoActive[k])
                continue;

            const auto voiceRate = (float) chorusRate[k];
            for (auto* voice : voices)
                if (voice != nullptr)
                    for (auto& set : voice->chorus)
                        set[k].lfoRate = voiceRate;
        }
    }

    synth.enableStackVoices (stackSize > 1, numPolyVoices);

    for (size_t k = 0; k < chorusLfoPhase.size(); ++k)
    {
        chorusLfoPhase[k] = wrapPhase (chorusLfoPhase[k] + buffer.getNumSamples() * chorusRate[k] / rate);
    }

    const int factor = factorFromChoice (params.oversampling.index());
    if (factor != oversamplingFactor)
    {
        oversamplingFactor = factor;
        rebuildOversampler (factor);
        synth.setCurrentPlaybackSampleRate (factor * currentSampleRate); // releases every sounding note
        transferIntoVoices();
    }

    buffer.clear();

    monoStacking = stacking;
    monoStackSize = stackSize;
    synth.stackingEnabled = monoStacking;
    synth.stackSize = stackSize;

    // Note mode.
    const int mode = juce::jlimit (0, 2, params.portamentoMode.index()); // "Poly", "Mono", "Legato"
    const bool mono = mode != 0;
    if (mono && ! monoModeActive)
    {
        synth.allNotesOff (0, true);
        heldNotes.clear();
        heldVelocities.clear();
        monoNoteSounding = false;
    }
    monoModeActive = mono;
    if (! mono && monoNoteSounding)
    {
        // The first "Poly" block after mono play releases the last mono stack.
        const int count = juce::jmin (synth.getNumVoices(), monoActiveVoices);
        for (int i = 0; i < count; ++i)
            if (auto* voice = synth.getVoice (i))
                voice->stopNote (0.0f, true);
        monoNoteSounding = false;
        heldNotes.clear();
        heldVelocities.clear();
    }
    const bool autoGlide = mono && params.autoGlide.isOn();

    const RenderStepContext context { *this, midi, mono, mode, autoGlide };

    if (oversamplingFactor > 1 && oversampler != nullptr)
        renderOversampled (context, buffer);
    else
        renderSynthBlock (context, buffer, 1);

    runOutputChainOnBlockValues (buffer);
}

void QuillfenAudioProcessor::renderOversampled (const RenderStepContext& context, juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int factor = oversamplingFactor;

    if (numSamples > oversamplerBlockSize)
    {
        oversamplerBlockSize = numSamples;
        oversampler->initProcessing ((size_t) numSamples);
    }

    // The oversampler always runs two channels; a mono host takes channel 0 through it,
    // and the voices render into one channel then, as they would at the host rate.
    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    if (channels == 0 || numSamples == 0)
    {
        // No audio to carry, but the notes of the block still reach the synthesiser at the voices' rate.
        float* none[1] = { nullptr };
        juce::AudioBuffer<float> nothing (none, 0, numSamples * factor);
        renderSynthBlock (context, nothing, factor);
        return;
    }

    juce::dsp::AudioBlock<float> hostBlock (buffer);
    auto hostChannels = hostBlock.getSubsetChannelBlock (0, (size_t) channels);

    auto up = oversampler->processSamplesUp (hostChannels);
    up.clear();

    float* upChannels[2] = { up.getChannelPointer (0), channels > 1 ? up.getChannelPointer (1) : nullptr };
    juce::AudioBuffer<float> upBuffer (upChannels, channels, (int) up.getNumSamples());
    renderSynthBlock (context, upBuffer, factor);

    oversampler->processSamplesDown (hostChannels);
}
