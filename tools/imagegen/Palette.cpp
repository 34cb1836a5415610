/*
 * Bakes grey art into the light palette that the editor applies to unlit faces, for faces it does
 * not recolour.
 */
#include "Palette.h"

#include "controls/PaletteRemap.h"

Canvas throughLightPalette (const Canvas& greyArt)
{
    static const PaletteRemap::Palette light { 0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7, 0xFFFFFFFF };
    Canvas out (greyArt);

    for (auto& p : out.pixels)
        p = PaletteRemap::mapColourThrough (p, light);

    return out;
}
