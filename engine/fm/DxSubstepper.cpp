/*
 * Implements the out-of-line parts of the DX7 sub-stepper: restarting without a jump, the offset
 * of each sub-step, and the self-feedback gain that the voice passes to process.
 */
#include "engine/fm/DxSubstepper.h"
#include "engine/fm/FmModulation.h"

#include <cmath>

namespace
{
// The detune mix is 1.15 times quieter at its peaks than one voice.
constexpr double detunedFeedbackGain = 1.15;
} // namespace

void DxSubstepper::start (double lastPlainOutput) noexcept
{
    // Priming the decimator, the previous sub-step and the output with one value makes the first
    // feedback term (previous minus last output) exactly zero.
    const double x = std::isfinite (lastPlainOutput) ? lastPlainOutput : 0.0;
    decimator.primeSteady (x);
    previousSubStep = x;
    lastOutput = x;
    running = true;
}

double DxSubstepper::subStepOffset (double previous, double lastDecimated, double feedbackGain,
                                    double x, float fmamt) noexcept
{
    return ((previous - lastDecimated) * feedbackGain + x) * (double) fmamt / 100.0 * fm::cyclesPerUnit;
}

double DxSubstepper::sanitise (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

double dxFeedbackGain (const DxFeedbackInput& in) noexcept
{
    // Any one of these conditions turns feedback off and returns 0.
    if (! in.ownBit || ! (in.fmamt > 0.0f) || ! in.postEqOff || ! in.preampOff || in.magma
        || in.preClipInOscillators || in.squeeze)
        return 0.0;

    double b = in.heardGain;
    if (in.detuned)
        b *= detunedFeedbackGain;
    if (in.invert)
        b = -b;
    if (in.combActive)
        b *= 0.5;
    return b;
}
