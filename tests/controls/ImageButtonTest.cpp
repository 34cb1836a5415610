// Image buttons: faces, press offset, alpha hit test, hover glow, and the
// mix button's right drag and meter face.

#include <gtest/gtest.h>

#include "PixelTestSupport.h"
#include "controls/FmMixButton.h"
#include "controls/PixelImageButton.h"

#include <cmath>
#include <limits>

using namespace pixeltest;

namespace
{
// Zero ARGB is what argbAt reads for a pixel that the paint left untouched.
constexpr juce::uint32 transparent = 0;
constexpr juce::uint32 fallbackLit = 0xFF639FAB;
constexpr juce::uint32 fallbackOutline = 0xFFA3CFD3;

// Renders b into an image through paintInto. JUCE's paintButton takes the highlighted flag before
// the down flag, which is the reverse of this helper's parameter order.
juce::Image paintButton (PixelImageButton& b, bool down, bool highlighted = false)
{
    return paintInto (b, [&] (juce::Graphics& g) { b.paintButton (g, highlighted, down); });
}
} // namespace

// With no images set, the button draws an outline ring one pixel in from its edges around a filled
// centre. The corner pixel (0, 0) and the far corner (19, 19) stay transparent, while (1, 1) and
// (18, 18) belong to the ring. The centre is opaque black when off, and fallbackLit when toggled
// on or held down.
TEST (PixelImageButton, FallbackFaceWithoutImages)
{
    PixelImageButton b;
    b.setBounds (0, 0, 20, 20);

    auto off = paintButton (b, false);
    EXPECT_EQ (argbAt (off, 0, 0), transparent);
    EXPECT_EQ (argbAt (off, 1, 1), fallbackOutline);
    EXPECT_EQ (argbAt (off, 18, 18), fallbackOutline);
    EXPECT_EQ (argbAt (off, 10, 10), 0xFF000000u);
    EXPECT_EQ (argbAt (off, 19, 19), transparent);

    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (argbAt (paintButton (b, false), 10, 10), fallbackLit);

    b.setToggleState (false, juce::dontSendNotification);
    // The toggle is off again here, so the lit centre comes from the down flag alone.
    EXPECT_EQ (argbAt (paintButton (b, true), 10, 10), fallbackLit) << "held down";
}

TEST (PixelImageButton, FaceChoiceAndPressOffset)
{
    const juce::Colour red (0xFFFF0000), green (0xFF00FF00);

    PixelImageButton b;
    b.setBounds (3, 4, 30, 30);
    b.setImages (solidImage (15, 15, red), solidImage (15, 15, green));

    // The press offset grows the bounds by its size, so 30 high becomes 32. The 30x30 face keeps
    // its size and has two spare rows to sink into when pressed.
    b.setPressOffset (2);
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (3, 4, 30, 32)) << "the face keeps its size";
    // Setting the same offset a second time leaves the height at 32, so the growth is not applied
    // twice.
    b.setPressOffset (2);
    EXPECT_EQ (b.getHeight(), 32) << "same offset again changes nothing";

    // (The framework's scaled image drawing leaves the last column and row a
    // shade short of opaque, so the checks stay one pixel inside.)
    auto up = paintButton (b, false);
    EXPECT_EQ (argbAt (up, 0, 0), red.getARGB());
    EXPECT_EQ (argbAt (up, 28, 28), red.getARGB());
    // Not pressed, the face fills rows 0..29. Row 30 is one of the two spare rows and stays empty.
    EXPECT_EQ (argbAt (up, 0, 30), transparent);

    // Held down: shown lit (press preview), two pixels lower.
    auto down = paintButton (b, true);
    // Pressed, the face is drawn two rows lower: row 1 is empty, and rows 2..31 show the green lit
    // face.
    EXPECT_EQ (argbAt (down, 5, 1), transparent);
    EXPECT_EQ (argbAt (down, 5, 2), green.getARGB());
    EXPECT_EQ (argbAt (down, 5, 30), green.getARGB());

    // With the preview off, a held button keeps its off face. Row 10 lies inside the face whether
    // it is shifted or not.
    b.disablePressPreview();
    EXPECT_EQ (argbAt (paintButton (b, true), 5, 10), red.getARGB());

    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (argbAt (paintButton (b, false), 5, 10), green.getARGB()) << "toggled on shows the lit face";

    PixelImageButton unsized;
    // On an empty button the offset is still stored, but the bounds stay empty rather than
    // becoming 0x2.
    unsized.setPressOffset (2);
    EXPECT_TRUE (unsized.getBounds().isEmpty()) << "an unsized button is not grown";
    EXPECT_EQ (unsized.pressOffset, 2);
}

TEST (PixelImageButton, AlphaHitTest)
{
    // 10x10 faces on a 20x20 button: the off face is opaque in its left half,
    // the on face in its bottom-right quarter.
    juce::Image offFace (juce::Image::ARGB, 10, 10, true);
    offFace.clear ({ 0, 0, 5, 10 }, juce::Colours::white);
    juce::Image onFace (juce::Image::ARGB, 10, 10, true);
    onFace.clear ({ 5, 5, 5, 5 }, juce::Colours::white);

    PixelImageButton b;
    b.setBounds (0, 0, 20, 20);
    b.setImages (offFace, onFace);

    // Until enableAlphaHitTest is called, every point inside the bounds hits, even where both
    // faces are clear.
    EXPECT_TRUE (b.hitTest (15, 2)) << "without alpha testing the whole box hits";

    b.enableAlphaHitTest();
    struct Case { int x, y; bool hit; const char* what; };
    // The faces are stretched to 20x20, so (2, 2) falls in the off face's opaque left half and
    // (15, 15) in the on face's opaque bottom-right quarter. A point hits when it is opaque in
    // either face. Points outside the bounds miss, including far negative ones, so they are never
    // mapped into an image.
    const Case cases[] = {
        { 2, 2, true, "opaque in the off face" },
        { 15, 15, true, "opaque in the on face only" },
        { 15, 2, false, "transparent in both faces" },
        { -1, 5, false, "left of the button" },
        { 5, -1, false, "above the button" },
        { -19, -19, false, "far above and left" },
        { 20, 5, false, "right of the button" },
        { 5, 20, false, "below the button" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (b.hitTest (c.x, c.y), c.hit) << c.what;

    // A null image is treated as nowhere opaque, not read.
    EXPECT_FALSE (b.isOpaqueAt (juce::Image(), 2, 2)) << "null image";

    // The face is pressOffset shorter: the lowest rows map past the image.
    b.setPressOffset (4); // 20 x 24, face 20 x 20
    // The button is now 20x24 but the face is drawn 20x20. y = 19 therefore maps into the image's
    // last row, while y = 20 maps past the image and counts as clear.
    EXPECT_TRUE (b.isOpaqueAt (offFace, 2, 19));
    EXPECT_FALSE (b.isOpaqueAt (offFace, 2, 20));
}

// mouseEnter sets the target to 1 and starts the timer. Each tick moves hoverLevel 0.18 toward the
// target. On the sixth tick 0.9 + 0.18 would overshoot, so the level is clamped to exactly 1.0 and
// the timer stops.
TEST (PixelImageButton, HoverFadeSteps)
{
    PixelImageButton b;
    b.setBounds (0, 0, 20, 20);

    b.mouseEnter (mouseAt (b, { 5, 5 }, {}));
    EXPECT_EQ (b.hoverTarget, 1.0f);
    EXPECT_TRUE (b.isTimerRunning());

    const float expected[] = { 0.18f, 0.36f, 0.54f, 0.72f, 0.9f, 1.0f };
    for (float level : expected)
    {
        ASSERT_TRUE (b.isTimerRunning());
        b.timerCallback();
        EXPECT_NEAR (b.hoverLevel, level, 1.0e-5f);
    }
    EXPECT_EQ (b.hoverLevel, 1.0f) << "lands exactly on the target";
    EXPECT_FALSE (b.isTimerRunning()) << "six ticks for a full fade";

    // A reversal mid-fade just turns around.
    b.mouseExit (mouseAt (b, { 25, 5 }, {}));
    // After mouseExit the target is 0, so two ticks give 0.82 and then 0.64. Re-entering turns the
    // fade around from there, up to 0.82.
    b.timerCallback();
    b.timerCallback();
    EXPECT_NEAR (b.hoverLevel, 0.64f, 1.0e-5f);
    b.mouseEnter (mouseAt (b, { 5, 5 }, {}));
    b.timerCallback();
    EXPECT_NEAR (b.hoverLevel, 0.82f, 1.0e-5f);

    // Turning the glow off zeroes both level and target and stops the timer. Later enters leave
    // the target at 0.
    b.setHoverGlow (false);
    EXPECT_EQ (b.hoverLevel, 0.0f);
    EXPECT_EQ (b.hoverTarget, 0.0f);
    EXPECT_FALSE (b.isTimerRunning());

    b.mouseEnter (mouseAt (b, { 5, 5 }, {}));
    EXPECT_EQ (b.hoverTarget, 0.0f) << "no glow while it is off";
    EXPECT_FALSE (b.isTimerRunning());
}

TEST (PixelImageButton, GlowOutlines)
{
    // The outer glow is white at alpha 230, which is 0.9 of 255. Red is checked as >= 250 to allow
    // for rounding in the blend.
    auto isOuterGlow = [] (juce::Colour c) { return c.getAlpha() == 230 && c.getRed() >= 250; }; // white at 0.9
    struct Case { int width; bool inner; };
    // At full hover every width gets the outer ring at columns 0 and width - 1. Only widths 13 and
    // 30 also change column 1 (a second ring); width 12 does not. Column 5 is never touched.
    for (const Case c : { Case { 12, false }, Case { 13, true }, Case { 30, true } })
    {
        PixelImageButton b;
        b.setBounds (0, 0, c.width, 20);
        const auto plain = paintButton (b, false);

        b.hoverLevel = 1.0f;
        const auto lit = paintButton (b, false);
        EXPECT_TRUE (isOuterGlow (lit.getPixelAt (0, 5))) << "width " << c.width;
        EXPECT_TRUE (isOuterGlow (lit.getPixelAt (c.width - 1, 5))) << "width " << c.width;
        EXPECT_EQ (argbAt (lit, 1, 5) != argbAt (plain, 1, 5), c.inner) << "width " << c.width;
        EXPECT_EQ (argbAt (lit, 5, 5), argbAt (plain, 5, 5)) << "inside untouched, width " << c.width;

        // At a level of 0.001 nothing is drawn at all.
        b.hoverLevel = 0.001f;
        EXPECT_EQ (argbAt (paintButton (b, false), 0, 5), transparent) << "too faint to draw";
    }

    // A hover image is laid over the face at the glow's opacity instead.
    PixelImageButton b;
    b.setBounds (0, 0, 10, 10);
    b.setImages (solidImage (10, 10, juce::Colours::black), {});
    b.setHoverImage (solidImage (10, 10, juce::Colours::white));
    b.hoverLevel = 1.0f;
    // The hover image is drawn over the face at hoverLevel opacity. At 1.0 it covers the black
    // face completely. At 0.5, white over black gives a red of about 128, while alpha stays 255.
    EXPECT_EQ (argbAt (paintButton (b, false), 0, 0), 0xFFFFFFFFu);
    b.hoverLevel = 0.5f;
    const auto half = paintButton (b, false).getPixelAt (5, 5);
    EXPECT_NEAR (half.getRed(), 128, 2);
    EXPECT_EQ (half.getAlpha(), 255);
}

TEST (PixelImageButton, RecordsTheMouseButtonOfTheClick)
{
    PixelImageButton b;
    // clicked records whether the right button made the click. A later left click, even with
    // Shift, clears the flag.
    b.clicked (rightButton);
    EXPECT_TRUE (b.rightClicked);
    b.clicked (with (leftButton, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (b.rightClicked);
}

// ---------------------------------------------------------------------------

namespace
{
// Links the button's mix callbacks to a local float starting at 0.4 and records each onDragState
// call in order. Every helper uses the right button, and drag always reports movement.
struct MixFixture
{
    FmMixButton button;
    float mix = 0.4f;
    std::vector<bool> dragStates;

    MixFixture()
    {
        button.setBounds (0, 0, 30, 30);
        button.getMix = [this] { return mix; };
        button.setMix = [this] (float m) { mix = m; };
        button.onDragState = [this] (bool on) { dragStates.push_back (on); };
    }

    void press (juce::Point<float> at, int clicks = 1)
    {
        button.mouseDown (mouseAt (button, at, rightButton, clicks));
    }
    void drag (juce::Point<float> to, juce::Point<float> from)
    {
        button.mouseDrag (mouseAt (button, to, rightButton, 1, true, from));
    }
    void release (juce::Point<float> at, bool moved, juce::Point<float> from)
    {
        button.mouseUp (mouseAt (button, at, rightButton, 1, moved, from));
    }
};
} // namespace

// Pressing stores startPercent as mix * 100, here 40. Each drag measures from the press point at
// one percent per pixel, where moving right or up adds. Going to (20, 5) from (10, 10) is 10 right
// plus 5 up, so 40 + 15 = 55 %. Results are clamped to 0..1.
TEST (FmMixButton, RightDragSetsTheMix)
{
    struct Case { juce::Point<float> to; float mix; const char* what; };
    const Case cases[] = {
        { { 20, 5 }, 0.55f, "10 right and 5 up from 40 %" },
        { { 10, 10 }, 0.40f, "back at the start" },
        { { 5, 10 }, 0.35f, "5 left" },
        { { 200, -200 }, 1.0f, "clamped at 100 %" },
        { { -200, 200 }, 0.0f, "clamped at 0 %" },
    };

    MixFixture f;
    f.press ({ 10, 10 });
    EXPECT_TRUE (f.button.dragging);
    EXPECT_EQ (f.button.startPercent, 40);
    ASSERT_EQ (f.dragStates, std::vector<bool> { true });

    for (const auto& c : cases)
    {
        f.drag (c.to, { 10, 10 });
        EXPECT_NEAR (f.mix, c.mix, 1.0e-6f) << c.what;
    }

    // The release ends the drag and reports false to onDragState. Because it moved,
    // releasedWithoutMove stays false, and the toggle state is never changed by a mix drag.
    f.release ({ -200, 200 }, true, { 10, 10 });
    EXPECT_FALSE (f.button.dragging);
    EXPECT_FALSE (f.button.releasedWithoutMove);
    EXPECT_EQ (f.dragStates, (std::vector<bool> { true, false }));
    EXPECT_FALSE (f.button.getToggleState()) << "a mix drag never clicks the button";
}

// A right press and release without movement sets releasedWithoutMove. A right double click that
// follows sets the mix to 1 and starts the drag from 100, so 5 pixels down gives 0.95.
TEST (FmMixButton, RightDoubleClickWithoutMovementRestoresFullMix)
{
    MixFixture f;
    f.press ({ 10, 10 });
    f.release ({ 10, 10 }, false, { 10, 10 });
    EXPECT_TRUE (f.button.releasedWithoutMove);

    f.press ({ 10, 10 }, 2);
    EXPECT_FLOAT_EQ (f.mix, 1.0f);
    EXPECT_EQ (f.button.startPercent, 100) << "the drag starts from the restored mix";
    f.drag ({ 10, 15 }, { 10, 10 });
    EXPECT_NEAR (f.mix, 0.95f, 1.0e-6f);
    f.release ({ 10, 15 }, true, { 10, 10 });

    // A double click whose first click moved is an ordinary drag start.
    f.mix = 0.3f;
    // The previous release moved, so releasedWithoutMove is false and this double click keeps the
    // mix at 0.3.
    f.press ({ 10, 10 }, 2);
    EXPECT_FLOAT_EQ (f.mix, 0.3f);
}

// A right drag needs both mix callbacks set and the button enabled, and only the right button
// starts one. The disabled case never calls onDragState.
TEST (FmMixButton, WithoutMixFunctionsTheRightButtonIsAPlainButton)
{
    FmMixButton b;
    b.setBounds (0, 0, 30, 30);
    b.mouseDown (mouseAt (b, { 5, 5 }, rightButton));
    EXPECT_FALSE (b.dragging);

    MixFixture f;
    f.button.setEnabled (false);
    f.press ({ 5, 5 });
    EXPECT_FALSE (f.button.dragging) << "disabled";
    EXPECT_TRUE (f.dragStates.empty());

    MixFixture left;
    left.button.mouseDown (mouseAt (left.button, { 5, 5 }, leftButton));
    EXPECT_FALSE (left.button.dragging) << "the left button clicks as usual";
}

// The cases fit mix * 7 rounded up and clamped to 0..7. For example, 0.15 gives 1.05, which is 2
// bars; 0.5 gives 3.5, which is 4; and 6/7 gives exactly 6. Negative values and NaN give 0 bars;
// values above 1 give 7.
TEST (FmMixButton, MeterLevel)
{
    struct Case { float mix; int bars; };
    const Case cases[] = {
        { 0.0f, 0 }, { -0.5f, 0 }, { 0.0001f, 1 }, { 1.0f / 7.0f, 1 }, { 0.15f, 2 },
        { 0.5f, 4 }, { 6.0f / 7.0f, 6 }, { 0.99f, 7 }, { 1.0f, 7 }, { 3.0f, 7 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FmMixButton::meterLevel (c.mix), c.bars) << "mix " << c.mix;
}

TEST (FmMixButton, MixFaceWhileDragging)
{
    // 60x60 toggled on: scale 2 from (0, 0); mix 0.5 lights four bars.
    MixFixture big;
    big.button.setBounds (0, 0, 60, 60);
    big.button.setToggleState (true, juce::dontSendNotification);
    big.mix = 0.5f;

    // Before the drag the normal image face is shown, and it leaves (8, 0) empty.
    EXPECT_EQ (argbAt (paintButton (big.button, false), 8, 0), transparent) << "image face before the drag";

    big.press ({ 30, 30 });
    auto face = paintButton (big.button, false);
    EXPECT_EQ (argbAt (face, 0, 0), transparent);
    EXPECT_EQ (argbAt (face, 8, 0), 0xFFF1B152u) << "outer ring cell (4, 0)";
    EXPECT_EQ (argbAt (face, 9, 1), 0xFFF1B152u);
    EXPECT_EQ (argbAt (face, 8, 2), 0xFFD07C2Cu) << "inner ring cell (4, 1)";
    EXPECT_EQ (argbAt (face, 6, 10), 0xFF612307u) << "fill";
    // Bar k covers rows (26 - 3k) s .. +2s, columns 5s .. 25s.
    EXPECT_EQ (argbAt (face, 10, 28), 0xFFF1B152u) << "bar 4 lit";
    // Bar k covers rows (26 - 3k) * 2 onward, so bar 4 starts at row 28 and covers rows 28..31,
    // across columns 10..49. Bar 5 starts at row 22 and stays dark at mix 0.5. Bar 1 covers rows
    // 46..49, so row 45 is fill.
    EXPECT_EQ (argbAt (face, 49, 31), 0xFFF1B152u) << "bar 4 lit";
    EXPECT_EQ (argbAt (face, 10, 22), 0xFF8D4716u) << "bar 5 dark";
    EXPECT_EQ (argbAt (face, 10, 46), 0xFFF1B152u) << "bar 1 lit";
    EXPECT_EQ (argbAt (face, 10, 45), 0xFF612307u) << "fill between the bars";

    // 45x30 untoggled: scale 1 from (7, 0), unlit mask and bar colours.
    MixFixture wide;
    // A 45x30 button gives scale 1 and a horizontal inset of (45 - 30) / 2 rounded down, which is
    // 7. Cell (4, 1) is therefore pixel (11, 1), and bar 1's row 23 starts at column 5 + 7 = 12.
    wide.button.setBounds (0, 0, 45, 30);
    wide.mix = 0.0f;
    wide.press ({ 10, 10 });
    auto unlit = paintButton (wide.button, false);
    EXPECT_EQ (argbAt (unlit, 10, 1), transparent) << "cell (3, 1) is empty";
    EXPECT_EQ (argbAt (unlit, 11, 1), 0xFFAFD6D9u) << "cell (4, 1)";
    EXPECT_EQ (argbAt (unlit, 11, 2), 0xFFD0E9E9u) << "cell (4, 2) highlight";
    EXPECT_EQ (argbAt (unlit, 12, 23), 0xFF80B0BAu) << "bar 1 dark at mix 0";
    EXPECT_EQ (argbAt (unlit, 6, 15), transparent) << "left of the face";
}
