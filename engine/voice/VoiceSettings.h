#pragma once

// The values the parameter transfer writes into each voice. Voices never read
// parameters; they read these records. Field names follow the parameters they
// come from; the transfer converts and limits every value before it lands here.

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/modulation/VoiceEnvelope.h"
#include "engine/shapers/DcCompensationTable.h"

#include <cstdint>


// Settings of the voice's output shaper for the clipper modes "PreClip" (kind 1)
// and "909" (kind 2, also every other mode). A new voice starts as kind 2.
struct ClipShaperSettings
{
    float drive = 2.0f;
    float biasOffset = 0.0f;
    float restingOutput = 0.0f; // softClipPoly (0)
    float curveGain = 1.0f;
    float outputGain = 1.0f;
    float biasPerLevel = (float) nineOhNineBiasPerLevel;
    const DcCompensationTable* dcTable = nullptr;
    bool hardClip = false;
    bool softClipCurve = true;
};

struct VoiceSettings
{
    double portamento_time = 0.0; // ms
    bool glideEnabled = false;
    bool polyMode = true;         // glides start from the shared last note frequency
    bool keepEqReference = false; // the voice sets it in "Legato"
    double pitch_env_amount = 0.0;
    double pitch_env_time = 0.08; // s
    double pitchEnvStep = 0.0;    // per sample
    CurveConstants pitchEnvCurve;
    double hoover_mode = 0.0;
    CurveConstants hooverCurve;
    bool kt_hoover = false;
    bool kt_kick = false;
    double kt_hoover_amt = 1.0;
    int32_t preamp = 0; // 0 "Off", 1 "Movement", 2 "Drive" (also "Magma")
    bool magma = false;
    bool magma_postdc = false;
    float magmaPostDcLevel = 0.0f;
    bool dcAdjustPost = false;
    bool dcAdjustPre = false;
    bool squeeze = false;
    bool fm_last = false;
    float fm_mix = 1.0f;
    bool preClipActive = false;
    float preclip_gain = 1.0f;       // target
    float preClipGainCurrent = 1.0f; // what the voice applies now
    int32_t clipShaperKind = 2;
    ClipShaperSettings clipShaper;
    bool lforetrig = true;
    float uni_delaytime = 0.0f; // ms
    bool uni_last = false;
    bool eqswap = false;
};

// One oscillator's settings: the unison bank's own fields and the rest of the
// oscillator. Defaults are those of oscillator 1 in the INIT program, so a voice
// that no transfer has touched still plays a plain saw.
struct OscillatorSettings : UnisonSettings
{
    bool keepPhase = false; // "retrig" off
    float level = 1.0f;
    float levelSquared = 1.0f;
    int32_t fmsrc = 0; // bit 1 oscillator 1, 2 oscillator 2, 4 oscillator 3
    float fmamt = 0.0f;
    float ringamt = 0.0f;
    int32_t fmmode = 0; // 0 "Normal", 1 "DX7", 2 "AX FM"
    bool fmPostEqOn = false;
    bool fmPostEqFold = false;
    bool fmPostEqEven = false;
    int32_t ring = 0; // "Off", "Right", "Left", "All"
    float fmlp = 40000.0f; // Hz
    float lforate = 4.0f;  // Hz
    float lforate2 = 4.0f;
    float lforateNormalised = 0.0f;
    float lforate2Normalised = 0.0f;
    double lfostart = 0.0; // 0..1
    double lfostart2 = 0.0;
    int32_t lfo_wave = 0; // "Sine", "Saw", "Square", "Noise", "Triangle"
    int32_t lfo_wave2 = 0;
    bool lfo1sync = false;
    bool lfo2sync = false;
    bool lfo1flip = false;
    bool lfo2flip = false;
    bool lfo1kt = false;
    bool lfo2kt = false;
    float lfo1freq = 0.0f;
    float lfo2freq = 0.0f;
    float lfo1gain = 0.0f;
    float lfo2gain = 0.0f;
    float lfo1q = 0.0f;
    float lfo2q = 0.0f;
    float dcoffset = 0.0f;
    float lfo2dc = 0.0f;
    float lfo1eqgain = 0.0f;
    float lfo2eqgain = 0.0f;
    float lfo1ratemod = 0.0f;
    float lfo2ratemod = 0.0f;
    float lfo1decay = 5.0f; // s
    float lfo2decay = 5.0f;
    float lfo1att = 0.0f;
    float lfo2att = 0.0f;
    bool bypass = false;
    int32_t dig = 0; // "Off", "On", "Left", "Right"
    bool digOn = false;
    bool choruskt = false;
};

// One equaliser band (slot 3e + b: band b of equaliser e, e = 3 the global one).
struct EqBandSettings
{
    float offset = 50.0f; // semitones
    float gain = 0.0f;    // dB
    float q = 1.0f;
    int32_t bp = 0;    // "Bell", "Band Pass", "Low Shelf", "High Shelf", "High Pass", "Low Pass"
    int32_t slope = 1; // "6 dB", "12 dB", "24 dB"
    bool bypass = false;
    bool post = false;
    float linearGain = 1.0f;
    double designRate = 0.0; // the voice rate the band was last designed for
};

// The envelope fields the transfer writes (one envelope per oscillator).
struct EnvelopeSettings
{
    float delayTime = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 5.0f;
    float hooverDecayTime = 5.0f;
    float sustainLevel = 1.0f;
    float releaseTime = 0.0f;
    double attackCurve = 0.0;
    double releaseCurve = 0.0;
    bool kickMode = false;
};

// The envelope reads its settings from its own fields; the voice copies them in
// before a note starts and before every span.
inline void applyEnvelopeSettings (const EnvelopeSettings& s, VoiceEnvelope& e) noexcept
{
    e.delayTime = s.delayTime;
    e.attackTime = s.attackTime;
    e.holdTime = s.holdTime;
    e.decayTime = s.decayTime;
    e.hooverDecayTime = s.hooverDecayTime;
    e.sustainLevel = s.sustainLevel;
    e.releaseTime = s.releaseTime;
    e.attackCurve = s.attackCurve;
    e.releaseCurve = s.releaseCurve;
    e.kickMode = s.kickMode;
}
