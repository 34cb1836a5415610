/*
 * Builds review images: a nearest-neighbour enlargement, a contact sheet of images in wrapping
 * rows with their names, and a sample of all three fonts. contactSheet first places every cell to
 * learn the sheet's height, then paints a checkerboard, the enlarged image and a doubled label for
 * each.
 */
#include "Review.h"

#include "Fonts.h"
#include "Palette.h"
#include "Recoloured.h"

#include "controls/PaletteRemap.h"
#include "editor/EditorLayout.h"

#include <cmath>

Canvas scaledUp (const Canvas& src, int factor)
{
    Canvas out (src.width * factor, src.height * factor);

    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.set (x, y, src.at (x / factor, y / factor));

    return out;
}

Canvas contactSheet (const std::vector<std::pair<std::string, Canvas>>& images, int scale)
{
    constexpr int margin = 12;
    constexpr int labelHeight = 20;
    // The sheet is at least 1600 wide, and wider when needed to fit the widest scaled image plus
    // its margins.
    const int maxWidth = std::max (1600, [&]
    {
        int widest = 0;
        for (const auto& [name, c] : images)
            widest = std::max (widest, c.width * scale);
        return widest + 2 * margin;
    }());

    // Flow the images into rows.
    struct Placed { const Canvas* canvas; std::string name; int x, y; };
    std::vector<Placed> placed;
    int x = margin, y = margin, rowHeight = 0;

    for (const auto& [name, canvas] : images)
    {
        // The cell is widened for its label, which is drawn at twice the medium font's width.
        const int w = std::max (canvas.width * scale, textWidth (FontSize::medium, name) * 2);
        const int h = canvas.height * scale + labelHeight;

        // The x > margin test always places a row's first image, even one wider than the sheet.
        if (x + w + margin > maxWidth && x > margin)
        {
            x = margin;
            y += rowHeight + margin;
            rowHeight = 0;
        }

        placed.push_back ({ &canvas, name, x, y });
        x += w + margin;
        rowHeight = std::max (rowHeight, h);
    }

    Canvas sheet (maxWidth, y + rowHeight + margin, 0xFF101418);

    for (const auto& p : placed)
    {
        const auto big = scaledUp (*p.canvas, scale);

        // A checkerboard shows what is transparent.
        for (int j = 0; j < big.height; ++j)
            for (int i = 0; i < big.width; ++i)
                sheet.set (p.x + i, p.y + j, ((i / 8 + j / 8) % 2) != 0 ? 0xFF3A3A44 : 0xFF2A2A32);

        sheet.draw (big, p.x, p.y);

        // Doubled, the 8-row label is 16 high and starts 3 rows below the image, within the 20-row
        // labelHeight.
        Canvas label (textWidth (FontSize::medium, p.name) + 8, 8);
        drawText (label, FontSize::medium, p.name, 0, 0, 0xFFE0E0E0);
        sheet.draw (scaledUp (label, 2), p.x, p.y + big.height + 3);
    }

    return sheet;
}

Canvas fontSample (int scale)
{
    const char* lines[] = {
        "THE VANTREL  OSC1 ENV ATTACK: 0.250 s",
        "Free (no BPM)  KT (follows note)  +48 smp (1.00 ms)",
        "COARSE FINETUNE PWM DEPTH DETUNE RING AMOUNT",
        "0123456789 -12.5 +3.0 dB 1/4 T 440 Hz 100%",
        "the quick brown fox jumps over a lazy dog [x] <y> #2 @",
    };

    // The height is generous: 3 x 5 x 14 + 20 = 230. The final region keeps only the rows used up
    // to y.
    Canvas c (760, 3 * 5 * 14 + 20, 0xFF071B2F);
    int y = 4;

    for (auto size : { FontSize::small, FontSize::medium, FontSize::large })
    {
        for (const char* line : lines)
        {
            drawText (c, size, line, 4, y, 0xFFCBE7E7);
            y += size == FontSize::large ? 14 : 10;
        }

        y += 6;
    }

    return scaledUp (c.region (0, 0, c.width, y), scale);
}

