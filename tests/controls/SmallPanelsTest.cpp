// Value overlay and entry box, status readout, click area, back panel and veil.

#include <gtest/gtest.h>

#include "PixelTestFont.h"
#include "PixelTestSupport.h"
#include "controls/BackPanel.h"
#include "controls/ClickArea.h"
#include "controls/OscFreezeVeil.h"
#include "controls/PixelInputBox.h"
#include "controls/PixelReadout.h"
#include "controls/PixelValueOverlay.h"

#include <memory>

using namespace pixeltest;

namespace
{
constexpr juce::uint32 overlayFill = 0xFF376F83;
constexpr juce::uint32 overlayOutline = 0xFF273F63;
constexpr juce::uint32 overlayText = 0xFFCBE7E7;

// Paints only the component's own paint, without its children.
juce::Image paintComponent (juce::Component& c)
{
    return paintInto (c, [&] (juce::Graphics& g) { c.paint (g); });
}

// Differing bounds fail before any pixel is compared.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// An editor-like parent holding a slider, its overlay and the shared entry box.
struct OverlayFixture
{
    // Two fonts loaded with different parameters, so text drawn with one differs from the other.
    PixelFont font, altFont;
    juce::Component parent;
    juce::Slider slider;
    PixelValueOverlay overlay;
    PixelInputBox box;
    // Records every value that onValueChange reports, in order.
    std::vector<double> changes;

    // The default overlay, 30 x 10, is smaller than the entry box it opens.
    OverlayFixture (juce::Rectangle<int> overlayBounds = { 50, 40, 30, 10 })
    {
        loadTestFont (font, 8, 8);
        loadTestFont (altFont, 6, 8);
        parent.setSize (200, 100);
        slider.setRange (0.0, 100.0);
        // No notification is sent, so changes starts empty.
        slider.setValue (42.5, juce::dontSendNotification);
        slider.onValueChange = [this] { changes.push_back (slider.getValue()); };
        parent.addAndMakeVisible (slider);
        parent.addAndMakeVisible (overlay);
        overlay.setBounds (overlayBounds);
        overlay.slider = &slider;
        overlay.inputBox = &box;
        overlay.font = &font;
        overlay.decimals = 1;
        box.setFont (&font);
    }

    // A left press inside the overlay is what opens the entry box.
    void open() { overlay.mouseDown (mouseAt (overlay, { 3, 3 }, leftButton)); }

    // Sends a character key, with the character as both key code and text character.
    bool type (juce::juce_wchar c, juce::ModifierKeys mods = {})
    {
        return box.keyPressed (juce::KeyPress ((int) c, mods, c));
    }
    // Sends a key code with no text character, as for Return, Escape and Backspace.
    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        return box.keyPressed (juce::KeyPress (keyCode, mods, 0));
    }
    void typeText (const juce::String& text)
    {
        for (auto c : text)
            type (c);
    }
};
} // namespace

TEST (PixelValueOverlay, DrawsTheValueCentredInItsBox)
{
    OverlayFixture f;
    f.overlay.setSize (40, 12);

    // Builds the image the overlay should produce: its fill, a one-pixel outline, and the text
    // centred by integer halves and moved one row down.
    auto expected = [&] (const PixelFont& font, const juce::String& text)
    {
        return paintInto (f.overlay, [&] (juce::Graphics& g) {
            g.fillAll (juce::Colour (overlayFill));
            g.setColour (juce::Colour (overlayOutline));
            g.drawRect (0, 0, 40, 12, 1);
            font.drawText (g, text, (40 - font.getTextWidth (text)) / 2, (12 - font.cellHeight) / 2 + 1, overlayText);
        });
    };

    EXPECT_TRUE (sameImages (paintComponent (f.overlay), expected (f.font, "42.5")));

    // With zero decimals 7.0 is shown as juce::String (7.0, 0).
    f.overlay.decimals = 0;
    f.slider.setValue (7.0, juce::dontSendNotification);
    EXPECT_TRUE (sameImages (paintComponent (f.overlay), expected (f.font, juce::String (7.0, 0))));

    // A text source that returns nothing leaves the number; any other text is shown as it is.
    juce::String source;
    f.overlay.textSource = [&] { return source; };
    EXPECT_TRUE (sameImages (paintComponent (f.overlay), expected (f.font, juce::String (7.0, 0))));
    source = "12ms";
    EXPECT_TRUE (sameImages (paintComponent (f.overlay), expected (f.font, "12ms")));
    EXPECT_FALSE (sameImages (paintComponent (f.overlay), expected (f.font, "12MS"))) << "not upper-cased";
    // Once altFont is set, the source text is expected in that font.
    f.overlay.altFont = &f.altFont;
    EXPECT_TRUE (sameImages (paintComponent (f.overlay), expected (f.altFont, "12ms")));

    // Without a slider or a font only the box is drawn.
    PixelValueOverlay bare;
    bare.setSize (40, 12);
    bare.font = &f.font;
    const auto box = paintComponent (bare);
    // Opposite corners carry the outline and the inside is solid fill.
    EXPECT_EQ (argbAt (box, 0, 0), overlayOutline);
    EXPECT_EQ (argbAt (box, 39, 11), overlayOutline);
    for (int y = 1; y < 11; ++y)
        for (int x = 1; x < 39; ++x)
            ASSERT_EQ (argbAt (box, x, y), overlayFill);
}

TEST (PixelValueOverlay, PressOpensTheEntryBoxCentredOnIt)
{
    struct Case { juce::Rectangle<int> overlay; juce::Rectangle<int> box; const char* what; };
    // A small overlay gets a 44 x 14 box centred on it by integer halves: 50 + 30 / 2 - 22 = 43
    // and 40 + 10 / 2 - 7 = 38, and the odd 31 x 11 truncates to the same box. An overlay of 60 x
    // 20 or more keeps its own bounds.
    const Case cases[] = {
        { { 50, 40, 30, 10 }, { 43, 38, 44, 14 }, "small overlay: 44x14, 7 left and 2 up" },
        { { 50, 40, 60, 20 }, { 50, 40, 60, 20 }, "large overlay: its own bounds" },
        { { 50, 40, 31, 11 }, { 43, 38, 44, 14 }, "odd sizes: integer halves" },
    };

    for (const auto& c : cases)
    {
        OverlayFixture f (c.overlay);
        f.open();
        EXPECT_EQ (f.box.getBounds(), c.box) << c.what;
        EXPECT_EQ (f.box.getParentComponent(), &f.parent) << c.what;
        EXPECT_TRUE (f.box.isVisible());
        // The box is added as the last child, so it paints in front of its siblings.
        EXPECT_EQ (f.parent.getIndexOfChildComponent (&f.box), f.parent.getNumChildComponents() - 1) << "in front";
        // The box takes its text from the slider at the overlay's decimals, its limits from the
        // slider range, and starts a 500 ms cursor blink.
        EXPECT_EQ (f.box.text, "42.5");
        EXPECT_EQ (f.box.decimals, 1);
        EXPECT_EQ (f.box.minValue, 0.0);
        EXPECT_EQ (f.box.maxValue, 100.0);
        EXPECT_TRUE (f.box.replaceOnType);
        EXPECT_TRUE (f.box.cursorVisible);
        EXPECT_TRUE (f.box.isTimerRunning());
        EXPECT_EQ (f.box.getTimerInterval(), 500);
    }

    // Nothing happens without a box, a slider or a parent.
    OverlayFixture noBox;
    noBox.overlay.inputBox = nullptr;
    noBox.open();
    EXPECT_EQ (noBox.box.getParentComponent(), nullptr);

    OverlayFixture noSlider;
    noSlider.overlay.slider = nullptr;
    noSlider.open();
    EXPECT_EQ (noSlider.box.getParentComponent(), nullptr);

    OverlayFixture noParent;
    // Taken off the editor, the overlay has no parent that could host the box.
    noParent.parent.removeChildComponent (&noParent.overlay);
    noParent.open();
    EXPECT_EQ (noParent.box.getParentComponent(), nullptr);
}

TEST (PixelInputBox, CommitsTheTypedValueClampedToTheRange)
{
    struct Case { juce::String typed; double committed; };
    const Case cases[] = {
        { "150", 100.0 }, { "-5", 0.0 }, { "37", 37.0 }, { "1,5", 1.5 }, { "-", 0.0 }, { ".5", 0.5 },
    };

    for (const auto& c : cases)
    {
        OverlayFixture f;
        f.open();
        f.typeText (c.typed);
        EXPECT_TRUE (f.press (juce::KeyPress::returnKey));
        // Committing removes the box, hides it and stops the blink timer.
        EXPECT_EQ (f.box.getParentComponent(), nullptr) << c.typed;
        EXPECT_FALSE (f.box.isVisible());
        EXPECT_FALSE (f.box.isTimerRunning());
        EXPECT_EQ (f.slider.getValue(), c.committed) << "typed '" << c.typed << "'";
        // Exactly one change is reported, and it has already arrived when keyPressed returns.
        EXPECT_EQ (f.changes, std::vector<double> { c.committed }) << "one synchronous change, typed '" << c.typed << "'";
    }

    // Enter straight away commits the value shown; an emptied text commits 0.
    OverlayFixture shown;
    // Shown at one decimal as 42.5, so Enter commits 42.5 and not 42.54.
    shown.slider.setValue (42.54, juce::dontSendNotification);
    shown.open();
    shown.press (juce::KeyPress::returnKey);
    EXPECT_EQ (shown.slider.getValue(), 42.5);

    OverlayFixture emptied;
    // A range that contains 0, so the emptied text is seen to commit 0 itself rather than a
    // clamped limit.
    emptied.slider.setRange (-10.0, 10.0);
    emptied.slider.setValue (5.0, juce::dontSendNotification);
    emptied.open();
    // Three backspaces remove every character of "5.0".
    for (int i = 0; i < 3; ++i)
        emptied.press (juce::KeyPress::backspaceKey);
    EXPECT_EQ (emptied.box.text, "");
    emptied.press (juce::KeyPress::returnKey);
    EXPECT_EQ (emptied.slider.getValue(), 0.0);
}

TEST (PixelInputBox, EscapeAndFocusLossLeaveTheValueAlone)
{
    OverlayFixture f;
    f.open();
    f.typeText ("99");
    // Escape is consumed, closes the box and leaves the slider untouched.
    EXPECT_TRUE (f.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (f.box.getParentComponent(), nullptr);
    EXPECT_EQ (f.slider.getValue(), 42.5);

    f.open();
    f.typeText ("99");
    // A mouse click moving the focus away dismisses the box without committing what was typed.
    f.box.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (f.box.getParentComponent(), nullptr);
    EXPECT_FALSE (f.box.isVisible());
    EXPECT_EQ (f.slider.getValue(), 42.5);
    // Neither way of closing reports any change.
    EXPECT_TRUE (f.changes.empty());

    // Closed already: a late focus loss or a second dismissal changes nothing.
    f.box.focusLost (juce::Component::focusChangedDirectly);
    f.box.dismiss();
    EXPECT_EQ (f.box.getParentComponent(), nullptr);
    EXPECT_FALSE (f.box.isVisible());
}

TEST (PixelInputBox, Typing)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Step { juce::juce_wchar key; int keyCode; juce::ModifierKeys mods; bool consumed; const char* text; };
    struct Case { std::vector<Step> steps; const char* what; };
    constexpr int none = 0;
    const Case cases[] = {
        { { { '1', none, {}, true, "1" }, { ',', none, {}, true, "1." }, { '5', none, {}, true, "1.5" },
            { '.', none, {}, false, "1.5" }, { ',', none, {}, false, "1.5" }, { '-', none, {}, false, "1.5" } },
          "first digit replaces, comma stored as a point, one point only, minus only first" },
        { { { 0, juce::KeyPress::backspaceKey, {}, true, "42." }, { '7', none, {}, true, "7" } },
          "backspace first trims the shown value, the next digit still replaces it" },
        { { { 'a', none, {}, false, "" }, { '3', none, {}, true, "3" } },
          "a letter first clears the text and is refused" },
        { { { '-', none, {}, true, "-" }, { '-', none, {}, false, "-" }, { '2', none, {}, true, "-2" } },
          "minus first" },
        { { { 0, juce::KeyPress::backspaceKey, shift, false, "" } },
          "Shift+Backspace is no plain Backspace: it clears the shown value and is refused" },
        { { { 0, juce::KeyPress::backspaceKey, {}, true, "42." }, { 0, juce::KeyPress::backspaceKey, {}, true, "42" },
            { 0, juce::KeyPress::backspaceKey, {}, true, "4" }, { 0, juce::KeyPress::backspaceKey, {}, true, "" },
            { 0, juce::KeyPress::backspaceKey, {}, true, "" } },
          "backspace down to nothing" },
    };

    for (const auto& c : cases)
    {
        OverlayFixture f;
        f.open();
        for (const auto& s : c.steps)
        {
            // A key code of none means a character key. Otherwise a code-only key is sent with the
            // step's modifiers.
            const bool consumed = s.keyCode != none ? f.press (s.keyCode, s.mods) : f.type (s.key, s.mods);
            EXPECT_EQ (consumed, s.consumed) << c.what << ": after '" << f.box.text << "'";
            EXPECT_EQ (f.box.text, s.text) << c.what;
        }
        // None of these steps closes the box.
        EXPECT_EQ (f.box.getParentComponent(), &f.parent) << c.what << ": still open";
    }

    // The 13th character is dropped, though the key is consumed.
    OverlayFixture f;
    f.open();
    // Text is limited to 12 characters.
    f.typeText ("123456789012");
    EXPECT_EQ (f.box.text, "123456789012");
    EXPECT_TRUE (f.type ('3'));
    EXPECT_EQ (f.box.text, "123456789012");

    // Enter with a modifier is not a commit.
    EXPECT_FALSE (f.press (juce::KeyPress::returnKey, shift));
    EXPECT_EQ (f.box.getParentComponent(), &f.parent);
}

TEST (PixelInputBox, CommitAfterTheOverlayIsGone)
{
    juce::Component parent;
    parent.setSize (100, 50);
    juce::Slider slider;
    slider.setRange (0.0, 100.0);
    slider.setValue (42.5, juce::dontSendNotification);
    PixelInputBox box;

    auto overlay = std::make_unique<PixelValueOverlay>();
    parent.addAndMakeVisible (*overlay);
    overlay->setBounds (10, 10, 30, 10);
    overlay->slider = &slider;
    overlay->inputBox = &box;
    // Opens the box straight through mouseDown, as a user's press would.
    overlay->mouseDown (mouseAt (*overlay, { 3, 3 }, leftButton));

    // The overlay goes (a rebind, the editor closing) while the box is still open.
    overlay.reset();
    // The text is set directly, skipping the typing rules.
    box.text = "12";
    // Return is still consumed and the box closes, but the slider keeps 42.5: with its overlay
    // gone the box commits nothing.
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (slider.getValue(), 42.5);
    EXPECT_EQ (box.getParentComponent(), nullptr);
}

TEST (PixelInputBox, DrawsTextWithABlinkingCursorThatDoesNotMoveIt)
{
    OverlayFixture f;
    f.open();
    f.box.text = "12";
    const juce::uint32 white = 0xFFFFFFFF;

    const auto on = paintComponent (f.box);
    // A corner pixel carries the outline colour and an inner one the fill.
    EXPECT_EQ (argbAt (on, 0, 0), 0xFFF1B152u);
    EXPECT_EQ (argbAt (on, 2, 2), 0xFF612307u);
    const int width = f.font.getTextWidth ("12_");
    // The text is centred using the width of "12_", cursor included, so hiding the cursor does not
    // shift the digits. Vertically this is (14 - 8) / 2 + 1 inside the box, plus one more row.
    EXPECT_EQ (firstPixelOf (on, white), juce::Point<int> ((44 - width) / 2, (14 - 8) / 2 + 1 + 1));

    // Each timer tick toggles cursorVisible.
    f.box.timerCallback();
    EXPECT_FALSE (f.box.cursorVisible);
    const auto off = paintComponent (f.box);
    EXPECT_EQ (firstPixelOf (off, white).x, firstPixelOf (on, white).x);
    EXPECT_FALSE (sameImages (on, off)) << "the cursor blinks";
    f.box.timerCallback();
    EXPECT_TRUE (f.box.cursorVisible);
}

TEST (PixelReadout, PollsItsTextAndCentresTheCapitals)
{
    PixelFont font;
    loadTestFont (font, 10, 12);

    PixelReadout readout;
    readout.setSize (200, 20);
    // The readout polls about 30 times a second and lets mouse events pass through.
    EXPECT_EQ (readout.getTimerInterval(), 33);
    bool self = true, children = true;
    readout.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    // With no text source, a tick leaves the text empty.
    readout.timerCallback();
    EXPECT_TRUE (readout.text.isEmpty()) << "no text function";

    juce::String status = "OSC 1 DETUNE";
    int polls = 0;
    // The counter shows that each tick calls the source exactly once.
    readout.textSource = [&] { ++polls; return status; };
    readout.timerCallback();
    EXPECT_EQ (readout.text, status);
    EXPECT_EQ (polls, 1);

    EXPECT_TRUE (isBlank (paintComponent (readout))) << "no font yet";
    readout.font = &font;
    const auto image = paintComponent (readout);
    // The text starts at the left edge, and the font's ink height is centred vertically.
    const auto at = firstPixelOf (image, 0xFFF1B152);
    EXPECT_EQ (at.x, 0);
    EXPECT_EQ (at.y, (20 - font.inkHeight) / 2) << "the capitals' ink centred";

    // An empty status blanks the readout on the next tick.
    status = {};
    readout.timerCallback();
    EXPECT_TRUE (readout.text.isEmpty());
    EXPECT_TRUE (isBlank (paintComponent (readout)));
}

TEST (ClickArea, InvisibleUntilHoveredAndClicksInside)
{
    ClickArea area;
    area.setSize (16, 21);
    // An 8 x 7 image that paint stretches over the 16 x 21 area.
    area.image = solidImage (8, 7, juce::Colours::red);
    int clicks = 0;
    area.onClick = [&] { ++clicks; };
    EXPECT_EQ (area.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Nothing is drawn while hoverLevel is 0.
    EXPECT_TRUE (isBlank (paintComponent (area)));

    area.mouseEnter (mouseAt (area, { 2, 2 }, {}));
    // Each tick adds 0.18 until the level reaches 1.0, where the timer stops.
    for (float level : { 0.18f, 0.36f, 0.54f, 0.72f, 0.9f, 1.0f })
    {
        ASSERT_TRUE (area.isTimerRunning());
        area.timerCallback();
        EXPECT_NEAR (area.hoverLevel, level, 1.0e-5f);
    }
    EXPECT_FALSE (area.isTimerRunning());

    const auto lit = paintComponent (area);
    EXPECT_EQ (argbAt (lit, 0, 0), 0xFFFF0000u);
    EXPECT_EQ (argbAt (lit, 14, 19), 0xFFFF0000u) << "stretched over the whole area";

    area.hoverLevel = 0.5f;
    // The image is drawn at hoverLevel opacity, so 0.5 gives an alpha of about 128.
    EXPECT_NEAR (paintComponent (area).getPixelAt (5, 5).getAlpha(), 128, 2);
    area.hoverLevel = 0.001f;
    EXPECT_TRUE (isBlank (paintComponent (area)));

    // The press was at (5, 5), but the release at (20, 5) falls outside the 16-pixel width, so no
    // click is counted.
    area.mouseUp (mouseAt (area, { 20, 5 }, leftButton, 1, true, juce::Point<float> { 5, 5 }));
    EXPECT_EQ (clicks, 0) << "released outside";
    area.mouseUp (mouseAt (area, { 5, 5 }, leftButton));
    EXPECT_EQ (clicks, 1);

    // Leaving sets the target to 0 and restarts the timer so the highlight fades out.
    area.mouseExit (mouseAt (area, { 30, 5 }, {}));
    EXPECT_EQ (area.hoverTarget, 0.0f);
    EXPECT_TRUE (area.isTimerRunning());

    ClickArea noImage;
    noImage.setSize (10, 10);
    noImage.hoverLevel = 1.0f;
    // Without an image nothing is drawn, even at full hover.
    EXPECT_TRUE (isBlank (paintComponent (noImage)));
}

TEST (BackPanel, PaintsItsImageAndClosesOnlyOnItsOwnClick)
{
    BackPanel panel;
    panel.setSize (40, 30);
    // The panel is opaque and paints black where it has no image.
    EXPECT_TRUE (panel.isOpaque());

    auto black = paintComponent (panel);
    EXPECT_EQ (argbAt (black, 39, 29), 0xFF000000u);

    panel.image = solidImage (10, 5, juce::Colours::red);
    const auto image = paintComponent (panel);
    EXPECT_EQ (argbAt (image, 9, 4), 0xFFFF0000u);
    // The image is drawn at its own size from the origin, not stretched as ClickArea does.
    EXPECT_EQ (argbAt (image, 10, 4), 0xFF000000u) << "drawn at its own size";

    int closes = 0;
    panel.onClick = [&] { ++closes; };

    juce::Component donate;
    panel.addAndMakeVisible (donate);
    donate.setBounds (5, 5, 10, 10);

    // The event's component is the child, so the panel ignores it and does not close.
    panel.mouseUp (mouseAt (donate, { 2, 2 }, leftButton)); // as a mouse listener of its children hears it
    EXPECT_EQ (closes, 0) << "a press on the donate button";
    panel.mouseUp (mouseAt (panel, { 50, 5 }, leftButton, 1, true, juce::Point<float> { 5, 5 }));
    EXPECT_EQ (closes, 0) << "released outside";
    panel.mouseUp (mouseAt (panel, { 30, 20 }, leftButton));
    EXPECT_EQ (closes, 1);
}

TEST (OscFreezeVeil, CheckerboardOfDotsWhileActive)
{
    OscFreezeVeil veil;
    EXPECT_FALSE (veil.isVisible());
    bool self = true, children = true;
    veil.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    veil.setSize (3, 2);
    EXPECT_TRUE (isBlank (paintComponent (veil)));

    veil.active = true;
    const auto image = paintComponent (veil);
    const auto dot = juce::Colour (OscFreezeVeil::dotColour);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // Dots sit where x + y is even, so neighbouring pixels alternate.
            const bool isDot = (x + y) % 2 == 0;
            const auto c = image.getPixelAt (x, y);
            EXPECT_EQ (c.getAlpha(), isDot ? dot.getAlpha() : 0) << x << ", " << y;
            if (isDot)
            {
                // Red and blue may differ by 1 from the dot colour.
                EXPECT_NEAR (c.getRed(), dot.getRed(), 1);
                EXPECT_NEAR (c.getBlue(), dot.getBlue(), 1);
            }
        }
}

namespace
{
// Gives its keyboard focus away as it is hidden, and again once it has been
// taken off its parent: what the framework does with a focused box.
struct BoxLosingFocus : PixelInputBox
{
    // Count how often the box is hidden and how often it is taken off its parent.
    int hides = 0, removals = 0;
    void visibilityChanged() override
    {
        if (! isVisible())
        {
            ++hides;
            // Calls focusLost while the dismissal that hid the box is still running.
            focusLost (focusChangedDirectly);
        }
    }
    void parentHierarchyChanged() override
    {
        if (getParentComponent() == nullptr)
        {
            ++removals;
            // A second re-entrant focusLost, made once the parent is gone.
            focusLost (focusChangedDirectly);
        }
    }
};
} // namespace

TEST (PixelInputBox, DismissalRunsOnceWhenClosingMovesTheFocus)
{
    juce::Component parent;
    parent.setSize (200, 100);
    BoxLosingFocus box;
    juce::Slider slider;
    slider.setRange (0.0, 100.0);
    int changes = 0;
    slider.onValueChange = [&] { ++changes; };
    PixelValueOverlay overlay;
    parent.addAndMakeVisible (overlay);
    overlay.setBounds (10, 10, 30, 10);
    overlay.slider = &slider;
    overlay.inputBox = &box;

    struct Close { int keyCode; juce::juce_wchar character; int changes; const char* what; };
    const Close closes[] = {
        { juce::KeyPress::returnKey, 0, 1, "Enter commits once" },
        { juce::KeyPress::escapeKey, 0, 0, "Escape" },
        { 0, 0, 0, "focus lost" },
    };

    for (const auto& c : closes)
    {
        // Each case starts at 0 with the counters cleared.
        slider.setValue (0.0, juce::dontSendNotification);
        changes = 0;
        box.hides = box.removals = 0;

        overlay.mouseDown (mouseAt (overlay, { 3, 3 }, leftButton));
        ASSERT_EQ (box.getParentComponent(), &parent);
        // A '7' is typed so that a commit would show up as the value 7.
        box.keyPressed (juce::KeyPress ((int) '7', {}, '7'));

        // A key code of 0 stands for the focus-loss case.
        if (c.keyCode != 0)
            EXPECT_TRUE (box.keyPressed (juce::KeyPress (c.keyCode))) << c.what;
        else
            box.focusLost (juce::Component::focusChangedByMouseClick);

        EXPECT_EQ (box.getParentComponent(), nullptr) << c.what;
        EXPECT_FALSE (box.isVisible()) << c.what;
        // A single hide and a single removal show that the re-entrant focusLost calls did not run
        // the dismissal again.
        EXPECT_EQ (box.hides, 1) << c.what;
        EXPECT_EQ (box.removals, 1) << c.what << ": taken off its parent once";
        EXPECT_EQ (changes, c.changes) << c.what;
        // Only Enter commits the typed 7.
        EXPECT_EQ (slider.getValue(), c.changes == 1 ? 7.0 : 0.0) << c.what;
    }
}
