// The keys: 30-pixel buttons, their wide forms and the unison strip.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"
#include "Recoloured.h"
#include "Traces.h"

#include <cmath>

namespace
{
using Draw = std::function<void (Canvas&, Look)>;

// Stores an unlit face in greys when the editor recolours it, else in its final colours.
Canvas finished (const std::string& fileName, Look look, Canvas c)
{
    // Only the unlit look is ever run through throughLightPalette here. The choice rests on the
    // file name alone, so the same drawing can be stored either way depending on what
    // isRecolouredFace says about its name.
    if (look == Look::unlit && ! isRecolouredFace (fileName))
        return throughLightPalette (c);

    return c;
}

void addKey (ArtSet& art, const std::string& fileName, int w, int h, Look look, Draw draw)
{
    // The lambda copies the file name, size, look and draw function, so nothing is drawn at
    // registration. keyWith and the palette step run only when the ArtSet's maker is called.
    // ArtSet::add throws if the name is already taken.
    art.add (fileName, [=] { return finished (fileName, look, keyWith (w, h, look, draw)); });
}

// An unlit and a lit face of the same drawing.
void addPair (ArtSet& art, const std::string& offName, const std::string& onName, int w, int h, Draw draw)
{
    // Both faces share one draw function, which picks its inks from the Look it is handed. The
    // unlit name is added first, so a clash on that name throws before the lit face is registered.
    addKey (art, offName, w, h, Look::unlit, draw);
    addKey (art, onName, w, h, Look::lit, draw);
}

//==============================================================================
// Icons

const PixelMap ringSymbol {
    "...#####...",
    ".##.....##.",
    ".##.....##.",
    "#..#...#..#",
    "#...#.#...#",
    "#....#....#",
    "#...#.#...#",
    "#..#...#..#",
    ".##.....##.",
    ".##.....##.",
    "...#####...",
};

// The arrows go under the ring and super-PWM symbols, 8 pixels below centre. Only lit faces get
// one: the two-headed arrow for the plain on state, and the single ones for the directional files.
const PixelMap arrowRight { "...#..", "...##.", "######", "...##.", "...#.." };
const PixelMap arrowLeft { "..#...", ".##...", "######", ".##...", "..#..." };
const PixelMap arrowBoth { "..#....#..", ".##....##.", "##########", ".##....##.", "..#....#.." };

const PixelMap noteSingle {
    "...#...",
    "...##..",
    "...#.#.",
    "...#..#",
    "...#...",
    "...#...",
    ".###...",
    "####...",
    ".##....",
};

// Three notes at once, at three pitches.
const PixelMap noteChord {
    "...............#",
    "...............#",
    ".........#.....#",
    ".........#...###",
    "...#.....#..####",
    "...#...###...##.",
    "...#..####......",
    ".###...##.......",
    "####............",
    ".##.............",
};

// '+' cells take the legend's '+' colour, the same colour soft() returns, so the slur arc is drawn
// in the second ink and the notes in the main one.
const PixelMap noteSlur {
    "..++++++++..",
    ".+........+.",
    "+...#....#.+",
    "....#....#..",
    "....#....#..",
    "..###..###..",
    ".####.####..",
    "..##...##...",
};

// A ramp and its mirror image either side of a dotted axis.
const PixelMap mirroredRamps {
    ".......#..+..#.......",
    "......##.....##......",
    ".....#.#..+..#.#.....",
    "....#..#.....#..#....",
    "...#...#..+..#...#...",
    "..#....#.....#....#..",
    ".#.....#..+..#.....#.",
    "#......#.....#......#",
    "..........+..........",
};

// Up and down: the wave turned upside down.
const PixelMap upDownArrow {
    "..#..",
    ".###.",
    "#.#.#",
    "..#..",
    "..#..",
    "..#..",
    "#.#.#",
    ".###.",
    "..#..",
};

// The two '#' blocks are drawn in the main ink and the '+' path between them in the second ink
// from the same legend.
const PixelMap glideCurve {
    "............###",
    "............###",
    "........++++...",
    "......++.......",
    ".....+.........",
    "....+..........",
    "...+...........",
    "###............",
    "###............",
};

// Traces in a w x h box centred in the key, shifted by dy.
void centredTrace (Canvas& c, int w, int h, int dy, double periods, const Wave& wave, Argb ink,
                   double offset = 0.0, double amplitude = 1.0)
{
    // The box is centred by integer division. On a 30-pixel key a 20-wide box starts at x = 5. A
    // 9-high box starts at row (30 - 9) / 2 = 10, so the odd pixel goes below it. dy = -4 then
    // lifts it to row 6.
    drawTrace (c, (c.width - w) / 2, (c.height - h) / 2 + dy, w, h, periods, wave, ink, offset, amplitude);
}

// This second ink is used for ghost traces, dotted ceilings and arrows drawn behind or beside the
// main ink.
Argb soft (Look look) { return inkLegend (look).colourOf ('+'); }

// Dividing by tanh(2.2) rescales the curve so that a sine value of 1 maps to exactly 1 and -1 maps
// to -1. Values in between are pushed towards the edges.
double softClip (double p) { return std::tanh (2.2 * waves::sine (p)) / std::tanh (2.2); }
// With a gain of 1.7, any sine value above 1 / 1.7 (about 0.59) clamps at 1, which gives flat
// tops.
double hardClip (double p) { return std::clamp (1.7 * waves::sine (p), -1.0, 1.0); }
// Overshoot beyond ±1 is reflected back instead of clamped. A peak of 1.7 becomes 2.0 - 1.7 = 0.3,
// so each half cycle dips in the middle.
double folded (double p)
{
    double v = 1.7 * waves::sine (p);
    if (v > 1.0) v = 2.0 - v;
    if (v < -1.0) v = -2.0 - v;
    return v;
}
// The absolute sine runs from 0 to 1 and is stretched to -1..1. Zero crossings become -1 and peaks
// become 1, so both halves of the cycle point upwards.
double rectified (double p) { return 2.0 * std::abs (waves::sine (p)) - 1.0; }

// The logistic curve: 0.5 at x = 0, approaching 0 for large negative x and 1 for large positive x.
double sigmoid (double x) { return 1.0 / (1.0 + std::exp (-x)); }

// Filter responses across the icon's width (phase 0..1 is left to right).
double bellCurve (double p) { return -0.55 + 1.45 * std::exp (-std::pow ((p - 0.5) / 0.13, 2.0)); }
// This is a Gaussian around the middle: -1 at the edges, rising to 1 at p = 0.5. At p = 0.62 the
// exponent is -1, giving about -0.26.
double bandPass (double p) { return -1.0 + 2.0 * std::exp (-std::pow ((p - 0.5) / 0.12, 2.0)); }
double lowShelf (double p) { return 0.75 - 1.3 * sigmoid ((p - 0.5) / 0.06); }
double highShelf (double p) { return -0.55 + 1.3 * sigmoid ((p - 0.5) / 0.06); }
// highPass climbs from -1 to 0.75 around p = 0.33, and lowPass falls from 0.75 to -1 around p =
// 0.67. That leaves roughly a third of the width on each one's low floor.
double highPass (double p) { return -1.0 + 1.75 * sigmoid ((p - 0.33) / 0.06); }
double lowPass (double p) { return 0.75 - 1.75 * sigmoid ((p - 0.67) / 0.06); }

// The face colour is read from the key's centre before anything is drawn here, so the centre must
// still show plain face when this runs. The front sheet is filled with that colour at (x + 5, y +
// 4), which hides the part of the back sheet's frame it overlaps.
void copyIcon (Canvas& c, Look look, int x, int y)
{
    const auto legend = inkLegend (look);
    const Argb faceColour = c.at (c.width / 2, c.height / 2);
    c.frame (x, y, 9, 11, legend.colourOf ('+'));
    c.fill (x + 5, y + 4, 9, 11, faceColour);
    c.frame (x + 5, y + 4, 9, 11, legend.colourOf ('#'));

    // Three text lines sit on the front sheet, two rows apart, each from x + 7 to x + 11.
    for (int line = 0; line < 3; ++line)
        c.hline (x + 7, x + 11, y + 7 + 2 * line, legend.colourOf ('+'));
}

// This is a 13 x 14 frame one row down. A 5 x 3 block straddles its top edge, with one pixel of
// the second ink set inside the block. The fourth text line stops at x + 7 instead of x + 9.
void pasteIcon (Canvas& c, Look look, int x, int y)
{
    const auto legend = inkLegend (look);
    c.frame (x, y + 1, 13, 14, legend.colourOf ('#'));
    c.fill (x + 4, y, 5, 3, legend.colourOf ('#'));
    c.set (x + 6, y + 1, legend.colourOf ('+'));

    for (int line = 0; line < 4; ++line)
        c.hline (x + 3, x + (line == 3 ? 7 : 9), y + 5 + 2 * line, legend.colourOf ('+'));
}

//==============================================================================

void addWaveKeys (ArtSet& art)
{
    // name is the stem of both file names, and draw serves both the unlit and the lit face.
    struct WaveKey { const char* name; Draw draw; };

    const WaveKey keys[] = {
        { "sawjuno", [] (Canvas& c, Look l) {
              // The soft copy, shifted 0.18 of a period, is drawn first so the main ink lands on
              // top wherever the two traces cross.
              centredTrace (c, 20, 12, 0, 2.0, waves::saw, soft (l), 0.18);
              centredTrace (c, 20, 12, 0, 2.0, waves::saw, inkOf (l)); } },
        { "sawpwmsingle", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 2.0, waves::saw, inkOf (l)); } },
        { "square", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 2.0, waves::pulse (0.5), inkOf (l)); } },
        { "squarewide", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 2.0, waves::pulse (0.78), inkOf (l)); } },
        { "sine", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 1.5, waves::sine, inkOf (l)); } },
        { "triangle", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 2.0, waves::triangle, inkOf (l), 0.25); } },
        { "noise", [] (Canvas& c, Look l) { centredTrace (c, 20, 12, 0, 1.0, waves::noise, inkOf (l)); } },
        { "sawpwmquad", [] (Canvas& c, Look l) {
              // Three soft copies at falling phase offsets are drawn first; the unshifted main
              // trace goes last, on top.
              for (double offset : { 0.45, 0.3, 0.15 })
                  centredTrace (c, 20, 12, 0, 2.0, waves::saw, soft (l), offset);
              centredTrace (c, 20, 12, 0, 2.0, waves::saw, inkOf (l)); } },
    };

    // Each stem yields stem_off.png (unlit) and stem_on.png (lit), both 30 x 30.
    for (const auto& key : keys)
        addPair (art, std::string (key.name) + "_off.png", std::string (key.name) + "_on.png", 30, 30, key.draw);
}

void addModulationKeys (ArtSet& art)
{
    // Keys are made for oscillators 1 to 3. Each shows "OSC" at row 7 with the number in the large
    // font at row 15 below it.
    for (int osc = 1; osc <= 3; ++osc)
        addPair (art, "osc" + std::to_string (osc) + "_off.png", "osc" + std::to_string (osc) + "_on.png", 30, 30,
                 [osc] (Canvas& c, Look l) {
                     caption (c, "OSC", 7, l);
                     caption (c, juce::String (osc), 15, l, FontSize::large);
                 });

    // A null arrow leaves the ring centred. Otherwise the ring moves up 4 and the arrow is drawn 8
    // below centre, with the legend's '#' swapped for the soft ink.
    auto ring = [] (const PixelMap* arrow) {
        return [arrow] (Canvas& c, Look l) {
            drawCentred (c, ringSymbol, inkLegend (l), 0, arrow != nullptr ? -4 : 0);
            if (arrow != nullptr)
                drawCentred (c, *arrow, inkLegend (l).with ('#', soft (l)), 0, 8);
        };
    };
    addKey (art, "ring_off.png", 30, 30, Look::unlit, ring (nullptr));
    addKey (art, "ring_on.png", 30, 30, Look::lit, ring (&arrowBoth));
    addKey (art, "button_ringright.png", 30, 30, Look::lit, ring (&arrowRight));
    addKey (art, "button_ringleft.png", 30, 30, Look::lit, ring (&arrowLeft));

    // With no second line, the word is drawn large at row 12. With one, the large word moves up to
    // row 8 and the small line goes at row 18.
    auto bigText = [] (const char* text, const char* small) {
        return [=] (Canvas& c, Look l) {
            if (small == nullptr)
            {
                caption (c, text, 12, l, FontSize::large);
                return;
            }
            caption (c, text, 8, l, FontSize::large);
            caption (c, small, 18, l);
        };
    };
    addPair (art, "fm_off.png", "fm_on.png", 30, 30, bigText ("FM", nullptr));
    addPair (art, "dx7_off.png", "dx7_on.png", 30, 30, bigText ("DX7", nullptr));
    addPair (art, "axfm_off.png", "axfm_on.png", 30, 30, bigText ("AX", "FM"));
    addKey (art, "tzfm_on.png", 30, 30, Look::lit, bigText ("TZ", "FM"));
    addPair (art, "button_fmlastoff.png", "button_fmlaston.png", 30, 30, bigText ("FM", "LAST"));

    // The trace box is 20 x 9, lifted 4, with the caption at row 19. A ghost wave, when given, is
    // drawn first in soft ink behind the main trace.
    auto iconAndCaption = [] (Wave wave, double periods, const char* text, Wave ghost = nullptr) {
        return [=] (Canvas& c, Look l) {
            if (ghost != nullptr)
                centredTrace (c, 20, 9, -4, periods, ghost, soft (l));
            centredTrace (c, 20, 9, -4, periods, wave, inkOf (l));
            caption (c, text, 19, l);
        };
    };
    addPair (art, "posteq_off.png", "posteq_on.png", 30, 30, iconAndCaption (bellCurve, 1.0, "POST"));
    addKey (art, "posteq_fold.png", 30, 30, Look::lit, iconAndCaption (folded, 1.0, "FOLD"));
    addKey (art, "posteq_even.png", 30, 30, Look::lit, iconAndCaption (rectified, 1.0, "EVEN"));

    // Fixed positions are used instead of centring. The inverted sine (soft) and the sine (main
    // ink) share the 14 x 12 box at (4, 9), and the arrow sits to their right at (20, 10).
    auto invert = [] (Canvas& c, Look l) {
        drawTrace (c, 4, 9, 14, 12, 1.0, [] (double p) { return -waves::sine (p); }, soft (l));
        drawTrace (c, 4, 9, 14, 12, 1.0, waves::sine, inkOf (l));
        c.draw (upDownArrow, inkLegend (l), 20, 10);
    };
    addPair (art, "invert_off.png", "invert_on.png", 30, 30, invert);

    auto flip = [] (Canvas& c, Look l) { drawCentred (c, mirroredRamps, inkLegend (l)); };
    addPair (art, "flip_off.png", "flip_on.png", 30, 30, flip);

    // Pulses of widths 0.3 and 0.7 are drawn soft behind a 0.5 square in the main ink. When an
    // arrow is added, all three traces move up 4 to make room for it.
    auto superPwm = [] (const PixelMap* arrow) {
        return [arrow] (Canvas& c, Look l) {
            const int dy = arrow != nullptr ? -4 : 0;
            centredTrace (c, 20, 10, dy, 2.0, waves::pulse (0.3), soft (l));
            centredTrace (c, 20, 10, dy, 2.0, waves::pulse (0.7), soft (l));
            centredTrace (c, 20, 10, dy, 2.0, waves::pulse (0.5), inkOf (l));
            if (arrow != nullptr)
                drawCentred (c, *arrow, inkLegend (l), 0, 8);
        };
    };
    addKey (art, "superpwm_off.png", 30, 30, Look::unlit, superPwm (nullptr));
    addKey (art, "superpwm_on.png", 30, 30, Look::lit, superPwm (&arrowBoth));
    addKey (art, "superpwm_left.png", 30, 30, Look::lit, superPwm (&arrowLeft));
    addKey (art, "superpwm_right.png", 30, 30, Look::lit, superPwm (&arrowRight));

    // The soft sine is phase-shifted 0.15, scaled to 0.8 and drawn 3 rows above the main one. With
    // a caption, both traces move up a further 4.
    auto chorus = [] (const char* text) {
        return [text] (Canvas& c, Look l) {
            const int dy = text != nullptr ? -4 : 0;
            centredTrace (c, 20, 9, dy - 2, 1.5, waves::sine, soft (l), 0.15, 0.8);
            centredTrace (c, 20, 9, dy + 1, 1.5, waves::sine, inkOf (l));
            if (text != nullptr)
                caption (c, text, 19, l);
        };
    };
    addPair (art, "button_chorusoff.png", "button_choruson.png", 30, 30, chorus (nullptr));
    addKey (art, "button_choruskt.png", 30, 30, Look::lit, chorus ("KT"));
    addKey (art, "button_choruslfo.png", 30, 30, Look::lit, chorus ("LFO"));

    // The icons are placed by hand. The copy icon's two 9 x 11 sheets span (8, 7) to (21, 21), and
    // the paste icon's frame spans (9, 8) to (21, 21).
    addPair (art, "copy_off.png", "copy_on.png", 30, 30, [] (Canvas& c, Look l) { copyIcon (c, l, 8, 7); });
    addPair (art, "paste_off.png", "paste_on.png", 30, 30, [] (Canvas& c, Look l) { pasteIcon (c, l, 9, 7); });
}

void addOutputKeys (ArtSet& art)
{
    // With ceiling set, dotted lines are drawn on every second pixel from x = 5 to 23, at rows 5
    // and 15. The trace box spans rows 6 to 14, so the dots sit just outside it.
    auto clip = [] (Wave wave, const char* text, bool ceiling) {
        return [=] (Canvas& c, Look l) {
            if (ceiling)
                for (int x = 5; x < 25; x += 2)
                {
                    c.set (x, 5, soft (l));
                    c.set (x, 15, soft (l));
                }
            centredTrace (c, 20, 9, -4, 1.0, wave, inkOf (l));
            caption (c, text, 19, l);
        };
    };
    addKey (art, "clip_off.png", 30, 30, Look::unlit, clip (hardClip, "CLIP", false));
    addKey (art, "clip_on.png", 30, 30, Look::lit, clip (hardClip, "HARD", false));
    addKey (art, "clipsoft.png", 30, 30, Look::lit, clip (softClip, "PRE", false));
    addKey (art, "clip909.png", 30, 30, Look::lit, clip (softClip, "909", false));
    // The sine is scaled to 0.72, so the limited wave's peaks stay inside the dotted ceilings
    // instead of reaching them.
    addKey (art, "clipcomp.png", 30, 30, Look::lit, clip ([] (double p) { return 0.72 * waves::sine (p); }, "LIM", true));

    auto filter = [] (Wave response, const char* text) {
        return [=] (Canvas& c, Look l) {
            centredTrace (c, 20, 9, -4, 1.0, response, inkOf (l));
            caption (c, text, 19, l);
        };
    };
    // The unlit band-pass key shows the bell response with "BELL", while its lit form shows the
    // band-pass curve.
    addKey (art, "bp_off.png", 30, 30, Look::unlit, filter (bellCurve, "BELL"));
    addKey (art, "bp_on.png", 30, 30, Look::lit, filter (bandPass, "BP"));
    addKey (art, "bp_ls.png", 30, 30, Look::lit, filter (lowShelf, "LS"));
    addKey (art, "bp_hs.png", 30, 30, Look::lit, filter (highShelf, "HS"));
    addPair (art, "hp_off.png", "hp_on.png", 30, 30, filter (highPass, "HP"));
    addPair (art, "lp_off.png", "lp_on.png", 30, 30, filter (lowPass, "LP"));

    // These two arrays are parallel: index i pairs a file stem with its caption. The loop bound of
    // 5 must match both.
    const char* factors[] = { "off", "x2", "x4", "x8", "x16" };
    const char* texts[] = { "OFF", "2X", "4X", "8X", "16X" };

    for (int i = 0; i < 5; ++i)
    {
        // The caption is copied into a juce::String that the lambda captures by value, so the draw
        // function owns its text.
        const juce::String text (texts[i]);
        addPair (art, std::string (factors[i]) + "_off.png", std::string (factors[i]) + "_on.png", 30, 30,
                 [text] (Canvas& c, Look l) { caption (c, text, 11, l, FontSize::medium); });
    }

    // icon is dereferenced without a check, so every call must pass a map. The same drawing serves
    // 30, 38 and 59 pixel wide keys, centred on each width.
    auto portamento = [] (const PixelMap* icon, const char* text) {
        return [=] (Canvas& c, Look l) {
            drawCentred (c, *icon, inkLegend (l), 0, -4);
            caption (c, text, 19, l);
        };
    };
    addPair (art, "portamentopoly_off.png", "portamentopoly_on.png", 30, 30, portamento (&noteChord, "POLY"));
    addPair (art, "portamentomonoxl_off.png", "portamentomonoxl_on.png", 38, 30, portamento (&noteSingle, "MONO"));
    addPair (art, "portamentolegatoxxl_off.png", "portamentolegatoxxl_on.png", 59, 30, portamento (&noteSlur, "LEGATO"));
    addPair (art, "portamentolegato_off.png", "portamentolegato_on.png", 30, 30, portamento (&noteSlur, "LEG"));
    addPair (art, "portamentoauto_off.png", "portamentoauto_on.png", 30, 30, portamento (&glideCurve, "AUTO"));

    auto word = [] (const char* text) {
        // On 30-high keys the caption row is (30 - 7) / 2 = 11.
        return [text] (Canvas& c, Look l) { caption (c, text, (c.height - 7) / 2, l, FontSize::medium); };
    };
    addPair (art, "all_off.png", "all_on.png", 30, 30, word ("ALL"));
    addPair (art, "unison_off.png", "unison_on.png", 30, 30, word ("UNI"));
    addPair (art, "zoomxl_off.png", "zoomxl_on.png", 38, 30, word ("ZOOM"));
    addPair (art, "unisonxxl_off.png", "unisonxxl_on.png", 59, 30, word ("UNISON"));

    // One hover overlay is made for each key width used above: 30, 38 and 59.
    art.add ("button_rollover.png", [] { return keyHover (30, 30); });
    art.add ("button_rolloverxl.png", [] { return keyHover (38, 30); });
    art.add ("button_rolloverxxl.png", [] { return keyHover (59, 30); });
}

// The unison strip: 16-pixel keys with a word each.
void addUnisonKeys (ArtSet& art)
{
    auto word = [] (const char* text) {
        // Every strip key is 16 high, and the caption starts at row 5.
        return [text] (Canvas& c, Look l) { caption (c, text, 5, l); };
    };

    addPair (art, "unisonwide_off.png", "unisonwide_on.png", 59, 16, word ("UNISON"));
    addPair (art, "unisonxl_off.png", "unisonxl_on.png", 57, 16, word ("UNISON"));
    addPair (art, "unisondelay_off.png", "unisondelay_on.png", 35, 16, word ("DELAY"));
    // These keys are registered one face at a time with explicit looks, including the disabled and
    // disabledLit looks, instead of through addPair.
    addKey (art, "unison_post-off.png", 38, 16, Look::unlit, word ("POST"));
    addKey (art, "unison_post-on.png", 38, 16, Look::lit, word ("POST"));
    addKey (art, "unison_post-last.png", 38, 16, Look::lit, word ("LAST"));
    addKey (art, "unisonstack.png", 38, 16, Look::unlit, word ("STACK"));
    addKey (art, "unisonstep.png", 38, 16, Look::lit, word ("STEP"));
    addKey (art, "unisonstack_off.png", 38, 16, Look::disabled, word ("STACK"));
    addKey (art, "unisonstep_off.png", 38, 16, Look::disabledLit, word ("STEP"));
    // A single hover overlay serves the 38-wide type keys.
    art.add ("unisontype_over.png", [] { return keyHover (38, 16); });
}
} // namespace

// The ArtSet keeps entries sorted by file name, so this call order does not change the set's
// order. It only decides which add throws when a name repeats.
void addKeyArt (ArtSet& art)
{
    addWaveKeys (art);
    addModulationKeys (art);
    addOutputKeys (art);
    addUnisonKeys (art);
}
