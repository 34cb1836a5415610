/*
 * Header-only inline helpers in a namespace, sharing no state; each takes a parent component and a
 * control, configures the control, and usually adds it to the parent as a visible child at the
 * end. The fader helpers build on each other: tightFader marks its slider with a property that the
 * look-and-feel reads when drawing, and eqFader starts from plainFader and then overrides some of
 * its settings. loadFont is the one helper that handles a resource rather than a control: it looks
 * up embedded data by name and hands it to a PixelFont.
 */
#pragma once

// Small set-up steps the editor's construction repeats for many controls.

#include "../controls/PixelFont.h"
#include "../controls/PixelImageButton.h"
#include "../processor/ParameterLayout.h"
#include "../resources/EmbeddedResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace EditorBuild
{
// Forwards to makeOscParamId, so the editor builds an oscillator's parameter IDs exactly as the
// processor's layout does.
inline juce::String osc (int oscillator, const char* suffix) { return makeOscParamId (oscillator, suffix); }

inline void loadFont (PixelFont& font, const char* identifier, int cellW, int cellH, int spacing, bool fixedSigns)
{
    // The count is zeroed before the lookup, so load never receives an uninitialised size.
    int numBytes = 0;
    const auto* data = EmbeddedResources::findResource (identifier, numBytes);
    font.load (data, numBytes, cellW, cellH, 53, spacing, fixedSigns);
}

inline void toggleButton (juce::Component& parent, PixelImageButton& b, const juce::Image& off, const juce::Image& on)
{
    // Clicking flips the lit state, so the button behaves as a switch.
    b.setClickingTogglesState (true);
    b.setImages (off, on);
    parent.addAndMakeVisible (b);
}

inline void clickButton (juce::Component& parent, PixelImageButton& b, const juce::Image& off, const juce::Image& on)
{
    // Clicking leaves the state alone; the button acts as a momentary press.
    b.setClickingTogglesState (false);
    b.setImages (off, on);
    parent.addAndMakeVisible (b);
}

inline void knob (juce::Component& parent, juce::Slider& s, int dragSensitivity = 0)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A sensitivity of zero or less keeps the slider's existing drag distance.
    if (dragSensitivity > 0)
        s.setMouseDragSensitivity (dragSensitivity);
    parent.addAndMakeVisible (s);
}

// Knob colours of the oscillator columns.
inline void columnKnobColours (juce::Slider& s, bool textOnly = false)
{
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xFFA3CFD3));
    if (textOnly)
        return;
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::black);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xFF639FAB));
}

inline void plainFader (juce::Component& parent, juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A full-range drag takes 600 pixels, three times tightFader's 200.
    s.setMouseDragSensitivity (600);
    s.setVelocityBasedMode (false);
    // Velocity mode is off, but holding Ctrl switches into it while dragging, with sensitivity 20
    // and a threshold of 0.
    s.setVelocityModeParameters (20.0, 0, 0.0, true, juce::ModifierKeys::ctrlModifier);
    columnKnobColours (s);
    s.setColour (juce::Slider::trackColourId, juce::Colour (0xFF639FAB));
    s.setColour (juce::Slider::thumbColourId, juce::Colour (0xFFA3CFD3));
    parent.addAndMakeVisible (s);
}

// The two short faders of the output and kick sections.
inline void tightFader (juce::Component& parent, juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setMouseDragSensitivity (200);
    // The look-and-feel checks this property to choose the tight fader cap image.
    s.getProperties().set ("isTightFader", true);
    parent.addAndMakeVisible (s);
}

// Equaliser offset and gain faders: plain, not snapping to the mouse.
inline void eqFader (juce::Component& parent, juce::Slider& s, int dragSensitivity)
{
    // plainFader runs first; the two calls after it override its no-drag-snap default and its
    // fixed 600-pixel drag distance.
    plainFader (parent, s);
    s.setSliderSnapsToMousePosition (false);
    s.setMouseDragSensitivity (dragSensitivity);
}
} // namespace EditorBuild
