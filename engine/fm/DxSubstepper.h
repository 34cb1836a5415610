#pragma once

#include "engine/fm/HalfBandDecimator.h"

// The "DX7" path of an oscillator: two sub-steps per sample, each evaluated a
// fixed distance ahead of the current phase, with self-feedback from the
// previous sub-step, then decimated back to the voice rate. The lead of the
// first sub-step lines the decimated output up with the plain path, so the
// two can be crossfaded without a comb.
struct DxSubstepper
{
    // Phase steps ahead of the current phase for sub-steps 0 and 1.
    static constexpr double firstLead = 1.4870590842693443;
    static constexpr double subStepSpacing = 0.5;

    HalfBandDecimator decimator;
    double previousSubStep = 0.0; // the second sub-step of the last sample
    double lastOutput = 0.0;      // the last decimated output
    bool running = false;
    float blend = 0.0f;           // crossfade from the plain path, moved by the renderer

    // Starts (or restarts) from the plain path's last output, without a step.
    void start (double lastPlainOutput) noexcept;
    void stop() noexcept { running = false; }

    // The FM offset of a sub-step in cycles: the external input x plus the
    // feedback (the previous sub-step less the last output, times the gain b).
    static double subStepOffset (double previous, double lastDecimated, double feedbackGain,
                                 double x, float fmamt) noexcept;

    // One sample. render (stepsAhead, offsetCycles) -> the unison sum there.
    template <typename Render>
    double process (double x, double feedbackGain, float fmamt, Render&& render) noexcept
    {
        const double off0 = subStepOffset (previousSubStep, lastOutput, feedbackGain, x, fmamt);
        const double u0 = sanitise (render (firstLead, off0));
        const double off1 = subStepOffset (u0, lastOutput, feedbackGain, x, fmamt);
        const double u1 = sanitise (render (firstLead + subStepSpacing, off1));

        previousSubStep = u1;
        lastOutput = decimator.process (u0, u1);
        return lastOutput;
    }

private:
    static double sanitise (double x) noexcept;
};

// The self-feedback gain of the "DX7" path, from what the voice knows of the
// oscillator. Zero unless the oscillator modulates itself and nothing after
// the oscillator would make its own output a different signal from the one fed back.
struct DxFeedbackInput
{
    bool ownBit = false;
    float fmamt = 0.0f;
    bool postEqOff = true;      // "fmposteq" "Off"
    bool preampOff = true;
    bool magma = false;
    bool preClipInOscillators = false;
    bool squeeze = false;
    double heardGain = 1.0;     // LFO volume gain times envelope output
    bool detuned = false;       // "det" > 0
    bool invert = false;
    bool combActive = false;    // the "PHASE SHIFT" comb runs
};

double dxFeedbackGain (const DxFeedbackInput&) noexcept;
