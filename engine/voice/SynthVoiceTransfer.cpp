// The voice operations only the parameter transfer calls, for the switches
// whose change needs more than a new setting.

#include "engine/voice/SynthVoice.h"

void SynthVoice::clearMagmaSwitchStates() noexcept
{
    // "Magma" moves the shaping and the post bands to another place in the
    // voice: what the old place tracked means nothing at the new one.
    eq.clearMagmaSwitchStates();
    preClipShaper.clearTrackers();
    fmState.magma.clear();
}

void SynthVoice::enterAxFm (int oscillator) noexcept
{
    // The "AX FM" phase integral starts from 0.
    if (oscillator >= 0 && oscillator < numOscillators)
        fmState.oscillators[(size_t) oscillator].axOffset = 0.0;
}
