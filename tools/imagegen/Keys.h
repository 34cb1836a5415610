#pragma once

#include "Canvas.h"
#include "Fonts.h"

// The shared shapes of the interface's buttons. A key is a rounded tile: unlit it is a
// pale face (drawn in greys, to be recoloured through the light palette) one pixel
// smaller all round than its lit form, a dark amber face in two amber rings that seems
// to glow out to the image's edge. Icons and captions use the legend of the look:
//   '#' ink, '+' soft ink, '*' highlight, '-' shadow.

enum class Look
{
    unlit,       // greys; the editor (or throughLightPalette) turns them pale blue
    lit,         // amber
    disabled,    // dark blue, for a control that is unavailable
    disabledLit, // dark amber, the lit state of an unavailable control
};

Legend inkLegend (Look look);
Argb inkOf (Look look);

// Corner rounding of a key of this height: pixels cut from the first rows of a corner.
int cornerRadiusFor (int w, int h);

// True when (x, y) lies inside a w x h rounded tile shrunk by `inset` pixels.
bool insideRounded (int x, int y, int w, int h, int radius, int inset);
// True when (x, y) lies inside a disc of diameter d (centred in a d x d box) shrunk by `inset`.
bool insideDisc (int x, int y, int d, int inset);

Canvas keyFace (int w, int h, Look look);
Canvas roundFace (int d, Look look);          // a round button of diameter d

// Hover images: a white glow that follows the outline of a key or round button.
Canvas keyHover (int w, int h);
Canvas roundHover (int d);

// Draws `map` with its centre on the image's centre (plus the offset).
void drawCentred (Canvas& c, const PixelMap& map, const Legend& legend, int dx = 0, int dy = 0);
// A caption in the small font, centred, capitals' ink starting at row `inkY`.
void caption (Canvas& c, const juce::String& text, int inkY, Look look, FontSize size = FontSize::small, int dx = 0);

// Shrinks a look's key and draws a complete face: the key, then the art.
template <typename Art>
Canvas keyWith (int w, int h, Look look, Art&& art)
{
    auto c = keyFace (w, h, look);
    art (c, look);
    return c;
}
