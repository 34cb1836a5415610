/*
 * Declares the plug-in's editor, a pixel-art interface of fixed logical size for three oscillator
 * columns, their three equaliser strips and a global one, unison, kick and output controls,
 * together with the helpers that load its images and tune Ctrl-drags. Most controls are tied to
 * processor parameters through attachments held in unique_ptr slots. Those slots are declared
 * after the controls they bind, so C++'s reverse destruction order releases every binding before
 * its control goes. The editor is also a Timer, so timerCallback can run repeatedly alongside the
 * mouse, paint and resize overrides. Many int fields start at -1 and record what a cycle button
 * last showed, a value set apart from the states they hold.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "../controls/BackPanel.h"
#include "../controls/ClickArea.h"
#include "../controls/DualFaceKnob.h"
#include "../controls/FmMixButton.h"
#include "../controls/OscFreezeVeil.h"
#include "../controls/PixelFont.h"
#include "../controls/PixelImageButton.h"
#include "../controls/PixelInputBox.h"
#include "../controls/PixelReadout.h"
#include "../controls/PixelScope.h"
#include "../controls/PixelSliders.h"
#include "../controls/PixelValueOverlay.h"
#include "../controls/VantrelPixelLookAndFeel.h"
#include "EditorSeams.h"
#include "OscReset.h"
#include "StatusLine.h"

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

// Only a reference to the processor is kept, so a forward declaration is enough here.
class QuillfenAudioProcessor;

using SliderAttachmentPtr = std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>;
using ButtonAttachmentPtr = std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>;

// Status-line maps, keyed by the control itself.
using HoverParamIdMap = std::unordered_map<const juce::Component*, juce::String>;
using HoverTextMap = std::unordered_map<const juce::Component*, std::function<juce::String()>>;

// Tunes the velocity-mode sensitivity of a Ctrl-drag so that a slow one-pixel move
// changes the value by about 0.8 of one interval step. One instance serves every
// slider of every editor in the process.
class CtrlFineTuner : public juce::Slider::Listener
{
public:
    // The one listener object shared by every slider; being static, it needs no editor to exist.
    static CtrlFineTuner& sharedInstance();
    // Static helpers that work from the slider alone, so any slider can be retuned without a
    // listener instance at hand.
    static double sensitivityFor (juce::Slider&);
    static void updateDragSensitivity (juce::Slider&);

    // As a Slider::Listener it hears value changes and drag starts, the two moments at which a
    // slider's drag sensitivity can be set again.
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
};

// The controls of one oscillator column; every control is a child of the editor.
struct OscPanel
{
    // Eight buttons, one per entry of the editor's eight-entry waveOffImages and waveOnImages
    // arrays.
    std::array<PixelImageButton, 8> waveButtons;
    // Five buttons, matching the five-entry lfoWave image arrays.
    std::array<PixelImageButton, 5> lfoWaveButtons;
    PixelImageButton lfoPageButton;
    // The LFO page this column currently shows; starts at page 0.
    int lfoPage = 0;
    PixelHSlider coarseFader;
    // Each fader below is paired with an overlay declared right after it; attachValueOverlay joins
    // such a pair.
    PixelValueOverlay coarseOverlay;
    PixelHSlider fineFader;
    PixelValueOverlay fineOverlay;
    PixelHSlider pwmFader;
    PixelValueOverlay pwmOverlay;
    PixelHSlider lfoPwmFader;
    PixelValueOverlay lfoPwmOverlay;
    PixelHSlider detuneFader;
    PixelValueOverlay detuneOverlay;
    PixelImageButton detVoicesButton;
    // Three source buttons per column, the same count as the editor has oscillators.
    std::array<PixelImageButton, 3> fmSourceButtons;
    PixelImageButton chorusButton;
    PixelImageButton ringButton;
    PixelHSlider ringAmountFader;
    PixelValueOverlay ringAmountOverlay;
    PixelImageButton digButton;
    FmAmountSlider fmAmountFader;
    PixelValueOverlay fmAmountOverlay;
    PixelImageButton fmModeButton;
    PixelImageButton axFmButton;
    PixelImageButton fmPostEqButton;
    // Plain juce::Slider knobs, unlike the PixelHSlider faders above.
    juce::Slider phaseKnob;
    juce::Slider levelKnob;
    juce::Slider fmLowpassKnob;
    juce::Slider lfoPhaseControl;
    PixelValueOverlay lfoPhaseOverlay;
    juce::Slider lfoRateControl;
    PixelValueOverlay lfoRateOverlay;
    juce::Slider lfoStartControl;
    PixelValueOverlay lfoStartOverlay;
    // freq, eqgain, gain, q, dcoffset, pitch, ratemod
    std::array<juce::Slider, 7> lfoAmountFaders;
    // A DualFaceKnob paired with the bool after it, which records whether the alternate face is
    // the one in use; the other envelope DualFaceKnobs follow the same pattern.
    DualFaceKnob lfoEnvelopeKnob;
    bool lfoEnvelopeAltFace = false;
    PixelImageButton invertButton;
    PixelImageButton hflipButton;
    juce::Slider envDelayKnob;
    DualFaceKnob attackKnob;
    bool attackAltFace = false;
    juce::Slider holdKnob;
    DualFaceKnob decayKnob;
    bool decayAltFace = false;
    juce::Slider sustainKnob;
    DualFaceKnob releaseKnob;
    bool releaseAltFace = false;
    PixelImageButton copyOscButton;
    PixelImageButton pasteOscButton;
    PixelImageButton lfoSyncButton;
    PixelImageButton copyLfoButton;
    PixelImageButton pasteLfoButton;
    PixelImageButton oscBypassButton;
    PixelImageButton resetButton;

    // Released before the controls above.
    SliderAttachmentPtr coarseAttachment, fineAttachment, pwmAttachment, lfoPwmAttachment, detuneAttachment;
    ButtonAttachmentPtr detVoicesAttachment;
    SliderAttachmentPtr ringAmountAttachment, fmAmountAttachment;
    SliderAttachmentPtr phaseAttachment, levelAttachment, fmLowpassAttachment;
    SliderAttachmentPtr lfoPhaseAttachment, lfoRateAttachment, lfoStartAttachment;
    // Same order as lfoAmountFaders: entry i binds fader i.
    std::array<SliderAttachmentPtr, 7> lfoAmountAttachments;
    SliderAttachmentPtr lfoEnvelopeAttachment;
    ButtonAttachmentPtr invertAttachment, hflipAttachment;
    SliderAttachmentPtr envDelayAttachment, attackAttachment, holdAttachment, decayAttachment,
        sustainAttachment, releaseAttachment;
    // Buttons with no attachment here (wave, FM source, copy, paste, reset and others) are not
    // bound through a ButtonAttachment.
    ButtonAttachmentPtr oscBypassAttachment;
};

// The controls of one oscillator's equaliser strip (sections 0..2).
struct OscEqPanel
{
    // These fields are what eqSection returns references to for sections 0..2.
    EqFreqSlider eqOffsetFader;
    PixelValueOverlay eqOffsetOverlay;
    EqGainSlider eqGainFader;
    PixelValueOverlay eqGainOverlay;
    PixelHSlider eqQFader;
    PixelValueOverlay eqQOverlay;
    PixelImageButton eqTypeButton;
    PixelImageButton eqSlopeButton;
    PixelImageButton copyEqButton;
    PixelImageButton pasteEqButton;
    PixelImageButton eqBypassButton;
    // getEqPageButton(section) hands out this button for an oscillator section.
    PixelImageButton eqPageButton;
    PixelImageButton eqPostButton;

    // Declared last, so they are destroyed before the faders and buttons they bind.
    SliderAttachmentPtr offsetAttachment, gainAttachment, qAttachment;
    ButtonAttachmentPtr bypassAttachment, postAttachment;
};

class QuillfenAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    // The unscaled layout size; at a zoom of 2 each logical pixel covers 2×2 physical ones, giving
    // 1560×1070.
    static constexpr int logicalWidth = 780;
    static constexpr int logicalHeight = 535;
    // Upper bound for fitAttempts.
    static constexpr int maxFitAttempts = 24;

    explicit QuillfenAudioProcessorEditor (QuillfenAudioProcessor&);
    ~QuillfenAudioProcessorEditor() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // The host's scale request; requestedScale keeps a requested value and appliedZoom the zoom in
    // effect.
    void setScaleFactor (float scale) override;
    void timerCallback() override;

    //==============================================================================
    // Construction helpers (PluginEditor.cpp, EditorPanels.cpp, EditorImages.cpp)
    void loadImages();
    void setupOscPanel (int oscillator);
    void setupEqPanel (int section);
    // decimals is the count of digits after the point that the overlay is given for this slider.
    void attachValueOverlay (PixelValueOverlay& overlay, juce::Slider& slider, int decimals);
    // Returns a reference into the editor; the global section's button is the editor's own
    // eqPageButton field.
    PixelImageButton& getEqPageButton (int section);

    // The controls of one equaliser section: an oscillator strip's (0..2) or the global
    // one's (3 and above), so that every section is handled by the same code.
    struct EqSectionControls
    {
        // References only: the struct owns nothing and is valid only while the editor lives. Slots
        // are references too, so attaching through them replaces the binding held by the panel or
        // the editor itself.
        juce::Slider& offset;
        PixelValueOverlay& offsetOverlay;
        juce::Slider& gain;
        PixelValueOverlay& gainOverlay;
        juce::Slider& q;
        PixelValueOverlay& qOverlay;
        PixelImageButton &type, &slope, &copy, &paste, &bypass, &page, &post;
        SliderAttachmentPtr &offsetAttachment, &gainAttachment, &qAttachment;
        ButtonAttachmentPtr &bypassAttachment, &postAttachment;
    };
    // Gives one uniform handle to sections 0..3, so refresh, page and copy code needs no branch
    // per section.
    EqSectionControls eqSection (int section);
    // Binds a control to a parameter; the old binding goes first, so a control is never
    // bound to two parameters at once. An unknown identifier leaves it unbound.
    void attach (SliderAttachmentPtr& slot, juce::Slider& control, const juce::String& id);
    // Same rule as the slider overload, for buttons.
    void attach (ButtonAttachmentPtr& slot, juce::Button& control, const juce::String& id);

    // Zoom (EditorZoom.cpp)
    void snapToIntegerZoom();
    // fitAttempts and maxFitAttempts belong with this zoom code.
    void fitParentToEditor();
    // The zoom the host's request and the display give: whole physical pixels per
    // logical one, never below 1.
    static int integerZoomFor (float requested, float total) noexcept;

    // Pages, view state and veils (EditorViewState.cpp)
    void refreshEqSection (int section);
    // direction gives the sign of the step, as in the step functions below.
    void stepEqPage (int section, int direction);
    juce::String eqParamId (int section, const juce::String& name) const;
    juce::String eqBypassParamId (int section) const;
    void setLfoPage (int oscillator, int page);
    void setBackViewVisible (bool show);
    void storeEditorViewState();
    void applyStoredView (bool force);
    void setOscFrozen (int oscillator, bool frozen);
    void setEqBypassedLook (int section, bool bypassed);
    bool isLfoEqGainActive (int oscillator) const;
    // The back view counts as open exactly when backPanel is visible.
    bool isBackViewOpen() const { return backPanel.isVisible(); }

    // Face rebinding (EditorRebinding.cpp)
    void rebindHooverKnob();
    void rebindEnvelopeKnobs (int oscillator);
    void rebindDecayKnob (int oscillator);
    void rebindLfoEnvelopeKnob (int oscillator);
    void rebindUnisonPhaseFader();
    // The rebinds below are held back through lfoRebindPending and eqRebindPending when isDragged
    // reports a drag on their control.
    void showLfoPage (int oscillator);
    // A rebind would end a drag's gesture unseen: such rebinds wait for the drag's end.
    bool isDragged (const juce::Component& control) const;
    void runPendingRebinds();

    // Cycle-button readers and refreshes (EditorCycleButtons.cpp)
    int readRawInt (const juce::String& id, int minValue, int maxValue, int missing = 0) const;
    float readRaw (const juce::String& id, float missing = 0.0f) const;
    bool readSwitch (const juce::String& id) const;
    // Getters take an oscillator index 0..2 or an equaliser section index, matching the
    // per-oscillator and per-section arrays they serve.
    int getDigMode (int osc) const;
    int getFmPostEqMode (int osc) const;
    int getRingMode (int osc) const;
    int getChorusMode (int osc) const;
    int getLfoSyncMode (int osc) const;
    int getEqFilterType (int section) const;
    int getEqSlope (int section) const;
    int getPreampMode() const;
    int getDcAdjustMode() const;
    int getClipperMode() const;
    int getUnisonPostMode() const;
    bool hasHostTempo() const;
    // Each refresh pairs with a shownState or ShownState field, so a button's look is compared
    // against what it last showed.
    void refreshDigButton (int osc);
    void refreshFmPostEqButton (int osc);
    void refreshRingButton (int osc);
    void refreshChorusButton (int osc);
    void refreshLfoSyncButton (int osc);
    void refreshEqFilterTypeButton (int section);
    void refreshEqSlopeButton (int section);
    void refreshPreampButton();
    void refreshMagmaPostDcButton();
    void refreshDcAdjustButton();
    void refreshClipperButton();
    void refreshUnisonPostButton();
    void refreshUnisonDelayButton();
    void refreshUnisonModeButton();
    void refreshFmModeButtons (int osc);
    void refreshFmSourceButtons (int osc);
    void refreshLfoWaveButtons (int osc);
    void refreshWaveButtons (int osc);
    void refreshOversamplingButtons();
    void refreshPortamentoModeButtons();

    // Cycle-button clicks (EditorCycleSteps.cpp)
    void stepDigMode (int osc, int direction);
    void stepFmPostEqMode (int osc, int direction);
    void stepRingMode (int osc, int direction);
    void stepChorusMode (int osc, int direction);
    void stepLfoSyncMode (int osc, int direction);
    void stepEqFilterType (int section, int direction);
    void stepEqSlope (int section, int direction);
    void stepPreampMode (int direction);
    void stepDcAdjustMode (int direction);
    void stepClipperMode (int direction);
    void stepUnisonPostMode (int direction);
    // Cycle steps take a direction: positive for one way around the cycle, negative for the other.
    void toggleFmMode (int osc, int direction);
    void setFmMode (int osc, int mode);
    void setFmSource (int osc, int button);
    // rightClick lets one button react differently to the right mouse button.
    void setLfoWave (int osc, int button, bool rightClick);
    void setWave (int osc, int index);
    void setOversampling (int index);
    void setPortamentoMode (int index);
    // Sets a parameter from a click as a complete host gesture, since a click, unlike a drag, has
    // no gesture of its own.
    void setChoiceWithGesture (const juce::String& id, int value);
    void setSwitchWithGesture (const juce::String& id, bool on);
    // The band type after type in the button's cycle (negative direction: before it).
    static int nextEqFilterType (int type, int direction) noexcept;

    // Global and panel handlers (EditorHandlers.cpp)
    void panicClicked();
    // The donation page address the plug-in was built with (empty when none was set).
    static juce::String builtInDonationUrl();
    // An absolute https address with a host, and nothing a launcher could misread.
    static bool isAcceptableDonationUrl (const juce::String& address);
    // Keeps address when it is acceptable; the donate button shows only then.
    void setDonationUrl (const juce::String& address);
    void openDonationPage();
    // getFmMix and setFmMix work in normalised units, the 0..1 range JUCE parameters use.
    float getFmMix() const;
    void setFmMix (float normalised);
    // Drives fmMixGestureOpen, so a gesture on "fm_mix" is opened once per drag and closed when it
    // ends.
    void setFmMixDragging (bool dragging);
    // Bypass clicks take the same section and oscillator indices as the panels.
    void eqBypassClicked (int section);
    void oscBypassClicked (int oscillator);
    void uniEnableClicked();
    void uniDelayClicked();
    void lfoPageClicked (int oscillator);
    void backViewAreaClicked();
    void backPanelClicked();

    // Kick-mode swap (EditorKickSwap.cpp)
    void kickModeClicked();

    // Hover and status line (EditorStatusLine.cpp)
    void showStatusMessage (juce::Component* source, const juce::String& text);
    // Builds the status-line text for the current hover or message.
    juce::String buildStatusText();

    // Section clipboard (EditorClipboard.cpp)
    void copyKick();
    void pasteKick();
    void copyUnison();
    void pasteUnison();
    void copyOsc (int osc);
    void pasteOsc (int osc);
    void copyLfo (int osc);
    void pasteLfo (int osc);
    void copyEq (int section);
    void pasteEq (int section);
    // Names the five copy/paste targets above; index picks the oscillator or equaliser section for
    // osc, lfo and eq.
    enum class ClipboardSection { kick, unison, osc, lfo, eq };
    juce::String clipboardHoverText (ClipboardSection, bool paste, int index) const;

    // Oscillator reset (EditorReset.cpp)
    void handleResetClick (int osc);
    // The reset button's clicks are counted per oscillator in resetCounters.
    void resetOscToDefaults (int osc);
    juce::String resetHoverText (int osc) const;
    // Lights a button for a moment; the light goes off by itself unless the button is gone by then.
    static void lightBriefly (PixelImageButton& button, int milliseconds);

    // Status texts (EditorTexts.cpp)
    juce::String oversamplingValueText (int index) const;
    // Text builders are const: they read state and change nothing.
    juce::String tiltText (double x) const;
    juce::String pitchEnvTimeText (double ms, double bpm) const;
    juce::String pitchEnvTimeOverlayText() const;
    juce::String pitchEnvCurveText() const;
    juce::String hooverText() const;
    juce::String clipperText() const;
    juce::String clipperValueText() const;
    juce::String fmLastText() const;
    juce::String fmMixLineText() const;
    juce::String magmaText() const;
    juce::String magmaPostDcText() const;
    juce::String chorusRateText (int osc) const;
    juce::String eqSwapText() const;
    juce::String panicHoverText() const;
    juce::String unisonPostText() const;
    juce::String unisonDelayText() const;
    juce::String unisonModeText() const;
    juce::String unisonPhaseText() const;
    juce::String unisonPhaseOverlayText() const;
    juce::String unisonDetuneText() const;
    juce::String unisonPitchText() const;
    juce::String eqFrequencyText (int section) const;
    juce::String eqOffsetOverlayText (int section) const;
    juce::String eqFilterTypeText (int section) const;
    juce::String eqSlopeText (int section) const;
    juce::String eqQText (int section) const;
    juce::String eqPostText (int section) const;
    juce::String eqPageLineText (int section) const;
    juce::String ringText (int osc) const;
    juce::String lfoWaveText (int osc) const;
    juce::String lfoEditingText (int osc) const;
    juce::String dcOffsetSuffix (int osc) const;
    juce::String lfoEqTargetSuffix (int osc) const;
    juce::String lfoEnvelopeText (int osc) const;
    juce::String detVoicesText (int osc) const;
    juce::String fmAmountText (double x) const;
    juce::String fmAmountValueText (int osc) const;
    juce::String fmAmountOverlayText (int osc) const;
    juce::String fmPostEqText (int osc) const;
    juce::String chorusModeText (int osc) const;
    juce::String digText (int osc) const;
    juce::String holdText (int osc) const;
    juce::String decayText (int osc) const;
    juce::String attackText (int osc) const;
    juce::String releaseText (int osc) const;
    juce::String curveText (double x) const;
    juce::String lfoRateOverlayText (int osc) const;
    juce::String lfoRateValueText (int osc) const;
    juce::String lfoSyncText (int osc) const;

    //==============================================================================
    // 1. Zoom and host link
    int fitAttempts = 0;
    float requestedScale = 1.0f;
    // -1 can never equal a zoom from integerZoomFor, which is at least 1, so the first zoom is
    // never taken as already applied.
    float appliedZoom = -1.0f;
    // The editor holds a reference, so the processor must outlive it.
    QuillfenAudioProcessor& processor;

    // The clock and the browser; tests replace them.
    EditorSeams seams;

    // Tracks which sliders are in a drag, so rebinds can wait for its end. Outlives
    // the sliders it listens to.
    struct DragWatcher : juce::Slider::Listener
    {
        // Non-owning pointers, used only to compare identity with a control.
        std::vector<const juce::Slider*> dragged;
        // Value changes are ignored; only the start and end of a drag matter here.
        void sliderValueChanged (juce::Slider*) override {}
        void sliderDragStarted (juce::Slider*) override;
        void sliderDragEnded (juce::Slider*) override;
    } dragWatcher;

    // 2.-4. Fonts, look-and-feel and the one value-entry box
    PixelFont pixelFontSmall, pixelFontMedium, pixelFontLarge;
    // One look-and-feel shared by this editor's controls.
    VantrelPixelLookAndFeel pixelLookAndFeel;
    PixelInputBox valueInputBox;

    // 5. Images
    std::array<juce::Image, 8> waveOffImages, waveOnImages;
    std::array<juce::Image, 5> lfoWaveOffImages, lfoWaveOnImages, lfoWaveOnFlipImages;
    // Five entries, one per oversamplingButtons button; the four portamento images match the four
    // portamentoModeButtons.
    std::array<juce::Image, 5> oversamplingOffImages, oversamplingOnImages;
    std::array<juce::Image, 4> portamentoOffImages, portamentoOnImages;
    std::array<juce::Image, 4> sourceOffImages, sourceOnImages;
    juce::Image ringRightImage, ringLeftImage, ringOnImage;
    std::array<juce::Image, 2> fmModeOffImages, fmModeOnImages;
    juce::Image axfmOnImage, axfmOffImage;
    juce::Image bpOffImage, bpOnImage, bpLsImage, bpHsImage, hpOnImage, lpOnImage;
    juce::Image posteqOffImage, posteqOnImage, posteqFoldImage, posteqEvenImage;
    juce::Image invertOffImage, invertOnImage;
    juce::Image superpwmOffImage, superpwmOnImage, superpwmLeftImage, superpwmRightImage;
    juce::Image flipOffImage, flipOnImage;
    juce::Image unisonWideOffImage, unisonWideOnImage, unisonStackImage, unisonStepImage,
        unisonStackOffImage, unisonStepOffImage, unisonPostOffImage, unisonPostOnImage,
        unisonPostLastImage, unisonDelayOffImage, unisonDelayOnImage, unisonOverImage,
        unisonTypeOverImage, unisonDelayOverImage, delayTextImage, unisonBypassOffImage,
        unisonBypassOnImage, unisonBypassOverImage, detuneTripleImage, detuneDoubleImage,
        detuneOutlineImage;
    juce::Image copyOffImage, copyOnImage, pasteOffImage, pasteOnImage, copyOffSmallImage,
        copyOnSmallImage, pasteOffSmallImage, pasteOnSmallImage;
    juce::Image clipOffImage, clipOnImage, clipSoftImage, clip909Image, clipCompImage;
    juce::Image fmLastOffImage, fmLastOnImage;
    juce::Image ktHooverOffImage, ktHooverOnImage, ktKickOffImage, ktKickOnImage, ktPostEqOffImage,
        ktPostEqOnImage, ktHooverOverImage, ktKickOverImage, ktPostEqOverImage;
    juce::Image squeezeOverImage, copyOffSmallOverImage, pasteOffSmallOverImage;
    juce::Image preampOffImage, preampOnImage, preampOn2Image, preampOn3Image, preampRolloverImage;
    juce::Image postDcOffImage, postDcOnImage, postDcOverImage;
    juce::Image dcAdjustOffImage, dcAdjustOnImage, dcAdjustOn2Image, dcAdjustOn3Image;
    juce::Image squeezeOffImage, squeezeOnImage;
    std::array<juce::Image, 3> truePhaseOffImages, truePhaseOnImages;
    juce::Image chorusOffImage, chorusOnImage, chorusKtImage, chorusLfoImage;
    juce::Image monoOutOffImage, monoOutOnImage;
    juce::Image retrigOffImage, retrigOnImage, retrigRolloverImage;
    juce::Image lfoRetrigOffImage, lfoRetrigOnImage, lfoRetrigRolloverImage;
    juce::Image eqSwapOffImage, eqSwapOnImage;
    juce::Image syncOffImage, syncOnImage, syncKtImage, syncRolloverImage;
    juce::Image lfoRolloverImage;
    juce::Image kickModeOffImage, kickModeOnImage;
    juce::Image bypassOffImage, bypassOnImage, bypassOffSmallImage, bypassOnSmallImage, bypassSmallOutlineImage;
    std::array<juce::Image, 3> eqPageImages;
    juce::Image eqPageOverImage;
    std::array<juce::Image, 3> slopeImages, slopeOverImages;
    juce::Image resetOffImage, resetOnImage, resetRolloverImage, panicOffImage, panicOnImage;
    juce::Image buttonRolloverImage, buttonRolloverXlImage, buttonRolloverXxlImage,
        buttonRolloverCircleImage, circleRolloverImage;
    juce::Image lfo1Image, lfo1PressedImage, lfo2Image, lfo2PressedImage, lfoAttImage;

    // 6. Global buttons and knobs
    PixelImageButton clipperButton;
    // -1 until the clipper button has shown a state.
    int clipperShownState = -1;
    PixelImageButton preampButton;
    PixelImageButton magmaPostDcButton;
    FmMixButton fmMixButton;
    bool fmMixGestureOpen = false; // a mix drag has begun its host gesture on "fm_mix"
    PixelImageButton ktHooverButton;
    PixelImageButton ktKickButton;
    PixelImageButton squeezeButton;
    PixelImageButton dcAdjustButton;
    std::array<PixelImageButton, 3> truePhaseButtons;
    // One chorus rate knob per oscillator, each with its own attachment in chorusRateAttachments.
    std::array<ChorusRateSlider, 3> chorusRateKnobs;
    PixelImageButton retrigButton;
    PixelImageButton lfoRetrigButton;
    PixelImageButton eqSwapButton;
    PixelImageButton panicButton;
    juce::Slider preclipGainSlider;
    PixelImageButton monoOutButton;
    ButtonAttachmentPtr magmaPostDcAttachment, fmMixAttachment, ktHooverAttachment, ktKickAttachment,
        squeezeAttachment, monoOutAttachment, retrigAttachment, lfoRetrigAttachment, eqSwapAttachment;
    std::array<ButtonAttachmentPtr, 3> truePhaseAttachments;
    std::array<SliderAttachmentPtr, 3> chorusRateAttachments;
    SliderAttachmentPtr preclipGainAttachment;

    // 7. Back view
    juce::Image backgroundImage, backPanelImage, donateImage, donateOverImage, backPanelOverImage;
    juce::Image zoomedBackground; // the background enlarged for the zoom last painted at
    // 0 means no enlarged background exists yet, since a zoom is never below 1.
    int zoomedBackgroundScale = 0;
    bool backgroundCoversEditor = false; // opaque and of the editor's size
    ClickArea backViewArea;
    BackPanel backPanel;
    PixelImageButton donateButton;
    juce::String donationUrl; // empty: no page to open, and no button

    // 8.
    std::array<PixelImageButton, 5> oversamplingButtons;

    // 9. Unison
    PixelImageButton uniEnableButton;
    PixelImageButton uniInvertButton;
    PixelImageButton uniHflipButton;
    PixelImageButton uniModeButton;
    // The -1 fields here follow the clipper button's pattern: nothing shown yet.
    int uniModeShownState = -1;
    PixelImageButton uniPostButton;
    int uniPostShownState = -1;
    PixelImageButton uniDelayButton;
    ButtonAttachmentPtr uniDelayAttachment;
    int uniDelayShownState = -1;
    // -1 until rebindUnisonPhaseFader has bound the unison phase fader.
    int uniPhaseBinding = -1;
    bool uniDelayTimeMode = false;
    PixelHSlider uniVoicesFader;
    PixelValueOverlay uniVoicesOverlay;
    PixelHSlider uniDetuneFader;
    PixelValueOverlay uniDetuneOverlay;
    PixelHSlider uniPitchFader;
    PixelValueOverlay uniPitchOverlay;
    PixelHSlider uniPhaseFader;
    PixelValueOverlay uniPhaseOverlay;
    juce::Slider uniVolumeFader;
    PixelImageButton copyUnisonButton;
    PixelImageButton pasteUnisonButton;
    // Three bypass buttons, each with its own attachment in uniBypassAttachments.
    std::array<PixelImageButton, 3> uniBypassButtons;
    ButtonAttachmentPtr uniEnableAttachment, uniInvertAttachment, uniHflipAttachment, uniModeAttachment;
    SliderAttachmentPtr uniVoicesAttachment, uniDetuneAttachment, uniPitchAttachment, uniPhaseAttachment,
        uniVolumeAttachment;
    std::array<ButtonAttachmentPtr, 3> uniBypassAttachments;

    // 10. Global equaliser (section 3)
    EqFreqSlider eqOffsetFader;
    PixelValueOverlay eqOffsetOverlay;
    EqGainSlider eqGainFader;
    PixelValueOverlay eqGainOverlay;
    PixelHSlider eqQFader;
    PixelValueOverlay eqQOverlay;
    PixelImageButton eqTypeButton;
    PixelImageButton eqSlopeButton;
    PixelImageButton copyEqButton;
    PixelImageButton pasteEqButton;
    PixelImageButton eqBypassButton;
    PixelImageButton eqPostButton;
    PixelImageButton eqPageButton;
    SliderAttachmentPtr eqOffsetAttachment, eqGainAttachment, eqQAttachment;
    ButtonAttachmentPtr eqBypassAttachment, eqPostAttachment;

    // 11. Portamento, output and kick
    std::array<PixelImageButton, 4> portamentoModeButtons;
    juce::Slider portamentoTimeKnob;
    juce::Slider masterVolumeKnob;
    PixelValueOverlay masterVolumeOverlay;
    juce::Slider tiltFader;
    juce::Slider pitchEnvAmountKnob;
    PixelValueOverlay pitchEnvAmountOverlay;
    juce::Slider pitchEnvTimeKnob;
    PixelValueOverlay pitchEnvTimeOverlay;
    juce::Slider pitchEnvCurveFader;
    PixelImageButton copyKickButton;
    PixelImageButton pasteKickButton;
    PixelImageButton kickModeButton;
    // False until a kick-mode swap is under way.
    bool kickSwapArmed = false;
    DualFaceKnob hooverKnob;
    bool hooverAltFace = false;
    SliderAttachmentPtr hooverAttachment;
    ButtonAttachmentPtr autoGlideAttachment;
    SliderAttachmentPtr portamentoTimeAttachment, masterVolumeAttachment, tiltAttachment,
        pitchEnvAmountAttachment, pitchEnvTimeAttachment, pitchEnvCurveAttachment;
    ButtonAttachmentPtr kickModeAttachment;

    // 12. Panels
    std::array<OscEqPanel, 3> eqPanels;
    // One page per equaliser section 0..3, all starting at 0.
    std::array<int, 4> eqPage {};
    int lastStateLoadCount = 0;
    // A count that can be compared with the processor's own count, telling whether unseen view
    // writes have happened.
    juce::uint32 knownViewWrites = 0; // the processor's view writes this editor has seen
    std::array<OscPanel, 3> oscPanels;
    // One click counter per oscillator, kept apart from the panels.
    std::array<ResetClickCounter, 3> resetCounters;

    // 13. Veils
    std::array<OscFreezeVeil, 3> oscColumnVeils;
    std::array<OscFreezeVeil, 3> lfoStripVeils;
    // All false at start: no oscillator column shown as bypassed.
    std::array<bool, 3> oscBypassed {};
    std::array<OscFreezeVeil, 4> eqStripVeils; // sections 0..2, then the global equaliser
    OscFreezeVeil globalEqLowerVeil;
    // Only the three oscillator sections have post and slope veils; section 3 uses
    // globalEqLowerVeil instead.
    std::array<OscFreezeVeil, 3> eqPostVeils;
    std::array<OscFreezeVeil, 3> eqSlopeVeils;

    // 14. Bypass looks and the cycle buttons' shown states
    std::array<bool, 4> eqBypassed {};
    // Every entry starts at -1; per-oscillator arrays have 3 entries and per-section ones 4.
    struct ShownStates
    {
        std::array<int, 3> ring { -1, -1, -1 }, fmPostEq { -1, -1, -1 }, dig { -1, -1, -1 }, fmMode { -1, -1, -1 };
        int preamp = -1, dcAdjust = -1;
        std::array<int, 4> eqType { -1, -1, -1, -1 }, eqSlope { -1, -1, -1, -1 };
        std::array<int, 3> lfoWave { -1, -1, -1 }, lfoSync { -1, -1, -1 }, chorus { -1, -1, -1 };
    } shownState;

    // Rebinds held back while their control is dragged.
    std::array<bool, 3> lfoRebindPending {};
    // Four entries, one per equaliser section, including the global one.
    std::array<bool, 4> eqRebindPending {};

    // 15. Hover and status
    HoverParamIdMap hoverParamIds;
    // nullptr while no tracked control is hovered.
    juce::Component* hoveredComponent = nullptr;
    HoverTextMap hoverValueTexts, hoverTexts, hoverNameSuffixes;
    // The confirmation on show (its text, source control and expiry time).
    StatusLine::StatusMessage statusMessage;

    // 16.
    PixelReadout statusReadout;
    // The status readout and scope are declared last, so they are destroyed first among the
    // editor's members.
    PixelScope scopeView;

private:
    // Setup and placement helpers used only by the editor itself.
    void setupGlobalControls();
    void setupUnison();
    void setupEqSection (int section);
    void placeEqStrip (int section);
    // c is the oscillator column index 0..2.
    void placeOscColumn (int c);

    // Deletes copying, and counts instances in debug builds so leaked editors are reported.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenAudioProcessorEditor)
};

// Image loading of the editor (EditorImages.cpp).
namespace EditorImages
{
// Builds an image from a block of raw bytes; numBytes is the block's length.
juce::Image loadEmbeddedImage (const void* data, int numBytes);
juce::Image loadResourceImage (const char* identifier);
juce::Image loadResourceImageByFileName (const juce::String& fileName);
// Returns a new image derived from source, which is left unchanged.
juce::Image deriveEdgeImage (const juce::Image& source);
// An opacity test, the kind of check backgroundCoversEditor's "opaque" condition calls for.
bool isOpaque (const juce::Image& image);
} // namespace EditorImages
