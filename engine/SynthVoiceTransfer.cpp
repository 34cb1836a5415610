// The voice operations only the parameter transfer calls, for the switches
// whose change needs more than a new setting.

#include "SynthVoice.h"

void SynthVoice::clearMagmaSwitchStates() noexcept
{
    // "Magma" moves the shaping and the post bands to another place in the
    // voice: what the old place tracked means nothing at the new one.
    eq.clearMagmaSwitchStates();
    preClipShaper.clearTrackers();
}

void SynthVoice::enterAxFm (int) noexcept
{
    // The "AX FM" phase integral starts from 0; it has no state before the
    // frequency-modulation stage keeps one.
}
