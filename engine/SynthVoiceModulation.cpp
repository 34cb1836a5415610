// The places where the oscillators modulate each other inside the chain: the
// frequency-modulation phase offset each oscillator reads from its sources'
// previous taps, the ring modulation by its partners' previous outputs, and the
// "Magma" stage on the finished mix. Until those paths exist each place leaves
// the signal as it is.

#include "SynthVoice.h"

double SynthVoice::fmPhaseOffset (int) noexcept { return 0.0; }

double SynthVoice::ringModulate (int, double x) noexcept { return x; }

void SynthVoice::processMagmaStage (double&, double&) noexcept {}
