#pragma once

#include "engine/fm/DxSubstepper.h"
#include "engine/eq/EqBank.h"
#include "engine/fm/FmModulation.h"
#include "engine/shapers/MagmaStage.h"

#include <array>
#include <cstdint>

// The modulation state of one oscillator that lives from sample to sample.
struct OscillatorFmState
{
    double axOffset = 0.0;            // "AX FM": the running integral of the other sources, cycles
    int32_t lastMode = -1;            // "fmmode" seen last span (entering "AX FM" clears the offset)
    std::array<fm::AxDcEstimate, fm::numAxTaps> dc {}; // "AX FM" estimates of the taps (fm::AxTap)

    DxSubstepper dx;
    double lastUnisonSum = 0.0;       // what the "DX7" path starts from

    fm::FoldTracker evenSourceTracker; // "Even" source statistics under "Drive"
    fm::FoldTracker postTracker;       // statistics of the post-equaliser tap
    fm::FoldTracker ownTracker;        // the oscillator's own value before its fold
    fm::EvenFoldState evenState;       // the "Even" shaper after the equaliser
    fm::EvenFoldState secondEvenState; // the same for the second pass's own fold
    fm::EvenFoldState innerEvenState;  // the "Even" shaper inside the oscillator ("Drive")

    // "Even" source under "Drive": the oscillator's signal before the shaper,
    // through its own equaliser states and the tap limiter.
    OscEqStates evenSourceEq {};
    float evenSourceValue = 0.0f;
    float previousEvenSourceValue = 0.0f;
    bool evenSourceRunning = false;

    // Second rendering pass: the kind it runs with (-1 none) and its taps.
    int32_t passKind = fm::FmPassMarks::none;
    float secondPreTap = 0.0f;
    float secondPostTap = 0.0f;
    float previousSecondPreTap = 0.0f;
    float previousSecondPostTap = 0.0f;
    float secondFullOutput = 0.0f;    // what partners read of the second pass (and of the ring-partner pass)
    float previousSecondFullOutput = 0.0f;

    // The third sample state: the FM-free copy, or the ring-partner pass.
    enum ThirdState : int32_t { thirdUnused = 0, thirdFmFree = 1, thirdRingPartner = 2 };
    int32_t thirdStateUse = thirdUnused;

    // Phase offset each rendering used last sample (for the anti-aliased step):
    // second pass and third state; the main one is the oscillator's own.
    std::array<double, 2> lastExtraOffset {};
    // The "Drive" correction's equaliser states of each sample state are in use.
    std::array<bool, 3> correctionRunning {};

    double foldedOutput = 0.0;        // the fold of this sample, also when "Magma" takes it over
    double lfoOffset = 0.0;           // "DC OFFSET" and "LFO2 TO DC" of this sample
    double heard = 1.0;               // envelope output times LFO volume gain (also under "Drive")

    // This sample, worked out before the oscillators render.
    double input = 0.0;               // FM input
    double phaseOffset = 0.0;         // FM phase offset of the oscillator, cycles
    double oscillatorOffset = 0.0;    // the part the oscillator's phase takes
    double superPwmTerm = 0.0;        // cycles
    double heardGain = 1.0;           // as FM reads it: 1 under "Drive"
    bool dxActive = false;
    double dxFeedback = 0.0;

    // A bypassed or resting oscillator leaves nothing for its targets.
    void clearTaps() noexcept
    {
        secondPreTap = secondPostTap = secondFullOutput = 0.0f;
        evenSourceValue = 0.0f;
    }

    void clearForNote() noexcept
    {
        axOffset = 0.0;
        for (auto& e : dc)
            e.restart();
        dx.stop();
        dx.blend = 0.0f;
        lastUnisonSum = 0.0;
        evenSourceTracker.clear();
        postTracker.clear();
        ownTracker.clear();
        evenState.clear();
        secondEvenState.clear();
        innerEvenState.clear();
        for (auto& st : evenSourceEq)
            st.clear();
        evenSourceValue = previousEvenSourceValue = 0.0f;
        evenSourceRunning = false;
        passKind = fm::FmPassMarks::none;
        secondPreTap = secondPostTap = previousSecondPreTap = previousSecondPostTap = 0.0f;
        secondFullOutput = previousSecondFullOutput = 0.0f;
        thirdStateUse = thirdUnused;
        lastExtraOffset = {};
        foldedOutput = 0.0;
        lfoOffset = 0.0;
        heard = 1.0;
        input = phaseOffset = oscillatorOffset = superPwmTerm = 0.0;
        dxActive = false;
        dxFeedback = 0.0;
    }
};

// One rendering of an oscillator in a sample: which sample state it runs on
// and the FM it takes.
struct OscillatorRenderRequest
{
    int pass = 0;                 // the WaveStateBlock (OscillatorUnit::mainPass ...)
    double phaseOffset = 0.0;     // FM and "SUPER PWM" phase offset, cycles
    double foldDepth = 0.0;       // fmDepth of the fold's FM input, radians (0: no fold)
    fm::EvenFoldState* evenState = nullptr; // the "Even" shaper state of this rendering's fold
    bool main = false;            // the main rendering: "DX7" sub-steps, statistics, "Magma" hand-over
};

// What one rendering gives.
struct OscillatorRendering
{
    double preTap = 0.0;      // the value the pre-equaliser tap takes
    double postTap = 0.0;     // the value the post-equaliser tap takes (before an FM-free blend)
    double output = 0.0;      // what the mix hears, before ring modulation and chorus
    double difference = 0.0;  // what ring partners hear on top of the output
    // The sample after the equaliser, as the fold takes it: the driven (or
    // plain) part, the "Drive" correction path and the pass-band gain.
    double equalised = 0.0;
    double correction = 0.0;
    double gain = 1.0;
    double raw = 0.0;         // before the equaliser, as the pre-clip shaper takes it

    double full() const noexcept { return output + difference; }
};

// The "SUPER PWM" sums of one sample and the state the mix keeps of it.
struct SuperPwmMix
{
    // 30 ms followers of the mix level and of the shrink it gets.
    double mixFollower = 0.0;
    double amountFollower = 0.0;
    // "fm_last": the oscillators' amount terms through their third post group.
    bool separateAmountRunning = false;
};

// A voice's frequency and ring modulation state.
struct VoiceFmState
{
    std::array<OscillatorFmState, 3> oscillators {};
    fm::FmPassMarks marks;
    bool axInUse = false;          // some oscillator is in "AX FM" this span
    uint32_t axMarkedTaps = 0;     // bit k * fm::numAxTaps + tap: the estimates "AX FM" reads this span
    std::array<bool, 3> antialias {}; // anti-aliased shapes this span ("AX FM")
    uint32_t ringPartnerPasses = 0;   // oscillators rendered once more for a folding partner
    std::array<fm::RingPartners, 3> ringPartners {}; // each oscillator's ring partners this span
    // No oscillator reads another's taps this span (no FM, "DX7", fold, ring, "SUPER PWM"):
    // the per-sample source views are not needed.
    bool quiet = false;
    // Nothing reads the taps within the span (quiet but for "SUPER PWM", which reads
    // none): only the last sample's are left, for the next span.
    bool onlyLastTaps = false;
    // quiet or onlyLastTaps: no FM-free copy, second pass, ring partner pass or ring modulation.
    bool onePass = false;
    bool quietSettled = false; // the span's first quiet (or unread) sample has set what stays put through it
    bool quietWithoutEven = false; // no "Even" target: nothing reads the heard gains in a quiet span
    uint32_t evenSet = 0;          // sources shaped for "Even" targets under "Drive"
    bool seedDriveEstimates = false;  // a note started: seed the "Drive" taps' estimates
    int64_t sampleClock = 0;       // the voice's clock at the sample being rendered
    fm::SuperPwmWeights superPwm;
    // The bits of the "SUPER PWM" levels and directions superPwm was worked out of
    // (level, right, left of each oscillator); they stay put once their ramps settle.
    std::array<uint32_t, 9> superPwmInputs {};
    bool superPwmKnown = false; // superPwm holds the weights of superPwmInputs
    SuperPwmMix superPwmMix;
    std::array<MagmaFoldRequest, 3> foldRequests {};
    bool foldRequested = false;    // a fold request has been left since foldRequests were last cleared
    MagmaStageInput magmaInput;    // the "Magma" stage's input, filled each sample (its own fold list unused)
    fm::FmSourceViews views {};    // what the oscillators left for each other, this sample
    // Each oscillator's part of the mix (mid and side) this sample, for the "Magma" stage.
    std::array<double, 3> mixContribution {};
    std::array<double, 3> mixSideContribution {};
    MagmaStage magma;
    bool lastMagma = false;

    void clearForNote() noexcept
    {
        for (auto& o : oscillators)
            o.clearForNote();
        marks = {};
        ringPartnerPasses = 0;
        seedDriveEstimates = true;
        superPwmMix.mixFollower = superPwmMix.amountFollower = 0.0;
        foldRequests = {};
        views = {};
    }
};
