/*
 * Paints the editor into an off-screen image. paintProgram selects the program, builds a fresh
 * editor, may open the back view, and runs one timer tick so pages and buttons match the
 * processor. It then paints the whole tree scaled by the zoom.
 */
#include "EditorSnapshot.h"

#include "../processor/PluginProcessor.h"
#include "PluginEditor.h"

juce::Image EditorSnapshot::paint (QuillfenAudioProcessorEditor& editor, int zoom)
{
    // A zoom below 1 becomes 1. For example, a 100 by 50 editor at zoom 3 gives a 300 by 150
    // image.
    const auto z = juce::jmax (1, zoom);
    juce::Image image (juce::Image::RGB, editor.getWidth() * z, editor.getHeight() * z, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) z));
    editor.paintEntireComponent (g, true);
    return image;
}

juce::Image EditorSnapshot::paintProgram (QuillfenAudioProcessor& processor, int program, int zoom, bool backView)
{
    processor.setCurrentProgram (program);

    QuillfenAudioProcessorEditor editor (processor);
    if (backView)
        editor.setBackViewVisible (true);
    editor.timerCallback();
    return paint (editor, zoom);
}
