/*
 * Each slider overrides snapValue, which the slider calls with every proposed value and the kind
 * of gesture. The EQ sliders remember where an absolute drag began, reset by startedDragging and
 * captured on the first absolute proposal, and step in whole numbers away from it. The FM and
 * chorus sliders round absolute drags and move the wheel through the shared wheelStep.
 */
#include "PixelSliders.h"

#include <cmath>

namespace
{
bool isLinearStyle (juce::Slider::SliderStyle style) noexcept
{
    using S = juce::Slider;
    return style == S::LinearHorizontal || style == S::LinearVertical
           || style == S::LinearBar || style == S::LinearBarVertical
           || style == S::TwoValueHorizontal || style == S::TwoValueVertical
           || style == S::ThreeValueHorizontal || style == S::ThreeValueVertical;
}

// Proposals this close to a value count as that value, so rounding noise in the
// slider's position-to-value mapping does not flip a step.
constexpr double snapTolerance = 0.001;
} // namespace

bool PixelHSlider::hitTest (int x, int y)
{
    // For linear styles m is the pixel of the minimum, so with m = 12 presses at x 0 to 11 are
    // rejected; other styles reject nothing extra.
    const int m = isLinearStyle (getSliderStyle()) ? juce::roundToInt (getPositionOfValue (getMinimum())) : 0;
    return x >= m && juce::Slider::hitTest (x, y);
}

void EqFreqSlider::startedDragging()
{
    lastDragMode = notDragging;
}

double EqFreqSlider::absoluteDragStart()
{
    if (lastDragMode != absoluteDrag)
    {
        dragStartValue = getValue();
        lastDragMode = absoluteDrag;
    }
    return dragStartValue;
}

double EqFreqSlider::snapValue (double x, DragMode mode)
{
    if (mode != absoluteDrag)
    {
        lastDragMode = mode;
        return x;
    }

    const double s = absoluteDragStart();
    if (std::abs (x - s) <= snapTolerance)
        return s;
    // From a start of 3, a proposal of 3.5 floors to 3 and stays, 3.9995 floors to 4, and 2.4
    // ceils to 3.
    return x > s ? std::floor (x + snapTolerance) : std::ceil (x - snapTolerance);
}

double EqGainSlider::snapValue (double x, DragMode mode)
{
    if (mode == absoluteDrag)
    {
        const double s = absoluteDragStart();
        if (std::abs (x - s) <= snapTolerance)
            return s;
        // Clamping by s stops a fractional start from being crossed: from 2.5, a proposal of 2.7
        // floors to 2 and is held at 2.5.
        return x > s ? std::max (std::floor (x + snapTolerance), s)
                     : std::min (std::ceil (x - snapTolerance), s);
    }

    lastDragMode = mode;
    if (mode == velocityDrag)
        return x;

    // Mouse wheel: at least one whole step, onto whole numbers.
    const double a = getValue();
    if (x == a)
        return a;

    double b = std::round (x);
    // The wheel always moves a whole step: from 3, a proposal of 3.2 rounds back to 3 and becomes
    // 4.
    if (x > a && b <= a + snapTolerance)
        b = std::floor (a + snapTolerance) + 1.0;
    else if (x < a && b >= a - snapTolerance)
        b = std::ceil (a - snapTolerance) - 1.0;
    return juce::jlimit (getMinimum(), getMaximum(), b);
}

double FmAmountSlider::wheelStep (double x, double a, double minimum, double maximum) noexcept
{
    if (x == a)
        return a;

    double b = std::round (x);
    // From 3, a proposal of 3.1 rounds to 3 and becomes 4; from 2.5, a proposal of 2.6 rounds
    // straight to 3.
    if (x > a && a >= b)
        b = std::floor (a) + 1.0;
    else if (x < a && a <= b)
        b = std::ceil (a) - 1.0;
    return juce::jlimit (minimum, maximum, b);
}

double FmAmountSlider::snapValue (double x, DragMode mode)
{
    switch (mode)
    {
        case velocityDrag: return x;
        case absoluteDrag: return std::round (x);
        case notDragging:
        default: return wheelStep (x, getValue(), getMinimum(), getMaximum());
    }
}

double ChorusRateSlider::positionOfRoundedRate (double x) noexcept
{
    // Knob 0..127 spans 0.1..20 Hz exponentially. The ratio uses 0.1 in single
    // precision, as the engine's rate mapping does, so a position maps back onto itself.
    constexpr double lowest = 0.1;
    constexpr double highest = 20.0;
    const double ratio = highest / (double) 0.1f;
    const double logRatio = std::log (ratio);

    // x is clamped to 0..127 before mapping, and the rounded rate to 0.1..20 Hz before mapping
    // back.
    const double f = lowest * std::pow (ratio, juce::jlimit (0.0, 1.0, x / 127.0));
    const double rounded = std::round (f * 100.0) / 100.0;
    return std::log (juce::jlimit (lowest, highest, rounded) / lowest) * 127.0 / logRatio;
}

double ChorusRateSlider::snapValue (double x, DragMode mode)
{
    switch (mode)
    {
        // The single-precision ratio puts the 20 Hz rate a hair past position 127, hence the clamp
        // to the slider's range.
        case velocityDrag: return juce::jlimit (getMinimum(), getMaximum(), positionOfRoundedRate (x));
        case absoluteDrag: return std::round (x);
        case notDragging:
        default: return FmAmountSlider::wheelStep (x, getValue(), getMinimum(), getMaximum());
    }
}
