/*
 * Builds the synthesizer's editor. It loads the pixel fonts and images, creates every control,
 * binds each control to its parameter through attach, and fills the hover maps (hoverParamIds,
 * hoverTexts, hoverValueTexts) that the status line reads. Setup runs in a fixed order: images,
 * then the global, unison, equaliser and oscillator controls, then the refresh calls that set
 * button faces from parameter values, then veils, bypasses, the back panel and the timer. A shared
 * CtrlFineTuner and the editor's DragWatcher are added last to every direct child slider; the
 * watcher's list lets the destructor end gestures that a closed window would leave open.
 */
#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "../resources/EmbeddedResources.h"
#include "EditorBuild.h"
#include "EditorLayout.h"
#include "WindowAtoms.h"

#include <cmath>

using namespace EditorBuild;

//==============================================================================
CtrlFineTuner& CtrlFineTuner::sharedInstance()
{
    // One listener shared by all sliders and built on first use; as a function-local static it
    // lives until program exit, outlasting any editor.
    static CtrlFineTuner instance;
    return instance;
}

// Finds a ctrl-drag sensitivity so that one interval step needs about the same short drag anywhere
// on the range. It measures how far one step up and one step down move along the slider's length
// from the current value, takes the smaller, and divides by the gain for a one-pixel move. Returns
// -1 for a slider with no interval or an empty range, and updateDragSensitivity then leaves that
// slider unchanged.
double CtrlFineTuner::sensitivityFor (juce::Slider& s)
{
    const auto step = s.getInterval();
    const auto lo = s.getMinimum(), hi = s.getMaximum();

    if (step <= 0.0 || ! (lo < hi))
        return -1.0;

    const auto v = s.getValue();
    const auto p0 = s.valueToProportionOfLength (v);
    const auto pUp = s.valueToProportionOfLength (juce::jmin (v + step, hi));
    const auto pDown = s.valueToProportionOfLength (juce::jmax (v - step, lo));
    auto dUp = std::abs (pUp - p0);
    auto dDown = std::abs (p0 - pDown);
    // At an end of the range one side cannot move and measures 0, so it is set to 1 and the other
    // side decides. At the maximum, dUp is 0, becomes 1, and dDown wins the jmin.
    if (! (dUp > 0.0)) dUp = 1.0;
    if (! (dDown > 0.0)) dDown = 1.0;

    // The framework's velocity curve for a one-pixel move with offset and threshold 0.
    const double onePixelGain = 0.2 * (1.0 + std::sin (4.7280969436526386));
    // Clamped to 1..20; 20 is also the sensitivity the constructor gives each slider before any
    // update.
    return juce::jlimit (1.0, 20.0, juce::jmin (dUp, dDown) * 0.8 / onePixelGain);
}

// Threshold and offset are 0; holding ctrl swaps the slider into velocity mode with this
// sensitivity.
void CtrlFineTuner::updateDragSensitivity (juce::Slider& s)
{
    const auto sensitivity = sensitivityFor (s);
    if (sensitivity > 0.0)
        s.setVelocityModeParameters (sensitivity, 0, 0.0, true, juce::ModifierKeys::ctrlModifier);
}

// Recomputed on each value change and drag start because, on a non-linear slider, one step covers
// a different share of the length at different values.
void CtrlFineTuner::sliderValueChanged (juce::Slider* s) { updateDragSensitivity (*s); }
void CtrlFineTuner::sliderDragStarted (juce::Slider* s) { updateDragSensitivity (*s); }

//==============================================================================
void QuillfenAudioProcessorEditor::DragWatcher::sliderDragStarted (juce::Slider* s)
{
    // Keeps each slider once, so a second drag start without an end adds no duplicate.
    if (std::find (dragged.begin(), dragged.end(), s) == dragged.end())
        dragged.push_back (s);
}

void QuillfenAudioProcessorEditor::DragWatcher::sliderDragEnded (juce::Slider* s)
{
    // Removes every entry for the slider; a slider not in the list leaves it unchanged.
    dragged.erase (std::remove (dragged.begin(), dragged.end(), s), dragged.end());
}

//==============================================================================
QuillfenAudioProcessorEditor::QuillfenAudioProcessorEditor (QuillfenAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), scopeView (p)
{
    // Without a window manager the framework reads window properties through atoms
    // nobody has made yet; they must exist before our window does.
    ensureWindowAtomsExist();

    // The load count and view state are read before any control exists. The eq page indices come
    // from stored state and later index eqPageImages, so each is clamped to 0..2.
    lastStateLoadCount = processor.getStateLoadCount();
    const auto view = processor.getEditorViewState (knownViewWrites);
    for (int i = 0; i < 4; ++i)
        eqPage[(size_t) i] = juce::jlimit (0, 2, view.eq[(size_t) i]);

    loadFont (pixelFontSmall, "pixelFONT1_png", 6, 8, 0, true);
    loadFont (pixelFontMedium, "pixelFONT2_png", 8, 8, 0, true);
    loadFont (pixelFontLarge, "pixelFONT_BOLD_png", 10, 12, 1, false);

    backgroundImage = EditorImages::loadResourceImage ("the_vantrel_png");
    // True only when the image is opaque and exactly logicalWidth by logicalHeight.
    backgroundCoversEditor = EditorImages::isOpaque (backgroundImage)
                             && backgroundImage.getWidth() == logicalWidth && backgroundImage.getHeight() == logicalHeight;
    loadImages();
    pixelLookAndFeel.setFaderThumbImages (EditorImages::loadResourceImage ("Mackie1402vlzPROwhite_png"),
                                          EditorImages::loadResourceImage ("Mackie1402vlzPROblack_png"));
    pixelLookAndFeel.setPixelFonts (&pixelFontSmall, &pixelFontMedium);
    pixelLookAndFeel.setVerticalThumbImage (EditorImages::loadResourceImage ("Mackie1402vlzPROwhiteSMALL_png"));
    pixelLookAndFeel.setBlueThumbImage (EditorImages::loadResourceImage ("Mackie1402vlzPROazure_png"));
    pixelLookAndFeel.setTightThumbImage (EditorImages::loadResourceImage ("Mackie1402vlzPROwhiteTIGHT_png"));
    valueInputBox.setFont (&pixelFontMedium);
    setLookAndFeel (&pixelLookAndFeel);
    setSize (logicalWidth, logicalHeight);

    // Controls are built before the refresh calls below, which set each button face from the
    // current parameter values. The global eq section goes through the same setup as the
    // per-oscillator ones.
    setupGlobalControls();
    setupUnison();
    setupEqSection (EditorLayout::globalEqSection);

    for (int s = 0; s < 3; ++s)
        setupEqPanel (s);
    for (int o = 0; o < 3; ++o)
        setupOscPanel (o);

    refreshOversamplingButtons();
    refreshPortamentoModeButtons();
    for (int o = 0; o < 3; ++o)
    {
        refreshWaveButtons (o);
        refreshLfoWaveButtons (o);
        refreshFmSourceButtons (o);
        refreshFmModeButtons (o);
        refreshRingButton (o);
        refreshChorusButton (o);
        refreshFmPostEqButton (o);
        refreshDigButton (o);
    }

    // Inactive veils paint nothing and let clicks through.
    for (auto& v : eqStripVeils) addChildComponent (v);
    addChildComponent (globalEqLowerVeil);
    for (auto& v : eqPostVeils) addChildComponent (v);
    for (auto& v : eqSlopeVeils) addChildComponent (v);

    // Indices 0..2 are the oscillators' equalisers and 3 is the global one, because eqSection
    // returns the global controls for any index outside 0..2.
    for (int j = 0; j < 4; ++j)
    {
        auto& page = getEqPageButton (j);
        page.setClickingTogglesState (false);
        page.disablePressPreview();
        // The normal and down images are both the current page's face, and clicking does not
        // toggle; the page is stepped in onClick instead.
        page.setImages (eqPageImages[(size_t) eqPage[(size_t) j]], eqPageImages[(size_t) eqPage[(size_t) j]]);
        page.setHoverImage (eqPageOverImage);
        // A right click steps the page back and any other click steps it forward. Capturing page
        // by reference holds because it is a member of the editor.
        page.onClick = [this, j, &page] { stepEqPage (j, page.rightClicked ? -1 : 1); };
        addAndMakeVisible (page);
        // The page button's hover is a whole line from eqPageLineText, while the bypass below is
        // named by parameter id.
        hoverTexts[&page] = [this, j] { return eqPageLineText (j); };

        auto controls = eqSection (j);
        auto& bypass = controls.bypass;
        auto& bypassSlot = controls.bypassAttachment;
        bypass.setClickingTogglesState (true);
        bypass.setImages (bypassOffSmallImage, bypassOnSmallImage);
        bypass.setHoverImage (bypassSmallOutlineImage);
        bypass.enableAlphaHitTest();
        bypass.onClick = [this, j] { eqBypassClicked (j); };
        addAndMakeVisible (bypass);
        attach (bypassSlot, bypass, eqBypassParamId (j));
        hoverParamIds[&bypass] = eqBypassParamId (j);

        // The starting bypass look comes from the parameter value rather than from a click, so
        // each section opens matching the stored state.
        eqBypassed[(size_t) j] = readSwitch (eqBypassParamId (j));
        setEqBypassedLook (j, eqBypassed[(size_t) j]);
    }

    for (auto& v : oscColumnVeils) addChildComponent (v);
    for (auto& v : lfoStripVeils) addChildComponent (v);

    for (int k = 0; k < 3; ++k)
    {
        auto& panel = oscPanels[(size_t) k];
        panel.oscBypassButton.setClickingTogglesState (true);
        panel.oscBypassButton.setImages (bypassOffImage, bypassOnImage);
        panel.oscBypassButton.onClick = [this, k] { oscBypassClicked (k); };
        addAndMakeVisible (panel.oscBypassButton);
        attach (panel.oscBypassAttachment, panel.oscBypassButton, osc (k, "bypass"));
        hoverParamIds[&panel.oscBypassButton] = osc (k, "bypass");
    }
    // Runs after all three oscillator bypass buttons are attached, then freezes each bypassed
    // oscillator from its parameter value.
    for (int k = 0; k < 3; ++k)
    {
        oscBypassed[(size_t) k] = readSwitch (osc (k, "bypass"));
        setOscFrozen (k, oscBypassed[(size_t) k]);
    }

    // hoverParamIds names a control's parameter, hoverValueTexts supplies that parameter's value
    // text, and hoverTexts gives a whole line of its own. The clipper button uses all three.
    refreshClipperButton();
    hoverParamIds[&preampButton] = "preamp";
    hoverValueTexts[&preampButton] = [this] { return magmaText(); };
    for (int k = 0; k < 3; ++k)
    {
        auto& panel = oscPanels[(size_t) k];
        hoverParamIds[&panel.ringButton] = osc (k, "ring");
        hoverValueTexts[&panel.ringButton] = [this, k] { return ringText (k); };
        // All of an oscillator's FM source buttons share one fmsrc parameter.
        for (auto& b : panel.fmSourceButtons)
            hoverParamIds[&b] = osc (k, "fmsrc");
    }
    hoverParamIds[&clipperButton] = "clipper_on";
    hoverTexts[&clipperButton] = [this] { return clipperText(); };
    hoverValueTexts[&clipperButton] = [this] { return clipperValueText(); };

    // Listening to itself with children included lets the editor receive mouse events from every
    // child as well as its own.
    addMouseListener (this, true);
    statusReadout.font = &pixelFontLarge;
    statusReadout.textSource = [this] { return buildStatusText(); };
    addAndMakeVisible (statusReadout);
    addAndMakeVisible (scopeView);

    // Uses an image's own size when it loaded, otherwise the layout's fallback width and height.
    const auto sizeOr = [] (const juce::Image& image, int w, int h)
    {
        return image.isValid() ? juce::Point<int> (image.getWidth(), image.getHeight()) : juce::Point<int> (w, h);
    };
    const auto areaSize = sizeOr (backPanelOverImage, EditorLayout::backViewArea.w, EditorLayout::backViewArea.h);
    backViewArea.setBounds (EditorLayout::backViewArea.x, EditorLayout::backViewArea.y, areaSize.x, areaSize.y);
    backViewArea.image = backPanelOverImage;
    backViewArea.onClick = [this] { backViewAreaClicked(); };
    addAndMakeVisible (backViewArea);
    backPanel.image = backPanelImage;
    backPanel.setBounds (0, 0, logicalWidth, logicalHeight);
    backPanel.onClick = [this] { backPanelClicked(); };
    donateButton.setClickingTogglesState (false);
    donateButton.setImages (donateImage, donateImage);
    donateButton.setHoverImage (donateOverImage);
    const auto donateSize = sizeOr (donateImage, EditorLayout::donateButton.w, EditorLayout::donateButton.h);
    donateButton.setBounds (EditorLayout::donateButton.x, EditorLayout::donateButton.y, donateSize.x, donateSize.y);
    donateButton.onClick = [this] { openDonationPage(); };
    backPanel.addAndMakeVisible (donateButton);
    setDonationUrl (builtInDonationUrl());
    // The back panel covers the whole editor and starts hidden. The donate button lives inside it,
    // and the stored view state may show the panel at once.
    addChildComponent (backPanel);

    if (view.back)
        setBackViewVisible (true);

    // Runs at 12 Hz for the life of the editor; the destructor stops it first.
    startTimerHz (12);

    const auto hover = [] (PixelImageButton& b, const juce::Image& image) { b.setHoverImage (image); };
    for (auto& panel : oscPanels)
    {
        for (auto& b : panel.waveButtons) hover (b, buttonRolloverImage);
        for (auto& b : panel.fmSourceButtons) hover (b, buttonRolloverImage);
        for (auto* b : { &panel.fmModeButton, &panel.axFmButton, &panel.ringButton, &panel.chorusButton,
                         &panel.digButton, &panel.fmPostEqButton, &panel.invertButton, &panel.hflipButton,
                         &panel.copyOscButton, &panel.pasteOscButton })
            hover (*b, buttonRolloverImage);
        hover (panel.lfoSyncButton, syncRolloverImage);
        hover (panel.copyLfoButton, copyOffSmallOverImage);
        hover (panel.pasteLfoButton, pasteOffSmallOverImage);
        hover (panel.oscBypassButton, buttonRolloverCircleImage);
    }
    for (auto& eq : eqPanels)
    {
        hover (eq.eqTypeButton, buttonRolloverImage);
        hover (eq.copyEqButton, copyOffSmallOverImage);
        hover (eq.pasteEqButton, pasteOffSmallOverImage);
    }
    for (auto& b : oversamplingButtons) hover (b, buttonRolloverImage);
    // A braced list needs one pointer type, so fmMixButton's pointer is cast to PixelImageButton*.
    for (auto* b : { &uniInvertButton, &uniHflipButton, &eqTypeButton, &clipperButton,
                     static_cast<PixelImageButton*> (&fmMixButton), &portamentoModeButtons[0], &portamentoModeButtons[3] })
        hover (*b, buttonRolloverImage);
    hover (portamentoModeButtons[1], buttonRolloverXlImage);
    hover (portamentoModeButtons[2], buttonRolloverXxlImage);
    for (auto* b : { &copyEqButton, &copyUnisonButton, &copyKickButton })
        hover (*b, copyOffSmallOverImage);
    for (auto* b : { &pasteEqButton, &pasteUnisonButton, &pasteKickButton })
        hover (*b, pasteOffSmallOverImage);
    hover (uniEnableButton, unisonOverImage);
    hover (uniModeButton, unisonTypeOverImage);
    hover (uniPostButton, unisonTypeOverImage);
    hover (uniDelayButton, unisonDelayOverImage);
    for (auto& b : uniBypassButtons) hover (b, unisonBypassOverImage);
    for (auto* b : { &preampButton, &dcAdjustButton, &monoOutButton })
        hover (*b, preampRolloverImage);
    for (auto& b : truePhaseButtons) hover (b, preampRolloverImage);
    hover (retrigButton, retrigRolloverImage);
    hover (lfoRetrigButton, lfoRetrigRolloverImage);
    hover (eqSwapButton, lfoRetrigRolloverImage);

    // Walks only direct children, after every setup call has added its sliders. A slider nested in
    // another component, or added later, gets neither listener nor the ctrl velocity mode.
    for (auto* child : getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            // Sensitivity 20 applies until CtrlFineTuner replaces it on the first value change or
            // drag start.
            slider->setVelocityModeParameters (20.0, 0, 0.0, true, juce::ModifierKeys::ctrlModifier);
            slider->addListener (&CtrlFineTuner::sharedInstance());
            slider->addListener (&dragWatcher);
        }
    }
}

QuillfenAudioProcessorEditor::~QuillfenAudioProcessorEditor()
{
    // Stopped before teardown so no timer callback runs on members being destroyed; the
    // look-and-feel is detached before its member goes away.
    stopTimer();
    setLookAndFeel (nullptr);

    // A host that closes the window mid-drag still gets the end of the drag's gesture.
    for (auto* slider : dragWatcher.dragged)
        if (auto it = hoverParamIds.find (slider); it != hoverParamIds.end())
            if (auto* parameter = processor.parameters.getParameter (it->second))
                parameter->endChangeGesture();
    // Gestures are ended before the list is cleared. Only dragged sliders with an entry in
    // hoverParamIds and a matching parameter get an end.
    dragWatcher.dragged.clear();
    // The FM mix drag state is reset as if a drag had ended.
    setFmMixDragging (false);
}

//==============================================================================
void QuillfenAudioProcessorEditor::attachValueOverlay (PixelValueOverlay& overlay, juce::Slider& slider, int decimals)
{
    // Every overlay shares the editor's single valueInputBox and medium font.
    overlay.slider = &slider;
    overlay.inputBox = &valueInputBox;
    overlay.decimals = decimals;
    overlay.font = &pixelFontMedium;
    addAndMakeVisible (overlay);
    // Assigning onValueChange replaces any earlier handler on this slider; the overlay is a
    // member, so the reference capture holds.
    slider.onValueChange = [&overlay] { overlay.repaint(); };
}

PixelImageButton& QuillfenAudioProcessorEditor::getEqPageButton (int section)
{
    return eqSection (section).page;
}

// Returns a bundle of references for one equaliser: that panel's controls for 0..2, and the global
// controls for every other index, negative ones included.
QuillfenAudioProcessorEditor::EqSectionControls QuillfenAudioProcessorEditor::eqSection (int section)
{
    if (section >= 0 && section < 3)
    {
        auto& e = eqPanels[(size_t) section];
        return { e.eqOffsetFader, e.eqOffsetOverlay, e.eqGainFader, e.eqGainOverlay, e.eqQFader, e.eqQOverlay,
                 e.eqTypeButton, e.eqSlopeButton, e.copyEqButton, e.pasteEqButton, e.eqBypassButton, e.eqPageButton,
                 e.eqPostButton, e.offsetAttachment, e.gainAttachment, e.qAttachment, e.bypassAttachment, e.postAttachment };
    }

    return { eqOffsetFader, eqOffsetOverlay, eqGainFader, eqGainOverlay, eqQFader, eqQOverlay,
             eqTypeButton, eqSlopeButton, copyEqButton, pasteEqButton, eqBypassButton, eqPageButton,
             eqPostButton, eqOffsetAttachment, eqGainAttachment, eqQAttachment, eqBypassAttachment, eqPostAttachment };
}

//==============================================================================
void QuillfenAudioProcessorEditor::setupGlobalControls()
{
    // Records which parameter each control stands for, so the hover line can name it.
    const auto hoverId = [this] (juce::Component& c, const juce::String& id) { hoverParamIds[&c] = id; };

    toggleButton (*this, squeezeButton, squeezeOffImage, squeezeOnImage);
    squeezeButton.setHoverImage (squeezeOverImage);
    squeezeButton.enableAlphaHitTest();
    attach (squeezeAttachment, squeezeButton, "squeeze");
    hoverId (squeezeButton, "squeeze");

    // Each of the five oversampling buttons calls setOversampling with its own index. None has an
    // attachment, and all share the oversampling hover id.
    for (int i = 0; i < 5; ++i)
    {
        auto& b = oversamplingButtons[(size_t) i];
        clickButton (*this, b, oversamplingOffImages[(size_t) i], oversamplingOnImages[(size_t) i]);
        b.onClick = [this, i] { setOversampling (i); };
        hoverId (b, "oversampling");
        hoverValueTexts[&b] = [this, i] { return oversamplingValueText (i); };
    }

    // Buttons 0..2 pick a portamento mode by index; button 3 is a separate toggle attached to
    // auto_glide.
    for (int i = 0; i < 3; ++i)
    {
        auto& b = portamentoModeButtons[(size_t) i];
        clickButton (*this, b, portamentoOffImages[(size_t) i], portamentoOnImages[(size_t) i]);
        b.onClick = [this, i] { setPortamentoMode (i); };
        hoverId (b, "portamento_mode");
    }
    toggleButton (*this, portamentoModeButtons[3], portamentoOffImages[3], portamentoOnImages[3]);
    attach (autoGlideAttachment, portamentoModeButtons[3], "auto_glide");
    hoverId (portamentoModeButtons[3], "auto_glide");

    knob (*this, portamentoTimeKnob);
    attach (portamentoTimeAttachment, portamentoTimeKnob, "portamento_time");
    hoverId (portamentoTimeKnob, "portamento_time");

    knob (*this, masterVolumeKnob);
    attach (masterVolumeAttachment, masterVolumeKnob, "master_volume");
    hoverId (masterVolumeKnob, "master_volume");
    // The last argument is the number of decimals the overlay shows: 1 here, 0 for pitch env time
    // and unison voices.
    attachValueOverlay (masterVolumeOverlay, masterVolumeKnob, 1);

    tightFader (*this, tiltFader);
    attach (tiltAttachment, tiltFader, "tilt_eq");
    hoverId (tiltFader, "tilt_eq");
    hoverValueTexts[&tiltFader] = [this] { return tiltText (tiltFader.getValue()); };

    knob (*this, pitchEnvAmountKnob);
    attach (pitchEnvAmountAttachment, pitchEnvAmountKnob, "pitch_env_amount");
    hoverId (pitchEnvAmountKnob, "pitch_env_amount");
    attachValueOverlay (pitchEnvAmountOverlay, pitchEnvAmountKnob, 1);

    knob (*this, pitchEnvTimeKnob, 350);
    attach (pitchEnvTimeAttachment, pitchEnvTimeKnob, "pitch_env_time");
    hoverId (pitchEnvTimeKnob, "pitch_env_time");
    // The time text also uses the host tempo, read from the processor's atomic each time the hover
    // asks.
    hoverValueTexts[&pitchEnvTimeKnob] = [this]
    { return pitchEnvTimeText (pitchEnvTimeKnob.getValue(), processor.hostBpm.load()); };
    attachValueOverlay (pitchEnvTimeOverlay, pitchEnvTimeKnob, 0);
    pitchEnvTimeOverlay.textSource = [this] { return pitchEnvTimeOverlayText(); };

    // The handler is in place before the attachment exists and stays idle until the
    // attachment's first update is over.
    toggleButton (*this, kickModeButton, kickModeOffImage, kickModeOnImage);
    kickModeButton.onClick = [this] { kickModeClicked(); };
    attach (kickModeAttachment, kickModeButton, "kick_mode");

    tightFader (*this, pitchEnvCurveFader);
    attach (pitchEnvCurveAttachment, pitchEnvCurveFader, "pitch_env_curve");
    hoverId (pitchEnvCurveFader, "pitch_env_curve");
    hoverValueTexts[&pitchEnvCurveFader] = [this] { return pitchEnvCurveText(); };
    hoverId (kickModeButton, "kick_mode");
    // Armed only after the kick mode attachment and the curve fader are in place.
    kickSwapArmed = true;

    knob (*this, hooverKnob);
    hooverKnob.getProperties().set ("knobBlue", true);
    // The hoover knob has no click action and no fixed attachment. A fine drag reports whether the
    // alternate face is chosen and rebinds the knob to match, and rebindHooverKnob runs once here
    // for the starting face.
    hooverKnob.disableClickAction();
    hooverKnob.enableFineDrag();
    hooverKnob.onFineDrag = [this] (bool alt) { hooverAltFace = alt; rebindHooverKnob(); };
    rebindHooverKnob();
    hoverValueTexts[&hooverKnob] = [this] { return hooverText(); };

    toggleButton (*this, ktHooverButton, ktHooverOffImage, ktHooverOnImage);
    ktHooverButton.setHoverImage (ktHooverOverImage);
    attach (ktHooverAttachment, ktHooverButton, "kt_hoover");
    hoverId (ktHooverButton, "kt_hoover");
    toggleButton (*this, ktKickButton, ktKickOffImage, ktKickOnImage);
    ktKickButton.setHoverImage (ktKickOverImage);
    attach (ktKickAttachment, ktKickButton, "kt_kick");
    hoverId (ktKickButton, "kt_kick");

    clickButton (*this, copyKickButton, copyOffSmallImage, copyOnSmallImage);
    copyKickButton.onClick = [this] { copyKick(); };
    hoverTexts[&copyKickButton] = [this] { return clipboardHoverText (ClipboardSection::kick, false, 0); };
    clickButton (*this, pasteKickButton, pasteOffSmallImage, pasteOnSmallImage);
    pasteKickButton.onClick = [this] { pasteKick(); };
    hoverTexts[&pasteKickButton] = [this] { return clipboardHoverText (ClipboardSection::kick, true, 0); };

    clickButton (*this, clipperButton, clipOffImage, clipOnImage);
    clipperButton.disablePressPreview();
    clipperButton.onClick = [this] { stepClipperMode (clipperButton.rightClicked ? -1 : 1); };

    toggleButton (*this, fmMixButton, fmLastOffImage, fmLastOnImage);
    attach (fmMixAttachment, fmMixButton, "fm_last");
    hoverId (fmMixButton, "fm_last");
    hoverValueTexts[&fmMixButton] = [this] { return fmLastText(); };
    // Drag-to-mix is wired only when the processor has an fm_mix parameter; without it the button
    // is just the fm_last toggle.
    if (processor.parameters.getParameter ("fm_mix") != nullptr)
    {
        fmMixButton.getMix = [this] { return getFmMix(); };
        fmMixButton.setMix = [this] (float v) { setFmMix (v); };
        fmMixButton.onDragState = [this] (bool dragging) { setFmMixDragging (dragging); };
    }
    hoverTexts[&fmMixButton] = [this] { return fmMixLineText(); };

    // Preamp and dcadjust are click buttons with no images or attachment. A left click steps the
    // mode forward, a right click steps it back, and the refresh call sets the starting face.
    clickButton (*this, preampButton, {}, {});
    preampButton.disablePressPreview();
    preampButton.onClick = [this] { stepPreampMode (preampButton.rightClicked ? -1 : 1); };
    refreshPreampButton();
    magmaPostDcButton.setClickingTogglesState (true);
    magmaPostDcButton.setImages (postDcOffImage, postDcOnImage);
    magmaPostDcButton.setHoverImage (postDcOverImage);
    addChildComponent (magmaPostDcButton);
    attach (magmaPostDcAttachment, magmaPostDcButton, "magma_postdc");
    hoverId (magmaPostDcButton, "magma_postdc");
    hoverValueTexts[&magmaPostDcButton] = [this] { return magmaPostDcText(); };
    refreshMagmaPostDcButton();
    clickButton (*this, dcAdjustButton, {}, {});
    dcAdjustButton.disablePressPreview();
    dcAdjustButton.onClick = [this] { stepDcAdjustMode (dcAdjustButton.rightClicked ? -1 : 1); };
    refreshDcAdjustButton();
    hoverId (dcAdjustButton, "dcadjust");

    toggleButton (*this, monoOutButton, monoOutOffImage, monoOutOnImage);
    attach (monoOutAttachment, monoOutButton, "mono_out");
    hoverId (monoOutButton, "mono_out");
    // One true-phase button and one chorus rate knob per oscillator, each bound to that
    // oscillator's own parameter id.
    for (int i = 0; i < 3; ++i)
    {
        auto& b = truePhaseButtons[(size_t) i];
        toggleButton (*this, b, truePhaseOffImages[(size_t) i], truePhaseOnImages[(size_t) i]);
        attach (truePhaseAttachments[(size_t) i], b, osc (i, "truephase"));
        hoverId (b, osc (i, "truephase"));
    }

    for (int i = 0; i < 3; ++i)
    {
        auto& k = chorusRateKnobs[(size_t) i];
        knob (*this, k, 200);
        attach (chorusRateAttachments[(size_t) i], k, osc (i, "chorusrate"));
        hoverId (k, osc (i, "chorusrate"));
        hoverValueTexts[&k] = [this, i] { return chorusRateText (i); };
    }

    toggleButton (*this, retrigButton, retrigOffImage, retrigOnImage);
    attach (retrigAttachment, retrigButton, "retrig");
    hoverId (retrigButton, "retrig");
    toggleButton (*this, lfoRetrigButton, lfoRetrigOffImage, lfoRetrigOnImage);
    attach (lfoRetrigAttachment, lfoRetrigButton, "lforetrig");
    hoverId (lfoRetrigButton, "lforetrig");
    toggleButton (*this, eqSwapButton, eqSwapOffImage, eqSwapOnImage);
    attach (eqSwapAttachment, eqSwapButton, "eqswap");
    hoverId (eqSwapButton, "eqswap");
    hoverValueTexts[&eqSwapButton] = [this] { return eqSwapText(); };

    // Styled by hand rather than through the fader helpers: horizontal, no text box, drag
    // sensitivity 200.
    preclipGainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    preclipGainSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    preclipGainSlider.setMouseDragSensitivity (200);
    preclipGainSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FFFF));
    addAndMakeVisible (preclipGainSlider);
    attach (preclipGainAttachment, preclipGainSlider, "preclip_gain");
    hoverId (preclipGainSlider, "preclip_gain");

    clickButton (*this, panicButton, panicOffImage, panicOnImage);
    panicButton.setHoverImage (buttonRolloverCircleImage);
    panicButton.setPressOffset (2);
    panicButton.onClick = [this] { panicClicked(); };
    hoverTexts[&panicButton] = [this] { return panicHoverText(); };
}

// Most unison controls bind to uni_ parameters. The phase fader gets no attach here and is bound
// by rebindUnisonPhaseFader instead.
void QuillfenAudioProcessorEditor::setupUnison()
{
    const auto hoverId = [this] (juce::Component& c, const juce::String& id) { hoverParamIds[&c] = id; };

    toggleButton (*this, uniEnableButton, unisonWideOffImage, unisonWideOnImage);
    attach (uniEnableAttachment, uniEnableButton, "uni_enable");
    hoverId (uniEnableButton, "uni_enable");
    toggleButton (*this, uniInvertButton, invertOffImage, invertOnImage);
    attach (uniInvertAttachment, uniInvertButton, "uni_invert");
    hoverId (uniInvertButton, "uni_invert");
    toggleButton (*this, uniHflipButton, flipOffImage, flipOnImage);
    attach (uniHflipAttachment, uniHflipButton, "uni_hflip");
    hoverId (uniHflipButton, "uni_hflip");

    // Created with no images and given its face by refreshUnisonModeButton. It is attached to
    // uni_mode only further down, after the delay and enable handlers are set.
    toggleButton (*this, uniModeButton, {}, {});
    refreshUnisonModeButton();

    clickButton (*this, uniPostButton, {}, {});
    uniPostButton.disablePressPreview();
    uniPostButton.onClick = [this] { stepUnisonPostMode (uniPostButton.rightClicked ? -1 : 1); };
    refreshUnisonPostButton();
    hoverId (uniPostButton, "uni_post");
    hoverValueTexts[&uniPostButton] = [this] { return unisonPostText(); };

    toggleButton (*this, uniDelayButton, {}, {});
    attach (uniDelayAttachment, uniDelayButton, "uni_delay");
    refreshUnisonDelayButton();
    hoverId (uniDelayButton, "uni_delay");
    hoverValueTexts[&uniDelayButton] = [this] { return unisonDelayText(); };
    // The click handlers for delay and enable are assigned after their attachments exist.
    uniDelayButton.onClick = [this] { uniDelayClicked(); };
    uniEnableButton.onClick = [this] { uniEnableClicked(); };
    attach (uniModeAttachment, uniModeButton, "uni_mode");
    hoverId (uniModeButton, "uni_mode");
    hoverValueTexts[&uniModeButton] = [this] { return unisonModeText(); };

    plainFader (*this, uniVoicesFader);
    attach (uniVoicesAttachment, uniVoicesFader, "uni_voices");
    hoverId (uniVoicesFader, "uni_voices");
    attachValueOverlay (uniVoicesOverlay, uniVoicesFader, 0);
    plainFader (*this, uniDetuneFader);
    attach (uniDetuneAttachment, uniDetuneFader, "uni_detune");
    hoverId (uniDetuneFader, "uni_detune");
    attachValueOverlay (uniDetuneOverlay, uniDetuneFader, 1);
    hoverValueTexts[&uniDetuneFader] = [this] { return unisonDetuneText(); };
    plainFader (*this, uniPitchFader);
    attach (uniPitchAttachment, uniPitchFader, "uni_pitch");
    hoverId (uniPitchFader, "uni_pitch");
    attachValueOverlay (uniPitchOverlay, uniPitchFader, 0);
    hoverValueTexts[&uniPitchFader] = [this] { return unisonPitchText(); };
    plainFader (*this, uniPhaseFader);
    attachValueOverlay (uniPhaseOverlay, uniPhaseFader, 0);
    // No attachment here: rebindUnisonPhaseFader binds this fader, and the overlay text and hover
    // value come from dedicated functions.
    rebindUnisonPhaseFader();
    uniPhaseOverlay.textSource = [this] { return unisonPhaseOverlayText(); };
    hoverValueTexts[&uniPhaseFader] = [this] { return unisonPhaseText(); };

    uniVolumeFader.setSliderStyle (juce::Slider::LinearVertical);
    uniVolumeFader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    uniVolumeFader.setMouseDragSensitivity (200);
    uniVolumeFader.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FFFF));
    addAndMakeVisible (uniVolumeFader);
    attach (uniVolumeAttachment, uniVolumeFader, "uni_volume");
    hoverId (uniVolumeFader, "uni_volume");

    clickButton (*this, copyUnisonButton, copyOffSmallImage, copyOnSmallImage);
    copyUnisonButton.onClick = [this] { copyUnison(); };
    hoverTexts[&copyUnisonButton] = [this] { return clipboardHoverText (ClipboardSection::unison, false, 0); };
    clickButton (*this, pasteUnisonButton, pasteOffSmallImage, pasteOnSmallImage);
    pasteUnisonButton.onClick = [this] { pasteUnison(); };
    hoverTexts[&pasteUnisonButton] = [this] { return clipboardHoverText (ClipboardSection::unison, true, 0); };

    // Bypass ids run from uni_bypass1 to uni_bypass3, one-based, while the array index is
    // zero-based.
    for (int i = 0; i < 3; ++i)
    {
        auto& b = uniBypassButtons[(size_t) i];
        toggleButton (*this, b, unisonBypassOffImage, unisonBypassOnImage);
        const auto id = "uni_bypass" + juce::String (i + 1);
        attach (uniBypassAttachments[(size_t) i], b, id);
        hoverId (b, id);
    }
}

//==============================================================================
// Hover and status line: the map walk belongs to the status line's code.
void QuillfenAudioProcessorEditor::mouseExit (const juce::MouseEvent&) {}
