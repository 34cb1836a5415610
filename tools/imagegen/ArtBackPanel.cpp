// The back view: the instrument seen from behind. A rear plate with screws, vents,
// the maker's label and the sockets, and room for the donate button.

#include "ArtSet.h"
#include "Keys.h"
#include "Logo.h"
#include "Palette.h"

#include "editor/EditorLayout.h"

#include <cmath>

namespace
{
using namespace EditorLayout;

// Covers a d-by-d square whose top-left is cx - d/2, cy - d/2 and sets the pixels insideDisc
// accepts; for odd d such as 9 the square runs from cx-4 to cx+4, so the disc sits exactly on the
// centre.
void disc (Canvas& c, int cx, int cy, int d, Argb colour)
{
    const int x0 = cx - d / 2, y0 = cy - d / 2;

    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x)
            if (insideDisc (x, y, d, 0))
                c.set (x0 + x, y0 + y, colour);
}

void screw (Canvas& c, int cx, int cy)
{
    // The 7-pixel teal disc over the 9-pixel slate one leaves a one-pixel slate rim; the
    // five-pixel slot and the corner pixel come on top.
    disc (c, cx, cy, 9, colours::slate);
    disc (c, cx, cy, 7, colours::teal);
    c.hline (cx - 2, cx + 2, cy, colours::abyss);
    c.set (cx - 2, cy - 2, colours::steel);
}

// A quarter-inch jack socket: nut, ring and the dark hole.
void jack (Canvas& c, int cx, int cy)
{
    // Each disc is smaller than the one before and drawn over it, so every pair of diameters
    // leaves a ring: 23 then 21 leaves a one-pixel abyss rim all round.
    disc (c, cx, cy, 23, colours::abyss);
    disc (c, cx, cy, 21, colours::teal);
    disc (c, cx, cy, 17, colours::steel);
    disc (c, cx, cy, 13, colours::slate);
    disc (c, cx, cy, 9, colours::abyss);
    c.set (cx - 6, cy - 6, colours::sky);
    c.set (cx - 5, cy - 7, colours::sky);
}

// A five-pin DIN socket.
void dinSocket (Canvas& c, int cx, int cy)
{
    disc (c, cx, cy, 31, colours::abyss);
    disc (c, cx, cy, 29, colours::teal);
    disc (c, cx, cy, 25, colours::dusk);
    c.fill (cx - 2, cy + 10, 5, 3, colours::teal); // the key notch

    for (int pin = 0; pin < 5; ++pin)
    {
        // The angles run through pi, 1.25pi, 1.5pi, 1.75pi and 2pi, an arc over the top in screen
        // coordinates: pin 0 lands at (cx-7, cy+2), pin 2 at (cx, cy-5) and pin 4 at (cx+7, cy+2),
        // leaving the key notch alone below.
        const double angle = juce::MathConstants<double>::pi * (1.0 + pin * 0.25);
        const int px = cx + (int) std::lround (7.0 * std::cos (angle));
        const int py = cy + (int) std::lround (7.0 * std::sin (angle)) + 2;
        c.fill (px - 1, py - 1, 3, 3, colours::abyss);
        c.set (px, py, colours::steel);
    }
}

void plate (Canvas& c, int left, int top, int right, int bottom, Argb fill, Argb edge)
{
    // Coordinates are inclusive, hence the +1; the edge lines stop one short of each corner, which
    // leaves the corners cut.
    c.fill (left, top, right - left + 1, bottom - top + 1, fill);
    c.hline (left + 1, right - 1, top, edge);
    c.hline (left + 1, right - 1, bottom, edge);
    c.vline (left, top + 1, bottom - 1, edge);
    c.vline (right, top + 1, bottom - 1, edge);
}

void centred (Canvas& c, FontSize size, const juce::String& text, int cx, int inkY, Argb colour)
{
    drawCapsCentred (c, size, text, cx, inkY, colour);
}

Canvas backPanelArt()
{
    // The canvas takes the editor layout's width and height; later drawing overwrites earlier, so
    // the order of the steps below decides what shows.
    Canvas c (width, height, colours::navy);

    // The rear plate and its screws.
    plate (c, 4, 4, width - 5, height - 5, colours::deep, colours::slate);
    // A lighter line one row inside the top edge.
    c.hline (6, width - 7, 5, colours::dusk);
    // One screw 14 pixels in from each corner.
    for (int x : { 14, width - 15 })
        for (int y : { 14, height - 15 })
            screw (c, x, y);

    // Vents along the top and above the floor.
    for (int top : { 30, 384 })
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 14; ++col)
            {
                // Two bands of 4 rows by 14 slots; each slot is 40 wide on a 48 pitch with its
                // shadow line underneath, so a row runs from x 62 to 62 + 13*48 + 39 = 725.
                const int x = 62 + col * 48, y = top + row * 12;
                c.fill (x, y, 40, 4, colours::abyss);
                c.hline (x, x + 39, y + 4, colours::slate);
            }

    // The maker's label.
    plate (c, 40, 104, 404, 356, colours::dusk, colours::teal);
    // An inner frame four pixels inside the label plate.
    c.frame (44, 108, 357, 245, colours::slate);
    // Every line of the label is centred on x 222, the middle of the plate from 40 to 404.
    centred (c, FontSize::medium, "THE", 222, 124, colours::steel);
    centred (c, FontSize::large, "VANTREL", 222, 138, colours::frost);
    c.hline (84, 360, 154, colours::teal);
    centred (c, FontSize::medium, "POLYPHONIC SYNTHESIZER", 222, 164, colours::sky);
    centred (c, FontSize::small, "VST 2 INSTRUMENT", 222, 182, colours::steel);
    centred (c, FontSize::small, "VERSION 1.2", 222, 192, colours::steel);
    c.hline (84, 360, 206, colours::teal);

    const char* facts[] = {
        "3 OSCILLATORS  8 WAVE SHAPES",
        "FM AND RING MODULATION",
        "2 LFOS AND AN ENVELOPE PER OSCILLATOR",
        "UNISON OF UP TO 9 VOICES",
        "128 VOICES  OVERSAMPLING UP TO 16X",
        "KICK AND HOOVER MODES",
    };
    // On a 10-pixel pitch from 218 the six lines end at 268, above the rule at 284.
    for (int i = 0; i < 6; ++i)
        centred (c, FontSize::small, facts[i], 222, 218 + i * 10, colours::steel);

    c.hline (84, 360, 284, colours::teal);
    centred (c, FontSize::medium, "THE RAVELMOOR", 222, 296, colours::amber);
    centred (c, FontSize::small, "MADE ONE PIXEL AT A TIME", 222, 312, colours::teal);
    centred (c, FontSize::small, "SERIAL PVNT 0120", 222, 334, colours::slate);

    // The sockets.
    plate (c, 452, 104, 740, 236, colours::dusk, colours::teal);
    // The sockets and the sticker below share centre x 596, the middle of their plates from 452 to
    // 740.
    centred (c, FontSize::small, "OUTPUT", 538, 116, colours::sky);
    jack (c, 510, 160);
    jack (c, 566, 160);
    centred (c, FontSize::small, "L MONO", 510, 182, colours::steel);
    centred (c, FontSize::small, "R", 566, 182, colours::steel);
    c.vline (618, 116, 200, colours::slate);
    centred (c, FontSize::small, "MIDI", 680, 116, colours::sky);
    dinSocket (c, 680, 160);
    centred (c, FontSize::small, "IN", 680, 182, colours::steel);
    centred (c, FontSize::small, "NO USER SERVICEABLE PARTS INSIDE", 596, 214, colours::slate);

    // A warning sticker.
    plate (c, 452, 256, 740, 356, colours::ember, colours::rust);
    centred (c, FontSize::medium, "CAUTION", 596, 272, colours::amber);
    centred (c, FontSize::small, "LOUD SOUNDS MAY EMERGE", 596, 290, colours::copper);
    centred (c, FontSize::small, "FROM THE FRONT PANEL", 596, 300, colours::copper);
    centred (c, FontSize::small, "KEEP YOUR EARS AND SPEAKERS SAFE", 596, 320, colours::copper);
    centred (c, FontSize::small, "CLIPPER ON IS A GOOD FRIEND", 596, 330, colours::copper);

    // The donate button sits in its own recess.
    const Box d = donateButton;
    // Both lines sit above the donate button's box from the editor layout, so the text follows the
    // button wherever the layout puts it.
    centred (c, FontSize::small, "IF THE VANTREL MAKES YOUR MUSIC", d.x + d.w / 2, d.y - 34, colours::steel);
    centred (c, FontSize::small, "SUPPORT ITS MAKER", d.x + d.w / 2, d.y - 24, colours::steel);
    // The recess reaches six pixels beyond the button's box on every side.
    plate (c, d.x - 6, d.y - 6, d.right() + 5, d.bottom() + 5, colours::abyss, colours::slate);

    // How to get back.
    c.draw (turnArrow(), Legend { { '#', colours::steel } }, 26, height - 27);
    drawCaps (c, FontSize::small, "CLICK ANYWHERE TO TURN IT ROUND", 42, height - 24, colours::steel);

    return c;
}
} // namespace

void addBackPanel (ArtSet& art)
{
    // The lambda lets the ArtSet decide when to draw the image it files under this name.
    art.add ("back_panel.png", [] { return backPanelArt(); });
}
