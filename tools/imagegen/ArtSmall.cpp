// Round buttons, tiny keys, vertical and horizontal word keys, markers and fader caps.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"
#include "Traces.h"

#include <cmath>

namespace
{
using Draw = std::function<void (Canvas&, Look)>;

// These are never recoloured by the editor: unlit faces are stored in their final colours.
Canvas baked (Look look, Canvas c) { return look == Look::unlit ? throughLightPalette (c) : c; }

// The face is drawn first; the draw function then paints onto it, using the same look for its
// inks.
Canvas roundWith (int d, Look look, const Draw& draw)
{
    auto c = roundFace (d, look);
    draw (c, look);
    return c;
}

// Hotter forms of the lit look: the drive and magma states of the pre-amp.
Canvas hotter (const Canvas& lit)
{
    // Each of three tones is replaced by the next one up this list. Colours that are not listed
    // are left as they are.
    return lit.swapped ({ { colours::amber, colours::cream }, { colours::copper, colours::amber }, { colours::umber, colours::rust } });
}

Canvas molten (const Canvas& lit)
{
    // Cream is mapped to itself; the other four listed tones become the magma colours.
    return lit.swapped ({ { colours::amber, colours::magmaOrange }, { colours::copper, colours::magmaRed },
                          { colours::umber, colours::magmaDark }, { colours::rust, colours::magmaRed },
                          { colours::cream, colours::cream } });
}

// Letters one under another, each centred, capitals' ink from row `top` with `gap` rows between.
void stackedWord (Canvas& c, const juce::String& word, int top, Argb ink, int gap = 1)
{
    // Each one-letter substring is centred on c.width / 2. Row steps are capHeight + gap, so
    // letter i starts at top + i * (capHeight + gap).
    for (int i = 0; i < word.length(); ++i)
        drawCapsCentred (c, FontSize::small, word.substring (i, i + 1), c.width / 2, top + i * (capHeight (FontSize::small) + gap), ink);
}

int stackedHeight (const juce::String& word, int gap = 1)
{
    // A word of n letters takes n cap heights plus n - 1 gaps. An empty word returns -gap.
    return word.length() * capHeight (FontSize::small) + (word.length() - 1) * gap;
}

//==============================================================================
// Round buttons, 17 pixels

const PixelMap powerSymbol {
    "....#....",
    ".#..#..#.",
    "#...#...#",
    "#...#...#",
    "#.......#",
    "#.......#",
    ".#.....#.",
    "..#####..",
};

const PixelMap powerSymbolSmall {
    "..#..",
    "#.#.#",
    "#...#",
    "#...#",
    ".###.",
};

// A soft-clipping transfer curve.
const PixelMap saturationCurve {
    "......###",
    ".....#...",
    "....#....",
    "....#....",
    "....#....",
    "...#.....",
    "###......",
};

// The LFO waves at 7 x 5, and the noise as a jagged line.
const PixelMap lfoSine { ".#.....", "#.#....", "...#...", "....#.#", ".....#." };
const PixelMap lfoSaw { "....##.", "...#.#.", "..#..#.", ".#...#.", "#....#." };
const PixelMap lfoSquare { ".###...", ".#.#...", ".#.#...", ".#.#...", "##.####" };
const PixelMap lfoNoise { ".#...#.", ".##..#.", "#.#.#.#", "#..##.#", "....#.." };
const PixelMap lfoTriangle { "...#...", "..#.#..", ".#...#.", "#.....#", "......." };

const PixelMap resetArrow {
    "..###.#",
    ".#...##",
    "#...###",
    "#......",
    "#.....#",
    ".#...#.",
    "..###..",
};

void addRoundButtons (ArtSet& art)
{
    // Pre-amp: a saturation curve, with one to three dots for Movement, Drive and Magma.
    auto preamp = [] (int dots) {
        return [dots] (Canvas& c, Look l) {
            c.draw (saturationCurve, inkLegend (l), 4, 3);
            // The dots are spaced two apart and centred on column 8. One dot sits at x = 8; two at
            // 7 and 9; three at 6, 8 and 10. All are on row 12.
            for (int i = 0; i < dots; ++i)
                c.set (8 - (dots - 1) + 2 * i, 12, inkOf (l));
        };
    };
    // Only the unlit faces pass through baked; the lit, hotter and molten forms are stored as
    // drawn.
    art.add ("button_preampoff.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, preamp (0))); });
    art.add ("button_preampon.png", [=] { return roundWith (17, Look::lit, preamp (1)); });
    art.add ("button_preampon2.png", [=] { return hotter (roundWith (17, Look::lit, preamp (2))); });
    art.add ("button_preampon3.png", [=] { return molten (roundWith (17, Look::lit, preamp (3))); });

    // DC adjust: "DC" with a dot on the side it works on: Post right, Pre left, both.
    auto dc = [] (bool pre, bool post) {
        return [=] (Canvas& c, Look l) {
            caption (c, "DC", 5, l);
            if (pre)
                c.fill (4, 12, 2, 1, inkOf (l));
            if (post)
                c.fill (11, 12, 2, 1, inkOf (l));
        };
    };
    art.add ("button_dcadjustoff.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, dc (false, false))); });
    art.add ("button_dcadjuston.png", [=] { return roundWith (17, Look::lit, dc (false, true)); });
    art.add ("button_dcadjuston2.png", [=] { return roundWith (17, Look::lit, dc (true, true)); });
    art.add ("button_dcadjuston3.png", [=] { return roundWith (17, Look::lit, dc (true, false)); });

    auto letter = [] (const char* text) {
        return [text] (Canvas& c, Look l) { caption (c, text, 5, l, FontSize::medium); };
    };
    art.add ("button_monooutoff.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, letter ("M"))); });
    art.add ("button_monoouton.png", [=] { return roundWith (17, Look::lit, letter ("M")); });

    for (int osc = 1; osc <= 3; ++osc)
    {
        // The stem yields button_oscNtruephaseoff.png and ...on.png, where N is the oscillator
        // number.
        const auto name = "button_osc" + std::to_string (osc) + "truephase";
        const auto digit = std::to_string (osc);
        // The inner lambda copies the digit string, so each maker keeps its own oscillator number.
        art.add (name + "off.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, [digit] (Canvas& c, Look l) {
                                              caption (c, digit, 5, l, FontSize::medium); })); });
        art.add (name + "on.png", [=] { return roundWith (17, Look::lit, [digit] (Canvas& c, Look l) {
                                           caption (c, digit, 5, l, FontSize::medium); }); });
    }

    auto power = [] (Canvas& c, Look l) { drawCentred (c, powerSymbol, inkLegend (l), 0, 0); };
    art.add ("bypass_off.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, power)); });
    art.add ("bypass_on.png", [=] { return roundWith (17, Look::lit, power); });

    // The equaliser's bypass: a smaller round button in the middle of a 17-pixel image.
    auto small = [] (Look look) {
        Canvas c (17, 17);
        auto face = roundFace (11, look);
        drawCentred (face, powerSymbolSmall, inkLegend (look));
        c.draw (face, 3, 3);
        return baked (look, c);
    };
    art.add ("bypass_offsmall.png", [=] { return small (Look::unlit); });
    art.add ("bypass_onsmall.png", [=] { return small (Look::lit); });

    auto bang = [] (Canvas& c, Look l) { caption (c, "!", 5, l, FontSize::large); };
    art.add ("panic_off.png", [=] { return baked (Look::unlit, roundWith (17, Look::unlit, bang)); });
    art.add ("panic_on.png", [=] { return molten (roundWith (17, Look::lit, bang)); });

    // The two hover overlays are drawn identically.
    art.add ("button_rollovercircle.png", [] { return roundHover (17); });
    art.add ("button_preamprollover.png", [] { return roundHover (17); });
}

//==============================================================================
// Round buttons, 11 pixels: the LFO waves and the reset

void addLfoWaveButtons (ArtSet& art)
{
    struct LfoWave { const char* name; const PixelMap* glyph; };
    const LfoWave lfoWaves[] = {
        { "sine", &lfoSine }, { "saw", &lfoSaw }, { "square", &lfoSquare }, { "noise", &lfoNoise }, { "triangle", &lfoTriangle },
    };

    for (const auto& w : lfoWaves)
    {
        // The glyph is first drawn into a 7 x 5 canvas, so it can be flipped as a whole before
        // being placed at (2, 3) on the 11-pixel face.
        auto glyph = [w] (bool flipped) {
            return [w, flipped] (Canvas& c, Look l) {
                Canvas g (7, 5);
                g.draw (*w.glyph, inkLegend (l), 0, 0);
                c.draw (flipped ? g.flippedVertically() : g, 2, 3);
            };
        };

        const std::string base = std::string ("circle_") + w.name;
        // The triangle's flipped file drops the hyphen that the other waves' names carry.
        const std::string flipName = base + (std::string (w.name) == "triangle" ? "onflip.png" : "on-flip.png");
        art.add (base + "off.png", [=] { return baked (Look::unlit, roundWith (11, Look::unlit, glyph (false))); });
        art.add (base + "on.png", [=] { return roundWith (11, Look::lit, glyph (false)); });
        art.add (flipName, [=] { return roundWith (11, Look::lit, glyph (true)); });
    }

    art.add ("circle_rollover.png", [] { return roundHover (11); });

    auto reset = [] (Canvas& c, Look l) { c.draw (resetArrow, inkLegend (l), 2, 2); };
    art.add ("reset_off.png", [=] { return baked (Look::unlit, roundWith (11, Look::unlit, reset)); });
    art.add ("reset_on.png", [=] { return roundWith (11, Look::lit, reset); });
    art.add ("reset_rollover.png", [] { return roundHover (11); });
}

//==============================================================================
// Tiny keys

const PixelMap copySmall { "###..", "#.###", "###.#", "..#.#", "..###" };
const PixelMap pasteSmall { "..#..", "..#..", "#####", ".###.", "..#.." };

// The key is baked, so an unlit tiny key is stored through the light palette and a lit one as
// drawn.
Canvas tinyKey (int w, int h, Look look, const Draw& draw)
{
    return baked (look, keyWith (w, h, look, draw));
}

void addTinyKeys (ArtSet& art)
{
    auto icon = [] (const PixelMap& map) {
        return [map] (Canvas& c, Look l) { drawCentred (c, map, inkLegend (l)); };
    };
    art.add ("copyoffsmall.png", [=] { return tinyKey (9, 9, Look::unlit, icon (copySmall)); });
    art.add ("copyonsmall.png", [=] { return tinyKey (9, 9, Look::lit, icon (copySmall)); });
    art.add ("pasteoffsmall.png", [=] { return tinyKey (9, 9, Look::unlit, icon (pasteSmall)); });
    art.add ("pasteonsmall.png", [=] { return tinyKey (9, 9, Look::lit, icon (pasteSmall)); });
    art.add ("copyoffsmall_over.png", [] { return keyHover (9, 9); });
    art.add ("pasteoffsmall_over.png", [] { return keyHover (9, 9); });

    auto digit = [] (const char* text) {
        // On the 10-high detune keys this starts the digit at row (10 - 5) / 2 = 2.
        return [text] (Canvas& c, Look l) { caption (c, text, (c.height - 5) / 2, l); };
    };
    art.add ("detune_triple.png", [=] { return tinyKey (8, 10, Look::unlit, digit ("7")); });
    art.add ("detune_double.png", [=] { return tinyKey (8, 10, Look::lit, digit ("3")); });

    // An empty draw function leaves the plain face.
    art.add ("unisonbypass_off.png", [] { return tinyKey (6, 6, Look::unlit, [] (Canvas&, Look) {}); });
    // The 2 x 2 amber square sits at the exact centre of the 6 x 6 face.
    art.add ("unisonbypass_on.png", [] { return tinyKey (6, 6, Look::lit, [] (Canvas& c, Look) { c.fill (2, 2, 2, 2, colours::amber); }); });
    art.add ("unisonbypass_over.png", [] {
        Canvas c (6, 6);
        c.frame (0, 0, 6, 6, withAlpha (colours::white, 0xE0));
        return c;
    });

    // Key tracking toggles: "KT" upright, across, and the post switch of the equalisers.
    auto ktUpright = [] (Canvas& c, Look l) { stackedWord (c, "KT", (c.height - stackedHeight ("KT")) / 2, inkOf (l)); };
    auto ktAcross = [] (Canvas& c, Look l) { caption (c, "KT", 2, l); };
    auto post = [] (Canvas& c, Look l) { caption (c, "POST", 2, l); };
    // The key-tracking faces use keyWith directly, not tinyKey, so their unlit forms are not
    // passed through baked.
    art.add ("kt_hoover_off.png", [=] { return keyWith (9, 15, Look::unlit, ktUpright); });
    art.add ("kt_hoover_on.png", [=] { return keyWith (9, 15, Look::lit, ktUpright); });
    art.add ("kt_hoover_over.png", [] { return keyHover (9, 15); });
    art.add ("kt_kick_off.png", [=] { return keyWith (15, 9, Look::unlit, ktAcross); });
    art.add ("kt_kick_on.png", [=] { return keyWith (15, 9, Look::lit, ktAcross); });
    art.add ("kt_kick_over.png", [] { return keyHover (15, 9); });
    art.add ("kt_posteq_off.png", [=] { return keyWith (26, 9, Look::unlit, post); });
    art.add ("kt_posteq_on.png", [=] { return keyWith (26, 9, Look::lit, post); });
    art.add ("kt_posteq_over.png", [] { return keyHover (26, 9); });
}

//==============================================================================
// Word keys

void addWordKeys (ArtSet& art)
{
    auto upright = [] (const char* word) {
        return [word] (Canvas& c, Look l) { stackedWord (c, word, (c.height - stackedHeight (word)) / 2, inkOf (l)); };
    };
    // The sync key's third state reuses the lit face with "KT" stacked in place of "SYNC".
    art.add ("sync_off.png", [=] { return tinyKey (11, 29, Look::unlit, upright ("SYNC")); });
    art.add ("sync_on.png", [=] { return tinyKey (11, 29, Look::lit, upright ("SYNC")); });
    art.add ("sync_kt.png", [=] { return tinyKey (11, 29, Look::lit, upright ("KT")); });
    art.add ("sync_rollover.png", [] { return keyHover (11, 29); });

    art.add ("retrig_off.png", [=] { return tinyKey (11, 40, Look::unlit, upright ("RETRIG")); });
    art.add ("retrig_on.png", [=] { return tinyKey (11, 40, Look::lit, upright ("RETRIG")); });
    art.add ("retrig_rollover.png", [] { return keyHover (11, 40); });

    auto across = [] (const char* word, FontSize size = FontSize::small) {
        // The caption row centres the cap height of the chosen font size within the key.
        return [word, size] (Canvas& c, Look l) { caption (c, word, (c.height - capHeight (size)) / 2, l, size); };
    };
    art.add ("lforetrig_off.png", [=] { return tinyKey (57, 11, Look::unlit, across ("LFO RETRIG")); });
    art.add ("lforetrig_on.png", [=] { return tinyKey (57, 11, Look::lit, across ("LFO RETRIG")); });
    art.add ("lforetrig_rollover.png", [] { return keyHover (57, 11); });
    art.add ("eqswap_off.png", [=] { return tinyKey (57, 11, Look::unlit, across ("EQ SWAP")); });
    art.add ("eqswap_on.png", [=] { return tinyKey (57, 11, Look::lit, across ("EQ SWAP")); });
    art.add ("kickmode_off.png", [=] { return tinyKey (68, 14, Look::unlit, across ("KICK MODE", FontSize::medium)); });
    art.add ("kickmode_on.png", [=] { return tinyKey (68, 14, Look::lit, across ("KICK MODE", FontSize::medium)); });

    // The LFO page: which LFO the section shows; lit while pressed.
    for (int lfo = 1; lfo <= 2; ++lfo)
    {
        // Each LFO page key is 15 x 15: "L1" or "L2" at row 5, unlit normally and lit when
        // pressed.
        const auto word = "L" + std::to_string (lfo);
        auto draw = [word] (Canvas& c, Look l) { caption (c, word, 5, l); };
        art.add ("lfo" + std::to_string (lfo) + ".png", [=] { return tinyKey (15, 15, Look::unlit, draw); });
        art.add ("lfo" + std::to_string (lfo) + "pressed.png", [=] { return tinyKey (15, 15, Look::lit, draw); });
    }
    art.add ("lforollover.png", [] { return keyHover (15, 15); });

    // The equaliser's band page: three cells, the shown band lit.
    for (int band = 1; band <= 3; ++band)
        art.add ("eq" + std::to_string (band) + ".png", [band] {
            Canvas c (10, 31);
            for (int cell = 1; cell <= 3; ++cell)
            {
                // Every cell other than the shown band is drawn with the disabled look, including
                // its caption.
                const auto look = cell == band ? Look::lit : Look::disabled;
                auto key = keyFace (10, 9, look);
                caption (key, juce::String (cell), 2, look);
                c.draw (key, 0, (cell - 1) * 11);
            }
            return c;
        });
    art.add ("eq_over.png", [] { return keyHover (10, 31); });

    // Filter slopes: never lit; the digits of the slope, one under the other.
    auto slope = [] (const char* digits) {
        // This returns the maker itself, not a draw function. Every slope key is a disabled face
        // with its digits in sky, stacked and centred in the 14 rows.
        return [digits] {
            auto c = keyFace (9, 14, Look::disabled);
            const juce::String text (digits);
            stackedWord (c, text, (14 - stackedHeight (text)) / 2, colours::sky);
            return c;
        };
    };
    art.add ("6db.png", slope ("6"));
    art.add ("12db.png", slope ("12"));
    art.add ("24db.png", slope ("24"));
    // All three slopes share one 9 x 14 hover shape.
    for (const char* name : { "6db_over.png", "12db_over.png", "24db_over.png" })
        art.add (name, [] { return keyHover (9, 14); });
}

//==============================================================================
// Markers over the background's labels, and the magma's post-DC switch

// 3 x 5 letters for the one label too long for the small font.
const PixelMap postDcMicro {
    "###.###.###.###.##..###",
    "#.#.#.#.#....#..#.#.#..",
    "###.#.#.###..#..#.#.#..",
    "#...#.#...#..#..#.#.#..",
    "#...###.###..#..##..###",
};

void addMarkers (ArtSet& art)
{
    // The two overlapping fills leave the four corner pixels empty, and the rim lines also skip
    // the corners. For a 26-wide badge, the text starts at x = (26 - mapWidth) / 2 and row 1.
    auto badge = [] (int w, int h, Argb fill, Argb rim, Argb ink) {
        Canvas c (w, h);
        c.fill (1, 0, w - 2, h, fill);
        c.fill (0, 1, w, h - 2, fill);
        c.hline (1, w - 2, 0, rim);
        c.hline (1, w - 2, h - 1, rim);
        c.vline (0, 1, h - 2, rim);
        c.vline (w - 1, 1, h - 2, rim);
        c.draw (postDcMicro, Legend { { '#', ink } }, (w - mapWidth (postDcMicro)) / 2, 1);
        return c;
    };
    art.add ("postdc_off.png", [=] { return badge (26, 7, colours::dusk, colours::teal, colours::sky); });
    art.add ("postdc_on.png", [=] { return badge (26, 7, colours::umber, colours::copper, colours::amber); });
    // This is the rim shape alone, in strong white (alpha 0xE0), with the corners and inside left
    // transparent.
    art.add ("postdc_over.png", [] {
        Canvas c (26, 7);
        c.hline (1, 24, 0, withAlpha (colours::white, 0xE0));
        c.hline (1, 24, 6, withAlpha (colours::white, 0xE0));
        c.vline (0, 1, 5, withAlpha (colours::white, 0xE0));
        c.vline (25, 1, 5, withAlpha (colours::white, 0xE0));
        return c;
    });

}

//==============================================================================
// Fader caps, drawn upright: a horizontal fader shows them turned a quarter clockwise.

const PixelMap capTall {
    ".oooooooo.",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o########o",
    "oxxxxxxxxo",
    "o########o",
    "o########o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    ".oooooooo.",
};

// Used upright and turned: its line covers both centre rows.
const PixelMap capAzure {
    ".oooooooo.",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o########o",
    "oxxxxxxxxo",
    "oxxxxxxxxo",
    "o########o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    "o#------#o",
    "o########o",
    ".oooooooo.",
};

// The body is narrowed inside the same 10-pixel width, with its outline shifted two columns in
// from the left.
const PixelMap capTight {
    "...ooooo..",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "..o#####o.",
    "..oxxxxxo.",
    "..o#####o.",
    "..o#####o.",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "..o#---#o.",
    "..o#####o.",
    "...ooooo..",
};

// The small cap is 6 x 13, and its 'x' line sits on row 6.
const PixelMap capSmall {
    ".oooo.",
    "o####o",
    "o#--#o",
    "o####o",
    "o#--#o",
    "o####o",
    "oxxxxo",
    "o####o",
    "o#--#o",
    "o####o",
    "o#--#o",
    "o####o",
    ".oooo.",
};

void addFaderCaps (ArtSet& art)
{
    // The legend maps 'o', '#', '-' and 'x' to outline, body, ridge and line. The image takes its
    // size from the map.
    auto cap = [] (const PixelMap& map, Argb outline, Argb body, Argb ridge, Argb line) {
        return [=] {
            Canvas c (mapWidth (map), (int) map.size());
            c.draw (map, Legend { { 'o', outline }, { '#', body }, { '-', ridge }, { 'x', line } }, 0, 0);
            return c;
        };
    };

    // Light grey with grip ridges and a line at the value; the line is a mid tone so the
    // cap still reads as one piece.
    constexpr Argb edge = 0xFF1C2630, body = 0xFFE6EEEE, ridge = 0xFFB4C4C8, line = 0xFF4A5A66;
    // The white, tight and small caps share the same four colours; the black and azure caps pass
    // their own.
    art.add ("Mackie1402vlzPROwhite.png", cap (capTall, edge, body, ridge, line));
    art.add ("Mackie1402vlzPROblack.png", cap (capTall, 0xFF000000, 0xFF2E343C, 0xFF1A1E24, 0xFFC8D0D4));
    art.add ("Mackie1402vlzPROazure.png", cap (capAzure, colours::abyss, colours::sky, colours::steel, colours::teal));
    art.add ("Mackie1402vlzPROwhiteTIGHT.png", cap (capTight, edge, body, ridge, line));
    art.add ("Mackie1402vlzPROwhiteSMALL.png", cap (capSmall, edge, body, ridge, line));
}
} // namespace

// The families only add makers. The set's order comes from the file names, not from this sequence.
void addSmallArt (ArtSet& art)
{
    addRoundButtons (art);
    addLfoWaveButtons (art);
    addTinyKeys (art);
    addWordKeys (art);
    addMarkers (art);
    addFaderCaps (art);
}
