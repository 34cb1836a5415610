#pragma once

#include "Canvas.h"

// The interface's colours. Cool blues for everything at rest, warm ambers for what is
// lit or active; the editor and the look-and-feel use the same values in code.

namespace colours
{
// Blues, darkest first
constexpr Argb abyss = 0xFF030C17;   // screens
constexpr Argb navy = 0xFF071B2F;    // panel base, blue fader track
constexpr Argb deep = 0xFF0C2339;    // section panels
constexpr Argb dusk = 0xFF172B43;    // inset strips
constexpr Argb slate = 0xFF273F63;   // frames
constexpr Argb teal = 0xFF376F83;    // rules, dim text
constexpr Argb steel = 0xFF639FAB;   // labels
constexpr Argb sky = 0xFFA3CFD3;     // bright labels
constexpr Argb ice = 0xFFAFD6D9;
constexpr Argb frost = 0xFFCBE7E7;   // brightest blue
constexpr Argb glint = 0xFFD0E9E9;
constexpr Argb white = 0xFFFFFFFF;
constexpr Argb black = 0xFF000000;

// Ambers, darkest first
constexpr Argb soot = 0xFF1A0700;
constexpr Argb ember = 0xFF351304;
constexpr Argb umber = 0xFF612307;  // lit key face, warm fader track
constexpr Argb rust = 0xFF8D4716;
constexpr Argb copper = 0xFFD07C2C;
constexpr Argb amber = 0xFFF1B152;
constexpr Argb cream = 0xFFFFE0A0;

// Magma
constexpr Argb magmaDark = 0xFF6E1405;
constexpr Argb magmaRed = 0xFFC8380C;
constexpr Argb magmaOrange = 0xFFFF8A24;
} // namespace colours

// Unlit faces the editor recolours at load time are drawn in greys: through the light
// palette (0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7, white) grey level g lands at
// position 4g/255 of the gradient.
namespace greys
{
constexpr Argb grey (int level) { return 0xFF000000u | ((Argb) level << 16) | ((Argb) level << 8) | (Argb) level; }

constexpr Argb ink = grey (0);       // -> 0xFF376F83
constexpr Argb inkSoft = grey (70);  // -> about 0xFF6AA4AF
constexpr Argb face = grey (124);    // -> about 0xFFA0CCD1
constexpr Argb rim = grey (146);     // -> about 0xFFB0D7DA
constexpr Argb shine = grey (200);   // -> about 0xFFD0E9E9
constexpr Argb shade = grey (104);   // -> about 0xFF8FBDC4
} // namespace greys

// The light palette of the editor's unlit faces, to bake faces it does not recolour.
Canvas throughLightPalette (const Canvas& greyArt);
