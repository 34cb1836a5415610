#pragma once

#include "engine/oscillator/OscillatorUnison.h"

// The unison settings the chunk tests play: `voices` copies (1: unison off) of `wave`,
// detuned by `det`, with a fixed spread and phase.
inline UnisonSettings unisonTestSettings (int wave, float det, int voices)
{
    UnisonSettings s;
    s.wave = wave;
    s.det = det;
    s.uni_enable = voices > 1;
    s.unisonActive = voices > 1;
    s.uni_voices = voices - 1;
    s.uni_detune = 30.0f;
    s.uni_phase = 90.0f;
    return s;
}
