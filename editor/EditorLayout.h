#pragma once

// The editor's fixed layout in logical pixels (780 x 535): where every control sits.
// The editor's resized() places its controls from these boxes, the image generator
// draws the background's labels, frames and screens around the same boxes, and the
// tests check the two against each other, so a control never drifts off its artwork.
//
// Controls that take the size of their image give only their position here plus the
// size to use when the image is missing; the helpers taking (w, h) centre or align
// such a control for the image's actual size.

namespace EditorLayout
{
struct Box
{
    int x = 0, y = 0, w = 0, h = 0;

    constexpr int right() const noexcept { return x + w; }
    constexpr int bottom() const noexcept { return y + h; }
    constexpr int centreX() const noexcept { return x + w / 2; }
    constexpr int centreY() const noexcept { return y + h / 2; }
    constexpr bool isEmpty() const noexcept { return w <= 0 || h <= 0; }
    constexpr Box withSize (int newW, int newH) const noexcept { return { x, y, newW, newH }; }
    constexpr bool operator== (const Box& o) const noexcept { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// A fader or knob with the value overlay that shows its number.
struct ValueControl
{
    Box control;
    Box overlay;
};

inline constexpr int width = 780;
inline constexpr int height = 535;

//==============================================================================
// Global section

inline constexpr Box squeezeButton { -2, 375, 277, 159 };
constexpr Box oversamplingButton (int i) noexcept { return { width - 174 + 33 * i, height - 34, 30, 30 }; }
inline constexpr int numOversamplingButtons = 5;

inline constexpr Box retrigButton { 252, 375, 11, 40 };
inline constexpr Box lfoRetrigButton { 206, 361, 57, 11 };
inline constexpr Box preclipGainSlider { 82, 360, 120, 14 };

// Unison
inline constexpr Box uniEnableButton { 278, 436, 172, 16 }; // "unisonwide_off_png" size
inline constexpr Box uniModeButton { 413, 436, 38, 16 };    // "unisonstack_png" size
inline constexpr Box uniPostButton { 375, 436, 38, 16 };    // "unison_postoff_png" size
inline constexpr Box uniDelayButton { 339, 436, 35, 16 };   // "unisondelay_off_png" size
inline constexpr Box uniInvertButton { 456, 435, 30, 30 };
inline constexpr Box uniHflipButton { 489, 435, 30, 30 };
// k = 0..3: voices, detune, pitch, phase (or delay time)
constexpr ValueControl uniFader (int k) noexcept { return { { 280, 450 + 21 * k, 130, 18 }, { 413, 453 + 21 * k, 38, 13 } }; }
inline constexpr int numUniFaders = 4;
inline constexpr Box uniVolumeFader { 265, 450, 12, 83 };
inline constexpr Box copyUnisonButton { 267, 435, 9, 9 };
inline constexpr Box pasteUnisonButton { 267, 445, 9, 9 };
constexpr Box uniBypassButton (int k) noexcept { return { 262 + 6 * k, 529, 6, 6 }; }
// Drawn over the phase fader's label while that fader edits the unison delay time.
inline constexpr Box delayMarker { 282, 527, 47, 7 };

// Kick
inline constexpr ValueControl pitchEnvAmountKnob { { 458, 491, 24, 24 }, { 453, 521, 34, 13 } };
inline constexpr ValueControl pitchEnvTimeKnob { { 494, 491, 24, 24 }, { 489, 521, 34, 13 } };
inline constexpr Box kickModeButton { 454, 468, 68, 14 };
inline constexpr Box pitchEnvCurveFader { 454, 483, 68, 7 };
inline constexpr Box ktKickButton { 481, 513, 0, 0 };      // "kt_kick_off_png" size
inline constexpr Box copyKickButton { 483, 493, 9, 9 };
inline constexpr Box pasteKickButton { 483, 503, 9, 9 };

// Portamento, hoover and output
// 0..3: Poly, Mono, Legato, auto glide
constexpr Box portamentoModeButton (int i) noexcept
{
    return i == 0 ? Box { 528, 427, 30, 30 } : i == 1 ? Box { 561, 427, 38, 30 }
         : i == 2 ? Box { 602, 427, 59, 30 } : Box { 528, 460, 30, 30 };
}
inline constexpr int numPortamentoModeButtons = 4;
inline constexpr Box portamentoTimeKnob { 565, 461, 28, 28 };
inline constexpr Box hooverKnob { 633, 461, 28, 28 };
inline constexpr Box ktHooverButton { 662, 481, 0, 0 };    // "kt_hoover_off_png" size
inline constexpr ValueControl masterVolumeKnob { { 673, 423, 50, 50 }, { 679, 478, 38, 13 } };
inline constexpr Box fmMixButton { 734, 433, 30, 30 };
inline constexpr Box clipperButton { 734, 465, 30, 30 };
inline constexpr Box tiltFader { 661, 419, 68, 7 };
inline constexpr Box panicButton { 605, 471, 17, 17 };     // plus the button's press offset in height
inline constexpr Box monoOutButton { 747, 413, 17, 17 };

// Shapers and the left corner
inline constexpr Box preampButton { 232, 375, 17, 17 };
inline constexpr Box dcAdjustButton { 232, 399, 17, 17 };
inline constexpr Box magmaPostDcButton { 205, 387, 26, 7 }; // "postdc_off_png" size
inline constexpr Box scopeView { 8, 373, 57, 21 };
constexpr Box chorusRateKnob (int k) noexcept { return { 8 + 20 * k, 396, 17, 17 }; }
constexpr Box truePhaseButton (int k) noexcept { return { 140 + 21 * k, 375, 17, 17 }; }
inline constexpr Box statusReadout { 270, 416, 250, 18 };
// Left edge of lfoRetrigButton, centred on the status line's height.
constexpr Box eqSwapButton (int w, int h) noexcept
{
    return { lfoRetrigButton.x, statusReadout.y + (statusReadout.h - h) / 2, w, h };
}
inline constexpr int eqSwapFallbackW = 57, eqSwapFallbackH = 11;

// Back view
inline constexpr Box backViewArea { 4, 513, 16, 21 };       // "back_panelover_png" size
inline constexpr Box backPanel { 0, 0, width, height };
inline constexpr Box donateButton { 345, 496, 91, 28 };     // "DONATEbutton_png" size, inside the back panel

//==============================================================================
// Equaliser strips: sections 0..2 above the oscillator columns, section 3 the global one.

struct EqStrip
{
    ValueControl offset, gain, q;
    Box type;
    Box copy, paste;
    Box page;     // position; "eq1_png" size
    Box post;     // position; "kt_posteq_off_png" size
    int slopeX = 0, slopeTop = 0;       // slope button: x, and the top of the 30-pixel row it is centred in
    int bypassCentreX = 0, bypassCentreY = 0;

    constexpr Box slope (int w, int h) const noexcept { return { slopeX, slopeTop + (30 - h) / 2, w, h }; }
    constexpr Box bypass (int w, int h) const noexcept { return { bypassCentreX - w / 2, bypassCentreY - h / 2, w, h }; }
};

inline constexpr int numOscillators = 3;
inline constexpr int numEqSections = 4;
inline constexpr int globalEqSection = 3;

constexpr int columnX (int column) noexcept { return 255 * column; }

constexpr EqStrip eqStrip (int section) noexcept
{
    if (section >= globalEqSection)
        return { { { 531, 367, 93, 18 }, { 627, 370, 38, 13 } },
                 { { 531, 385, 93, 18 }, { 627, 388, 38, 13 } },
                 { { 673, 367, 61, 18 }, { 683, 387, 38, 13 } },
                 { 736, 367, 30, 30 },
                 { 667, 367, 9, 9 }, { 667, 380, 9, 9 },
                 { 522, 370, 10, 31 },
                 { 738, 396, 0, 0 },
                 767, 367,
                 671, 398 };

    const int X = columnX (section);
    return { { { X + 21, 8, 93, 18 }, { X + 117, 11, 38, 13 } },
             { { X + 21, 26, 93, 18 }, { X + 117, 29, 38, 13 } },
             { { X + 163, 8, 61, 18 }, { X + 173, 28, 38, 13 } },
             { X + 226, 8, 30, 30 },
             { X + 157, 8, 9, 9 }, { X + 157, 21, 9, 9 },
             { X + 12, 11, 10, 31 },
             { X + 228, 37, 26, 9 },
             X + 257, 8,
             X + 161, 39 };
}

//==============================================================================
// Oscillator columns, c = 0..2

// 0..7 in wave order: Saw 2, Saw, Square, Square Wide, Sine, Triangle, Noise, Saw 4
constexpr Box waveButton (int c, int i) noexcept
{
    constexpr int xs[] = { 18, 18, 51, 51, 51, 18, 51, 18 };
    constexpr int ys[] = { 86, 53, 53, 86, 119, 152, 152, 119 };
    return { columnX (c) + xs[i], ys[i], 30, 30 };
}
inline constexpr int numWaveButtons = 8;

// k = 0..4: coarse, fine, pwm, lfo pwm, detune
constexpr ValueControl pitchFader (int c, int k) noexcept
{
    return { { columnX (c) + 95, 53 + 23 * k, 121, 18 }, { columnX (c) + 219, 56 + 23 * k, 38, 13 } };
}
inline constexpr int numPitchFaders = 5;
constexpr ValueControl ringAmountFader (int c) noexcept { return { { columnX (c) + 95, 168, 121, 18 }, { columnX (c) + 219, 171, 38, 13 } }; }
constexpr Box detVoicesButton (int c) noexcept { return { columnX (c) + 89, 149, 8, 10 }; } // "detune_triple_png" size

// Column 0's row sits one pixel further right.
constexpr int rowNudge (int c) noexcept { return c == 0 ? 1 : 0; }
constexpr Box fmSourceButton (int c, int k) noexcept { return { columnX (c) + 36 + 33 * k + rowNudge (c), 191, 30, 30 }; }
constexpr Box chorusButton (int c) noexcept { return { columnX (c) + 165 + rowNudge (c), 191, 30, 30 }; }
constexpr Box ringButton (int c) noexcept { return { columnX (c) + 198 + rowNudge (c), 191, 30, 30 }; }
constexpr Box digButton (int c) noexcept { return { columnX (c) + 231 + rowNudge (c), 191, 30, 30 }; }

constexpr ValueControl fmAmountFader (int c) noexcept { return { { columnX (c) + 21, 231, 175, 18 }, { columnX (c) + 199, 234, 38, 13 } }; }
constexpr Box oscBypassButton (int c) noexcept { return { columnX (c) + 243, 231, 17, 17 }; }
constexpr Box resetButton (int c) noexcept { return { columnX (c) + 248, 250, 11, 11 }; }

// 0..6: fm mode, AX FM, fm post EQ, invert, hflip, copy, paste
constexpr Box fmRowButton (int c, int i) noexcept { return { columnX (c) + 18 + 33 * i, 263, 30, 30 }; }
inline constexpr int numFmRowButtons = 7;

constexpr Box lfoSyncButton (int c) noexcept { return { columnX (c) + 250, 270, 11, 29 }; }
constexpr ValueControl lfoPhaseControl (int c) noexcept { return { { columnX (c) + 36, 307, 68, 18 }, { columnX (c) + 107, 310, 26, 13 } }; }
constexpr Box lfoPageButton (int c) noexcept { return { columnX (c) + 13, 309, 15, 15 }; }
constexpr ValueControl lfoRateControl (int c) noexcept { return { { columnX (c) + 137, 304, 24, 24 }, { columnX (c) + 164, 310, 44, 13 } }; }
constexpr ValueControl lfoStartControl (int c) noexcept { return { { columnX (c) + 208, 304, 24, 24 }, { columnX (c) + 235, 310, 28, 13 } }; }

// 0..9: level, phase, fm low-pass, env delay, attack, hold, decay, sustain, release, lfo envelope
constexpr Box knobRowKnob (int c, int i) noexcept { return { columnX (c) + 18 + 25 * i, 335, 24, 24 }; }
inline constexpr int numKnobRowKnobs = 10;
inline constexpr int lfoEnvelopeKnobIndex = 9;
// Drawn above the LFO envelope knob while it edits the attack.
constexpr Box lfoAttackMarker (int c) noexcept { return { knobRowKnob (c, lfoEnvelopeKnobIndex).x, knobRowKnob (c, lfoEnvelopeKnobIndex).y - 8, 23, 7 }; }

//==============================================================================
// LFO strips along the bottom, oscillator c = 0..2

constexpr int lfoStripX (int c) noexcept { return 86 * c; }

// wave in the order Sine, Saw, Square, Noise, Triangle; left to right the buttons
// show sine, triangle, saw, square, noise.
constexpr Box lfoWaveButton (int c, int wave) noexcept
{
    constexpr int slot[] = { 0, 2, 3, 4, 1 };
    return { lfoStripX (c) + 267 + 12 * slot[wave], 363, 11, 11 };
}
inline constexpr int numLfoWaves = 5;
constexpr Box copyLfoButton (int c) noexcept { return { lfoStripX (c) + 329, 364, 9, 9 }; }
constexpr Box pasteLfoButton (int c) noexcept { return { lfoStripX (c) + 339, 364, 9, 9 }; }
// l = 0..6, left to right: freq, eq gain, q, gain, pitch, rate mod, dc offset
constexpr Box lfoAmountFader (int c, int l) noexcept { return { 268 + lfoStripX (c) + 12 * l, 372, 8, 46 }; }
inline constexpr int numLfoAmountFaders = 7;

//==============================================================================
// Bypass veils

constexpr Box oscColumnVeil (int c) noexcept
{
    return c == 0 ? Box { 4, 0, 260, 360 } : c == 1 ? Box { 266, 0, 253, 360 } : Box { 521, 0, 260, 360 };
}
constexpr Box lfoStripVeil (int c) noexcept
{
    return c == 0 ? Box { 266, 360, 83, 67 } : c == 1 ? Box { 350, 360, 87, 67 } : Box { 438, 360, 84, 67 };
}
constexpr Box eqStripVeil (int section) noexcept
{
    return section == 0 ? Box { 4, 0, 260, 41 } : section == 1 ? Box { 266, 0, 253, 41 }
         : section == 2 ? Box { 521, 0, 260, 41 } : Box { 524, 360, 256, 45 };
}
inline constexpr Box globalEqLowerVeil { 524, 405, 204, 9 };

// The part of a button below a veil's bottom edge (empty when nothing sticks out).
constexpr Box partBelow (const Box& button, const Box& veil) noexcept
{
    const int top = button.y > veil.bottom() ? button.y : veil.bottom();
    const int h = button.bottom() - top;
    return h < 1 ? Box { button.x, top, button.w, 0 } : Box { button.x, top, button.w, h };
}
// The part of a button right of a veil's right edge (empty when nothing sticks out).
constexpr Box partRightOf (const Box& button, const Box& veil) noexcept
{
    const int left = button.x > veil.right() ? button.x : veil.right();
    const int w = button.right() - left;
    return w < 1 ? Box { left, button.y, 0, button.h } : Box { left, button.y, w, button.h };
}
} // namespace EditorLayout
