/*
 * The voice's JUCE entry points: it takes only SynthSound and only while voiceEnabled is set;
 * starting a note, bending, controllers and rendering do nothing, and stopNote frees the voice at
 * once whatever allowTailOff says.
 */
#include "SynthVoice.h"
#include "SynthSound.h"

SynthVoice::SynthVoice() = default;

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return voiceEnabled && dynamic_cast<SynthSound*> (sound) != nullptr;
}

void SynthVoice::startNote (int, float, juce::SynthesiserSound*, int) {}

void SynthVoice::stopNote (float, bool)
{
    clearCurrentNote();
}

void SynthVoice::pitchWheelMoved (int) {}
void SynthVoice::controllerMoved (int, int) {}
void SynthVoice::renderNextBlock (juce::AudioBuffer<float>&, int, int) {}
