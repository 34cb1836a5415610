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
        const int w = std::max (canvas.width * scale, textWidth (FontSize::medium, name) * 2);
        const int h = canvas.height * scale + labelHeight;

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

        Canvas label (textWidth (FontSize::medium, p.name) + 8, 8);
        drawText (label, FontSize::medium, p.name, 0, 0, 0xFFE0E0E0);
        sheet.draw (scaledUp (label, 2), p.x, p.y + big.height + 3);
    }

    return sheet;
}

namespace
{
using namespace EditorLayout;

const Canvas& imageNamed (const std::map<std::string, Canvas>& images, const std::string& name)
{
    static const Canvas none;
    const auto found = images.find (name);
    return found != images.end() ? found->second : none;
}

Canvas throughPalette (const Canvas& c, const PaletteRemap::Palette& palette)
{
    Canvas out (c);

    for (auto& p : out.pixels)
        p = PaletteRemap::mapColourThrough (p, palette);

    return out;
}

struct Mockup
{
    const std::map<std::string, Canvas>& images;
    Canvas canvas;

    Canvas face (const std::string& name) const
    {
        const auto& c = imageNamed (images, name);
        return isRecolouredFace (name)
                   ? throughPalette (c, { 0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7, 0xFFFFFFFF })
                   : c;
    }

    void image (const std::string& name, int x, int y) { canvas.draw (face (name), x, y); }
    void image (const std::string& name, const Box& b) { image (name, b.x, b.y); }

    // The look-and-feel's cap blit: alpha a drawn as a * a / 255.
    void blitCap (const Canvas& cap, int x, int y)
    {
        for (int j = 0; j < cap.height; ++j)
            for (int i = 0; i < cap.width; ++i)
            {
                const auto p = cap.at (i, j);
                const int a = alphaOf (p);

                if (a > 0)
                    canvas.blend (x + i, y + j, withAlpha (p, std::min (255, (int) std::lround (a * a / 255.0))));
            }
    }

    void hFader (const Box& b, double proportion, bool blue = false, bool tight = false)
    {
        const int cy = b.y + b.h / 2;
        canvas.fill (b.x, cy - 2, b.w, 4, blue ? 0xFF071B2F : 0xFF612307);
        const auto& cap = imageNamed (images, tight ? "Mackie1402vlzPROwhiteTIGHT.png"
                                              : blue ? "Mackie1402vlzPROazure.png" : "Mackie1402vlzPROwhite.png");
        const auto turned = cap.rotatedClockwise();
        const double half = cap.height / 2.0;
        const double pos = b.x + proportion * b.w;
        const double centre = std::clamp (pos, b.x + half, b.x + b.w - half);
        const int left = (int) std::lround (centre - half);

        // Components clip to their bounds.
        Canvas clipped (turned.width, turned.height);
        const int top = cy - turned.height / 2;

        for (int j = 0; j < turned.height; ++j)
            if (top + j >= b.y && top + j < b.bottom())
                for (int i = 0; i < turned.width; ++i)
                    clipped.set (i, j, turned.at (i, j));

        blitCap (clipped, left, top);
    }

    void vFader (const Box& b, double proportion, bool blue = false)
    {
        const int cx = b.x + b.w / 2;
        canvas.fill (cx - 1, b.y, 2, b.h, blue ? 0xFF071B2F : 0xFF612307);
        const auto& cap = imageNamed (images, blue ? "Mackie1402vlzPROazure.png" : "Mackie1402vlzPROwhiteSMALL.png");
        const double half = cap.height / 2.0;
        const double pos = b.y + (1.0 - proportion) * b.h;
        const double centre = std::clamp (pos, b.y + half, b.y + b.h - half);
        blitCap (cap, cx - cap.width / 2, (int) std::lround (centre - half));
    }

    void knob (const Box& b, double proportion, bool blue = false)
    {
        // An approximation of the look-and-feel's knob: disc, outline, inner ring, pointer.
        juce::Image img (juce::Image::ARGB, b.w, b.h, true);
        {
            juce::Graphics g (img);
            const float r = (float) std::lround (std::min (b.w, b.h) * 0.78) / 2.0f;
            const float cx = b.w * 0.5f, cy = b.h * 0.5f;
            const juce::Colour c1 (blue ? 0xFFAFD6D9 : PaletteRemap::mapColourWarm (0xFFFFFFFF));
            const juce::Colour c2 (blue ? 0xFF639FAB : PaletteRemap::mapColourWarm (0xFF376F83));
            const juce::Colour c3 (blue ? 0xFF376F83 : PaletteRemap::mapColourWarm (0xFF071B2F));
            g.setColour (c1);
            g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
            g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, 2 * r - 1, 2 * r - 1, 1.0f);
            g.setColour (c2);
            g.drawEllipse (cx - r + 2, cy - r + 2, 2 * r - 4, 2 * r - 4, 1.0f);
            const float angle = (float) (juce::MathConstants<double>::pi * (1.2 + 1.6 * proportion) - juce::MathConstants<double>::halfPi);
            const float ca = std::cos (angle), sa = std::sin (angle);
            juce::Path p;
            const juce::Point<float> side (-1.44f * sa, 1.44f * ca);
            const juce::Point<float> in (cx + 0.12f * r * ca, cy + 0.12f * r * sa), out (cx + 0.92f * r * ca, cy + 0.92f * r * sa);
            p.startNewSubPath (in + side);
            p.lineTo (out + side);
            p.lineTo (out - side);
            p.lineTo (in - side);
            p.closeSubPath();
            g.setColour (c3);
            g.fillPath (p);
        }
        canvas.draw (Canvas::fromImage (img), b.x, b.y);
    }

    void overlay (const Box& b, const juce::String& text)
    {
        canvas.fill (b.x, b.y, b.w, b.h, 0xFF376F83);
        canvas.frame (b.x, b.y, b.w, b.h, 0xFF273F63);
        drawText (canvas, FontSize::medium, text, b.x + (b.w - textWidth (FontSize::medium, text)) / 2,
                  b.y + (b.h - 8) / 2 + 1, 0xFFCBE7E7);
    }
};
} // namespace

Canvas editorMockup (const std::map<std::string, Canvas>& images, int scale)
{
    Mockup m { images, Canvas (width, height, colours::black) };
    m.canvas.draw (imageNamed (images, "the_vantrel.png"), 0, 0);

    // The squeeze logo first: everything else sits over it.
    m.image ("button-the_vantrel-off.png", squeezeButton);

    const char* overs[] = { "off", "x2", "x4", "x8", "x16" };
    for (int i = 0; i < numOversamplingButtons; ++i)
        m.image (std::string (overs[i]) + (i == 1 ? "_on.png" : "_off.png"), oversamplingButton (i));

    const char* waves[] = { "sawjuno", "sawpwmsingle", "square", "squarewide", "sine", "triangle", "noise", "sawpwmquad" };
    const char* circles[] = { "sine", "saw", "square", "noise", "triangle" };

    for (int c = 0; c < numOscillators; ++c)
    {
        const auto eq = eqStrip (c);
        m.hFader (eq.offset.control, 0.6);
        m.overlay (eq.offset.overlay, "50");
        m.hFader (eq.gain.control, 0.5);
        m.overlay (eq.gain.overlay, "0.0");
        m.hFader (eq.q.control, 0.3);
        m.overlay (eq.q.overlay, "1.00");
        m.image (c == 1 ? "bp_on.png" : "bp_off.png", eq.type);
        m.image ("copyoffsmall.png", eq.copy);
        m.image ("pasteoffsmall.png", eq.paste);
        m.image ("eq1.png", eq.page);
        m.image ("kt_posteq_off.png", eq.post);
        m.image ("12db.png", eq.slope (9, 14));
        m.image ("bypass_offsmall.png", eq.bypass (17, 17));

        for (int i = 0; i < numWaveButtons; ++i)
            m.image (std::string (waves[i]) + (i == c ? "_on.png" : "_off.png"), waveButton (c, i));

        const char* pitchTexts[] = { "0", "0", "0.00", "0.00", "0" };
        for (int k = 0; k < numPitchFaders; ++k)
        {
            m.hFader (pitchFader (c, k).control, k < 2 ? 0.5 : 0.0);
            m.overlay (pitchFader (c, k).overlay, pitchTexts[k]);
        }

        m.hFader (ringAmountFader (c).control, 0.0);
        m.overlay (ringAmountFader (c).overlay, "0");
        m.image ("detune_triple.png", detVoicesButton (c));

        for (int k = 0; k < 3; ++k)
            m.image ("osc" + std::to_string (k + 1) + (k == c ? "_on.png" : "_off.png"), fmSourceButton (c, k));

        m.image (c == 2 ? "button_choruson.png" : "button_chorusoff.png", chorusButton (c));
        m.image (c == 1 ? "button_ringright.png" : "ring_off.png", ringButton (c));
        m.image (c == 0 ? "superpwm_on.png" : "superpwm_off.png", digButton (c));
        m.hFader (fmAmountFader (c).control, 0.0);
        m.overlay (fmAmountFader (c).overlay, "0");
        m.image (c == 2 ? "bypass_on.png" : "bypass_off.png", oscBypassButton (c));
        m.image ("reset_off.png", resetButton (c));

        const char* fmRow[] = { "fm_on.png", "axfm_off.png", "posteq_off.png", "invert_off.png", "flip_off.png", "copy_off.png", "paste_off.png" };
        for (int i = 0; i < numFmRowButtons; ++i)
            m.image (fmRow[i], fmRowButton (c, i));

        m.image (c == 1 ? "sync_on.png" : "sync_off.png", lfoSyncButton (c));
        m.image (c == 2 ? "lfo2.png" : "lfo1.png", lfoPageButton (c));
        m.hFader (lfoPhaseControl (c).control, 0.0);
        m.overlay (lfoPhaseControl (c).overlay, "0");
        m.knob (lfoRateControl (c).control, 0.4);
        m.overlay (lfoRateControl (c).overlay, "4.00");
        m.knob (lfoStartControl (c).control, 0.0);
        m.overlay (lfoStartControl (c).overlay, "0");

        for (int i = 0; i < numKnobRowKnobs; ++i)
            m.knob (knobRowKnob (c, i), i == 0 ? 1.0 : 0.1 * i);

        if (c == 1)
            m.image ("lfoatt.png", lfoAttackMarker (c));

        for (int w = 0; w < numLfoWaves; ++w)
            m.image (std::string ("circle_") + circles[w] + (w == c ? "on.png" : "off.png"), lfoWaveButton (c, w));

        m.image ("copyoffsmall.png", copyLfoButton (c));
        m.image ("pasteoffsmall.png", pasteLfoButton (c));

        for (int l = 0; l < numLfoAmountFaders; ++l)
            m.vFader (lfoAmountFader (c, l), 0.5);

        m.image (c == 0 ? "button_osc1truephaseon.png" : "button_osc" + std::to_string (c + 1) + "truephaseoff.png", truePhaseButton (c));
        m.knob (chorusRateKnob (c), 0.5);
    }

    // Global equaliser
    {
        const auto eq = eqStrip (globalEqSection);
        m.hFader (eq.offset.control, 0.6);
        m.overlay (eq.offset.overlay, "50");
        m.hFader (eq.gain.control, 0.5);
        m.overlay (eq.gain.overlay, "0.0");
        m.hFader (eq.q.control, 0.3);
        m.overlay (eq.q.overlay, "1.00");
        m.image ("bp_hs.png", eq.type);
        m.image ("copyoffsmall.png", eq.copy);
        m.image ("pasteoffsmall.png", eq.paste);
        m.image ("eq2.png", eq.page);
        m.image ("kt_posteq_on.png", eq.post);
        m.image ("24db.png", eq.slope (9, 14));
        m.image ("bypass_offsmall.png", eq.bypass (17, 17));
    }

    m.image ("retrig_on.png", retrigButton);
    m.image ("lforetrig_on.png", lfoRetrigButton);
    m.hFader (preclipGainSlider, 0.0, true);
    m.image ("unisonwide_on.png", uniEnableButton);
    m.image ("unisonstack.png", uniModeButton);
    m.image ("unison_post-off.png", uniPostButton);
    m.image ("unisondelay_off.png", uniDelayButton);
    m.image ("invert_off.png", uniInvertButton);
    m.image ("flip_on.png", uniHflipButton);

    const char* uniTexts[] = { "1", "0.0", "0", "0" };
    for (int k = 0; k < numUniFaders; ++k)
    {
        m.hFader (uniFader (k).control, 0.0);
        m.overlay (uniFader (k).overlay, uniTexts[k]);
    }

    m.image ("delaytext.png", delayMarker);
    m.vFader (uniVolumeFader, 1.0, true);
    m.image ("copyoffsmall.png", copyUnisonButton);
    m.image ("pasteoffsmall.png", pasteUnisonButton);
    for (int k = 0; k < 3; ++k)
        m.image (k == 1 ? "unisonbypass_on.png" : "unisonbypass_off.png", uniBypassButton (k));

    m.knob (pitchEnvAmountKnob.control, 0.0);
    m.overlay (pitchEnvAmountKnob.overlay, "0.0");
    m.knob (pitchEnvTimeKnob.control, 0.3);
    m.overlay (pitchEnvTimeKnob.overlay, "80MS");
    m.image ("kickmode_off.png", kickModeButton);
    m.hFader (pitchEnvCurveFader, 0.5, false, true);
    m.image ("kt_kick_off.png", ktKickButton);
    m.image ("copyoffsmall.png", copyKickButton);
    m.image ("pasteoffsmall.png", pasteKickButton);

    const char* portamento[] = { "portamentopoly_on.png", "portamentomonoxl_off.png", "portamentolegatoxxl_off.png", "portamentoauto_off.png" };
    for (int i = 0; i < numPortamentoModeButtons; ++i)
        m.image (portamento[i], portamentoModeButton (i));

    m.knob (portamentoTimeKnob, 0.0);
    m.knob (hooverKnob, 0.5, true);
    m.image ("kt_hoover_off.png", ktHooverButton);
    m.knob (masterVolumeKnob.control, 0.89);
    m.overlay (masterVolumeKnob.overlay, "0.0");
    m.image ("button_fmlastoff.png", fmMixButton);
    m.image ("clip_on.png", clipperButton);
    m.hFader (tiltFader, 0.5, false, true);
    m.image ("panic_off.png", panicButton);
    m.image ("button_monooutoff.png", monoOutButton);
    m.image ("button_preampon2.png", preampButton);
    m.image ("button_dcadjustoff.png", dcAdjustButton);
    m.image ("eqswap_off.png", eqSwapButton (57, 11));

    // Screens: a flat scope line and a status text.
    m.canvas.fill (scopeView.x + 1, scopeView.y + (scopeView.h - 2) / 2 + 1, scopeView.w - 2, 1, 0xFFF1B152);
    drawText (m.canvas, FontSize::large, "OSC1 ENV ATTACK: 0.250 s", statusReadout.x,
              statusReadout.y + (statusReadout.h - capHeight (FontSize::large)) / 2 - capTop (FontSize::large), 0xFFF1B152);

    return scaledUp (m.canvas, scale);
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

Canvas backViewMockup (const std::map<std::string, Canvas>& images, int scale)
{
    Canvas c (width, height, colours::black);
    c.draw (imageNamed (images, "back_panel.png"), 0, 0);
    c.draw (imageNamed (images, "DONATEbutton.png"), donateButton.x, donateButton.y);
    return scaledUp (c, scale);
}
