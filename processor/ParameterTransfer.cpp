#include "PluginProcessor.h"

void QuillfenAudioProcessor::applyParameters() {}
