#pragma once

#include "Canvas.h"

#include "controls/PixelFont.h"

// The three glyph sheets of the interface's bitmap fonts, and the fonts cut from them
// the way the editor cuts them, so that every label the art carries is set exactly as
// the editor sets its own texts.

enum class FontSize { small, medium, large };

Canvas buildGlyphSheet (FontSize size);

// A font loaded from its sheet with the editor's settings.
const PixelFont& pixelFont (FontSize size);

// Text with the top-left corner of its first cell at (x, y).
void drawText (Canvas& canvas, FontSize size, const juce::String& text, int x, int y, Argb colour);
int textWidth (FontSize size, const juce::String& text);
int capTop (FontSize size);    // first inked row of the capitals within a cell
int capHeight (FontSize size);

// Draws the text so that its capitals' ink starts at row `inkY` (rather than the cell top).
void drawCaps (Canvas& canvas, FontSize size, const juce::String& text, int x, int inkY, Argb colour);
// Centred on column `centreX`; returns the left edge used.
int drawCapsCentred (Canvas& canvas, FontSize size, const juce::String& text, int centreX, int inkY, Argb colour);
