#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillfenAudioProcessor;

// The texts the status line and the value overlays show: what a setting does in this
// synthesiser, beyond the parameter's own value text. Each function builds its text
// from the processor's raw parameter values (read without a lock; a missing parameter
// reads as 0) and from the few view facts passed in, so the editor installs them as
// small lambdas. An empty result means "no special text": the status line then shows
// the parameter's own value text and an overlay its number.
//
// osc is the oscillator 0..2, section the equaliser 0..3 (3 the global one), page the
// band page 0..2 it shows, lfoPage 0 (LFO1) or 1 (LFO2). An oscillator or section
// index out of range gives an empty text.
namespace StatusTexts
{
//==============================================================================
// Number formats

// Exactly d decimals of |x| rounded half up, "-" in front of a negative x.
juce::String withDecimals (double x, int decimals);
// One decimal below 99.95, the whole number (ties to even) from there on.
juce::String formatOneDecimal (double v);
// Below 1000 the whole number; from there v / 1000 with 2 decimals, 1 from 9995.
juce::String formatThousands (double v);
// Rounded to tenths; no decimal when the tenth is 0.
juce::String formatTenths (double v);
// Rounded to halves; no decimal for a whole number.
juce::String formatHalves (double v);

//==============================================================================
// Section words: OSC1, OSC1 LFO, OSC2 EQ1, GLOBAL EQ3

juce::String oscSectionName (int osc);
juce::String lfoSectionName (int osc);
juce::String eqSectionName (int section, int band);

//==============================================================================
// Reading the processor

float readRaw (const QuillfenAudioProcessor&, const juce::String& parameterId);
bool isOn (const QuillfenAudioProcessor&, const juce::String& parameterId);
// The parameter's own current value text; empty when it is missing.
juce::String valueText (const QuillfenAudioProcessor&, const juce::String& parameterId);

// The states the cycle buttons show, derived from their parameters.
int digMode (const QuillfenAudioProcessor&, int osc);          // 0 Off, 1 On, 2 Left, 3 Right
int chorusMode (const QuillfenAudioProcessor&, int osc);       // 0 off, 1 on, 2 key track, 3 LFO
int lfoSyncMode (const QuillfenAudioProcessor&, int osc, int lfoPage); // 0 free, 1 tempo sync, 2 key track
int unisonPostMode (const QuillfenAudioProcessor&);             // 0 off, 1 post, 2 last
bool isLfoEqGainActive (const QuillfenAudioProcessor&, int osc);

//==============================================================================
// Oscillator panel

juce::String lfoWaveText (const QuillfenAudioProcessor&, int osc, int lfoPage);
juce::String lfoEditingText (int osc, int lfoPage);
juce::String dcOffsetSuffix (int osc, int lfoPage);
juce::String lfoEqTargetSuffix (const QuillfenAudioProcessor&, int osc);
// altFaceActive: the knob edits the attack; knobValue: its current value.
juce::String lfoEnvelopeText (const QuillfenAudioProcessor&, int osc, int lfoPage, bool altFaceActive, double knobValue);
juce::String detVoicesText (const QuillfenAudioProcessor&, int osc);
juce::String fmAmountText (double x);
juce::String fmPostEqText (const QuillfenAudioProcessor&, int osc);
juce::String chorusModeText (const QuillfenAudioProcessor&, int osc);
juce::String digText (const QuillfenAudioProcessor&, int osc);
juce::String holdText (const QuillfenAudioProcessor&, int osc, double knobValue);
juce::String decayText (const QuillfenAudioProcessor&, int osc, bool altFaceActive, double knobValue);
juce::String attackText (const QuillfenAudioProcessor&, int osc, bool altFaceActive, double knobValue);
juce::String releaseText (const QuillfenAudioProcessor&, int osc, bool altFaceActive, double knobValue);
juce::String curveText (double x);
// rateControlValue: the current value of the LFO rate control in Hz.
juce::String lfoRateOverlayText (const QuillfenAudioProcessor&, int osc, int lfoPage, double rateControlValue);
juce::String lfoRateValueText (const QuillfenAudioProcessor&, int osc, int lfoPage, double rateControlValue);
juce::String lfoSyncText (const QuillfenAudioProcessor&, int osc, int lfoPage);
juce::String ringText (const QuillfenAudioProcessor&, int osc);
// knobValue: the chorus-rate knob's current value, 0..127.
juce::String chorusRateText (const QuillfenAudioProcessor&, int osc, double knobValue);

//==============================================================================
// Global section

juce::String latencyText (int samples, double sampleRate);
juce::String oversamplingValueText (const QuillfenAudioProcessor&, int index);
juce::String fmLastText (const QuillfenAudioProcessor&);
// The whole line of the FM-last button while its mix drag runs; empty otherwise.
juce::String fmMixText (const QuillfenAudioProcessor&, bool mixDragging);
juce::String tiltText (double x);
juce::String pitchEnvTimeText (double ms, double bpm);
juce::String pitchEnvCurveText (double x);
// knobValue: the hoover amount in semitones, or the curve while altFaceActive.
juce::String hooverText (const QuillfenAudioProcessor&, bool altFaceActive, double knobValue);
juce::String eqSwapText (const QuillfenAudioProcessor&);
juce::String magmaText (const QuillfenAudioProcessor&);
juce::String clipperText (const QuillfenAudioProcessor&);
// The clipper button's value text: the mode's name while the clipper is on.
juce::String clipperModeText (const QuillfenAudioProcessor&);
juce::String magmaPostDcText (const QuillfenAudioProcessor&);
juce::String unisonPostText (const QuillfenAudioProcessor&);
juce::String unisonDelayText (const QuillfenAudioProcessor&);
juce::String unisonModeText (const QuillfenAudioProcessor&);
// faderValue: the fourth unison fader's value; uniDelayTimeMode: it edits the delay time.
juce::String unisonPhaseText (bool uniDelayTimeMode, double faderValue);
juce::String unisonPhaseOverlayText (bool uniDelayTimeMode, double faderValue);
juce::String unisonDetuneText (const QuillfenAudioProcessor&);
juce::String unisonPitchText (const QuillfenAudioProcessor&);

//==============================================================================
// Equaliser sections

juce::String eqFrequencyText (const QuillfenAudioProcessor&, int section, int page);
juce::String eqFilterTypeText (const QuillfenAudioProcessor&, int section, int page);
juce::String eqSlopeText (const QuillfenAudioProcessor&, int section, int page);
juce::String eqQText (const QuillfenAudioProcessor&, int section, int page);
juce::String eqPostText (const QuillfenAudioProcessor&, int section, int page);
// The page button's line: every band of the section in one word.
juce::String eqPageText (const QuillfenAudioProcessor&, int section, int page);
} // namespace StatusTexts
