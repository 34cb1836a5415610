#include "PluginEditor.h"

#include "../controls/PaletteRemap.h"
#include "../resources/EmbeddedResources.h"

namespace EditorImages
{
juce::Image loadEmbeddedImage (const void* data, int numBytes)
{
    // The framework's PNG reader crashes on a bare 4-byte signature: nothing shorter
    // than that and one byte more can be an image anyway.
    if (data == nullptr || numBytes < 5)
        return {};

    // The stream reads the resource bytes in place without copying them, which works because the
    // embedded data outlives this local stream; unreadable data yields an invalid image.
    juce::MemoryInputStream stream (data, (size_t) numBytes, false);
    return juce::ImageFileFormat::loadFrom (stream);
}

// findResource sets numBytes and returns null for an unknown identifier, which loadEmbeddedImage
// turns into an empty image.
juce::Image loadResourceImage (const char* identifier)
{
    int numBytes = 0;
    const auto* data = EmbeddedResources::findResource (identifier, numBytes);

    return loadEmbeddedImage (data, numBytes);
}

// Linear search over the resource table; a matching name whose data cannot be found does not end
// the search, and no match at all gives an empty image.
juce::Image loadResourceImageByFileName (const juce::String& fileName)
{
    for (int i = 0; i < EmbeddedResources::numResources; ++i)
    {
        if (fileName != EmbeddedResources::resourceFileNames[i])
            continue;

        int numBytes = 0;
        if (EmbeddedResources::findResource (EmbeddedResources::resourceIdentifiers[i], numBytes) != nullptr)
            return loadResourceImage (EmbeddedResources::resourceIdentifiers[i]);
    }

    return {};
}

// An invalid image counts as not opaque, and an image without an alpha channel as opaque without
// looking at its pixels.
bool isOpaque (const juce::Image& image)
{
    if (! image.isValid())
        return false;
    if (! image.hasAlphaChannel())
        return true;

    // Converting to ARGB lets one pixel layout serve every source format; a single alpha below 255
    // anywhere ends the scan with false.
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < argb.getHeight(); ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < argb.getWidth(); ++x)
            if (line[x].getAlpha() != 255)
                return false;
    }
    return true;
}

// Traces the outline of a shape: every visible pixel that touches transparency, or lies on the
// image border, becomes white. For a fully opaque 3 x 3 image, only the centre is inner, so the
// eight border pixels are drawn.
juce::Image deriveEdgeImage (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    const int w = source.getWidth(), h = source.getHeight();
    // Cleared to transparent, so everything but the outline stays see-through.
    juce::Image edge (juce::Image::ARGB, w, h, true);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (edge, juce::Image::BitmapData::writeOnly);

    // Any alpha above zero counts, so half-transparent antialiased fringe pixels belong to the
    // shape.
    const auto opaque = [&] (int x, int y) { return src.getPixelColour (x, y).getAlpha() > 0; };

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            if (! opaque (x, y))
                continue;

            // Only the four direct neighbours are checked, so diagonal gaps do not mark a pixel as
            // edge; pixels on the image border can never be inner.
            const bool inner = x > 0 && x < w - 1 && y > 0 && y < h - 1
                               && opaque (x - 1, y) && opaque (x + 1, y) && opaque (x, y - 1) && opaque (x, y + 1);
            if (! inner)
                dst.setPixelColour (x, y, juce::Colours::white);
        }
    }

    return edge;
}
} // namespace EditorImages

namespace
{
// Five ARGB colours each: light lightens unlit faces, deep makes the missing clipper comp face
// from the clip on face, ember makes the third preamp face from the second.
const PaletteRemap::Palette lightPalette { 0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7, 0xFFFFFFFF };
const PaletteRemap::Palette deepPalette { 0xFF071B2F, 0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7 };
const PaletteRemap::Palette emberPalette { 0xFF1A0500, 0xFF6E1405, 0xFFC8380C, 0xFFFF8A24, 0xFFFFE0A0 };

// Resource identifiers are the name plus "_png", so "bp_off" is looked up as "bp_off_png"; a
// missing one gives an empty image.
juce::Image load (const juce::String& name)
{
    return EditorImages::loadResourceImage ((name + "_png").toRawUTF8());
}

// Only when the resource is there; otherwise the member stays empty.
juce::Image loadIfFound (const juce::String& name)
{
    int numBytes = 0;
    const auto id = name + "_png";
    return EmbeddedResources::findResource (id.toRawUTF8(), numBytes) != nullptr ? load (name) : juce::Image();
}

// Returns the first name in the list that exists, so an earlier name wins over later alternatives;
// empty when none exists.
juce::Image firstFound (std::initializer_list<const char*> names)
{
    for (auto* n : names)
    {
        int numBytes = 0;
        if (EmbeddedResources::findResource ((juce::String (n) + "_png").toRawUTF8(), numBytes) != nullptr)
            return load (n);
    }
    return {};
}

// The i-th name, with ending appended, goes to images[i]; entries past the list's length keep
// their current value.
template <size_t N>
void loadAll (std::array<juce::Image, N>& images, std::initializer_list<const char*> names, const char* ending = "")
{
    size_t i = 0;
    for (auto* n : names)
        images[i++] = load (juce::String (n) + ending);
}

// Empty images are skipped, so a missing optional face stays empty instead of being recoloured.
void recolour (juce::Image& image)
{
    if (image.isValid())
        image = PaletteRemap::recolourImageThrough (image, lightPalette);
}
} // namespace

void QuillfenAudioProcessorEditor::loadImages()
{
    // The same name list with "_off" and "_on" keeps each index's unlit and lit faces of one shape
    // together.
    const auto shapes = { "sawjuno", "sawpwmsingle", "square", "squarewide", "sine", "triangle", "noise", "sawpwmquad" };
    loadAll (waveOffImages, shapes, "_off");
    loadAll (waveOnImages, shapes, "_on");
    // Index order Sine, Saw, Square, Noise, Triangle is the wave value setLfoWave writes and
    // lfoWaveButton takes.
    loadAll (lfoWaveOffImages, { "circle_sineoff", "circle_sawoff", "circle_squareoff", "circle_noiseoff", "circle_triangleoff" });
    loadAll (lfoWaveOnImages, { "circle_sineon", "circle_sawon", "circle_squareon", "circle_noiseon", "circle_triangleon" });
    loadAll (lfoWaveOnFlipImages, { "circle_sineonflip", "circle_sawonflip", "circle_squareonflip", "circle_noiseonflip", "circle_triangleonflip" });
    // Indices 0..4 match the range setOversampling clamps to.
    const auto factors = { "off", "x2", "x4", "x8", "x16" };
    loadAll (oversamplingOffImages, factors, "_off");
    loadAll (oversamplingOnImages, factors, "_on");
    // Indices 0..3 follow portamentoModeButton's order: Poly, Mono, Legato, auto glide.
    const auto glides = { "portamentopoly", "portamentomonoxl", "portamentolegatoxxl", "portamentoauto" };
    loadAll (portamentoOffImages, glides, "_off");
    loadAll (portamentoOnImages, glides, "_on");
    loadAll (sourceOffImages, { "ring_off", "osc1_off", "osc2_off", "osc3_off" });
    // The ring slot has no lit face in this array; the ring's lit face is ringOnImage, loaded only
    // if present.
    sourceOnImages[0] = {};
    sourceOnImages[1] = load ("osc1_on");
    sourceOnImages[2] = load ("osc2_on");
    sourceOnImages[3] = load ("osc3_on");
    ringRightImage = load ("button_ringright");
    ringLeftImage = load ("button_ringleft");
    ringOnImage = loadIfFound ("ring_on");
    // Only the two "fmmode" values 0 and 1 have faces here; AX FM, mode 2, uses the separate axfm
    // images.
    loadAll (fmModeOffImages, { "fm_off", "dx7_off" });
    loadAll (fmModeOnImages, { "fm_on", "dx7_on" });
    // Prefers the axfm names and falls back to tzfm; if neither exists, the FM mode 1 faces stand
    // in further down.
    axfmOnImage = firstFound ({ "axfm_on", "tzfm_on" });
    axfmOffImage = firstFound ({ "axfm_off", "tzfm_off" });
    bpOffImage = load ("bp_off");
    bpOnImage = load ("bp_on");
    bpLsImage = load ("bp_ls");
    bpHsImage = load ("bp_hs");
    hpOnImage = load ("hp_on");
    lpOnImage = load ("lp_on");
    posteqOffImage = loadIfFound ("posteq_off");
    posteqOnImage = loadIfFound ("posteq_on");
    posteqFoldImage = loadIfFound ("posteq_fold");
    posteqEvenImage = loadIfFound ("posteq_even");
    invertOffImage = load ("invert_off");
    invertOnImage = load ("invert_on");
    superpwmOffImage = loadIfFound ("superpwm_off");
    superpwmOnImage = loadIfFound ("superpwm_on");
    superpwmLeftImage = loadIfFound ("superpwm_left");
    superpwmRightImage = loadIfFound ("superpwm_right");
    flipOffImage = load ("flip_off");
    flipOnImage = load ("flip_on");
    unisonWideOffImage = load ("unisonwide_off");
    unisonWideOnImage = load ("unisonwide_on");
    unisonStackImage = load ("unisonstack");
    unisonStepImage = load ("unisonstep");
    unisonStackOffImage = load ("unisonstack_off");
    unisonStepOffImage = load ("unisonstep_off");
    unisonPostOffImage = load ("unison_postoff");
    unisonPostOnImage = load ("unison_poston");
    unisonPostLastImage = load ("unison_postlast");
    unisonDelayOffImage = load ("unisondelay_off");
    unisonDelayOnImage = load ("unisondelay_on");
    unisonOverImage = load ("unison_over");
    unisonTypeOverImage = load ("unisontype_over");
    unisonDelayOverImage = load ("unisondelay_over");
    delayTextImage = load ("delaytext");
    unisonBypassOffImage = load ("unisonbypass_off");
    unisonBypassOnImage = load ("unisonbypass_on");
    unisonBypassOverImage = load ("unisonbypass_over");
    detuneTripleImage = load ("detune_triple");
    detuneDoubleImage = load ("detune_double");
    copyOffImage = load ("copy_off");
    copyOnImage = load ("copy_on");
    pasteOffImage = load ("paste_off");
    pasteOnImage = load ("paste_on");
    copyOffSmallImage = load ("copyoffsmall");
    copyOnSmallImage = load ("copyonsmall");
    pasteOffSmallImage = load ("pasteoffsmall");
    pasteOnSmallImage = load ("pasteonsmall");
    clipOffImage = load ("clip_off");
    clipOnImage = load ("clip_on");
    clipSoftImage = load ("clipsoft");
    clip909Image = load ("clip909");
    clipCompImage = loadIfFound ("clipcomp");
    fmLastOffImage = load ("button_fmlastoff");
    fmLastOnImage = load ("button_fmlaston");
    ktHooverOffImage = load ("kt_hoover_off");
    ktHooverOnImage = load ("kt_hoover_on");
    ktKickOffImage = load ("kt_kick_off");
    ktKickOnImage = load ("kt_kick_on");
    ktPostEqOffImage = load ("kt_posteq_off");
    ktPostEqOnImage = load ("kt_posteq_on");
    ktHooverOverImage = load ("kt_hoover_over");
    ktKickOverImage = load ("kt_kick_over");
    ktPostEqOverImage = load ("kt_posteq_over");
    squeezeOverImage = load ("buttonthe_vantrelover");
    copyOffSmallOverImage = load ("copyoffsmall_over");
    pasteOffSmallOverImage = load ("pasteoffsmall_over");
    preampOffImage = load ("button_preampoff");
    preampOnImage = load ("button_preampon");
    preampOn2Image = load ("button_preampon2");
    preampOn3Image = loadIfFound ("button_preampon3");
    preampRolloverImage = load ("button_preamprollover");
    postDcOffImage = load ("postdc_off");
    postDcOnImage = load ("postdc_on");
    postDcOverImage = load ("postdc_over");
    dcAdjustOffImage = load ("button_dcadjustoff");
    dcAdjustOnImage = load ("button_dcadjuston");
    dcAdjustOn2Image = load ("button_dcadjuston2");
    dcAdjustOn3Image = load ("button_dcadjuston3");
    squeezeOffImage = load ("buttonthe_vantreloff");
    squeezeOnImage = load ("buttonthe_vantrelon");
    loadAll (truePhaseOffImages, { "button_osc1truephaseoff", "button_osc2truephaseoff", "button_osc3truephaseoff" });
    loadAll (truePhaseOnImages, { "button_osc1truephaseon", "button_osc2truephaseon", "button_osc3truephaseon" });
    chorusOffImage = load ("button_chorusoff");
    chorusOnImage = load ("button_choruson");
    chorusKtImage = load ("button_choruskt");
    chorusLfoImage = load ("button_choruslfo");
    monoOutOffImage = load ("button_monooutoff");
    monoOutOnImage = load ("button_monoouton");
    retrigOffImage = load ("retrig_off");
    retrigOnImage = load ("retrig_on");
    retrigRolloverImage = load ("retrig_rollover");
    lfoRetrigOffImage = load ("lforetrig_off");
    lfoRetrigOnImage = load ("lforetrig_on");
    lfoRetrigRolloverImage = load ("lforetrig_rollover");
    eqSwapOffImage = loadIfFound ("eqswap_off");
    eqSwapOnImage = loadIfFound ("eqswap_on");
    syncOffImage = load ("sync_off");
    syncOnImage = load ("sync_on");
    syncKtImage = load ("sync_kt");
    syncRolloverImage = load ("sync_rollover");
    lfoRolloverImage = load ("lforollover");
    kickModeOffImage = load ("kickmode_off");
    kickModeOnImage = load ("kickmode_on");
    bypassOffImage = load ("bypass_off");
    bypassOnImage = load ("bypass_on");
    bypassOffSmallImage = load ("bypass_offsmall");
    bypassOnSmallImage = load ("bypass_onsmall");
    loadAll (eqPageImages, { "eq1", "eq2", "eq3" });
    eqPageOverImage = load ("eq_over");
    resetOffImage = load ("reset_off");
    resetOnImage = load ("reset_on");
    resetRolloverImage = load ("reset_rollover");
    panicOffImage = load ("panic_off");
    panicOnImage = load ("panic_on");
    buttonRolloverImage = load ("button_rollover");
    buttonRolloverXlImage = load ("button_rolloverxl");
    buttonRolloverXxlImage = load ("button_rolloverxxl");
    buttonRolloverCircleImage = load ("button_rollovercircle");
    circleRolloverImage = load ("circle_rollover");
    lfo1Image = load ("lfo1");
    lfo1PressedImage = load ("lfo1pressed");
    lfo2Image = load ("lfo2");
    lfo2PressedImage = load ("lfo2pressed");
    lfoAttImage = loadIfFound ("lfoatt");
    backPanelImage = load ("back_panel");
    donateImage = load ("DONATEbutton");
    donateOverImage = load ("DONATEbuttonover");
    backPanelOverImage = load ("back_panelover");

    if (! clipCompImage.isValid() && clipOnImage.isValid())
        clipCompImage = PaletteRemap::recolourImageThrough (clipOnImage, deepPalette);
    if (! preampOn3Image.isValid() && preampOn2Image.isValid())
        preampOn3Image = PaletteRemap::recolourImageThrough (preampOn2Image, emberPalette);

    // deriveEdgeImage returns an empty image for an empty source, so the unguarded detune call
    // just leaves its outline empty.
    if (bypassOffSmallImage.isValid())
        bypassSmallOutlineImage = EditorImages::deriveEdgeImage (bypassOffSmallImage);
    detuneOutlineImage = EditorImages::deriveEdgeImage (detuneTripleImage);
    if (! unisonDelayOverImage.isValid())
        unisonDelayOverImage = EditorImages::deriveEdgeImage (unisonDelayOffImage);

    // Slope faces are found by file name, not identifier; indices 0..2 match the three values
    // stepEqSlope cycles through.
    const char* slopeNames[] = { "6db", "12db", "24db" };
    for (size_t i = 0; i < 3; ++i)
    {
        slopeImages[i] = EditorImages::loadResourceImageByFileName (juce::String (slopeNames[i]) + ".png");
        slopeOverImages[i] = EditorImages::loadResourceImageByFileName (juce::String (slopeNames[i]) + "_over.png");
    }

    // The unlit faces of the main buttons, lightened to the panel's palette.
    for (size_t i = 1; i < 8; ++i)
        recolour (waveOffImages[i]);
    recolour (waveOffImages[0]);
    for (auto& image : sourceOffImages)
        recolour (image);
    recolour (fmModeOffImages[0]);
    recolour (fmModeOffImages[1]);
    // A found AX FM face is lightened here; the fallback copies fmModeOffImages[1], which was
    // lightened just above, so it must not be recoloured again.
    if (axfmOffImage.isValid())
        recolour (axfmOffImage);
    else
        axfmOffImage = fmModeOffImages[1];
    // The lit fallback is the unchanged FM mode 1 face, since lit faces are never recoloured.
    if (! axfmOnImage.isValid())
        axfmOnImage = fmModeOnImages[1];
    // Several of these faces are optional; recolour skips the empty ones.
    for (auto* image : { &posteqOffImage, &flipOffImage, &invertOffImage, &superpwmOffImage, &copyOffImage, &pasteOffImage })
        recolour (*image);
    for (auto& image : portamentoOffImages)
        recolour (image);
    for (auto& image : oversamplingOffImages)
        recolour (image);
    for (auto* image : { &chorusOffImage, &bpOffImage, &clipOffImage, &fmLastOffImage, &ktHooverOffImage,
                         &ktKickOffImage, &ktPostEqOffImage })
        recolour (*image);
}
