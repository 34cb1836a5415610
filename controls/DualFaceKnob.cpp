/*
 * mouseDown sorts each press into one mode: a right-button fine drag, a plain right press, a plain
 * left press held as a pending click, or the slider's own drag. mouseDrag and mouseUp then act on
 * whichever flag is set. A pending click turns into a slider drag once it moves past
 * clickSlopPixels, outlasts clickWindowMs or gains a modifier key. Hover, pressed state and face
 * go into component properties for the look-and-feel. One timer drives the hover fade and also
 * drops the pressed look of a press that is too long to be a click.
 */
#include "DualFaceKnob.h"

#include "HoverFade.h"

#include <cmath>

namespace
{
bool anyModifierKey (const juce::ModifierKeys& mods) noexcept
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
}
} // namespace

DualFaceKnob::DualFaceKnob() = default;

DualFaceKnob::~DualFaceKnob()
{
    stopTimer();
}

void DualFaceKnob::setFace (int face)
{
    getProperties().set ("knobFace", face);
    repaint();
}

void DualFaceKnob::disableClickAction()
{
    clickActionEnabled = false;
}

void DualFaceKnob::enableFineDrag()
{
    fineDragEnabled = true;
}

void DualFaceKnob::setPressed (bool shouldBePressed)
{
    // An unchanged state returns early, with no property write or repaint.
    if (pressed == shouldBePressed)
        return;

    pressed = shouldBePressed;
    getProperties().set ("knobPress", pressed);
    repaint();
}

bool DualFaceKnob::clickWindowExpired() const
{
    // The counter wraps after 49 days; a signed difference survives the wrap.
    const auto elapsed = (juce::int32) (juce::Time::getMillisecondCounter() - pressTime);
    // Example: pressTime 4294967000 and the counter wrapped to 200. The unsigned difference is
    // 496, which as int32 is above 300, so the window has expired.
    return elapsed > (juce::int32) clickWindowMs;
}

bool DualFaceKnob::containsPoint (juce::Point<float> p) const
{
    return getLocalBounds().toFloat().contains (p);
}

void DualFaceKnob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    hoverTarget = 1.0f;
    startTimer (HoverFade::tickMs);
}

void DualFaceKnob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    hoverTarget = 0.0f;
    startTimer (HoverFade::tickMs);
}

void DualFaceKnob::mouseDown (const juce::MouseEvent& e)
{
    // Every press clears the previous gesture's flags before choosing a mode.
    pendingClick = false;
    sliderDragActive = false;
    rightPress = false;
    fineDragging = false;

    const bool enabled = isEnabled();
    const bool right = e.mods.isRightButtonDown();
    const bool plain = ! anyModifierKey (e.mods);

    // Fine drag takes a right press whatever modifier keys are down, ahead of the other modes.
    if (fineDragEnabled && enabled && right)
    {
        fineDragging = true;
        if (onFineDrag)
            onFineDrag (true);

        // The slider's double-click handling runs only if the previous fine press was released
        // without moving.
        if (e.getNumberOfClicks() > 1 && releasedWithoutMove)
            juce::Slider::mouseDoubleClick (e);

        // Starts the slider's drag so the attachment opens its change gesture.
        juce::Slider::mouseDown (e);
        dragStart = e.position;
        dragStartValue = getValue();
        fineTenths = e.mods.isCtrlDown();
        return;
    }

    // A plain right press only shows the pressed look; onClick runs on release over the knob.
    if (enabled && right && plain)
    {
        rightPress = true;
        setPressed (true);
        return;
    }

    // The left click is deferred. The timer runs so the pressed look can drop once the window
    // passes.
    if (enabled && e.mods.isLeftButtonDown() && plain && clickActionEnabled)
    {
        pendingClick = true;
        pressPoint = e.position;
        pressTime = juce::Time::getMillisecondCounter();
        setPressed (true);
        startTimer (HoverFade::tickMs);
        return;
    }

    // Everything else, including modified clicks and left clicks with the click action disabled,
    // goes straight to the slider.
    sliderDragActive = true;
    juce::Slider::mouseDown (e);
}

void DualFaceKnob::giveUpPendingClick (const juce::MouseEvent& e)
{
    pendingClick = false;
    setPressed (false);
    sliderDragActive = true;

    // The drag starts where the knob was pressed. Alt is dropped so the slider
    // does not take the press for an Alt-click reset.
    const juce::MouseEvent atPress (e.source, pressPoint, e.mods.withoutFlags (juce::ModifierKeys::altModifier),
                                    e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                                    e.eventComponent, e.originalComponent, e.eventTime,
                                    e.mouseDownPosition, e.mouseDownTime, e.getNumberOfClicks(),
                                    e.mouseWasDraggedSinceMouseDown());
    // A press at the original point followed by a drag to the current point lets the slider see
    // all the movement since the press.
    juce::Slider::mouseDown (atPress);
    juce::Slider::mouseDrag (e);
}

void DualFaceKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (fineDragging)
    {
        // Pressing or releasing Ctrl mid-drag re-anchors, so the value does not jump.
        if (e.mods.isCtrlDown() != fineTenths)
        {
            fineTenths = e.mods.isCtrlDown();
            dragStart = e.position;
            dragStartValue = getValue();
        }

        // Moving up and moving right both increase d, in whole pixels. Example: 4 up and 3 right
        // gives d = 7. From 2.5 that yields 3.2 in tenths, or round(2.5) + 7 = 10 in whole steps.
        const auto d = (double) juce::roundToInt ((dragStart.y - e.position.y) + (e.position.x - dragStart.x));
        const double proposed = fineTenths ? dragStartValue + 0.1 * d
                                           : std::round (dragStartValue) + d;
        // The result is clamped to the slider's range and sent synchronously.
        setValue (juce::jlimit (getMinimum(), getMaximum(), proposed), juce::sendNotificationSync);
        return;
    }

    if (rightPress)
    {
        // The pressed look follows whether the pointer is still over the knob.
        setPressed (containsPoint (e.position));
        return;
    }

    if (pendingClick)
    {
        const bool stillAClick = e.position.getDistanceFrom (pressPoint) <= clickSlopPixels
                                 && ! clickWindowExpired()
                                 && ! anyModifierKey (e.mods);
        if (! stillAClick)
            giveUpPendingClick (e);
        return;
    }

    if (sliderDragActive)
        juce::Slider::mouseDrag (e);
}

void DualFaceKnob::mouseUp (const juce::MouseEvent& e)
{
    if (fineDragging)
    {
        fineDragging = false;
        // Saved for the next fine press, which decides from it whether to pass on a double click.
        releasedWithoutMove = ! e.mouseWasDraggedSinceMouseDown();
        juce::Slider::mouseUp (e);
        if (onFineDrag)
            onFineDrag (false);
        return;
    }

    if (rightPress)
    {
        rightPress = false;
        setPressed (false);
        if (containsPoint (e.position) && onClick)
            onClick();
        return;
    }

    if (pendingClick)
    {
        pendingClick = false;
        setPressed (false);
        // onClick runs only if the release is still inside the click window and no modifier is
        // held.
        if (! clickWindowExpired() && ! anyModifierKey (e.mods) && onClick)
            onClick();
        return;
    }

    if (sliderDragActive)
    {
        sliderDragActive = false;
        juce::Slider::mouseUp (e);
    }
}

void DualFaceKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // With the click action on, double clicks are ignored, since each left press is treated as a
    // click.
    if (clickActionEnabled)
        return;

    if (isEnabled() && e.mods.isLeftButtonDown() && ! anyModifierKey (e.mods))
        juce::Slider::mouseDoubleClick (e);
}

void DualFaceKnob::timerCallback()
{
    if (hoverLevel != hoverTarget)
    {
        hoverLevel = HoverFade::step (hoverLevel, hoverTarget);
        getProperties().set ("knobHover", (double) hoverLevel);
        repaint();
    }

    // The pressed look drops once the press is too long to be a click.
    if (pendingClick && pressed && clickWindowExpired())
        setPressed (false);

    // The timer keeps running while a pending click still looks pressed, so the check above can
    // eventually release it.
    if (hoverLevel == hoverTarget && ! (pendingClick && pressed))
        stopTimer();
}
