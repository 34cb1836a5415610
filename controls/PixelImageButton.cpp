/*
 * Draws a button from an unlit and a lit image stretched over the face area, with an outlined box
 * when no image is set. The timer runs only while the hover glow moves: mouseEnter and mouseExit
 * set a target and start it, and timerCallback steps hoverLevel toward that target until it
 * arrives. The face area is the component height less pressOffset, and a held button draws it that
 * many pixels lower.
 */
#include "PixelImageButton.h"

#include "HoverFade.h"

namespace
{
const juce::Colour fillLit { 0xFF639FAB };
const juce::Colour outlineLight { 0xFFA3CFD3 };

// Stretched to the face rectangle, nearest-neighbour so scaled pixels stay sharp.
void drawFace (juce::Graphics& g, const juce::Image& image, int top, int width, int height)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, 0, top, width, height, 0, 0, image.getWidth(), image.getHeight());
}
} // namespace

PixelImageButton::PixelImageButton() : juce::Button ("PixelImageButton") {}

PixelImageButton::~PixelImageButton()
{
    stopTimer();
}

void PixelImageButton::setImages (const juce::Image& offFace, const juce::Image& onFace)
{
    offImage = offFace;
    onImage = onFace;
    repaint();
}

void PixelImageButton::setHoverImage (const juce::Image& image)
{
    hoverImage = image;
    repaint();
}

void PixelImageButton::setHoverGlow (bool shouldGlow)
{
    if (shouldGlow == hoverGlow)
        return;

    hoverGlow = shouldGlow;

    // Turning the glow on while the pointer is already over the button fades it in at once;
    // otherwise the next mouseEnter starts the fade.
    if (hoverGlow)
    {
        if (isMouseOver())
        {
            hoverTarget = 1.0f;
            startTimer (HoverFade::tickMs);
        }
        return;
    }

    stopTimer();
    if (hoverLevel != 0.0f || hoverTarget != 0.0f)
    {
        hoverLevel = 0.0f;
        hoverTarget = 0.0f;
        repaint();
    }
}

void PixelImageButton::disablePressPreview()
{
    pressPreview = false;
    repaint();
}

void PixelImageButton::enableAlphaHitTest()
{
    alphaHitTest = true;
}

void PixelImageButton::setPressOffset (int pixels)
{
    // The height changes by the change of offset: 20 pixels at offset 0 becomes 22 at offset 2,
    // then 23 at offset 3. Before the component has a size, only the offset is stored.
    if (getWidth() > 0 && getHeight() > 0)
        setBounds (getX(), getY(), getWidth(), juce::jmax (1, getHeight() - pressOffset + pixels));

    pressOffset = pixels;
    repaint();
}

bool PixelImageButton::isOpaqueAt (const juce::Image& image, int x, int y) const
{
    const int width = getWidth();
    const int fh = getHeight() - pressOffset;

    // Points left of or above the face would truncate toward pixel 0 and hit
    // whatever the image holds there.
    if (! image.isValid() || width <= 0 || fh <= 0 || x < 0 || y < 0)
        return false;

    // Integer scaling from face to image pixels: a 40-wide face over a 20-wide image maps x = 39
    // to 19 and x = 40 to 20, which the check below rejects.
    const auto px = (int) ((juce::int64) x * image.getWidth() / width);
    const auto py = (int) ((juce::int64) y * image.getHeight() / fh);

    if (px >= image.getWidth() || py >= image.getHeight())
        return false;

    return image.getPixelAt (px, py).getAlpha() > 0;
}

void PixelImageButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);

    if (hoverGlow)
    {
        hoverTarget = 1.0f;
        startTimer (HoverFade::tickMs);
    }
}

void PixelImageButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);

    if (hoverGlow)
    {
        hoverTarget = 0.0f;
        startTimer (HoverFade::tickMs);
    }
}

bool PixelImageButton::hitTest (int x, int y)
{
    if (! alphaHitTest)
        return juce::Button::hitTest (x, y);

    // A point hits when either face is opaque there, so toggling never changes the clickable
    // shape.
    return isOpaqueAt (offImage, x, y) || isOpaqueAt (onImage, x, y);
}

void PixelImageButton::clicked (const juce::ModifierKeys& modifiers)
{
    // Set before the parameterless clicked runs, so handlers called from it can read which mouse
    // button was used.
    rightClicked = modifiers.isRightButtonDown();
    clicked();
}

void PixelImageButton::timerCallback()
{
    hoverLevel = HoverFade::step (hoverLevel, hoverTarget);
    repaint();

    // HoverFade::step lands exactly on the target, so this equality ends the timer.
    if (hoverLevel == hoverTarget)
        stopTimer();
}

void PixelImageButton::paintImageFace (juce::Graphics& g, bool down)
{
    const int width = getWidth();
    const int fh = faceHeight();
    const int top = down ? pressOffset : 0;

    // The lit face shows while toggled on, or while held down unless press preview is off;
    // offImage is used when onImage is invalid.
    const bool lit = getToggleState() || (down && pressPreview);
    const auto& face = (onImage.isValid() && lit) ? onImage : offImage;

    if (face.isValid())
    {
        drawFace (g, face, top, width, fh);
    }
    else
    {
        const juce::Rectangle<float> box (1.0f, (float) top + 1.0f,
                                          (float) juce::jmax (width - 2, 0), (float) juce::jmax (fh - 2, 0));
        g.setColour ((down || getToggleState()) ? fillLit : juce::Colours::black);
        g.fillRect (box);
        g.setColour (outlineLight);
        g.drawRect (box, 1.0f);
    }

    // Below the threshold a faded-out glow leaves the face untouched.
    if (hoverLevel <= HoverFade::visibleThreshold)
        return;

    if (hoverImage.isValid())
    {
        g.setOpacity (hoverLevel);
        drawFace (g, hoverImage, top, width, fh);
        g.setOpacity (1.0f);
        return;
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (0.9f * hoverLevel * 255.0f)));
    g.drawRect (0, top, width, fh, 1);

    // The fainter inner ring is drawn only on faces at least 13 pixels in both directions.
    if (width >= 13 && fh >= 13)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (0.38f * hoverLevel * 255.0f)));
        g.drawRect (1, top + 1, width - 2, fh - 2, 1);
    }
}

void PixelImageButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    paintImageFace (g, shouldDrawButtonAsDown);
}
