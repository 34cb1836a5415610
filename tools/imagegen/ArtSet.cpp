/*
 * Registers every interface image under its file name and assembles the full set. buildArtSet
 * makes an empty ArtSet and passes it to each family's add function in turn. A repeated file name
 * throws, which stops the build. Only the makers are stored here; nothing is drawn until a caller
 * runs them through makers().
 */
#include "ArtSet.h"

#include "Fonts.h"

#include <stdexcept>

void ArtSet::add (const std::string& fileName, Maker maker)
{
    // emplace reports false when the name already exists, and it then leaves the earlier maker in
    // place.
    if (! entries.emplace (fileName, std::move (maker)).second)
        throw std::runtime_error ("image drawn twice: " + fileName);
}

void addFontSheets (ArtSet& art)
{
    art.add ("pixelFONT1.png", [] { return buildGlyphSheet (FontSize::small); });
    art.add ("pixelFONT2.png", [] { return buildGlyphSheet (FontSize::medium); });
    art.add ("pixelFONT_BOLD.png", [] { return buildGlyphSheet (FontSize::large); });
}

ArtSet buildArtSet()
{
    ArtSet art;
    addFontSheets (art);
    addKeyArt (art);
    addSmallArt (art);
    addLogoArt (art);
    addBackground (art);
    addBackPanel (art);
    return art;
}
