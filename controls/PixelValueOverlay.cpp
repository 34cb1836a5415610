/*
 * paint fills a box and draws the slider's value, or textSource's text, centred in a pixel font.
 * mouseDown loads the shared input box with the slider's range, decimals and current value,
 * centres it over the overlay in the parent's coordinates and gives it keyboard focus. A committed
 * value comes back through a SafePointer to applyTypedValue, which sets the slider synchronously.
 */
#include "PixelValueOverlay.h"

#include "PixelFont.h"
#include "PixelInputBox.h"

namespace
{
const juce::Colour overlayFill { 0xFF376F83 };
const juce::Colour overlayOutline { 0xFF273F63 };
constexpr juce::uint32 overlayText = 0xFFCBE7E7;

bool hasSheet (const PixelFont* f) noexcept
{
    return f != nullptr && f->sheet.isValid();
}
} // namespace

void PixelValueOverlay::paint (juce::Graphics& g)
{
    g.fillAll (overlayFill);
    g.setColour (overlayOutline);
    g.drawRect (getLocalBounds(), 1);

    if (! hasSheet (font) || slider == nullptr)
        return;

    auto s = juce::String (slider->getValue(), decimals).toUpperCase();
    auto* f = font;

    if (textSource)
    {
        if (auto t = textSource(); t.isNotEmpty())
        {
            s = t;
            // altFont is used only for textSource's text, and only when it has a sheet.
            if (hasSheet (altFont))
                f = altFont;
        }
    }

    const int x = (getWidth() - f->getTextWidth (s)) / 2;
    const int y = (getHeight() - f->cellHeight) / 2 + 1;
    f->drawText (g, s, x, y, overlayText);
}

void PixelValueOverlay::mouseDown (const juce::MouseEvent&)
{
    auto* parent = getParentComponent();
    if (inputBox == nullptr || slider == nullptr || parent == nullptr)
        return;

    // The box is a child of the parent, so the overlay's bounds are converted into the parent's
    // coordinates.
    const auto area = parent->getLocalArea (this, getLocalBounds().toFloat());
    const int X = juce::roundToInt (area.getX()), Y = juce::roundToInt (area.getY());
    const int W = juce::roundToInt (area.getWidth()), H = juce::roundToInt (area.getHeight());

    auto& box = *inputBox;
    // The overlay may go before the box closes (the editor closing, a rebind).
    box.onCommit = [overlay = juce::Component::SafePointer<PixelValueOverlay> (this)] (double value)
    {
        if (overlay != nullptr)
            overlay->applyTypedValue (value);
    };
    box.decimals = decimals;
    box.minValue = slider->getMinimum();
    box.maxValue = slider->getMaximum();
    box.text = juce::String (slider->getValue(), decimals);
    box.cursorVisible = true;
    box.replaceOnType = true;
    box.startTimer (PixelInputBox::cursorBlinkMs);

    const int bw = juce::jmax (W, minBoxWidth);
    const int bh = juce::jmax (H, minBoxHeight);
    // An overlay 30 by 10 at (100, 50) gives a 44 by 14 box at (93, 48).
    box.setBounds (X + W / 2 - bw / 2, Y + H / 2 - bh / 2, bw, bh);

    box.setVisible (true);
    // addAndMakeVisible moves the single box into this parent if another parent held it.
    parent->addAndMakeVisible (box);
    box.toFront (false);
    box.grabKeyboardFocus();
}

void PixelValueOverlay::applyTypedValue (double value)
{
    if (slider == nullptr)
        return;

    slider->setValue (value, juce::sendNotificationSync);
    repaint();
}
