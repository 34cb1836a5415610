#pragma once

#include "DxSubstepper.h"
#include "FmModulation.h"
#include "MagmaStage.h"

#include <array>
#include <cstdint>

// The modulation state of one oscillator that lives from sample to sample.
struct OscillatorFmState
{
    double axOffset = 0.0;            // "AX FM": the running integral of the other sources, cycles
    int32_t lastMode = -1;            // "fmmode" seen last span (entering "AX FM" clears the offset)
    std::array<fm::AxDcEstimate, 2> dc {}; // "AX FM" estimates of the pre and post taps

    DxSubstepper dx;
    double lastUnisonSum = 0.0;       // what the "DX7" path starts from

    fm::FoldTracker evenSourceTracker; // "Even" source statistics under "Drive"
    fm::FoldTracker postTracker;       // statistics of the post-equaliser tap
    fm::FoldTracker ownTracker;        // the oscillator's own value before its fold
    fm::EvenFoldState evenState;       // the "Even" shaper after the equaliser
    fm::EvenFoldState innerEvenState;  // the "Even" shaper inside the oscillator ("Drive")

    // Second rendering pass: the kind it runs with (-1 none) and its taps.
    int32_t passKind = fm::FmPassMarks::none;
    float secondPreTap = 0.0f;
    float secondPostTap = 0.0f;
    float previousSecondPreTap = 0.0f;
    float previousSecondPostTap = 0.0f;
    float secondFullOutput = 0.0f;

    bool fmFreeCopyRunning = false;   // the FM-free rendering has its state copied
    double foldedOutput = 0.0;        // the fold of this sample, also when "Magma" takes it over
    bool folded = false;
    double lfoOffset = 0.0;           // "DC OFFSET" and "LFO2 TO DC" of this sample

    // This sample, worked out before the oscillators render.
    double input = 0.0;               // FM input
    double phaseOffset = 0.0;         // FM phase offset of the oscillator, cycles
    double oscillatorOffset = 0.0;    // the part the oscillator's phase takes
    double superPwmTerm = 0.0;        // cycles
    double heardGain = 1.0;
    bool dxActive = false;
    double dxFeedback = 0.0;

    // A bypassed or resting oscillator leaves nothing for its targets.
    void clearTaps() noexcept
    {
        secondPreTap = secondPostTap = secondFullOutput = 0.0f;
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
        innerEvenState.clear();
        passKind = fm::FmPassMarks::none;
        secondPreTap = secondPostTap = previousSecondPreTap = previousSecondPostTap = secondFullOutput = 0.0f;
        fmFreeCopyRunning = false;
        foldedOutput = 0.0;
        folded = false;
        lfoOffset = 0.0;
        input = phaseOffset = oscillatorOffset = superPwmTerm = 0.0;
        dxActive = false;
        dxFeedback = 0.0;
    }
};

// A voice's frequency and ring modulation state.
struct VoiceFmState
{
    std::array<OscillatorFmState, 3> oscillators {};
    fm::FmPassMarks marks;
    bool axInUse = false;          // some oscillator is in "AX FM" this span
    uint32_t evenSet = 0;          // sources shaped for "Even" targets under "Drive"
    fm::SuperPwmWeights superPwm;
    std::array<MagmaFoldRequest, 3> foldRequests {};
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
        foldRequests = {};
        views = {};
    }
};
