#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Faders that change only how a value snaps while it is dragged or wheeled.

// A fader that ignores presses left of its track's start (the pixel of its
// minimum value), so a control drawn there stays reachable.
class PixelHSlider : public juce::Slider
{
public:
    PixelHSlider() = default;

    bool hitTest (int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelHSlider)
};

// A band-offset fader: an absolute drag moves in whole steps away from the
// value the drag started at, so the start value itself is kept until the
// mouse has moved a full step.
class EqFreqSlider : public PixelHSlider
{
public:
    EqFreqSlider() = default;

    void startedDragging() override;
    double snapValue (double attemptedValue, DragMode) override;

    double dragStartValue = 0.0;
    int lastDragMode = 0;

protected:
    // Captures the start value on the first call of an absolute drag.
    double absoluteDragStart();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqFreqSlider)
};

// A band-gain fader: whole steps that never cross the drag's start value, and a
// mouse wheel that moves at least one whole step.
class EqGainSlider : public EqFreqSlider
{
public:
    EqGainSlider() = default;

    double snapValue (double attemptedValue, DragMode) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqGainSlider)
};

// The FM-amount fader: whole numbers on absolute drags and the wheel, free in velocity mode.
class FmAmountSlider : public PixelHSlider
{
public:
    FmAmountSlider() = default;

    double snapValue (double attemptedValue, DragMode) override;

    // A wheel step to the next whole number in the direction of the proposal.
    static double wheelStep (double attempted, double current, double minimum, double maximum) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FmAmountSlider)
};

// The chorus-rate knob (position 0..127): a velocity drag steps the rate it
// stands for in 0.01 Hz.
class ChorusRateSlider : public juce::Slider
{
public:
    ChorusRateSlider() = default;

    double snapValue (double attemptedValue, DragMode) override;

    // The knob position of the rate that position x stands for, rounded to 0.01 Hz.
    static double positionOfRoundedRate (double x) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusRateSlider)
};
