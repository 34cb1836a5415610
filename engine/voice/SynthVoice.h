#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/chorus/ChorusUnit.h"
#include "engine/eq/EqBank.h"
#include "engine/support/HeldValueArray.h"
#include "engine/modulation/LfoSpanMemo.h"
#include "engine/delay/ModDelayLine.h"
#include "engine/oscillator/OscillatorUnit.h"
#include "engine/shapers/PreClipShaper.h"
#include "engine/shapers/SoftLimitCache.h"
#include "engine/voice/StaggeredStart.h"
#include "engine/voice/VoiceBlockStart.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "engine/modulation/VoiceEnvelope.h"
#include "engine/voice/VoiceEvent.h"
#include "engine/fm/VoiceFmState.h"
#include "engine/voice/VoiceMixState.h"
#include "engine/voice/VoicePitch.h"
#include "engine/voice/VoiceSettings.h"
#include "engine/voice/VoiceSpan.h"
#include "engine/voice/VoiceTail.h"

#include <array>
#include <cstdint>
#include <limits>

// The one voice class of the synthesiser. It holds every piece of per-voice
// state inline (the only heap memory is the chorus and delay buffers, sized by
// the processor), keeps its own clock with a ring of timed events so that a
// stacked voice can start and stop later than its note, and frees itself once
// its envelopes and tails have run out. It is large: create it on the heap,
// once, and let the synthesiser own it.
class SynthVoice : public juce::SynthesiserVoice
{
public:
    static constexpr int numOscillators = 3;
    static constexpr int numEqBands = 12;
    static constexpr uint32_t initialPhaseSeed = 0x1D872B41u;
    static constexpr int numChorusSets = 6;
    static constexpr int numDelayLines = 4;
    static constexpr int numLfos = 2 * numOscillators;

    // The six places an oscillator's chorus runs, one unit per oscillator in each.
    enum ChorusSet
    {
        mixChorus = 0,          // the oscillator's stereo chorus in the mix
        preEqTapChorus = 1,     // its pre-equaliser tap as an FM source
        postEqTapChorus = 2,    // its post-equaliser tap as an FM source
        secondPreEqChorus = 3,  // copies of the three above for a second rendering
        secondPostEqChorus = 4,
        secondMixChorus = 5
    };
    static constexpr int magmaDelayLine = 3; // lines 0..2 carry the oscillators' shares

    SynthVoice();
    ~SynthVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;
    // renderNextBlock without the virtual call, for the synthesiser's loop over every
    // voice: a free voice with nothing queued only counts the samples (and says so).
    bool renderOrCount (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
    {
        // ! anyEnvelopeActive() in one test: idle is state 0.
        static_assert (VoiceEnvelope::idle == 0 && numOscillators == 3, "the envelopes' states or together");
        const bool envelopesIdle = (envelopes[0].state | envelopes[1].state | envelopes[2].state) == 0;
        if (numSamples > 0 && events.empty() && envelopesIdle && ! tail.running())
        {
            countSamples (numSamples);
            return true;
        }
        SynthVoice::renderNextBlock (outputBuffer, startSample, numSamples);
        return false;
    }
    // What a free voice's render does.
    void countSamples (int numSamples) noexcept
    {
        samplesThisBlock += numSamples;
        events.clock += numSamples;
    }
    // Set by the synthesiser's loop once this free voice only counts its samples: its
    // bit in the loop's word, and the loop's clock of samples rendered, from which the
    // voice's count is settled when it is read. The voice's next use (a note, a release,
    // a bend: each catches up with the block) clears the bit, since only a use can end
    // the voice's rest.
    void markResting (uint64_t* word, uint64_t bit, const int64_t* clock) noexcept
    {
        *word |= bit;
        restingWord = word;
        restingBit = bit;
        restingClock = clock;
        restingSince = *clock;
    }
    // Counts the samples rendered since the voice started resting (or was last settled),
    // as the renders it skipped would have.
    void settleRest() noexcept
    {
        if (restingWord == nullptr)
            return;
        const int64_t n = *restingClock - restingSince;
        restingSince += n;
        samplesThisBlock += n;
        events.clock += n;
    }
    // The clock and the block's count as renders of every sample would have left them.
    int64_t settledClock() noexcept
    {
        settleRest();
        return events.clock;
    }
    int64_t settledSamplesThisBlock() noexcept
    {
        settleRest();
        return samplesThisBlock;
    }
    void wake() noexcept
    {
        if (restingWord == nullptr)
            return;
        settleRest();
        *restingWord &= ~restingBit;
        restingWord = nullptr;
    }
    uint64_t* restingWord = nullptr;
    uint64_t restingBit = 0;
    const int64_t* restingClock = nullptr;
    int64_t restingSince = 0;
    void setCurrentPlaybackSampleRate (double newRate) override;

    //==========================================================================
    // Note control (synthesiser, held-note handler)

    // Starts a note now or, for a stacked follower with a unison start delay,
    // queues it. retrigger: from the held-note handler, with its own glide flag.
    void startNoteAt (int note, float velocity, bool retrigger, bool glide, bool legato);
    // A pitch change without new envelopes; legatoMark -1 none, 1 held legato note, 0 other.
    void queueLegatoNote (int note, bool glide, int legatoMark);

    // Written right before a start; consumed by it.
    void setStackInfo (const VoiceStackInfo& info) noexcept
    {
        stackInfo = info;
        stackInfo.fresh = true;
    }

    bool hasPendingNoteOn() const noexcept { return events.hasNoteOn(); }
    // Group id of the newest queued note-on, else the current one.
    int32_t effectiveGroupId() const noexcept;

    //==========================================================================
    // Block processing (processor)

    // Silences the voice at once: no tail, no queued events.
    void panic() noexcept;
    // Sizes the chorus and delay buffers once for the highest rate the voice can
    // run at (16 times the larger of the host rate and 8000 Hz). Allocates; memory
    // that already holds the layout is kept. False when the system refused it
    // (the chorus then passes its input dry and "fm_last" does nothing).
    bool prepareBuffers (double hostSampleRate);
    // Capacities the last prepareBuffers gave each chorus unit and each delay-line ring.
    int chorusBufferLength() const noexcept { return delayMemory.chorusCapacity(); }
    int delayLineLength() const noexcept { return delayMemory.delayCapacity(); }
    void setLastNoteFrequencyTarget (double* target) noexcept { sharedLastNoteFrequency = target; }
    // The instance's record of LFO chunks, shared by its voices (none: each voice ticks its own).
    void setLfoSpanMemo (LfoSpanMemo* memo) noexcept { lfoSpanMemo = memo; }

    //==========================================================================
    // Parameter transfer

    void syncPreClipState() noexcept;
    // "Magma" was switched: the equaliser states of the places it moves, the
    // shaper's level followers and the "Magma" stage start from zero.
    void clearMagmaSwitchStates() noexcept;
    // An oscillator switched into "AX FM" from another mode.
    void enterAxFm (int oscillator) noexcept;

    //==========================================================================
    // Settings (written by the parameter transfer between blocks)
    VoiceSettings settings;
    std::array<OscillatorUnit, numOscillators> oscillators {};
    // Bumped wherever the oscillators' LFO states, parameters or spans are written
    // outside a span (a note start; tests that set them): while it stays, the span
    // set-up keeps its LFO spans and leaders without comparing them again.
    uint32_t lfoWrites = 0;
    std::array<EqBandSettings, numEqBands> eqBands {};
    std::array<EnvelopeSettings, numOscillators> envelopeSettings {};

    // Per-block values, copied from the synthesiser's record of the block's start
    // the first time the block uses the voice (see VoiceBlockStart.h), or written
    // to every voice by the processor in blocks that change them along the way.
    void setBlockStartRecord (const VoiceBlockStart* record) noexcept { blockStart = record; }
    // Copies a record now, as the block's start would have.
    void takeBlockStart (const VoiceBlockStart& record) noexcept;
    void catchUpWithBlock() noexcept
    {
        wake();
        if (blockStart != nullptr && blockTaken != blockStart->block)
            takeBlockStart (*blockStart);
    }
    const VoiceBlockStart* blockStart = nullptr;
    uint64_t blockTaken = 0;
    double pitchBendRatio = 1.0;
    double pitchBendRange = 2.0; // semitones; the processor writes 12 every block
    double pitchBendSemitones = 0.0;
    double hostTempo = 0.0; // BPM, 0 when the host gives none
    std::array<double, numOscillators> chorusLfoPhase {};
    int64_t samplesThisBlock = 0;
    std::array<float, numOscillators> chorusKeytrackRate {};

    // Voices 8..127 only take notes while notes are stacked.
    bool voiceEnabled = false;
    // The span shortcuts (taps nobody reads, envelopes and ramps that hold, the plain
    // chain) are off: tests render both ways and compare.
    bool withoutShortcuts = false;
    // Every span works out its set-up afresh instead of keeping what the last
    // span worked out from the same inputs: tests render both ways and compare.
    bool setupAlwaysFresh = false;
    // Plain spans run stage by stage in the build for AVX (set where the processor has
    // it): tests render both builds and compare.
    static bool plainStagesWide;

    //==========================================================================
    // State read by the synthesiser and by stack followers
    VoiceStackInfo stackInfo;
    int32_t currentNote = -1;
    int32_t stackIndex = 0;
    int32_t voiceStackSize = 1;
    bool stackedVoice = false;
    int32_t stackGroupId = 0;
    SynthVoice* stackLeader = nullptr;
    double glideStartFrequency = 0.0;
    bool continuingNote = false;
    bool envelopesRestarted = true;
    double randomPhase = 0.0;
    uint32_t phaseSeed = initialPhaseSeed;

    VoiceEventQueue events;
    StaggeredStart stagger;
    VoiceTail tail;
    std::array<VoiceEnvelope, numOscillators> envelopes {};

    // Note and pitch
    double velocityGain = 0.0; // velocity x the velocity headroom (0.75); 0 while free
    double currentFrequency = 0.0; // Hz, gliding
    double targetFrequency = 0.0;
    bool gliding = false;
    double eqReferenceFrequency = 0.0;
    double smoothedBendSemitones = 0.0;
    PitchEnvelope pitchEnvelope;
    double hooverTrackLevel = 0.0;
    double kickTrackLevel = 0.0;
    double voiceRate = 0.0;
    OscillatorGlide glide;
    float rateScale = 1.0f; // sqrt (fs / 44100)

    // Stack mixing
    float stackGainTarget = 1.0f;
    double stackGainSmoothed = 1.0;
    double stackGainCoefficient = 1.0;
    std::array<double, numOscillators> unisonBypassLevel {};
    double stackDetuneSemitones = 0.0;

    // Chorus units [set][oscillator] and "fm_last" delay lines; the processor writes
    // the units' `enabled` and `lfoRate`.
    std::array<std::array<ChorusUnit, numOscillators>, numChorusSets> chorus;
    // The inputs of the chorus design check that last found every unit current, and the
    // units' count of design changes then (they count into chorusDesignChanges from that
    // first pass on): the same inputs, count and LFO rates find them all current again.
    struct ChorusDesignMemo
    {
        double fs = std::numeric_limits<double>::quiet_NaN(); // matches no rate until a check passes
        double keyRatio = 0.0;
        std::array<float, numOscillators> keyedRate {};
        std::array<bool, numOscillators> keyTracked {};
        uint64_t changes = 0;
    };
    ChorusDesignMemo chorusDesignMemo;
    uint64_t chorusDesignChanges = 0;
    bool chorusDesignsCounted = false;
    std::array<ModDelayLine, numDelayLines> delayLines;

    // The output shaper of the clipper modes "PreClip" and "909"
    PreClipShaper preClipShaper;

    // "fm_last" and the output
    float smoothedFmMix = 1.0f;
    float fmMixStep = 1.0f;
    int32_t fmLastDepth = 4;
    float fmLastLimit = 1.0f;
    VoiceMixState mix;

    // The twelve equaliser bands (oscillators 1..3, then global). Its `modulated`
    // flags say which LFO-owned bands carry modulation, `dirty` that they need it again.
    EqBank eq;
    int32_t eqRefreshCountdown = 0;

    // DC blocker of the voice output ("dcadjust" "Post" and "Pre+Post")
    struct DcBlocker
    {
        double x1 = 0.0;
        double y1 = 0.0;

        double process (double x, double r) noexcept
        {
            y1 = r * y1 + (x - x1);
            x1 = x;
            return y1;
        }
    };
    std::array<DcBlocker, 2> dcBlockers {};
    double dcBlockerRate = 0.0;
    double dcBlockerCoefficient = 0.0;

    bool preClipInOscillators = false;
    bool preClipInMagma = false;

    // Frequency and ring modulation, "SUPER PWM" and the "Magma" stage (SynthVoiceFm.cpp)
    VoiceFmState fmState;

    //==========================================================================
    // Internal steps, public for the tests and the neighbouring blocks
    void queueEvent (const VoiceEvent& event);
    void applyEvent (const VoiceEvent& event);
    void beginNote (int note, float velocity);
    void releaseNote();
    void setupStaggeredStart (bool sounding) noexcept;
    void tickStaggeredStart() noexcept { stagger.tick(); }
    void renderSpan (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    bool anyEnvelopeActive() const noexcept
    {
        for (const auto& e : envelopes)
            if (! e.isIdle())
                return true;
        return false;
    }

    // Key ratio of the note: current frequency over about 65.41 Hz, with bend and stack detune.
    double computeKeyRatio() const noexcept;
    // Target of an oscillator's smoothed FM depth.
    double fmDepthTarget (int oscillator) const noexcept;
    // Bit m: oscillator m is silent and nothing reads it (as the last set-up found
    // the FM sources and the bands), so it may rest through the span.
    uint32_t oscillatorsThatCanRest() const noexcept;
    // Its two halves: what the settings and FM sources allow, then what the state does.
    uint32_t restCandidates() const noexcept;
    uint32_t oscillatorsThatCanRest (uint32_t candidates) const noexcept;

    // Equaliser, chorus and delay-line operations the transfer calls too.
    void clearEqStates() noexcept;
    void resetChorusUnits() noexcept;
    void clearDelayLines() noexcept;
    // A band from its settings (with its LFO modulation when an oscillator's LFOs own it).
    void refreshEqBand (int band) noexcept;
    void refreshAllEqBands() noexcept;
    // A band from the given offset, gain and q.
    void designEqBand (int band, float offset, float gainDb, float q) noexcept;
    // "eqswap": the bands the LFOs moved go back to their settings.
    void setEqSwap (bool swap) noexcept;
    void updateFmLowpass (int oscillator) noexcept;

    // Modulation between the oscillators (SynthVoiceFm.cpp).
    // The FM input of a target from the previous sample's taps; sources in
    // readMask are read from their second pass; magmaSelf: the own bit reads
    // the "Magma" stage's stored output.
    double fmInput (int target, uint32_t readMask, bool magmaSelf) const noexcept;
    // Per span: the second-pass marks and the "AX FM" and "Even" routing. settingsKept:
    // every oscillator's settings are the bytes the last span's set-up read.
    void computeFmOrder (bool settingsKept) noexcept;
    void computeFmRouting (bool unrouted) noexcept; // its full way, out of line
    // The "SUPER PWM" offset of this sample, in samples.
    double superPwmOffset() const noexcept;
    // The level the pass-type pre bands of an oscillator give its FM.
    double eqFmCompensation (int oscillator) const noexcept;


private:
    // What a span's per-sample steps touch, worked out once per span: the LFOs
    // that tick and those that copy an earlier one's values, the envelopes that
    // move, and which steps may be skipped after the first sample.
    struct SpanSteps
    {
        struct TickedLfo
        {
            LfoState* state;
            const LfoParameters* parameters;
            const LfoSpan* span;
        };
        struct FollowingLfo
        {
            LfoState* state;
            const LfoState* leader;
            int oscillator;
        };
        std::array<TickedLfo, numLfos> ticked {};
        std::array<FollowingLfo, numLfos> following {};
        std::array<FollowingLfo, numLfos> read {}; // followers whose values are read each sample
        int numTicked = 0, numFollowing = 0, numRead = 0;
        // The ticked LFO whose values each LFO (2 * oscillator + its LFO) shows: its own, a follower's leader's.
        std::array<int, numLfos> tickedSlot {};

        std::array<VoiceEnvelope*, numOscillators> movingEnvelopes {}, sweepingEnvelopes {};
        std::array<double, numOscillators> sweepSteps {};
        int numMovingEnvelopes = 0, numSweepingEnvelopes = 0;

        bool eqTracks = false;
        bool eqRampsMove = false;
        std::array<bool, numOscillators> rateModulated {};
        bool anyRateModulated = false;
    };

    // The span's steps, kept in spanSteps: the LFO lists are rebuilt only when the
    // leaders they were built from changed.
    const SpanSteps& planSpanSteps() noexcept;
    SpanSteps spanSteps;
    std::array<int8_t, numLfos> plannedLeaders { -1, -1, -1, -1, -1, -1 };
    bool lfoStepsPlanned = false;
    uint32_t plannedReaders = ~0u; // the oscillators (bit m) whose followers spanSteps.read lists
    // The steps of a sample before the oscillators: LFOs, their followers and
    // rate factors, the FM mix.
    void tickSpanLfos (const SpanSteps& steps, int sampleInSpan, VoiceLfo::LfoSineMemo& sineMemo) noexcept;
    // What follows the ticks: the followers' copies, the rate factors, the FM mix.
    void finishSpanLfoStep (const SpanSteps& steps, int sampleInSpan) noexcept;
    void stepFmMix() noexcept;
    void copyLeadersToReaders (const SpanSteps& steps) noexcept;
    void tickSpanEnvelopes (const SpanSteps& steps, int sampleInSpan) noexcept;
    // Its two ways: the span's first sample, and the samples after it.
    void tickEnvelopesFirst() noexcept;
    void tickEnvelopesAfterFirst (const SpanSteps& steps) noexcept;
    // Moving envelopes (bit n: steps.movingEnvelopes[n]) that have come to hold this
    // span: after one steady tick only their sweeps move, kept in the settled lists.
    uint32_t settledMoving = 0;
    int numSettledSweeps = 0;
    std::array<VoiceEnvelope*, numOscillators> settledSweeping {};
    std::array<double, numOscillators> settledSweepSteps {};
    // The envelopes (bit i) that hold through the span, and their sweep steps.
    uint32_t envelopesHolding = 0;
    std::array<double, numOscillators> holdingSweepSteps {};
    void advanceSpanLfos (const SpanSteps& steps) noexcept;
    // The voice's mid and side through the global bands; then through the DC
    // blocker and the output gains into the buffer, giving the sample as written.
    void equaliseVoiceSample (float mid, float side, double& m, double& sd) noexcept;
    void writeVoiceSample (double m, double sd, float* const* out, int numChannels, int index,
                           float& outMid, float& outSide) noexcept;
    // count samples of mid and side through the output gain into the buffer at start
    // (no DC blocker, stack gain or fade), and a run of them with every envelope running
    // through the tail as well.
    void writeVoiceRun (const double* mid, const double* side, float* const* out, int numChannels, int start,
                        int count) noexcept;
    void writeActiveRun (const double* mid, const double* side, float* const* out, int numChannels, int start,
                         int count) noexcept;
    // A plain span with nothing to do per sample between its stages (no band
    // tracking or moving ramps, no staggered start, FM quiet and settled): the
    // voice-level steps, each oscillator's chain and the output, stage by stage
    // over chunks of samples. Gives the samples rendered, fewer when the
    // envelopes end inside the span; `finished` when the voice ended.
    bool plainStagesThroughSpan (bool eqRampsMove) const noexcept;
    // Where the bands move between samples (LFO modulation, glide tracking, ramps),
    // the stages still apply to the voice-level steps and the oscillators' samples;
    // the bands and what follows them run sample by sample.
    bool plainStagesWithMovingBands() const noexcept;
    int renderPlainStages (const SpanSteps& steps, float* const* out, int numChannels, int startSample, int numSamples,
                           VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept;
    // Its body, built for any x86-64 and again for AVX (wide), where the compiler takes
    // the per-sample loops four at a time: the same operations, so the same samples.
    template <bool wide>
    int renderPlainStagesOf (const SpanSteps& steps, float* const* out, int numChannels, int startSample,
                             int numSamples, VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept;
    int renderPlainStagesWide (const SpanSteps& steps, float* const* out, int numChannels, int startSample,
                               int numSamples, VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept;
    // The samples of the span from `first` on, each through every step in turn.
    void renderSpanSamples (const SpanSteps& steps, float* const* out, int numChannels, int startSample, int numSamples,
                            int first, VoiceLfo::LfoSineMemo& sineMemo);
    // The phase factor of an oscillator's next advance.
    double phaseFactor (int index, double common) const noexcept;
    // The voice's end once its tail has run out inside a span.
    void endAfterTail() noexcept;

    void freeVoice() noexcept;
    void resetAfterTail() noexcept;
    void clearOscillatorSteps() noexcept;
    void startOscillators (int note, bool continuing) noexcept;
    void startEqBands (bool fromSilence) noexcept;
    void redesignAllEqBands() noexcept;
    EqPitchContext eqPitch() const noexcept;
    void syncEqLfos() noexcept;
    void syncEqLfoValues() noexcept; // syncEqLfos' second half: the LFOs' values alone
    // While set, syncEqLfos reads the oscillators' LFO values (output times gain,
    // two per oscillator) from here: the staged chain has ticked the LFOs ahead.
    const std::array<double, 2 * numOscillators>* eqLfoValues = nullptr;
    bool syncEqBandSettings (int band) noexcept;
    void syncEqSettings() noexcept;
    void handOverEqBands (double rate) noexcept; // syncEqSettings' band-by-band way
    bool eqBandsAsKept (double rate) const noexcept;
    void registerEqStates() noexcept;
    double hooverSweep (const VoiceEnvelope& env) const noexcept;
    void joinSharedChorusLfo() noexcept;
    void setDigGainsToTarget (OscillatorUnit& o) noexcept;

    void prepareSpan (int numSamples);
    void prepareEqModulation() noexcept;
    void updateEqModulation() noexcept;
    bool hasEqModulation (int oscillator) const noexcept;
    // KICK and HOOVER offsets of the bands; tracking: move them with the levels, else drop them.
    void refreshPitchOffsetBands (bool tracking) noexcept;
    double eqGlideReference (int sampleInSpan) const noexcept;
    void updateChorusCoefficients (double fs, double keyRatio) noexcept;
    // updateChorusCoefficients past its steady check: each unit's own check and updates.
    void updateChorusDesigns (double fs, double keyRatio) noexcept;
    void keepChorusDesignInputs (double fs, double keyRatio) noexcept;
    void updateUnisonFrequencies (double baseHz) noexcept;
    bool chorusIsStereo() const noexcept;
    bool anyEqBandPost() const noexcept;
    void tickEqRamps() noexcept;
    void tickEqTracking (int sampleInSpan) noexcept;
    void trackEqBands (int sampleInSpan) noexcept; // tickEqTracking's way with tracking or glide
    void finishEqSpan() noexcept;
    void advancePhases() noexcept;

    void tickOscillatorRamps (OscillatorUnit& o, int index) noexcept;
    bool oscillatorRampsAtTargets (int index) const noexcept;
    void settleOscillatorRamps (OscillatorUnit& o, int index) noexcept;
    void wakeOscillator (OscillatorUnit& o, int index) noexcept;
    float renderOscillatorSample (OscillatorUnit& o, int index, int pass, double fmOffset) noexcept;
    UnisonSampleContext oscillatorSampleContext (OscillatorUnit& o, int index, int pass, double fmOffset) noexcept;
    // The same from the oscillator's LFO values (output times gain) of the sample.
    UnisonSampleContext oscillatorSampleContext (OscillatorUnit& o, int index, int pass, double fmOffset,
                                                 double lfo1, double lfo2) noexcept;
    // The same from phaseOffset() and oscillatorShapeAmount() of those values.
    UnisonSampleContext oscillatorSampleContextOf (OscillatorUnit& o, int index, int pass, double lfoOffset,
                                                   double shape, double fmOffset) noexcept;
    float renderPlainOscillatorSample (OscillatorUnit& o, int index, double lfo1, double lfo2) noexcept;
    // A sounding oscillator's samples of a staged chunk (see renderPlainStages),
    // each with its LFO offset and pre-amp, its phases advancing after each.
    struct PlainOscillatorInputs
    {
        const double* lfo1;   // its LFOs' values times their levels, per sample
        const double* lfo2;
        const double* offset; // the LFO and DC offset added to its sample
        const double* factor; // the phase factor of the advance after each sample
        bool lfosFinite = false; // every lfo1 and lfo2 value is known to be finite
        // Where the caller can take the samples as floats (offsets all +0, see renderPlainOscillatorChunk).
        float* floats = nullptr;
        // Where lfo1 and lfo2 hold only the first and last values: the LFOs' outputs and gains
        // (out1, gain1, out2, gain2) they come from. Only with lfosFinite and no LFO phase or shape terms.
        const double* const* lfoSources = nullptr;
    };
    // True where the chunk left its samples y as floats f, y = (double) f + 0.0, and only
    // the last in out.
    bool renderPlainOscillatorChunk (OscillatorUnit& o, int index, const PlainOscillatorInputs& inputs, int n,
                                     int64_t firstClock, double* out) noexcept;
    // Its body, built for any x86-64 and again for AVX with the plain stages (see plainStagesWide).
    template <bool wide>
    bool renderPlainOscillatorChunkOf (OscillatorUnit& o, int index, const PlainOscillatorInputs& inputs, int n,
                                       int64_t firstClock, double* out) noexcept;
    bool renderPlainOscillatorChunkWide (OscillatorUnit& o, int index, const PlainOscillatorInputs& inputs, int n,
                                         int64_t firstClock, double* out) noexcept;
    static bool lfoTermsVanish (const UnisonSettings& s, const PlainOscillatorInputs& inputs, int n) noexcept;
    // A spanned chunk's finishing steps without noise, DC adjustment or low-pass, each over the
    // whole chunk; the sums in v become the finished samples (in out only the last, with floatsLeft).
    void finishPlainStagewise (OscillatorUnit& o, int index, float* v, const double* steps,
                               const double* offset, int n, double delayStep, double delay, double* out,
                               bool floatsLeft) noexcept;
    float finishOscillatorRendering (OscillatorUnit& o, int index, int pass, double sum, const UnisonSampleContext& context) noexcept;
    // One rendering of an oscillator on one of its sample states: its sample,
    // pre-amp, equaliser, fold and, when placed there, the pre-clip shaping.
    OscillatorRendering renderOscillatorPass (int index, const OscillatorRenderRequest& request) noexcept;
    // The fold of "Fold" and "Even" targets on a rendering's equalised value.
    void foldRendering (int index, OscillatorRendering& r, double depth, fm::EvenFoldState& evenState, bool main) noexcept;
    // The pre-clip shaping of a rendering on the given sample state.
    void shapeRendering (OscillatorUnit& o, int index, int pass, OscillatorRendering& r) noexcept;
    // Where frequency and ring modulation and the "Magma" stage enter the chain.
    double fmPhaseOffset (int oscillator) noexcept;
    double ringModulate (int oscillator, double x) noexcept;
    void processMagmaStage (double& mid, double& side) noexcept;
    void renderOscillatorChain (float& mid, float& side) noexcept;
    // The chain of a span in which every sounding oscillator takes the plain
    // path (see plainChainThroughSpan): what the full chain computes, without
    // the stages that pass their sample through.
    void renderPlainChain (float& mid, float& side) noexcept;
    // Where the "magma_postdc" level ramps to.
    float magmaPostDcTarget() const noexcept { return settings.magma && settings.magma_postdc ? 1.0f : 0.0f; }
    bool plainChainThroughSpan() const noexcept;
    // A plain oscillator's sample y through its bands, chorus, level (heard: its
    // envelope and LFO gain) and post bands into its shares of mid and side;
    // last: the span's last sample, which leaves the taps.
    void plainBandsAndMix (int oscillator, double y, double heard, bool last, double& mid, double& side) noexcept;
    // The same over n samples through which no band moves: the shares are added
    // to mid and side; the last sample's shares are given back.
    static constexpr int plainChunk = 128;
    struct PlainSpanWork
    {
        double x[plainChunk], gain[plainChunk], a[plainChunk], c[plainChunk];
        float dry[plainChunk], left[plainChunk], right[plainChunk];
        // Where set, a lone share's pass (with yFloats) also adds its sums times
        // outputGain to these two channels of a mono voice, as writeVoiceRun would.
        float* outputLeft = nullptr;
        float* outputRight = nullptr;
        double outputGain = 0.0;
        // The sums hold the first share without the zero that starts them (see addShares).
        bool sumsBare = false;
    };
    // The plain stages' phase factors of the voice and envelope outputs of each
    // oscillator through a chunk, kept between chunks for the values they hold.
    HeldValueArray<plainChunk> plainCommonFactor;
    std::array<HeldValueArray<plainChunk>, numOscillators> plainEnvelopeOutputs;
    // Adds the oscillator's shares to mid and side (side only for a stereo voice); the
    // first oscillator of the run starts them instead.
    // True where it also narrowed the sums, as asked when it adds the last share.
    // With yFloats (a lone share without bands or chorus), y holds only the last sample.
    inline bool plainBandsAndMixSpan (int oscillator, const double* y, const float* yFloats, const double* heard, int n,
                                      bool last, bool first, bool narrowSums, PlainSpanWork& work, double* mid,
                                      double* side, double& lastShare, double& lastSideShare) noexcept;
    // What a plain span's last sample leaves for the next span: the oscillators'
    // shares of the mix and the end of the FM sample.
    void leavePlainSpan (const std::array<double, numOscillators>& contribution,
                         const std::array<double, numOscillators>& sideContribution) noexcept;
    // The phase advances of an oscillator that does not sound, through a chunk.
    void advanceSilentOscillator (OscillatorUnit& o, const double* factor, int n) noexcept;
    // Both as advanceSilentOscillator, at once; false, with nothing changed, where it cannot.
    bool advanceSilentPair (OscillatorUnit& a, OscillatorUnit& b, const double* factor, int n) noexcept;
    void leaveOscillatorTaps (int index, double preTap, double postTap) noexcept;
    void silenceOscillator (OscillatorUnit& o, int index) noexcept;
    float shapeInOscillator (OscillatorUnit& o, WaveStateBlock& state, int signal, double x, float level) noexcept;
    double oscillatorTap (double x) const noexcept;
    double processPostEq (int oscillator, double x, int channel) noexcept;
    double processGlobalEq (double x, int channel) noexcept;
    void applyChorus (int oscillator, double& x, double& sideValue) noexcept;
    // applyChorus, then the second pass's own chorus on partnerValue (its output, not yet wet).
    void applyChorusWithSecondPass (int oscillator, double& x, double& sideValue, double& partnerValue) noexcept;
    void applyFmLastDelay (int oscillator, double& mid, double& side) noexcept;
    // applyFmLastDelay's delay, out of line: the test before it needs no register moves.
    void runFmLastDelay (int oscillator, double& mid, double& side) noexcept;

    void fillFmSourceViews (fm::FmSourceViews& views) const noexcept;
    void beginQuietFmSample() noexcept;
    void beginUnreadFmSample() noexcept;
    void updateSuperPwmWeights() noexcept;
    void beginSuperPwmSample() noexcept;
    void setWithoutFm (int oscillator) noexcept;
    void findLfosInStep() noexcept;
    bool equaliserSilentThroughSpan() const noexcept;
    void beginFmSample() noexcept;
    // The oscillator's unison sum with its FM: the phase offset, or the "DX7" sub-steps.
    double fmUnisonSum (OscillatorUnit& o, int index, UnisonSampleContext& context) noexcept;
    // The amount a "Fold" or "Even" oscillator folds by for an FM input (0 without a fold).
    double foldDepthFor (int index, double input) const noexcept;
    // "Even" under "Drive": the source value of an oscillator the "Even" targets
    // read, and the even shaper inside an "Even" target.
    void stepEvenSource (int index, double preShaperValue) noexcept;
    double evenFoldInOscillator (int index, double y) noexcept;
    // Who renders from the third sample state this sample (the FM-free copy
    // first, else a ring-partner pass); a new user starts from a copy of the
    // main state as it stands before this sample.
    void claimThirdState (int index) noexcept;
    double fmFreeCopy (int index, double output, double& difference) noexcept;
    // The second pass of a marked oscillator, from this sample's rendering;
    // leaves its second-pass taps and gives its output before its chorus, which
    // applyChorusWithSecondPass adds to give the value its partners hear.
    // False without a second pass.
    bool runSecondPass (int index, const OscillatorRendering& main, double& partnerValue) noexcept;
    // Whether a "Fold" or "Even" oscillator folds its rendering this sample.
    bool foldsThisSample (int index) const noexcept;
    // A ring partner that a folding oscillator's second pass reads, rendered
    // from its third sample state with its sources' second passes.
    void runRingPartnerPass (int index) noexcept;
    double ringModulateSecondPass (int index, double x) noexcept;
    // Both: the partners' last outputs, or under a second pass their second passes where it reads them.
    double ringModulateReading (int index, double x, bool secondPass) noexcept;
    // "SUPER PWM": the stored values of the oscillators shrunk with the mix.
    void shrinkOscillatorTaps (const std::array<double, numOscillators>& keep, double amount) noexcept;
    void seedDriveEstimates() noexcept;
    void endFmSample() noexcept;
    // The "AX FM" taps' expected means beginFmSample worked out this sample, which
    // endFmSample measures against: bit k * fm::numAxTaps + tap of the mask.
    std::array<double, numOscillators * fm::numAxTaps> axExpectedMeans {};
    uint32_t axExpectedKnown = 0;
    // Found by the chain once a span (the FM routing and a quiet span settling
    // forget them): the oscillators whose phase offset is the fixed one while
    // their LFO values are finite (no LFO phase modulation), and those offsets;
    // the chain's main passes take them without working the offset out.
    void findFixedPhaseOffsets() noexcept;
    uint32_t fixedPhaseOscillators = 0;
    std::array<double, numOscillators> fixedPhaseOffsets {};
    bool fixedPhaseOffsetsKnown = false;

    VoiceSpan currentSpan;
    // What the last span's set-up worked its kept values out from: a span with the
    // same inputs keeps them (prepareSpan). NaN rates match nothing.
    struct SpanSetupInputs
    {
        double rate = std::numeric_limits<double>::quiet_NaN(); // currentSpan's coefficients, the rate-only steps
        double delayLineRate = std::numeric_limits<double>::quiet_NaN(); // the delay lines' rings fitted; NaN after new memory
        std::array<float, numOscillators> lowpassCutoff {};     // with rate: currentSpan.lowpassCoefficient
        std::array<float, numOscillators> noiseLevel {};        // with rate: currentSpan.noiseGain
        double lfoRate = std::numeric_limits<double>::quiet_NaN();
        double lfoTempo = 0.0, lfoKeyRatio = 0.0;
        // Each oscillator's LFO parameters and spans as prepared, in the order the oscillator
        // holds them; another writer shows as a difference.
        struct KeptLfos
        {
            std::array<LfoParameters, 2> parameters {};
            std::array<LfoSpan, 2> spans {};
        };
        std::array<KeptLfos, numOscillators> lfos {};
        // With the LFO parameters and spans above: bit `leader` of lfoPairs[k] when LFO k
        // can take LFO leader's values whenever their states agree (findLfosInStep).
        bool lfoPairsKnown = false;
        std::array<uint8_t, numLfos> lfoPairs {};
        // lfoWrites as the last set-up left the LFOs (their spans kept, followers in step).
        bool lfoWritesKnown = false;
        uint32_t lfoWrites = 0;
        // The oscillators' settings as the last span read them, copied byte for byte
        // (padding too: a difference there only costs working the span out again).
        bool oscillatorSettingsKnown = false;
        std::array<OscillatorSettings, numOscillators> oscillatorSettings {};
        // With those settings and the rate: currentSpan's FM sources and depth targets,
        // noise gains, low-pass flags and coefficients and pitch offset flags.
        bool spanConstantsKnown = false;
        float fmMix = 0.0f;
        double hooverMode = 0.0;
        bool fmLast = false, preClipInOscillators = false;
        // With those constants: the oscillators (bit m) whose ramps the last span settled.
        uint32_t settledRamps = 0;
        // The bands' settings and the slots' change counts after a hand-over in which every
        // slot held its band's settings at eqRate (syncEqSettings).
        bool eqBandsKnown = false;
        double eqRate = std::numeric_limits<double>::quiet_NaN();
        std::array<EqBandSettings, numEqBands> eqBands {};
        std::array<uint32_t, numEqBands> eqSlotChanges {};
        // The FM marks, partners and anti-aliasing flags stand cleared (computeFmOrder).
        bool fmRoutingClear = false;
        // The last set-up found the FM steady and unrouted: with the same oscillator settings
        // nothing is routed, no "SUPER PWM" or "Even" is on, no pass kind is set (only the
        // routing sets one) and no "fmmode" changed (only the routing notes the mode).
        bool fmQuietSettings = false;
        bool fmQuietFmLast = false; // "fm_last" of that set-up
        // restCandidates with the span constants and this "Magma" switch.
        bool restCandidatesKnown = false;
        bool restMagma = false;
        uint32_t restCandidates = 0;
        // spanSteps' rate-modulation flags stand for those settings and rateFlagsWithoutShortcuts.
        bool rateFlagsKnown = false;
        bool rateFlagsWithoutShortcuts = false;
    };
    SpanSetupInputs setupInputs;
    // keptSettings: bit m when oscillator m's settings are those the last span read.
    void prepareLfoSpans (double fs, uint32_t keptSettings) noexcept;
    void prepareOscillatorLfos (int oscillator, double fs, bool inputsKept) noexcept;
    uint32_t compareOscillatorSettings() noexcept;
    void keepOscillatorSettings (uint32_t keptSettings) noexcept;
    bool lastSampleOfSpan = false; // the chain renders the span's last sample
    // The taps' soft limit remembers its last few values: a voice limits the same
    // value several times a sample.
    mutable SoftLimitCache tapLimiter;
    bool firstSampleOfSpan = false;
    std::array<int8_t, numLfos> lfoLeader { -1, -1, -1, -1, -1, -1 }; // LFO k takes LFO lfoLeader[k]'s values this span
    int32_t eqCountdown = 0;
    bool pitchOffsetsClear = false; // every band's KICK and HOOVER offset is 0 since the last clear

    VoiceDelayMemory delayMemory;
    double* sharedLastNoteFrequency = nullptr;
    LfoSpanMemo* lfoSpanMemo = nullptr;
    bool lastPreClipInOscillators = false;
    bool lastPreClipInMagma = false;

    JUCE_DECLARE_NON_COPYABLE (SynthVoice)
};
