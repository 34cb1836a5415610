#include "PixelInputBox.h"

#include "PixelFont.h"

namespace
{
const juce::Colour boxFill { 0xFF612307 };
const juce::Colour boxOutline { 0xFFF1B152 };

bool isPlain (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
} // namespace

PixelInputBox::PixelInputBox()
{
    setWantsKeyboardFocus (true);
}

PixelInputBox::~PixelInputBox()
{
    stopTimer();
}

void PixelInputBox::setFont (PixelFont* fontToUse)
{
    font = fontToUse;
    repaint();
}

void PixelInputBox::dismiss()
{
    // Hiding or removing a focused box moves the focus away, which calls
    // focusLost and so dismiss again from inside this call.
    if (dismissing)
        return;

    const juce::ScopedValueSetter<bool> guard (dismissing, true);
    stopTimer();
    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void PixelInputBox::focusLost (FocusChangeType)
{
    // Once closed, a late focus change has nothing left to close.
    if (isVisible() && getParentComponent() != nullptr)
        dismiss();
}

void PixelInputBox::timerCallback()
{
    cursorVisible = ! cursorVisible;
    repaint();
}

void PixelInputBox::mouseDown (const juce::MouseEvent&)
{
    grabKeyboardFocus();
}

bool PixelInputBox::keyPressed (const juce::KeyPress& key)
{
    const bool plain = isPlain (key);
    const int code = key.getKeyCode();
    const bool plainEnter = plain && code == juce::KeyPress::returnKey;
    const bool plainEscape = plain && code == juce::KeyPress::escapeKey;
    const bool plainBackspace = plain && code == juce::KeyPress::backspaceKey;

    // The first key typed replaces the value shown, even one that is then refused.
    if (replaceOnType && ! (plainEnter || plainEscape || plainBackspace))
    {
        text.clear();
        replaceOnType = false;
    }

    if (plainEnter)
    {
        const double value = juce::jlimit (minValue, juce::jmax (minValue, maxValue), text.getDoubleValue());
        auto commit = onCommit;
        dismiss();
        if (commit)
            commit (value);
        return true;
    }

    if (plainEscape)
    {
        dismiss();
        return true;
    }

    if (plainBackspace)
    {
        text = text.dropLastCharacters (1);
        repaint();
        return true;
    }

    const auto c = key.getTextCharacter();
    juce::juce_wchar accepted = 0;
    if (c >= '0' && c <= '9')
        accepted = c;
    else if (c == '-' && text.isEmpty())
        accepted = '-';
    else if ((c == ',' || c == '.') && ! text.containsChar ('.'))
        accepted = '.';

    if (accepted == 0)
        return false;

    if (text.length() < maxLength)
        text += juce::String::charToString (accepted);
    repaint();
    return true;
}

void PixelInputBox::paint (juce::Graphics& g)
{
    g.fillAll (boxFill);
    g.setColour (boxOutline);
    g.drawRect (getLocalBounds(), 1);

    if (font == nullptr || ! font->sheet.isValid())
        return;

    // Measured with the cursor whether it shows or not: a space is set wider
    // than "_" in fonts with fixed-width signs, and the text must not jump
    // while the cursor blinks.
    const int x = (getWidth() - font->getTextWidth (text + "_")) / 2;
    const auto shown = text + (cursorVisible ? "_" : " ");
    const int y = (getHeight() - font->cellHeight) / 2 + 1;
    font->drawText (g, shown, x, y, 0xFFFFFFFF);
}
