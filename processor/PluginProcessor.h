#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "../engine/modulation/LfoSpanMemo.h"
#include "../engine/VantrelSynthesiser.h"
#include "BendRatio.h"
#include "BlockParameters.h"
#include "BlockValues.h"
#include "OutputChain.h"
#include "ParameterSnapshot.h"
#include "ParameterLayout.h"
#include "StateTypes.h"
#include "SwitchFade.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

struct RenderStepContext;

// Cached raw-value pointers of one oscillator's chorus-LFO parameters.
struct ChorusLfoParams
{
    std::atomic<float>* chorus = nullptr;
    std::atomic<float>* chorusLfoOn = nullptr;
    std::atomic<float>* chorusRate = nullptr;
    std::atomic<float>* lfoRate2 = nullptr;
    std::atomic<float>* lfoSync2 = nullptr;
    std::atomic<float>* lfoKeytrack2 = nullptr;
    juce::RangedAudioParameter* lfoRate2Parameter = nullptr;
    // The last knob value's bits (high word) and the rate it maps to (low word); the
    // key starts as a NaN that no knob reading gives.
    mutable std::atomic<uint64_t> rateMemo { uint64_t { 0xffffffffu } << 32 };
};

class QuillfenAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numVoices = 128;
    static constexpr int numPolyVoices = 8; // voices that play unstacked notes
    static constexpr int numFactoryPrograms = 10;

    QuillfenAudioProcessor();
    ~QuillfenAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    int getOversamplingLatency (int index) const noexcept;

    // Saved state, kick memory and the editor's view (ProcessorState.cpp).
    EditorViewState getEditorViewState() const;
    void setEditorViewState (const EditorViewState& view);
    // The view together with the number of writes it has had, read under one hold.
    EditorViewState getEditorViewState (juce::uint32& writeCount) const;
    juce::uint32 getEditorViewWriteCount() const noexcept { return editorViewWrites.load(); }
    // Runs edit on the view under one hold of editorViewLock. With onlyIfUnseen false it
    // always runs; with true it runs only when nobody else (a state load) has written
    // the view since knownWrites. knownWrites follows this write when it was current.
    template <typename Edit>
    bool editEditorViewState (juce::uint32& knownWrites, bool onlyIfUnseen, Edit&& edit)
    {
        const juce::SpinLock::ScopedLockType lock (editorViewLock);
        const bool current = editorViewWrites.load() == knownWrites;
        if (onlyIfUnseen && ! current)
            return false;
        edit (editorView);
        const auto written = editorViewWrites.load() + 1;
        editorViewWrites.store (written);
        if (current)
            knownWrites = written;
        return true;
    }
    int getStateLoadCount() const noexcept { return stateLoadCount.load(); }
    KickMemory::Values captureKickMemory() const;
    void applyKickMemory (const KickMemory::Values& values);
    // Migrates and applies a "PARAMETERS" tree; shared by state loads and program changes.
    void loadState (juce::ValueTree tree);

    // Factory-program bookkeeping (ProcessorPrograms.cpp).
    bool parametersDifferFromProgram() const;

    // Takes the parameters' present values (unless a state is being applied) and passes
    // them into every voice. Blocks pass on the values they took at their start instead.
    void applyParameters();

    // Chorus LFOs of oscillator oscIndex (0..2), from the audio thread or the editor.
    // On: the oscillator's chorus and its "CHORUS LFO" switch are both on.
    bool isChorusLfoOn (int oscIndex) const noexcept;
    // Hz: LFO 2's rate / 3 (0..20 Hz) while the chorus LFO is on, else the "chorusrate" knob's.
    double getChorusLfoRate (int oscIndex) const noexcept;
    // Hz the key-tracked chorus LFO runs at for the reference key; 0 when not key-tracked.
    double getChorusLfoKeytrackRate (int oscIndex) const noexcept;

    // Output chain (OutputChain.cpp).
    bool isPreClipActive() const noexcept;
    float getPreClipGain() const noexcept;
    void prepareOutputChain() noexcept;
    // Pre-clip gain, tilt, clipper, master volume, mono sum and the scope feed, in place,
    // with the parameters' present values (as applyParameters takes them).
    void runOutputChain (juce::AudioBuffer<float>& buffer) noexcept;

    // Block processing (ProcessorBlock.cpp).
    void rebuildOversampler (int factor);
    void updateLatency();

    // "Mono" and "Legato" note handling (MonoNoteHandler.cpp). mode: 1 "Mono", 2 "Legato".
    void handleMonoMidiEvent (const juce::MidiMessage& message, int mode, bool autoGlide);
    void startMonoStack (int note, float velocity, bool glide, bool legato);
    void eraseHeldNote (int note) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    ScopeBuffer scope;
    VantrelSynthesiser synth;

    bool monoStacking = false;
    int monoStackSize = 1;
    int monoActiveVoices = 1;
    int oversamplingFactor = 1;
    double currentSampleRate = 44100.0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerBlockSize = 0;
    std::array<int, 5> oversamplingLatency {};
    int oversamplerLatency = 0;
    bool fmLastEnabled = false;
    int pitchWheelValue = pitchWheelCentre;
    double pitchBendRange = 12.0;
    BendRatio bendRatioMemo; // the block's bend and the scope's
    std::vector<int> heldNotes;
    std::vector<float> heldVelocities;
    bool monoNoteSounding = false;
    bool monoModeActive = false;
    std::atomic<bool> panicRequested { false };
    float lastPreClipGain = 1.0f;
    float lastMasterGain = 1.0f;
    MasterGain masterGainMemo;
    TiltEq tiltEq;
    PeakLimiter limiter;
    std::array<double, 3> chorusLfoPhase {};
    std::array<ChorusLfoParams, 3> chorusLfo {};
    std::array<ChorusLfoParams, 3> blockChorusLfo {}; // the same, on the audio thread's copies
    bool wasPlaying = false;
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> parametersDirty { true };
    double lastNoteFrequency = 0.0;
    // The voices' shared record of LFO chunks (see SynthVoice::setLfoSpanMemo).
    LfoSpanMemo lfoSpanMemo;
    KickMemory kickMemory;
    std::atomic<bool> restoringState { false };
    EditorViewState editorView;
    mutable juce::SpinLock editorViewLock;
    std::atomic<juce::uint32> editorViewWrites { 0 }; // changed only under editorViewLock
    std::atomic<int> stateLoadCount { 0 };
    std::atomic<int> currentProgram { 0 };
    std::atomic<double> lastStateRestoreMs { -1.0e12 };
    std::vector<float> programValues;

    // The parameter values the audio thread plays with: a whole set at a time.
    BlockValues blockValues { parameters };
    // The parameters block processing reads itself (its copies); non-finite host values read as defaults.
    const BlockParameters blockParameters { parameters, &blockValues };
    // The same as the parameter tree holds them now, for the accessors other threads call.
    const BlockParameters liveParameters { parameters };
    // The parameters the transfer reads (the audio thread's copies), looked up once.
    const TransferParameters transferParameters { parameters, &blockValues };
    // Hides a switch to a loaded state or program while sound plays.
    SwitchFade switchFade;
    // The block's MIDI with times scaled to the oversampled rate; keeps its storage.
    juce::MidiBuffer scaledMidi;

private:
    // Everything a block does after it has its parameter values.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void renderOversampled (const RenderStepContext& context, juce::AudioBuffer<float>& buffer);
    // A state or program has landed: its values take over at this block's start.
    void switchToFetchedValues (int numChannels);
    void transferIntoVoices();
    void silenceVoices() noexcept;
    // The parameters' present values become the audio thread's, unless a state is being applied.
    void takePresentValues() noexcept;
    // The output chain on the values the block took.
    void runOutputChainOnBlockValues (juce::AudioBuffer<float>& buffer) noexcept;

    // The chorus-LFO and pre-clip answers from the given parameter readers: the public
    // accessors read the tree as it is, block processing and the transfer their copies.
    using ChorusLfoSet = std::array<ChorusLfoParams, 3>;
    bool chorusLfoOn (const ChorusLfoSet& set, int oscIndex) const noexcept;
    double chorusLfoRate (const ChorusLfoSet& set, int oscIndex) const noexcept;
    double chorusLfoKeytrackRate (const ChorusLfoSet& set, int oscIndex) const noexcept;
    static bool preClipActive (const BlockParameters& params) noexcept;
    static float preClipGain (const BlockParameters& params) noexcept;
    void snapshotProgramValues();
    void clearRestoringStateLater();

    juce::WeakReference<QuillfenAudioProcessor>::Master masterReference;
    friend class juce::WeakReference<QuillfenAudioProcessor>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenAudioProcessor)
};
