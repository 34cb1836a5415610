/*
 * Places every editor control from the fixed boxes in EditorLayout, paints the background and two
 * image markers, and closes the value input box on clicks elsewhere. resized first forces the
 * editor back to its logical size; that setBounds runs resized again, and layout happens only at
 * the right size. Controls and their value overlays are placed first. The veils come next, and the
 * EQ post and slope veils are cut from the strip buttons' new bounds. Last, every veil and then a
 * visible back panel are raised to the front. paint reuses a cached, pre-enlarged background
 * whenever the display scale is a whole number from 2 to 8.
 */
#include "PluginEditor.h"

#include "EditorLayout.h"

#include <cmath>

namespace
{
using EditorLayout::Box;

juce::Rectangle<int> rect (const Box& b) { return { b.x, b.y, b.w, b.h }; }

// Size of an image-sized control: the image's, or the layout's fallback when it is missing.
juce::Point<int> sizeOf (const juce::Image& image, int fallbackW, int fallbackH)
{
    // A valid 40x20 image gives (40, 20) whatever the fallback is; only an invalid image falls
    // back to the layout's numbers.
    return image.isValid() ? juce::Point<int> (image.getWidth(), image.getHeight()) : juce::Point<int> (fallbackW, fallbackH);
}

// Keeps the box's position but takes its size from the image, so the box's w and h count only when
// the image is missing.
juce::Rectangle<int> sized (const Box& position, const juce::Image& image)
{
    const auto s = sizeOf (image, position.w, position.h);
    return { position.x, position.y, s.x, s.y };
}

// The inverse of rect, used to feed placed component bounds back into the layout's veil helpers.
Box box (const juce::Rectangle<int>& r) { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

// A control and the value overlay that shows its number, the overlay kept in front.
void placeWithOverlay (juce::Component& c, PixelValueOverlay& overlay, const EditorLayout::ValueControl& v)
{
    c.setBounds (rect (v.control));
    overlay.setBounds (rect (v.overlay));
    // false keeps the overlay from taking keyboard focus while it is raised.
    overlay.toFront (false);
}
} // namespace

void QuillfenAudioProcessorEditor::resized()
{
    // Any other size snaps back to logicalWidth by logicalHeight. That setBounds calls resized
    // again at the right size, so this pass returns without placing anything.
    if (getWidth() != logicalWidth || getHeight() != logicalHeight)
    {
        setBounds (getX(), getY(), logicalWidth, logicalHeight);
        return;
    }

    namespace L = EditorLayout;
    // Copies a layout box straight onto a component, with no image-based sizing.
    const auto place = [] (juce::Component& c, const Box& b) { c.setBounds (rect (b)); };

    place (squeezeButton, L::squeezeButton);
    for (int i = 0; i < L::numOversamplingButtons; ++i)
        place (oversamplingButtons[(size_t) i], L::oversamplingButton (i));

    // Each of the three oscillator columns gets its EQ strip and its column controls.
    for (int c = 0; c < 3; ++c)
    {
        placeEqStrip (c);
        placeOscColumn (c);
    }

    for (int c = 0; c < 3; ++c)
    {
        auto& p = oscPanels[(size_t) c];
        // The panel keeps freq, eqgain, gain, q, dcoffset, pitch, ratemod; left to right
        // they stand freq, eqgain, q, gain, pitch, ratemod, dcoffset.
        constexpr int slot[7] = { 0, 1, 3, 2, 6, 4, 5 };
        // For example, l = 2 (gain) lands in slot 3, l = 3 (q) in slot 2 and l = 4 (dcoffset) in
        // slot 6.
        for (int l = 0; l < 7; ++l)
            place (p.lfoAmountFaders[(size_t) l], L::lfoAmountFader (c, slot[l]));
    }

    place (retrigButton, L::retrigButton);
    place (lfoRetrigButton, L::lfoRetrigButton);
    place (preclipGainSlider, L::preclipGainSlider);
    // The unison image buttons take their size from their off image, or from the layout box when
    // that image is missing.
    uniEnableButton.setBounds (sized (L::uniEnableButton, unisonWideOffImage));
    uniModeButton.setBounds (sized (L::uniModeButton, unisonStackImage));
    uniPostButton.setBounds (sized (L::uniPostButton, unisonPostOffImage));
    uniDelayButton.setBounds (sized (L::uniDelayButton, unisonDelayOffImage));
    place (uniInvertButton, L::uniInvertButton);
    place (uniHflipButton, L::uniHflipButton);
    // uniFader indexes 0 to 3 give the voices, detune, pitch and phase faders, each with its
    // overlay.
    placeWithOverlay (uniVoicesFader, uniVoicesOverlay, L::uniFader (0));
    placeWithOverlay (uniDetuneFader, uniDetuneOverlay, L::uniFader (1));
    placeWithOverlay (uniPitchFader, uniPitchOverlay, L::uniFader (2));
    placeWithOverlay (uniPhaseFader, uniPhaseOverlay, L::uniFader (3));
    place (uniVolumeFader, L::uniVolumeFader);
    place (copyUnisonButton, L::copyUnisonButton);
    place (pasteUnisonButton, L::pasteUnisonButton);
    for (int k = 0; k < 3; ++k)
        place (uniBypassButtons[(size_t) k], L::uniBypassButton (k));
    placeWithOverlay (pitchEnvAmountKnob, pitchEnvAmountOverlay, L::pitchEnvAmountKnob);
    placeWithOverlay (pitchEnvTimeKnob, pitchEnvTimeOverlay, L::pitchEnvTimeKnob);
    place (kickModeButton, L::kickModeButton);
    place (pitchEnvCurveFader, L::pitchEnvCurveFader);

    // The global EQ goes through the same strip placement as the three oscillator strips.
    placeEqStrip (L::globalEqSection);

    for (int i = 0; i < L::numPortamentoModeButtons; ++i)
        place (portamentoModeButtons[(size_t) i], L::portamentoModeButton (i));
    place (portamentoTimeKnob, L::portamentoTimeKnob);
    place (hooverKnob, L::hooverKnob);
    ktHooverButton.setBounds (sized (L::ktHooverButton, ktHooverOffImage));
    ktKickButton.setBounds (sized (L::ktKickButton, ktKickOffImage));
    place (copyKickButton, L::copyKickButton);
    place (pasteKickButton, L::pasteKickButton);
    placeWithOverlay (masterVolumeKnob, masterVolumeOverlay, L::masterVolumeKnob);
    place (fmMixButton, L::fmMixButton);
    place (clipperButton, L::clipperButton);
    place (tiltFader, L::tiltFader);
    place (preampButton, L::preampButton);
    place (dcAdjustButton, L::dcAdjustButton);
    magmaPostDcButton.setBounds (sized (L::magmaPostDcButton, postDcOffImage));
    place (monoOutButton, L::monoOutButton);
    place (scopeView, L::scopeView);
    for (int k = 0; k < 3; ++k)
        place (chorusRateKnobs[(size_t) k], L::chorusRateKnob (k));
    place (statusReadout, L::statusReadout);
    // The swap button's size comes from its off image or the layout's fallback, and the layout
    // places a box of that size.
    const auto swapSize = sizeOf (eqSwapOffImage, L::eqSwapFallbackW, L::eqSwapFallbackH);
    place (eqSwapButton, L::eqSwapButton (swapSize.x, swapSize.y));
    for (int k = 0; k < 3; ++k)
        place (truePhaseButtons[(size_t) k], L::truePhaseButton (k));
    // The panic box keeps its layout width and grows taller by the button's own pressOffset.
    place (panicButton, L::panicButton.withSize (L::panicButton.w, L::panicButton.h + panicButton.pressOffset));

    for (int c = 0; c < 3; ++c)
    {
        place (oscColumnVeils[(size_t) c], L::oscColumnVeil (c));
        place (lfoStripVeils[(size_t) c], L::lfoStripVeil (c));
    }
    // Four strip veils: the three oscillator strips and the global one.
    for (int s = 0; s < 4; ++s)
        place (eqStripVeils[(size_t) s], L::eqStripVeil (s));
    place (globalEqLowerVeil, L::globalEqLowerVeil);
    // Only strips 0 to 2 get post and slope veils. These read the button bounds that placeEqStrip
    // set earlier in this call, so this loop must stay after the strip placement.
    for (int s = 0; s < 3; ++s)
    {
        const auto& e = eqPanels[(size_t) s];
        place (eqPostVeils[(size_t) s], L::partBelow (box (e.eqPostButton.getBounds()), L::eqStripVeil (s)));
        place (eqSlopeVeils[(size_t) s], L::partRightOf (box (e.eqSlopeButton.getBounds()), L::eqStripVeil (s)));
    }

    // Above the value overlays too, so a bypassed section's numbers are veiled and
    // take no clicks either.
    for (auto* veil : getChildren())
        if (dynamic_cast<OscFreezeVeil*> (veil) != nullptr)
            veil->toFront (false);

    // Raised last, so a shown back panel covers even the veils.
    if (backPanel.isVisible())
        backPanel.toFront (false);
}

// Places one EQ strip's controls. section 0 to 2 are the oscillator strips;
// EditorLayout::globalEqSection is the global one.
void QuillfenAudioProcessorEditor::placeEqStrip (int section)
{
    namespace L = EditorLayout;
    const auto strip = L::eqStrip (section);
    auto e = eqSection (section);

    placeWithOverlay (e.offset, e.offsetOverlay, strip.offset);
    placeWithOverlay (e.gain, e.gainOverlay, strip.gain);
    placeWithOverlay (e.q, e.qOverlay, strip.q);
    e.type.setBounds (rect (strip.type));
    // The slope and bypass boxes are sized from their images, with 9x14 and 17x17 when those are
    // missing.
    const auto slopeSize = sizeOf (slopeImages[1], 9, 14);
    e.slope.setBounds (rect (strip.slope (slopeSize.x, slopeSize.y)));
    const auto bypassSize = sizeOf (bypassOffSmallImage, 17, 17);
    e.bypass.setBounds (rect (strip.bypass (bypassSize.x, bypassSize.y)));
    e.copy.setBounds (rect (strip.copy));
    e.paste.setBounds (rect (strip.paste));
    e.page.setBounds (sized (strip.page, eqPageImages[0]));
    e.post.setBounds (sized (strip.post, ktPostEqOffImage));
}

// Places one oscillator column. The fmRow and knobs arrays are read by index up to numFmRowButtons
// and numKnobRowKnobs, so those counts must not exceed the 7 and 10 entries listed, and each
// array's order must match the layout's index order.
void QuillfenAudioProcessorEditor::placeOscColumn (int c)
{
    namespace L = EditorLayout;
    auto& p = oscPanels[(size_t) c];
    const auto place = [] (juce::Component& comp, const Box& b) { comp.setBounds (rect (b)); };

    for (int i = 0; i < L::numWaveButtons; ++i)
        place (p.waveButtons[(size_t) i], L::waveButton (c, i));
    placeWithOverlay (p.coarseFader, p.coarseOverlay, L::pitchFader (c, 0));
    placeWithOverlay (p.fineFader, p.fineOverlay, L::pitchFader (c, 1));
    placeWithOverlay (p.pwmFader, p.pwmOverlay, L::pitchFader (c, 2));
    placeWithOverlay (p.lfoPwmFader, p.lfoPwmOverlay, L::pitchFader (c, 3));
    placeWithOverlay (p.detuneFader, p.detuneOverlay, L::pitchFader (c, 4));
    placeWithOverlay (p.ringAmountFader, p.ringAmountOverlay, L::ringAmountFader (c));
    p.detVoicesButton.setBounds (sized (L::detVoicesButton (c), detuneTripleImage));
    for (int k = 0; k < 3; ++k)
        place (p.fmSourceButtons[(size_t) k], L::fmSourceButton (c, k));
    place (p.chorusButton, L::chorusButton (c));
    place (p.ringButton, L::ringButton (c));
    place (p.digButton, L::digButton (c));
    placeWithOverlay (p.fmAmountFader, p.fmAmountOverlay, L::fmAmountFader (c));
    place (p.oscBypassButton, L::oscBypassButton (c));
    place (p.resetButton, L::resetButton (c));
    // Index i here matches the i passed to fmRowButton, so reordering this list moves buttons on
    // screen.
    juce::Component* fmRow[] = { &p.fmModeButton, &p.axFmButton, &p.fmPostEqButton, &p.invertButton,
                                 &p.hflipButton, &p.copyOscButton, &p.pasteOscButton };
    for (int i = 0; i < L::numFmRowButtons; ++i)
        place (*fmRow[i], L::fmRowButton (c, i));
    place (p.lfoSyncButton, L::lfoSyncButton (c));
    placeWithOverlay (p.lfoPhaseControl, p.lfoPhaseOverlay, L::lfoPhaseControl (c));
    place (p.lfoPageButton, L::lfoPageButton (c));
    placeWithOverlay (p.lfoRateControl, p.lfoRateOverlay, L::lfoRateControl (c));
    placeWithOverlay (p.lfoStartControl, p.lfoStartOverlay, L::lfoStartControl (c));
    // The tenth knob, lfoEnvelopeKnob, also sets where paint draws that column's LFO attack
    // marker.
    juce::Component* knobs[] = { &p.levelKnob, &p.phaseKnob, &p.fmLowpassKnob, &p.envDelayKnob, &p.attackKnob,
                                 &p.holdKnob, &p.decayKnob, &p.sustainKnob, &p.releaseKnob, &p.lfoEnvelopeKnob };
    for (int i = 0; i < L::numKnobRowKnobs; ++i)
        place (*knobs[i], L::knobRowKnob (c, i));
    for (int w = 0; w < L::numLfoWaves; ++w)
        place (p.lfoWaveButtons[(size_t) w], L::lfoWaveButton (c, w));
    place (p.copyLfoButton, L::copyLfoButton (c));
    place (p.pasteLfoButton, L::pasteLfoButton (c));
}

// Draws the background, then the per-oscillator LFO attack markers, then the unison delay text,
// each only when its image is valid.
void QuillfenAudioProcessorEditor::paint (juce::Graphics& g)
{
    // An opaque background of the editor's size covers the black anyway.
    if (! backgroundCoversEditor)
        g.fillAll (juce::Colours::black);

    // Resampling is set to low before any background draw, so every path below scales with
    // nearest-neighbour quality.
    if (backgroundImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // wholeZoom is the rounded physical scale. At a scale of 1.5 it rounds to 2, but the 1e-4
        // test below fails, so the plain drawImageAt path is taken.
        const auto zoom = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto wholeZoom = juce::roundToInt (zoom);

        // The fast path needs an image exactly the editor's size, a whole zoom from 2 to 8 and a
        // clip region that does not start left of x = 0.
        if (backgroundImage.getBounds() == getLocalBounds() && wholeZoom >= 2 && wholeZoom <= 8
            && std::abs (zoom - (float) wholeZoom) < 1.0e-4f && g.getInternalContext().getClipBounds().getX() >= 0)
        {
            // Scaling the whole picture on every repaint costs most of a frame at zoom 2:
            // the enlarged copy is made once per zoom and then copied pixel for pixel.
            if (zoomedBackgroundScale != wholeZoom)
            {
                // At zoom 2 on an 800x600 editor this builds a 1600x1200 copy without alpha. It is
                // rebuilt only when the zoom changes, because the cache is keyed on the scale
                // alone.
                zoomedBackground = backgroundImage.rescaled (getWidth() * wholeZoom, getHeight() * wholeZoom,
                                                             juce::Graphics::lowResamplingQuality)
                                       .convertedToFormat (juce::Image::RGB);
                zoomedBackgroundScale = wholeZoom;
            }
            // The state is restored when this scope ends, so the 1/zoom transform never reaches
            // the marker drawing below.
            juce::Graphics::ScopedSaveState unscaled (g);
            // Scaling by 1/wholeZoom maps each pixel of the enlarged copy onto one physical pixel.
            g.addTransform (juce::AffineTransform::scale (1.0f / (float) wholeZoom));
            g.drawImageAt (zoomedBackground, 0, 0);
        }
        else if (backgroundImage.getBounds() == getLocalBounds())
        {
            // The image already matches the editor, but the scale is 1 or not a whole number, so
            // it is drawn unscaled and left to the context.
            g.drawImageAt (backgroundImage, 0, 0);
        }
        else
        {
            // Any other image size is stretched to fill the editor.
            g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(),
                         0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
        }
    }

    if (lfoAttImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        for (int o = 0; o < 3; ++o)
        {
            // Only columns whose LFO envelope knob is on its alternate face get the marker. That
            // flag is set by the knob's fine drag in setupOscPanel.
            if (! oscPanels[(size_t) o].lfoEnvelopeAltFace)
                continue;
            const auto m = EditorLayout::lfoAttackMarker (o);
            const auto knobBounds = oscPanels[(size_t) o].lfoEnvelopeKnob.getBounds();
            // The marker sits 8 px above the knob's top-left corner. Its size comes from the
            // layout's marker box, not from the image.
            g.drawImage (lfoAttImage, knobBounds.getX(), knobBounds.getY() - 8, m.w, m.h,
                         0, 0, lfoAttImage.getWidth(), lfoAttImage.getHeight());
        }
    }

    // The delay text appears only in delay-time mode, at a fixed layout position.
    if (uniDelayTimeMode && delayTextImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (delayTextImage, EditorLayout::delayMarker.x, EditorLayout::delayMarker.y);
    }
}

// Any click that reaches this handler closes the value input box, unless it lands on a value
// overlay, on the input box or inside it. A click with no event component also closes it.
void QuillfenAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;

    if (c != nullptr)
    {
        if (dynamic_cast<PixelValueOverlay*> (c) != nullptr || c == &valueInputBox
            || valueInputBox.isParentOf (c))
            return;
    }

    valueInputBox.dismiss();
}
