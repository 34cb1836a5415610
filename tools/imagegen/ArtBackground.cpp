// The editor background: panels, screens and every label, placed from the editor's own
// layout table so that the controls drawn over it line up. Every label is checked
// against the controls: none may run under a button, knob or overlay, or into the
// path of a fader's cap.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"

#include "editor/EditorLayout.h"
#include "Logo.h"
#include "resources/ResourceManifest.h"

#include <stdexcept>

namespace
{
using namespace EditorLayout;

// Two labels the editor covers with a marker while their control edits its second parameter.
constexpr const char* lfoEnvelopeLabel = "LFO";
// Each marker's word takes the place of the label beside it; marker checks that its image can hold
// both words.
constexpr const char* lfoEnvelopeMarker = "ATT";
constexpr const char* unisonPhaseLabel = "PHASE";
constexpr const char* unisonPhaseMarker = "DELAY";

// Keeps the box's position but takes the width and height from the embedded image manifest, so the
// checked area matches the image drawn there; an unknown name throws and stops generation.
Box imageSized (const Box& at, const char* fileName)
{
    for (const auto& spec : EmbeddedResources::imageManifest)
        if (std::string (spec.fileName) == fileName)
            return at.withSize (spec.width, spec.height);

    throw std::runtime_error (std::string ("no such image: ") + fileName);
}

bool intersects (const Box& a, const Box& b)
{
    // Boxes that only meet, where one box's right() equals the other's x, do not count as
    // intersecting.
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

//==============================================================================
// What the controls cover: buttons, knobs, overlays and screens whole; a horizontal
// fader only the band its cap sweeps (a tight fader clips its cap to its own box).

std::vector<std::pair<std::string, Box>> controlAreas()
{
    // Each area carries a name, used only in checkClear's error message; repeated names are fine.
    std::vector<std::pair<std::string, Box>> areas;
    auto add = [&] (const std::string& name, const Box& b) { areas.emplace_back (name, b); };
    // Only a 10-pixel band centred on the fader's middle row counts, the path its cap sweeps: y
    // 100, h 24 gives centre 112 and the band y 107..116. A fader 10 or fewer pixels high counts
    // whole.
    auto fader = [&] (const std::string& name, const Box& b)
    {
        const int cy = b.y + b.h / 2;
        add (name, b.h <= 10 ? b : Box { b.x, cy - 5, b.w, 10 });
    };
    // Value controls add their overlay box too, so labels stay clear of both the control and its
    // overlay.
    auto valueFader = [&] (const std::string& name, const ValueControl& v) { fader (name, v.control); add (name + " overlay", v.overlay); };
    auto valueKnob = [&] (const std::string& name, const ValueControl& v) { add (name, v.control); add (name + " overlay", v.overlay); };

    // An empty box; checkClear skips empty areas, so this entry never blocks a label.
    add ("squeeze button", {}); // transparent but for its logo, drawn by the logo itself
    for (int i = 0; i < numOversamplingButtons; ++i) add ("oversampling", oversamplingButton (i));
    add ("retrig", retrigButton);
    add ("lfo retrig", lfoRetrigButton);
    fader ("pre-clip gain", preclipGainSlider);
    add ("unison enable", imageSized (uniEnableButton, "unisonwide_off.png"));
    add ("unison mode", imageSized (uniModeButton, "unisonstack.png"));
    add ("unison post", imageSized (uniPostButton, "unison_post-off.png"));
    add ("unison delay", imageSized (uniDelayButton, "unisondelay_off.png"));
    add ("unison invert", uniInvertButton);
    add ("unison flip", uniHflipButton);
    for (int k = 0; k < numUniFaders; ++k) valueFader ("unison fader", uniFader (k));
    add ("unison volume", uniVolumeFader);
    add ("copy unison", copyUnisonButton);
    add ("paste unison", pasteUnisonButton);
    for (int k = 0; k < 3; ++k) add ("unison bypass", uniBypassButton (k));
    valueKnob ("kick amount", pitchEnvAmountKnob);
    valueKnob ("kick time", pitchEnvTimeKnob);
    add ("kick mode", kickModeButton);
    fader ("kick curve", pitchEnvCurveFader);
    add ("kt kick", imageSized (ktKickButton, "kt_kick_off.png"));
    add ("copy kick", copyKickButton);
    add ("paste kick", pasteKickButton);
    for (int i = 0; i < numPortamentoModeButtons; ++i) add ("portamento", portamentoModeButton (i));
    add ("portamento time", portamentoTimeKnob);
    add ("hoover", hooverKnob);
    add ("kt hoover", imageSized (ktHooverButton, "kt_hoover_off.png"));
    valueKnob ("master", masterVolumeKnob);
    add ("fm mix", fmMixButton);
    add ("clipper", clipperButton);
    fader ("tilt", tiltFader);
    // Two pixels taller than its layout box, so labels keep that much further away.
    add ("panic", panicButton.withSize (panicButton.w, panicButton.h + 2));
    add ("mono out", monoOutButton);
    add ("preamp", preampButton);
    add ("dc adjust", dcAdjustButton);
    add ("magma post dc", imageSized (magmaPostDcButton, "postdc_off.png"));
    add ("scope", scopeView);
    for (int k = 0; k < 3; ++k) add ("chorus rate", chorusRateKnob (k));
    for (int k = 0; k < 3; ++k) add ("true phase", truePhaseButton (k));
    add ("status", statusReadout);
    add ("eq swap", eqSwapButton (57, 11));
    add ("back view", imageSized (backViewArea, "back_panel-over.png"));

    // Every EQ section contributes the same set of areas.
    for (int s = 0; s < numEqSections; ++s)
    {
        const auto eq = eqStrip (s);
        valueFader ("eq offset", eq.offset);
        valueFader ("eq gain", eq.gain);
        valueFader ("eq q", eq.q);
        add ("eq type", eq.type);
        add ("eq copy", eq.copy);
        add ("eq paste", eq.paste);
        add ("eq page", imageSized (eq.page, "eq1.png"));
        add ("eq post", imageSized (eq.post, "kt_posteq_off.png"));
        add ("eq slope", eq.slope (9, 14));
        add ("eq bypass", eq.bypass (17, 17));
    }

    // The oscillator's controls, repeated for each column.
    for (int c = 0; c < numOscillators; ++c)
    {
        for (int i = 0; i < numWaveButtons; ++i) add ("wave", waveButton (c, i));
        for (int k = 0; k < numPitchFaders; ++k) valueFader ("pitch fader", pitchFader (c, k));
        valueFader ("ring amount", ringAmountFader (c));
        add ("det voices", detVoicesButton (c));
        for (int k = 0; k < 3; ++k) add ("fm source", fmSourceButton (c, k));
        add ("chorus", chorusButton (c));
        add ("ring", ringButton (c));
        add ("dig", digButton (c));
        valueFader ("fm amount", fmAmountFader (c));
        add ("osc bypass", oscBypassButton (c));
        add ("reset", resetButton (c));
        for (int i = 0; i < numFmRowButtons; ++i) add ("fm row", fmRowButton (c, i));
        add ("lfo sync", lfoSyncButton (c));
        valueFader ("lfo phase", lfoPhaseControl (c));
        add ("lfo page", lfoPageButton (c));
        valueKnob ("lfo rate", lfoRateControl (c));
        valueKnob ("lfo start", lfoStartControl (c));
        for (int i = 0; i < numKnobRowKnobs; ++i) add ("knob", knobRowKnob (c, i));
        for (int w = 0; w < numLfoWaves; ++w) add ("lfo wave", lfoWaveButton (c, w));
        add ("copy lfo", copyLfoButton (c));
        add ("paste lfo", pasteLfoButton (c));
        for (int l = 0; l < numLfoAmountFaders; ++l) add ("lfo amount", lfoAmountFader (c, l));
    }

    return areas;
}

//==============================================================================

bool contains (const Box& outer, const Box& inner)
{
    // True when inner lies wholly within outer; shared edges are allowed.
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

// Draws the background and checks every label against the control areas, which are computed once
// at construction, and against the panel interiors, which grow as panels are drawn. A panel must
// therefore be drawn before any label placed in it.
struct Painter
{
    Canvas c { width, height, colours::navy };
    std::vector<std::pair<std::string, Box>> controls = controlAreas();
    std::vector<Box> interiors; // inside the panels' frames

    // A label's capitals' ink must stay clear of every control and inside a panel.
    void checkClear (const juce::String& text, const Box& ink) const
    {
        // The first collision throws, naming the control and its position, and that stops
        // generation.
        for (const auto& [name, area] : controls)
            if (! area.isEmpty() && intersects (ink, area))
                throw std::runtime_error ("label \"" + text.toStdString() + "\" runs into the " + name + " at "
                                          + std::to_string (area.x) + "," + std::to_string (area.y));

        // The ink must sit wholly inside a single panel interior; text straddling two adjacent
        // panels fails even if each part is covered.
        if (std::none_of (interiors.begin(), interiors.end(), [&] (const Box& b) { return contains (b, ink); }))
            throw std::runtime_error ("label \"" + text.toStdString() + "\" crosses a panel's edge");
    }

    Box inkBox (FontSize size, const juce::String& text, int x, int inkY) const
    {
        // The width is textWidth less one letterSpacing, the same ink width that the centring and
        // right-alignment below use.
        return { x, inkY, textWidth (size, text) - pixelFont (size).letterSpacing, capHeight (size) };
    }

    void label (const juce::String& text, int x, int inkY, Argb colour = colours::steel, FontSize size = FontSize::small)
    {
        checkClear (text, inkBox (size, text, x, inkY));
        drawCaps (c, size, text, x, inkY, colour);
    }

    void labelCentred (const juce::String& text, int centreX, int inkY, Argb colour = colours::steel, FontSize size = FontSize::small)
    {
        // Centres the ink width with integer division: 19 pixels about x 100 start at 91.
        label (text, centreX - (textWidth (size, text) - pixelFont (size).letterSpacing) / 2, inkY, colour, size);
    }

    void labelRightAligned (const juce::String& text, int right, int inkY, Argb colour = colours::steel)
    {
        // The +1 makes `right` the last inked column: 20 pixels ending at 100 start at 81 and
        // cover 81..100.
        label (text, right - (textWidth (FontSize::small, text) - pixelFont (FontSize::small).letterSpacing) + 1, inkY, colour);
    }

    // Under a horizontal fader's track, clear of its cap.
    void faderLabel (const juce::String& text, const Box& fader) { label (text, fader.x + 4, fader.y + fader.h / 2 + 6); }

    // Above a knob, centred.
    void knobLabel (const juce::String& text, const Box& knob) { labelCentred (text, knob.x + knob.w / 2, knob.y - 7); }

    // Letters one under another.
    void stacked (const juce::String& text, int x, int top, Argb colour)
    {
        // Letters step down by the cap height plus one pixel, and each is checked as its own
        // label.
        for (int i = 0; i < text.length(); ++i)
            label (text.substring (i, i + 1), x, top + i * (capHeight (FontSize::small) + 1), colour);
    }

    // A panel: filled, with a one-pixel frame whose corners are cut.
    void panel (int left, int top, int right, int bottom)
    {
        // The interior leaves out the frame and the lit row under the top edge: panel (4, 1, 264,
        // 47) gives {5, 3, 259, 44}, columns 5..263 and rows 3..46.
        interiors.push_back ({ left + 1, top + 2, right - left - 1, bottom - top - 2 });
        // Inclusive coordinates, as in plate on the back panel.
        c.fill (left, top, right - left + 1, bottom - top + 1, colours::deep);
        c.hline (left + 1, right - 1, top, colours::slate);
        c.hline (left + 1, right - 1, bottom, colours::slate);
        c.vline (left, top + 1, bottom - 1, colours::slate);
        c.vline (right, top + 1, bottom - 1, colours::slate);
        // a lighter top edge, as if lit from above
        c.hline (left + 2, right - 2, top + 1, colours::dusk);
    }

    // A screen: dark glass in a frame.
    void screen (int left, int top, int right, int bottom)
    {
        // A screen adds no interior, so a label can sit on one only if a panel interior also
        // contains it.
        c.fill (left, top, right - left + 1, bottom - top + 1, colours::abyss);
        c.frame (left, top, right - left + 1, bottom - top + 1, colours::teal);
        c.hline (left + 1, right - 1, top + 1, colours::navy);
        c.vline (left + 1, top + 1, bottom - 1, colours::navy);
    }

    // The slot a fader's track runs in: a dark groove one pixel round the track the
    // look-and-feel draws (4 pixels high across a horizontal fader, 2 wide down a vertical one).
    void slot (const Box& fader)
    {
        // Taller than wide means vertical: a 4-pixel-wide frame about the centre column, reaching
        // one pixel past each end.
        if (fader.h > fader.w)
        {
            const int cx = fader.x + fader.w / 2;
            c.frame (cx - 2, fader.y - 1, 4, fader.h + 2, colours::abyss);
            return;
        }

        // Horizontal: a 6-pixel-high frame from cy-3, one pixel past each end; y 100, h 24 gives
        // rows 109..114.
        const int cy = fader.y + fader.h / 2;
        c.frame (fader.x - 1, cy - 3, fader.w + 2, 6, colours::abyss);
    }

    // A thin rule, e.g. between groups inside a panel.
    void rule (int x0, int x1, int y) { c.hline (x0, x1, y, colours::slate); }
};

//==============================================================================

constexpr int columnLeft[] = { 4, 266, 521 };
constexpr int columnRight[] = { 264, 518, 779 };

void oscillatorColumn (Painter& p, int col)
{
    // X places the labels; the panel edges come from the two tables, indexed by column.
    const int X = columnX (col);
    const int left = columnLeft[col], right = columnRight[col];

    // Equaliser strip and oscillator body
    p.panel (left, 1, right, 47);
    // The EQ strip and the body leave a one-row gap at y 48.
    p.panel (left, 49, right, 358);

    const auto eq = eqStrip (col);
    // Slots are drawn before the labels and are never checked against anything.
    for (const auto* f : { &eq.offset.control, &eq.gain.control, &eq.q.control })
        p.slot (*f);
    for (int k = 0; k < numPitchFaders; ++k)
        p.slot (pitchFader (col, k).control);
    p.slot (ringAmountFader (col).control);
    p.slot (fmAmountFader (col).control);
    p.slot (lfoPhaseControl (col).control);

    p.faderLabel ("FREQ", eq.offset.control);
    p.faderLabel ("GAIN", eq.gain.control);
    p.faderLabel ("Q", eq.q.control);

    // The column's name, upright in its left margin.
    p.stacked ("OSC", X + 13, 56, colours::steel);
    // The column number sits in amber below the three stacked letters of OSC.
    p.label (juce::String (col + 1), X + 13, 56 + 3 * 6 + 2, colours::amber);

    const char* pitchNames[] = { "COARSE", "FINE", "PWM", "PWM LFO", "DETUNE" };
    for (int k = 0; k < numPitchFaders; ++k)
        p.faderLabel (pitchNames[k], pitchFader (col, k).control);

    p.faderLabel ("RING", ringAmountFader (col).control);
    p.label ("FM SOURCE", fmSourceButton (col, 0).x + 1, 183);
    p.faderLabel ("FM AMOUNT", fmAmountFader (col).control);

    // The LFO row's labels share one line above it.
    const int lfoLabelRow = lfoRateControl (col).control.y - 7;
    p.label ("PHASE", lfoPhaseControl (col).control.x + 4, lfoLabelRow);
    p.knobLabel ("RATE", lfoRateControl (col).control);
    p.knobLabel ("START", lfoStartControl (col).control);

    // There are ten names, and the last is the label that the lfoatt marker covers.
    const char* knobNames[] = { "LVL", "PHS", "FMLP", "DLY", "ATK", "HLD", "DEC", "SUS", "REL", lfoEnvelopeLabel };
    for (int i = 0; i < numKnobRowKnobs; ++i)
        p.knobLabel (knobNames[i], knobRowKnob (col, i));
}

void leftCorner (Painter& p)
{
    p.panel (4, 360, 264, 433);
    p.panel (4, 435, 259, 534);

    p.slot (preclipGainSlider);
    p.labelRightAligned ("PRE CLIP", preclipGainSlider.x - 4, 365);
    // right() and bottom() are reduced by one because screen takes the last column and row
    // inclusively.
    p.screen (scopeView.x, scopeView.y, scopeView.right() - 1, scopeView.bottom() - 1);
    p.labelCentred ("CHORUS RATE", (chorusRateKnob (0).x + chorusRateKnob (2).right()) / 2, 416);
    p.labelCentred ("TRUE PHASE", (truePhaseButton (0).x + truePhaseButton (2).right()) / 2, 394);
    p.labelRightAligned ("PREAMP", preampButton.x - 3, 378);
    p.labelRightAligned ("DC", dcAdjustButton.x - 3, 405);

    // Under the logo: the maker, and a hint of the way round to the back.
    p.labelCentred ("BY THE RAVELMOOR", (4 + 259) / 2, 521, colours::teal);
    const auto back = imageSized (backViewArea, "back_panel-over.png");
    // The arrow goes at a fixed offset inside the back-view image area, which counts as a control,
    // so no label may run into it.
    p.c.draw (backTurnArrow(), back.x + 4, back.y + 7);
}

void middle (Painter& p)
{
    for (int c = 0; c < numOscillators; ++c)
    {
        const auto veil = lfoStripVeil (c);
        // Each LFO panel takes its width from the oscillator's veil box.
        p.panel (veil.x, 360, veil.right() - 1, 418);
    }

    p.screen (266, 419, 521, 433);

    p.panel (261, 435, 521, 534);
    // Drawn after the wider panel from 261 to 521, so it paints over that panel's right end and
    // frames its own part of it.
    p.panel (452, 466, 521, 534);

    for (int c = 0; c < numOscillators; ++c)
        for (int l = 0; l < numLfoAmountFaders; ++l)
            p.slot (lfoAmountFader (c, l));

    for (int k = 0; k < numUniFaders; ++k)
        p.slot (uniFader (k).control);
    p.slot (uniVolumeFader);
    p.slot (pitchEnvCurveFader);

    // The fourth name is the label that the delay marker covers.
    const char* uniNames[] = { "VOICES", "DETUNE", "PITCH", unisonPhaseLabel };
    for (int k = 0; k < numUniFaders; ++k)
        p.faderLabel (uniNames[k], uniFader (k).control);
}

void rightSide (Painter& p)
{
    p.panel (521, 360, 779, 534);
    // A divider rule across the panel at y 410.
    p.rule (523, 777, 410);

    const auto eq = eqStrip (globalEqSection);
    for (const auto* f : { &eq.offset.control, &eq.gain.control, &eq.q.control })
        p.slot (*f);
    p.slot (tiltFader);

    p.label ("GLOBAL EQ", eq.offset.control.x + 4, 362, colours::sky);
    p.faderLabel ("FREQ", eq.offset.control);
    p.faderLabel ("GAIN", eq.gain.control);
    p.faderLabel ("Q", eq.q.control);

    p.label ("PORTAMENTO", portamentoModeButton (0).x + 2, 418, colours::sky);
    p.labelRightAligned ("TILT", tiltFader.x - 3, 420);
    p.labelCentred ("GLIDE", portamentoTimeKnob.x + portamentoTimeKnob.w / 2, 491);
    p.labelCentred ("HOOVER", hooverKnob.x + hooverKnob.w / 2, 491);
    p.labelCentred ("PANIC", panicButton.x + panicButton.w / 2, 492);
    p.labelCentred ("MASTER", masterVolumeKnob.control.x + masterVolumeKnob.control.w / 2, 493);
    // Ends four pixels left of the first oversampling button.
    p.labelRightAligned ("OVERSAMPLING", oversamplingButton (0).x - 4, 513);
}

Canvas background()
{
    // The order matters: each part draws its panels before its labels, and a later panel paints
    // over anything earlier where the two overlap.
    Painter p;

    for (int col = 0; col < numOscillators; ++col)
        oscillatorColumn (p, col);

    leftCorner (p);
    middle (p);
    rightSide (p);
    return p.c;
}
// A marker: transparent but for a patch of panel colour just covering the label beneath
// it and its own word, written in amber.
// `x` is where the words start and `inkY` the row of their capitals, in editor pixels;
// with `centreX` set they are centred there instead.
Canvas marker (const Box& at, const juce::String& label, const juce::String& word, int x, int inkY, bool centred)
{
    // Measures each word as Painter does; with `centred` set, x is the centre, otherwise the left
    // edge.
    auto wordBox = [&] (const juce::String& text)
    {
        const int w = textWidth (FontSize::small, text) - pixelFont (FontSize::small).letterSpacing;
        return Box { centred ? x - w / 2 : x, inkY, w, capHeight (FontSize::small) };
    };

    const auto a = wordBox (label), b = wordBox (word);
    // The patch spans both words, so it hides every letter of the label beneath even where the
    // label is wider than the marker's word.
    const int left = std::min (a.x, b.x), right = std::max (a.right(), b.right());
    const Box patch { left, inkY, right - left, capHeight (FontSize::small) };

    // The patch has to lie inside the marker's own box, because anything outside it could not be
    // drawn.
    if (! contains (at, patch))
        throw std::runtime_error ("marker too small for the words it holds: " + word.toStdString());

    // Painting uses marker-local coordinates: editor positions less the box's origin.
    Canvas c (at.w, at.h);
    c.fill (patch.x - at.x, patch.y - at.y, patch.w, patch.h, colours::deep);
    drawCaps (c, FontSize::small, word, b.x - at.x, inkY - at.y, colours::amber);
    return c;
}
} // namespace

// Registers the background and its two marker images with the ArtSet.
void addBackground (ArtSet& art)
{
    art.add ("the_vantrel.png", [] { return background(); });

    // Placed as the background places the labels they cover (first column; the others
    // sit at the same offsets from their knob).
    art.add ("lfoatt.png", [] {
        // Places the words with column 0's knob and the same rule knobLabel uses, centred seven
        // pixels above the knob, so the patch lands exactly on the label.
        const auto knob = knobRowKnob (0, lfoEnvelopeKnobIndex);
        return marker (lfoAttackMarker (0), lfoEnvelopeLabel, lfoEnvelopeMarker, knob.x + knob.w / 2, knob.y - 7, true);
    });
    art.add ("delaytext.png", [] {
        // Follows faderLabel's rule for unison fader 3 (x + 4, middle row + 6), the fader labelled
        // with unisonPhaseLabel.
        const auto fader = uniFader (3).control;
        return marker (delayMarker, unisonPhaseLabel, unisonPhaseMarker, fader.x + 4, fader.y + fader.h / 2 + 6, false);
    });
}
