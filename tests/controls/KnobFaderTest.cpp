// The knob's click action, fine drag, right click and hover fade, and the
// faders' snapping rules.

#include <gtest/gtest.h>

#include "PixelTestSupport.h"
#include "controls/DualFaceKnob.h"
#include "controls/PixelSliders.h"

#include <cmath>

using namespace pixeltest;

namespace
{
// The range is 0..100 with a drag sensitivity of 100 pixels, so one pixel moves the value one
// unit. The knob starts at 50. onClick is counted, and each fine-drag state is recorded.
struct KnobFixture
{
    DualFaceKnob knob;
    int clicks = 0;
    std::vector<bool> fineStates;

    KnobFixture()
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 100.0);
        knob.setMouseDragSensitivity (100); // one unit per pixel
        knob.setBounds (0, 0, 24, 24);
        knob.setValue (50.0, juce::dontSendNotification);
        knob.onClick = [this] { ++clicks; };
        knob.onFineDrag = [this] (bool on) { fineStates.push_back (on); };
    }

    // The knobPress component property is how the pressed look is read back.
    bool pressedProperty() { return (bool) knob.getProperties()["knobPress"]; }

    void down (juce::Point<float> p, juce::ModifierKeys mods, int clickCount = 1)
    {
        knob.mouseDown (mouseAt (knob, p, mods, clickCount));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> from)
    {
        knob.mouseDrag (mouseAt (knob, p, mods, 1, true, from));
    }
    void up (juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> from, bool moved)
    {
        knob.mouseUp (mouseAt (knob, p, mods, 1, moved, from));
    }
};
} // namespace

// A left press does not move the value. It sets pendingClick and the pressed look. A move of 3
// pixels keeps the click pending, and the release runs onClick once, leaves the value at 50 and
// clears the look.
TEST (DualFaceKnob, ShortLeftClickRunsTheClickAction)
{
    KnobFixture f;
    f.down ({ 10, 10 }, leftButton);
    EXPECT_TRUE (f.knob.pendingClick);
    EXPECT_TRUE (f.pressedProperty());

    f.drag ({ 13, 10 }, leftButton, { 10, 10 });
    EXPECT_TRUE (f.knob.pendingClick) << "3 pixels is still a click";

    f.up ({ 13, 10 }, leftButton, { 10, 10 }, false);
    EXPECT_EQ (f.clicks, 1);
    EXPECT_EQ (f.knob.getValue(), 50.0);
    EXPECT_FALSE (f.pressedProperty());
}

TEST (DualFaceKnob, LongPressDropsThePressedLookAndDoesNotClick)
{
    KnobFixture f;
    f.down ({ 10, 10 }, leftButton);
    EXPECT_FALSE (f.knob.clickWindowExpired());

    // clickWindowExpired compares pressTime with clickWindowMs. Pulling pressTime back past the
    // window simulates a long hold, after which the timer drops the look and stops, and the
    // release does not click.
    f.knob.pressTime -= DualFaceKnob::clickWindowMs + 100; // as if held for 400 ms
    EXPECT_TRUE (f.knob.clickWindowExpired());
    f.knob.timerCallback();
    EXPECT_FALSE (f.pressedProperty());
    EXPECT_FALSE (f.knob.isTimerRunning());

    f.up ({ 10, 10 }, leftButton, { 10, 10 }, false);
    EXPECT_EQ (f.clicks, 0);
    EXPECT_EQ (f.knob.getValue(), 50.0);
}

// A pending click becomes a slider drag once the pointer is more than 3 pixels from the press
// point. (12, 7) is sqrt (4 + 9), about 3.6 pixels away. The value is then measured from the press
// point, with right and up both adding: 2 + 3 = 55. Any modifier key converts it at once, so 1
// pixel with Shift gives 51.
TEST (DualFaceKnob, PendingClickBecomesADragFromThePressPoint)
{
    struct Case { juce::Point<float> to; juce::ModifierKeys mods; double value; const char* what; };
    const Case cases[] = {
        { { 14, 10 }, leftButton, 54.0, "4 pixels right" },
        { { 10, 7 }, leftButton, 50.0, "3 pixels up stays a click" },
        { { 12, 7 }, leftButton, 55.0, "3.6 pixels away (2 right, 3 up)" },
        { { 11, 10 }, with (leftButton, juce::ModifierKeys::shiftModifier), 51.0, "a modifier key" },
    };

    for (const auto& c : cases)
    {
        KnobFixture f;
        f.knob.setDoubleClickReturnValue (true, 0.0);
        f.down ({ 10, 10 }, leftButton);
        f.drag (c.to, c.mods, { 10, 10 });
        EXPECT_NEAR (f.knob.getValue(), c.value, 1.0e-9) << c.what;

        // A case counts as a drag exactly when the value has left 50.
        const bool becameDrag = c.value != 50.0;
        EXPECT_EQ (f.knob.sliderDragActive, becameDrag) << c.what;
        EXPECT_EQ (f.knob.pendingClick, ! becameDrag) << c.what;

        f.up (c.to, c.mods, { 10, 10 }, true);
        EXPECT_EQ (f.clicks, becameDrag ? 0 : 1) << c.what;
        EXPECT_FALSE (f.pressedProperty()) << c.what;
    }
}

TEST (DualFaceKnob, AltDuringAPendingClickDoesNotResetTheKnob)
{
    // The press handed to the slider loses its Alt, which would otherwise ask
    // the slider to return to its default.
    KnobFixture f;
    f.knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    f.down ({ 10, 10 }, leftButton);
    f.drag ({ 11, 10 }, with (leftButton, juce::ModifierKeys::altModifier), { 10, 10 });
    EXPECT_TRUE (f.knob.sliderDragActive);
    // A value of at least 50 shows the knob moved forward rather than returning to its 0 default.
    EXPECT_GE (f.knob.getValue(), 50.0);
}

// While a click action is set, a double click does not reset the value. After disableClickAction,
// a plain double click returns to 25, but a double click with Ctrl held does not.
TEST (DualFaceKnob, DoubleClickResetsOnlyWithoutClickAction)
{
    KnobFixture f;
    f.knob.setDoubleClickReturnValue (true, 25.0);

    f.knob.mouseDoubleClick (mouseAt (f.knob, { 10, 10 }, leftButton, 2));
    EXPECT_EQ (f.knob.getValue(), 50.0);

    f.knob.disableClickAction();
    f.knob.mouseDoubleClick (mouseAt (f.knob, { 10, 10 }, with (leftButton, juce::ModifierKeys::ctrlModifier), 2));
    EXPECT_EQ (f.knob.getValue(), 50.0) << "modifier keys";
    f.knob.mouseDoubleClick (mouseAt (f.knob, { 10, 10 }, leftButton, 2));
    EXPECT_EQ (f.knob.getValue(), 25.0);

    // And its left press is the slider's own drag.
    f.down ({ 10, 10 }, leftButton);
    // Without a click action, a left press goes straight to the slider drag, so 2 pixels right
    // from 25 gives 27 and no click.
    EXPECT_TRUE (f.knob.sliderDragActive);
    f.drag ({ 12, 10 }, leftButton, { 10, 10 });
    EXPECT_EQ (f.knob.getValue(), 27.0);
    f.up ({ 12, 10 }, leftButton, { 10, 10 }, true);
    EXPECT_FALSE (f.knob.sliderDragActive);
    EXPECT_EQ (f.clicks, 0);
}

// With fine drag enabled, a right press drags in whole steps from the start value rounded to 12,
// with right and up adding. 3 right gives 15, 2 up gives 14 and 2 left gives 10. Ctrl uses tenths
// from the unrounded 12.4, so 1 right and 2 down gives 12.4 + 0.1 - 0.2 = 12.3. Results stay
// within 0..100.
TEST (DualFaceKnob, FineDrag)
{
    const auto ctrl = with (rightButton, juce::ModifierKeys::ctrlModifier);
    struct Case { juce::ModifierKeys mods; juce::Point<float> to; double value; const char* what; };
    const Case cases[] = {
        { rightButton, { 13, 10 }, 15.0, "3 right: whole steps from the rounded start" },
        { rightButton, { 10, 8 }, 14.0, "2 up" },
        { rightButton, { 8, 10 }, 10.0, "2 left" },
        { ctrl, { 13, 10 }, 12.7, "Ctrl: tenths" },
        { ctrl, { 11, 12 }, 12.3, "Ctrl: 1 right, 2 down" },
        { rightButton, { 300, 10 }, 100.0, "clamped to the maximum" },
        { rightButton, { -300, 10 }, 0.0, "clamped to the minimum" },
    };

    for (const auto& c : cases)
    {
        KnobFixture f;
        f.knob.enableFineDrag();
        f.knob.setValue (12.4, juce::dontSendNotification);
        f.down ({ 10, 10 }, c.mods);
        EXPECT_TRUE (f.knob.fineDragging) << c.what;
        f.drag (c.to, c.mods, { 10, 10 });
        EXPECT_NEAR (f.knob.getValue(), c.value, 1.0e-9) << c.what;
        f.up (c.to, c.mods, { 10, 10 }, true);
        EXPECT_FALSE (f.knob.fineDragging);
        EXPECT_EQ (f.fineStates, (std::vector<bool> { true, false })) << c.what;
        EXPECT_EQ (f.clicks, 0) << "a fine drag never clicks";
    }
}

TEST (DualFaceKnob, FineDragReanchorsWhenCtrlChanges)
{
    const auto ctrl = with (rightButton, juce::ModifierKeys::ctrlModifier);

    KnobFixture f;
    f.knob.enableFineDrag();
    f.knob.setValue (12.4, juce::dontSendNotification);
    f.down ({ 0, 0 }, rightButton);
    f.drag ({ 3, 0 }, rightButton, { 0, 0 });
    EXPECT_NEAR (f.knob.getValue(), 15.0, 1.0e-9);

    // Pressing Ctrl re-anchors at the current value and pointer, so (5, 0) keeps 15, and 2 more
    // pixels add 0.2.
    f.drag ({ 5, 0 }, ctrl, { 0, 0 });
    EXPECT_NEAR (f.knob.getValue(), 15.0, 1.0e-9) << "Ctrl pressed: re-anchored, no jump";
    f.drag ({ 7, 0 }, ctrl, { 0, 0 });
    EXPECT_NEAR (f.knob.getValue(), 15.2, 1.0e-9);

    f.drag ({ 7, -1 }, rightButton, { 0, 0 });
    // Releasing Ctrl rounds 15.2 to 15 and re-anchors at (7, -1). (8, -2) is then 1 right and 1
    // up, giving 17.
    EXPECT_NEAR (f.knob.getValue(), 15.0, 1.0e-9) << "Ctrl released: re-anchored on the rounded value";
    f.drag ({ 8, -2 }, rightButton, { 0, 0 });
    EXPECT_NEAR (f.knob.getValue(), 17.0, 1.0e-9);
}

TEST (DualFaceKnob, FineDragDoubleClickWithoutMovementResets)
{
    KnobFixture f;
    f.knob.enableFineDrag();
    f.knob.setDoubleClickReturnValue (true, 30.0);

    // A right press and release without movement sets releasedWithoutMove. A right double click
    // then resets to 30 and makes 30 the drag start, so 2 pixels give 32.
    f.down ({ 10, 10 }, rightButton);
    f.up ({ 10, 10 }, rightButton, { 10, 10 }, false);
    EXPECT_TRUE (f.knob.releasedWithoutMove);

    f.down ({ 10, 10 }, rightButton, 2);
    EXPECT_NEAR (f.knob.getValue(), 30.0, 1.0e-9);
    EXPECT_NEAR (f.knob.dragStartValue, 30.0, 1.0e-9) << "the drag goes on from the default";
    f.drag ({ 12, 10 }, rightButton, { 10, 10 });
    EXPECT_NEAR (f.knob.getValue(), 32.0, 1.0e-9);
    f.up ({ 12, 10 }, rightButton, { 10, 10 }, true);
    EXPECT_FALSE (f.knob.releasedWithoutMove);

    // The last release moved, which clears the flag, so this double click keeps the value at 60.
    f.knob.setValue (60.0);
    f.down ({ 10, 10 }, rightButton, 2);
    EXPECT_NEAR (f.knob.getValue(), 60.0, 1.0e-9) << "the first click moved";
}

// Without fine drag, a right press sets rightPress and the pressed look. The look follows whether
// the pointer is inside the 24-pixel knob, so x = 30 clears it. Releasing outside does not click;
// releasing inside runs onClick and leaves the value unchanged.
TEST (DualFaceKnob, RightClickRunsTheActionWhenReleasedInside)
{
    KnobFixture f;
    f.down ({ 10, 10 }, rightButton);
    EXPECT_TRUE (f.knob.rightPress);
    EXPECT_TRUE (f.pressedProperty());

    f.drag ({ 30, 10 }, rightButton, { 10, 10 });
    EXPECT_FALSE (f.pressedProperty()) << "outside the knob";
    f.drag ({ 12, 10 }, rightButton, { 10, 10 });
    EXPECT_TRUE (f.pressedProperty());

    f.up ({ 30, 10 }, rightButton, { 10, 10 }, true);
    EXPECT_EQ (f.clicks, 0) << "released outside";

    f.down ({ 10, 10 }, rightButton);
    f.up ({ 11, 10 }, rightButton, { 10, 10 }, true);
    EXPECT_EQ (f.clicks, 1);
    EXPECT_EQ (f.knob.getValue(), 50.0);
    EXPECT_FALSE (f.pressedProperty());
}

// While disabled, neither button clicks or shows the pressed look.
TEST (DualFaceKnob, DisabledKnobIgnoresClicks)
{
    KnobFixture f;
    f.knob.setEnabled (false);
    f.down ({ 10, 10 }, leftButton);
    f.up ({ 10, 10 }, leftButton, { 10, 10 }, false);
    f.down ({ 10, 10 }, rightButton);
    f.up ({ 10, 10 }, rightButton, { 10, 10 }, false);
    EXPECT_EQ (f.clicks, 0);
    EXPECT_FALSE (f.pressedProperty());
}

TEST (DualFaceKnob, HoverFadeAndFace)
{
    KnobFixture f;
    // The hover level is published as the knobHover property and follows the same 0.18-per-tick
    // fade as the image button.
    auto hover = [&] { return (double) f.knob.getProperties()["knobHover"]; };

    f.knob.mouseEnter (mouseAt (f.knob, { 5, 5 }, {}));
    for (double level : { 0.18, 0.36, 0.54, 0.72, 0.9, 1.0 })
    {
        ASSERT_TRUE (f.knob.isTimerRunning());
        f.knob.timerCallback();
        EXPECT_NEAR (hover(), level, 1.0e-5);
    }
    EXPECT_FALSE (f.knob.isTimerRunning());

    f.knob.mouseExit (mouseAt (f.knob, { 30, 5 }, {}));
    f.knob.timerCallback();
    EXPECT_NEAR (hover(), 0.82, 1.0e-5);

    // A pending click keeps the timer alive after the fade has finished.
    for (int i = 0; i < 6; ++i)
        f.knob.timerCallback();
    EXPECT_EQ (hover(), 0.0);
    f.down ({ 5, 5 }, leftButton);
    f.knob.timerCallback();
    // A pending click keeps the timer running after the fade has finished, so the long-press check
    // can still fire.
    EXPECT_TRUE (f.knob.isTimerRunning());

    f.knob.setFace (3);
    // setFace stores its index in the knobFace property.
    EXPECT_EQ ((int) f.knob.getProperties()["knobFace"], 3);
}

// ---------------------------------------------------------------------------

namespace
{
// Makes a 100x20 horizontal fader with no text box, the given range and the given starting value,
// set without notification.
template <typename SliderType>
void prepareFader (SliderType& s, double minimum, double maximum, double value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s.setRange (minimum, maximum);
    s.setBounds (0, 0, 100, 20);
    s.setValue (value, juce::dontSendNotification);
}

constexpr auto absolute = juce::Slider::absoluteDrag;
constexpr auto velocity = juce::Slider::velocityDrag;
// In these tests, snapValue with notDragging is treated as a wheel move.
constexpr auto wheel = juce::Slider::notDragging;
} // namespace

// For absolute drags measured against the start value: above the start, the value is rounded down
// after adding 0.001; below it, rounded up after subtracting 0.001. The gain fader also clamps the
// result so it never crosses its start. For example, 2.8 floors to 2, which gain lifts back to
// 2.5.
TEST (EqSliders, AbsoluteDragStepsAwayFromTheStartValue)
{
    struct Case { double proposed; double gain; double freq; };
    const Case cases[] = {
        { 2.5, 2.5, 2.5 },
        { 2.5005, 2.5, 2.5 },   // within 0.001 of the start
        { 2.8, 2.5, 2.0 },      // the gain fader never falls below its start
        { 2.9995, 3.0, 3.0 },   // within 0.001 of a whole step
        { 3.7, 3.0, 3.0 },
        { 2.2, 2.5, 3.0 },      // the gain fader never rises above its start
        { 1.5, 2.0, 2.0 },
        { 0.0005, 0.0, 0.0 },   // ceil (x - 0.001) of a value just above 0
    };

    EqGainSlider gain;
    EqFreqSlider freq;
    prepareFader (gain, -24.0, 24.0, 2.5);
    prepareFader (freq, -24.0, 24.0, 2.5);
    gain.startedDragging();
    freq.startedDragging();

    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (gain.snapValue (c.proposed, absolute), c.gain) << "gain, proposed " << c.proposed;
        EXPECT_DOUBLE_EQ (freq.snapValue (c.proposed, absolute), c.freq) << "freq, proposed " << c.proposed;

        // The start is the value when the drag began, not the slider's value now.
        gain.setValue (c.gain, juce::dontSendNotification);
        freq.setValue (c.freq, juce::dontSendNotification);
    }

    // A new drag captures the value it starts from.
    gain.setValue (5.0, juce::dontSendNotification);
    gain.startedDragging();
    EXPECT_DOUBLE_EQ (gain.snapValue (5.6, absolute), 5.0);
    EXPECT_DOUBLE_EQ (gain.dragStartValue, 5.0);

    // Any other mode in between starts a fresh capture too.
    EXPECT_DOUBLE_EQ (gain.snapValue (4.2, velocity), 4.2);
    gain.setValue (7.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (gain.snapValue (7.4, absolute), 7.0);
    EXPECT_DOUBLE_EQ (gain.dragStartValue, 7.0);
}

TEST (EqSliders, OtherModesAndTheWheel)
{
    EqFreqSlider freq;
    prepareFader (freq, -24.0, 24.0, 2.5);
    // Velocity and wheel moves pass through unchanged on the frequency fader, and velocity passes
    // through on the gain fader.
    EXPECT_DOUBLE_EQ (freq.snapValue (3.14, velocity), 3.14);
    EXPECT_DOUBLE_EQ (freq.snapValue (3.14, wheel), 3.14);

    EqGainSlider gain;
    prepareFader (gain, -3.0, 3.0, 0.0);
    EXPECT_DOUBLE_EQ (gain.snapValue (0.37, velocity), 0.37);

    // The wheel moves at least one whole step, onto whole numbers.
    struct Case { double current, proposed, result; };
    // A wheel move reaches at least the next whole number in its direction, then is clamped to
    // -3..3. For example, 0.0 -> 1.6 gives 2, 2.5 -> 2.6 gives 3, and -2.6 -> -3.4 stops at -3.
    const Case cases[] = {
        { 2.0, 2.0, 2.0 }, { 2.0, 2.3, 3.0 }, { 2.0, 1.7, 1.0 }, { 2.5, 2.6, 3.0 },
        { 2.5, 2.4, 2.0 }, { 0.0, 1.6, 2.0 }, { 2.6, 3.4, 3.0 }, { -2.6, -3.4, -3.0 },
        { 3.0, 3.3, 3.0 }, // limited to the range
    };
    for (const auto& c : cases)
    {
        gain.setValue (c.current, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (gain.snapValue (c.proposed, wheel), c.result) << c.current << " -> " << c.proposed;
    }
}

TEST (FmAmountSlider, Snapping)
{
    FmAmountSlider s;
    prepareFader (s, 0.0, 10.0, 4.3);

    // Velocity passes through, and absolute drags round to the nearest whole number.
    EXPECT_DOUBLE_EQ (s.snapValue (4.77, velocity), 4.77);
    EXPECT_DOUBLE_EQ (s.snapValue (4.77, absolute), 5.0);
    EXPECT_DOUBLE_EQ (s.snapValue (4.2, absolute), 4.0);

    struct Case { double current, proposed, result; };
    // A wheel move goes at least to the next whole number in its direction, and further if the
    // proposal rounds further: 4.0 -> 6.2 gives 6. The result is clamped to 0..10.
    const Case cases[] = {
        { 4.3, 4.35, 5.0 }, // a small step up still reaches the next whole number
        { 4.3, 4.6, 5.0 },
        { 4.0, 4.1, 5.0 },
        { 4.0, 3.9, 3.0 },
        { 4.3, 4.25, 4.0 },
        { 4.0, 6.2, 6.0 },
        { 4.0, 4.0, 4.0 },
        { 10.0, 10.4, 10.0 },
        { 0.0, -0.2, 0.0 },
    };
    for (const auto& c : cases)
    {
        s.setValue (c.current, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (s.snapValue (c.proposed, wheel), c.result) << c.current << " -> " << c.proposed;
    }
}

TEST (ChorusRateSlider, VelocityDragStepsTheRateInHundredths)
{
    ChorusRateSlider s;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setRange (0.0, 127.0);
    s.setValue (64.0, juce::dontSendNotification);

    // (double) 0.1f widens the float constant, so the ratio uses the same rounded 0.1 that a float
    // holds. rateAt maps positions 0..127 exponentially from 0.1 to 20.
    const double ratio = 20.0 / (double) 0.1f;
    auto rateAt = [&] (double position) { return 0.1 * std::pow (ratio, position / 127.0); };

    for (double x : { 0.0, 10.3, 64.0, 64.2, 100.0, 126.9, 127.0 })
    {
        // A velocity snap picks the position whose rate is the proposed rate rounded to
        // hundredths, kept within 0..127.
        const double snapped = s.snapValue (x, velocity);
        const double rate = rateAt (snapped);
        EXPECT_NEAR (rate, std::round (rateAt (x) * 100.0) / 100.0, 1.0e-6) << "position " << x;
        EXPECT_GE (snapped, 0.0);
        EXPECT_LE (snapped, 127.0);
    }

    // At 64 the rate 1.44402.. Hz becomes 1.44 Hz.
    EXPECT_NEAR (rateAt (s.snapValue (64.0, velocity)), 1.44, 1.0e-9);
    EXPECT_DOUBLE_EQ (s.snapValue (0.0, velocity), 0.0);
    EXPECT_NEAR (s.snapValue (127.0, velocity), 127.0, 1.0e-9);

    // An absolute drag rounds to the nearest whole position without clamping to the range. A wheel
    // move steps to the next whole position in its direction.
    EXPECT_DOUBLE_EQ (s.snapValue (64.4, absolute), 64.0);
    EXPECT_DOUBLE_EQ (s.snapValue (127.6, absolute), 128.0) << "an absolute drag is not limited here";
    EXPECT_DOUBLE_EQ (s.snapValue (64.1, wheel), 65.0);
    EXPECT_DOUBLE_EQ (s.snapValue (63.9, wheel), 63.0);
}

TEST (PixelHSlider, PressesLeftOfTheTrackFallThrough)
{
    PixelHSlider s;
    prepareFader (s, 0.0, 1.0, 0.5);
    // m is the pixel position of the minimum value, where the track starts.
    const int m = juce::roundToInt (s.getPositionOfValue (0.0));
    ASSERT_GT (m, 0);

    // Presses left of the track start miss, so they reach whatever lies behind the slider.
    EXPECT_FALSE (s.hitTest (m - 1, 10));
    EXPECT_TRUE (s.hitTest (m, 10));
    EXPECT_TRUE (s.hitTest (99, 10));

    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_TRUE (s.hitTest (0, 10)) << "rotary styles have no track start";

    s.setSliderStyle (juce::Slider::LinearHorizontal);
    // With clicks disabled, the component's own hit test rejects even points on the track.
    s.setInterceptsMouseClicks (false, false);
    EXPECT_FALSE (s.hitTest (m + 5, 10)) << "the component's own test still applies";
}
