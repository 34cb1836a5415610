#pragma once

// The plug-in as a VST 2 host meets it: an AEffect of our own in front of the one
// the framework's adapter makes. Every call passes straight through, except those
// the adapter cannot take safely:
//   - processing while the host has the plug-in switched off (effMainsChanged 0)
//     gives silence; the adapter would run on buffers it has released;
//   - MIDI event lists lose the events that carry nothing to read (a missing
//     event, a sysex dump without bytes or without data) before the adapter sees them;
//   - a parameter value that is not a number leaves the parameter as it is, any
//     other is limited to 0..1, and a switch takes exactly 0 or 1, so that the
//     host reads back what the plug-in plays.
// The framework's calls to the host go on with the AEffect the host knows, and the
// fields the adapter changes later (flags, latency) are copied over as it changes
// them: after each call into it and before it tells the host of a change.

#include <cstdint>

namespace juce
{
class AudioProcessor;
}

namespace Vst2
{
struct AEffect;
}

namespace vst2entry
{
using HostCallback = intptr_t (*) (Vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using FrameworkEntry = Vst2::AEffect* (*) (HostCallback);

// Opens one plug-in instance through the framework's entry and returns the AEffect
// the host is to use, or null when the framework made none.
Vst2::AEffect* open (HostCallback host, FrameworkEntry frameworkEntry);

// Told by the plug-in's factory about the processor it has just made, on the thread
// that is inside open(): the guard learns which parameters are switches.
void processorCreated (const juce::AudioProcessor& processor);
} // namespace vst2entry
