#pragma once

#include <juce_graphics/juce_graphics.h>

class QuillfenAudioProcessor;
class QuillfenAudioProcessorEditor;

// The editor's own picture, painted off screen: what the snapshot command writes and
// what the image generator's review shows.
namespace EditorSnapshot
{
// Paints an open editor at a whole-number zoom (nearest neighbour: pixel edges stay sharp).
juce::Image paint (QuillfenAudioProcessorEditor& editor, int zoom);

// Selects a factory program, opens an editor on it (the back view too, when asked),
// lets one refresh tick run and paints it.
juce::Image paintProgram (QuillfenAudioProcessor& processor, int program, int zoom, bool backView);
} // namespace EditorSnapshot
