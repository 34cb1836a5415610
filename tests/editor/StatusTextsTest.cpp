// The status line's and overlays' texts, character for character, for the settings
// a musician meets: one table of (parameter values, text function, expected text).

#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "editor/StatusTexts.h"
#include "engine/support/MappingFunctions.h"

#include <functional>
#include <limits>

using namespace StatusTexts;
using ProcessorRig::Settings;

namespace
{
using Text = std::function<juce::String (const QuillfenAudioProcessor&)>;

// One table row: a label for failure output, the values applied after a reset, the text function
// under test, and the exact expected text.
struct TextCase
{
    const char* what;
    // Pairs of id and value; an empty list leaves the reset state, and ids beginning with @, such
    // as @bpm, @note and @rate, sit beside parameter ids in the same list.
    Settings settings;
    // Takes the prepared processor; rows for pure formatters ignore it, which keeps every row the
    // same type.
    Text text;
    // Compared exactly, spaces included; an empty string means the function adds no text in that
    // state.
    const char* expected;
};

// The LFO rate in Hz whose control position is the sync division's own.
double rateAtDivision (int index)
{
    // Spreads the division indices evenly over the control's 0 to 1 range and converts that
    // position to Hz, so setting the rate parameter to the result puts the control exactly on that
    // division. Index 16 maps to 16 / (numSyncDivisions - 1); the float cast keeps this from being
    // integer division, which would give 0 for every index but the last. The synced rows pair such
    // a rate with a tempo: index 16 at 120 BPM reads 1/8, index 15 at 90 BPM reads 1/4 T.
    return lfoRateRange().convertFrom0to1 ((float) index / (numSyncDivisions - 1));
}

// Built on first use as a function-local static and returned by reference, so every caller sees
// the same rows without rebuilding the lambdas; in these rows section indices 0 to 2 belong to
// OSC1 to OSC3 and section 3 is the global equaliser.
const std::vector<TextCase>& textCases()
{
    // Several pairs pin a threshold from both sides: hold counts as MAX from 4.994999885559082,
    // the single-precision threshold read back as a double, but not at 4.9949, and never in kick
    // mode; a curve of 0.7 still reads as straight while 25 reads WIDE; a synced rate with no
    // tempo falls back to its free form; dig and ring partners wrap from OSC3 round to OSC1;
    // oscillator indices outside 0 to 2 and section index 4 give an empty text.
    static const std::vector<TextCase> cases {
        // Section words
        { "osc word", {}, [] (auto&) { return oscSectionName (1); }, "OSC2" },
        { "lfo word", {}, [] (auto&) { return lfoSectionName (0); }, "OSC1 LFO" },
        { "eq word", {}, [] (auto&) { return eqSectionName (1, 0); }, "OSC2 EQ1" },
        { "global eq word", {}, [] (auto&) { return eqSectionName (3, 2); }, "GLOBAL EQ3" },

        // LFO section
        { "lfo wave flipped", { { "osc1_lfo_wave", 1 }, { "osc1_lfo1flip", 1 } }, [] (auto& p) { return lfoWaveText (p, 0, 0); }, "Saw Flipped" },
        { "lfo2 wave", { { "osc1_lfo_wave2", 4 }, { "osc1_lfo1flip", 1 } }, [] (auto& p) { return lfoWaveText (p, 0, 1); }, "Triangle" },
        { "lfo editing", {}, [] (auto&) { return lfoEditingText (0, 1); }, "OSC1 EDITING LFO2" },
        { "dc suffix lfo1", {}, [] (auto&) { return dcOffsetSuffix (0, 0); }, " (no lfo)" },
        { "dc suffix lfo2", {}, [] (auto&) { return dcOffsetSuffix (0, 1); }, "" },
        { "eq target", {}, [] (auto& p) { return lfoEqTargetSuffix (p, 1); }, " (EQ1)" },
        { "eq target swapped", { { "eqswap", 1 } }, [] (auto& p) { return lfoEqTargetSuffix (p, 1); }, " (GEQ2)" },
        { "lfo attack face off", {}, [] (auto& p) { return lfoEnvelopeText (p, 0, 0, true, 0.0); }, "OFF" },
        { "lfo attack face set", {}, [] (auto& p) { return lfoEnvelopeText (p, 0, 0, true, 0.5); }, "" },
        { "lfo decay without attack", { { "osc1_lfo1decay", 2 } }, [] (auto& p) { return lfoEnvelopeText (p, 0, 0, false, 2.0); }, "" },
        { "lfo decay with attack", { { "osc1_lfo1decay", 2 }, { "osc1_lfo1att", 0.25 } }, [] (auto& p) { return lfoEnvelopeText (p, 0, 0, false, 2.0); }, "2.000 ATT 0.250" },
        { "lfo2 decay with attack", { { "osc3_lfo2decay", 1.5 }, { "osc3_lfo2att", 0.1 } }, [] (auto& p) { return lfoEnvelopeText (p, 2, 1, false, 1.5); }, "1.500 ATT 0.100" },

        // Rates
        { "rate overlay synced", { { "@bpm", 120 }, { "osc1_lfo1sync", 1 }, { "osc1_lforate", rateAtDivision (16) } }, [] (auto& p) { return lfoRateOverlayText (p, 0, 0, 700.0); }, "1/8" },
        { "rate overlay triplet", { { "@bpm", 90 }, { "osc2_lfo2sync", 1 }, { "osc2_lforate2", rateAtDivision (15) } }, [] (auto& p) { return lfoRateOverlayText (p, 1, 1, 574.0); }, "1/4 T" },
        { "rate overlay sync without tempo", { { "osc1_lfo1sync", 1 } }, [] (auto& p) { return lfoRateOverlayText (p, 0, 0, 4.4); }, "4" },
        { "rate overlay half away", {}, [] (auto& p) { return lfoRateOverlayText (p, 0, 0, 2.5); }, "3" },
        { "rate value free", {}, [] (auto& p) { return lfoRateValueText (p, 0, 0, 4.0); }, "" },
        { "rate value synced", { { "@bpm", 120 }, { "osc1_lfo1sync", 1 }, { "osc1_lforate", rateAtDivision (16) } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 700.0); }, "1/8" },
        { "rate value key tracked 2x", { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 130.81 } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 130.8128); }, "130.81 (2.00x)" },
        { "rate value key tracked 10x", { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 654.07 } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 654.07); }, "654.07 (10.0x)" },
        { "rate value key tracked slow", { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 0.5 } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 0.5); }, "0.50 (0.0076x)" },
        { "rate value key tracked slowest", { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 0.05 } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 0.05); }, "0.05 (0.000764x)" },
        { "rate value key tracked stopped", { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 0 } }, [] (auto& p) { return lfoRateValueText (p, 0, 0, 0.0); }, "0.00 (0x)" },
        { "sync line free without tempo", {}, [] (auto& p) { return lfoSyncText (p, 1, 0); }, "OSC2 LFO1 RATE Free (no BPM)" },
        { "sync line free", { { "@bpm", 128 } }, [] (auto& p) { return lfoSyncText (p, 1, 0); }, "OSC2 LFO1 RATE Free" },
        { "sync line synced", { { "@bpm", 128 }, { "osc2_lfo2sync", 1 } }, [] (auto& p) { return lfoSyncText (p, 1, 1); }, "OSC2 LFO2 RATE Sync (host tempo)" },
        { "sync line sync lost", { { "osc2_lfo2sync", 1 } }, [] (auto& p) { return lfoSyncText (p, 1, 1); }, "OSC2 LFO2 RATE Free (no BPM)" },
        { "sync line key track", { { "osc3_lfo1kt", 1 } }, [] (auto& p) { return lfoSyncText (p, 2, 0); }, "OSC3 LFO1 RATE KT (follows note)" },

        // Oscillator buttons
        { "det voices 3 outer", { { "osc1_detvoices", 1 }, { "osc1_det", 10 } }, [] (auto& p) { return detVoicesText (p, 0); }, "3 (outer)" },
        { "det voices 3 plain", { { "osc1_detvoices", 1 } }, [] (auto& p) { return detVoicesText (p, 0); }, "3 (no DET)" },
        { "det voices 7 full", { { "osc1_det", 5 } }, [] (auto& p) { return detVoicesText (p, 0); }, "7 (full)" },
        { "det voices 7 plain", {}, [] (auto& p) { return detVoicesText (p, 0); }, "7 (no DET)" },
        { "fm amount tiny", {}, [] (auto&) { return fmAmountText (0.04); }, "0" },
        { "fm amount whole", {}, [] (auto&) { return fmAmountText (50.0); }, "50" },
        { "fm amount tenth", {}, [] (auto&) { return fmAmountText (12.34); }, "12.3" },
        { "fm amount up to whole", {}, [] (auto&) { return fmAmountText (12.96); }, "13" },
        { "fm post eq off", {}, [] (auto& p) { return fmPostEqText (p, 0); }, "" },
        { "fm post eq post", { { "osc1_fmposteq", 1 } }, [] (auto& p) { return fmPostEqText (p, 0); }, "Post (FM post-EQ)" },
        { "fm post eq fold", { { "osc1_fmposteq", 2 } }, [] (auto& p) { return fmPostEqText (p, 0); }, "Fold (wavefolder)" },
        { "fm post eq even", { { "osc1_fmposteq", 3 } }, [] (auto& p) { return fmPostEqText (p, 0); }, "Even (T2 pixel)" },
        { "chorus off", { { "osc2_choruskt", 1 } }, [] (auto& p) { return chorusModeText (p, 1); }, "Off" },
        { "chorus on", { { "osc2_chorus", 1 } }, [] (auto& p) { return chorusModeText (p, 1); }, "On" },
        { "chorus key track", { { "osc2_chorus", 1 }, { "osc2_choruskt", 1 } }, [] (auto& p) { return chorusModeText (p, 1); }, "KT (follows note)" },
        { "chorus lfo", { { "osc2_chorus", 1 }, { "osc2_choruskt", 1 }, { "osc2_choruslfo", 1 } }, [] (auto& p) { return chorusModeText (p, 1); }, "LFO2 RATE / 3" },
        { "dig off", {}, [] (auto& p) { return digText (p, 0); }, "" },
        { "dig on both free", { { "osc2_dig", 1 } }, [] (auto& p) { return digText (p, 1); }, "On (digs OSC1+3)" },
        { "dig right partner digs", { { "osc1_dig", 3 }, { "osc2_dig", 2 } }, [] (auto& p) { return digText (p, 0); }, "Right (digs none)" },
        { "dig left", { { "osc1_dig", 2 } }, [] (auto& p) { return digText (p, 0); }, "Left (digs OSC3)" },
        { "dig right", { { "osc1_dig", 3 } }, [] (auto& p) { return digText (p, 0); }, "Right (digs OSC2)" },
        { "dig bypassed partner", { { "osc1_dig", 1 }, { "osc3_bypass", 1 } }, [] (auto& p) { return digText (p, 0); }, "On (digs OSC2)" },
        { "dig wraps", { { "osc3_dig", 1 } }, [] (auto& p) { return digText (p, 2); }, "On (digs OSC1+2)" },
        { "ring off", {}, [] (auto& p) { return ringText (p, 0); }, "" },
        { "ring all", { { "osc1_ring", 3 } }, [] (auto& p) { return ringText (p, 0); }, "All (with OSC2+3)" },
        { "ring all last", { { "osc3_ring", 3 } }, [] (auto& p) { return ringText (p, 2); }, "All (with OSC1+2)" },
        { "ring right", { { "osc1_ring", 1 } }, [] (auto& p) { return ringText (p, 0); }, "Right (with OSC2)" },
        { "ring left", { { "osc1_ring", 2 } }, [] (auto& p) { return ringText (p, 0); }, "Left (with OSC3)" },
        { "ring right wraps", { { "osc3_ring", 1 } }, [] (auto& p) { return ringText (p, 2); }, "Right (with OSC1)" },

        // Envelope knobs
        { "hold max", {}, [] (auto& p) { return holdText (p, 0, 5.0); }, "MAX (until key up)" },
        { "hold single-precision threshold", {}, [] (auto& p) { return holdText (p, 0, 4.994999885559082); }, "MAX (until key up)" },
        { "hold below", {}, [] (auto& p) { return holdText (p, 0, 4.9949); }, "" },
        { "hold in kick mode", { { "kick_mode", 1 } }, [] (auto& p) { return holdText (p, 0, 5.0); }, "" },
        { "decay without hoover", { { "osc1_env_hd", 60 } }, [] (auto& p) { return decayText (p, 0, false, 5.0); }, "" },
        { "decay hoover max", { { "hoover_mode", 12 }, { "osc1_env_d", 2 }, { "osc1_env_hd", 60 } }, [] (auto& p) { return decayText (p, 0, false, 2.0); }, "2.000 HD MAX" },
        { "decay hoover time", { { "hoover_mode", -12 }, { "osc1_env_d", 2 }, { "osc1_env_hd", 30 } }, [] (auto& p) { return decayText (p, 0, false, 2.0); }, "2.000 HD 30.000" },
        { "hoover decay face max", {}, [] (auto& p) { return decayText (p, 0, true, 59.95000076293945); }, "MAX (no dive)" },
        { "hoover decay face below", {}, [] (auto& p) { return decayText (p, 0, true, 59.9); }, "" },
        { "attack straight", { { "osc1_env_a", 0.5 } }, [] (auto& p) { return attackText (p, 0, false, 0.5); }, "" },
        { "attack below curve threshold", { { "osc1_env_a", 0.5 }, { "osc1_env_ac", 0.7 } }, [] (auto& p) { return attackText (p, 0, false, 0.5); }, "" },
        { "attack wide", { { "osc1_env_a", 0.5 }, { "osc1_env_ac", 25 } }, [] (auto& p) { return attackText (p, 0, false, 0.5); }, "0.500 WIDE" },
        { "attack tight", { { "osc1_env_a", 0.5 }, { "osc1_env_ac", -40 } }, [] (auto& p) { return attackText (p, 0, false, 0.5); }, "0.500 TIGHT" },
        { "attack curve face", {}, [] (auto& p) { return attackText (p, 0, true, 25.0); }, "+25.0 WIDE" },
        { "release tight", { { "osc2_env_r", 1.25 }, { "osc2_env_rc", -10 } }, [] (auto& p) { return releaseText (p, 1, false, 1.25); }, "1.250 TIGHT" },
        { "release curve face", {}, [] (auto& p) { return releaseText (p, 1, true, -40.0); }, "-40.0 TIGHT" },
        { "curve straight", {}, [] (auto&) { return curveText (0.7); }, "LINEAR" },

        // Chorus rate
        { "chorus knob whole", {}, [] (auto& p) { return chorusRateText (p, 0, 64.0); }, "64 = 1.44 Hz" },
        { "chorus knob between", {}, [] (auto& p) { return chorusRateText (p, 0, 63.5); }, "1.41 Hz" },
        { "chorus knob ends", {}, [] (auto& p) { return chorusRateText (p, 0, 127.0); }, "127 = 20.00 Hz" },
        { "chorus lfo rate", { { "osc1_chorus", 1 }, { "osc1_choruslfo", 1 }, { "osc1_lforate2", 6 } }, [] (auto& p) { return chorusRateText (p, 0, 64.0); }, "LFO2 2.00 Hz" },
        { "chorus lfo key tracked", { { "osc1_chorus", 1 }, { "osc1_choruslfo", 1 }, { "osc1_lfo2kt", 1 }, { "osc1_lforate2", 6 } }, [] (auto& p) { return chorusRateText (p, 0, 64.0); }, "LFO2 KT 2.00 Hz" },

        // Global section
        { "oversampling off", {}, [] (auto& p) { return oversamplingValueText (p, 0); }, "Off no latency" },
        { "oversampling beyond choices", {}, [] (auto& p) { return oversamplingValueText (p, 5); }, "" },
        { "fm last on", { { "fm_last", 1 } }, [] (auto& p) { return fmLastText (p); }, "On +960 smp (20.0 ms)" },
        { "fm last off", {}, [] (auto& p) { return fmLastText (p); }, "Off (on: +960 smp)" },
        { "fm last off 44.1", { { "@rate", 44100 } }, [] (auto& p) { return fmLastText (p); }, "Off (on: +882 smp)" },
        { "fm mix drag", { { "fm_mix", 57 } }, [] (auto& p) { return fmMixText (p, true); }, "FM MIX 57 %" },
        { "fm last mix drag", { { "fm_mix", 57 }, { "fm_last", 1 } }, [] (auto& p) { return fmMixText (p, true); }, "FM LAST MIX 57 %" },
        { "fm mix no drag", {}, [] (auto& p) { return fmMixText (p, false); }, "" },
        { "tilt bright", {}, [] (auto&) { return tiltText (3.0); }, "+3.0 dB BRIGHT" },
        { "tilt flat", {}, [] (auto&) { return tiltText (0.04); }, "FLAT" },
        { "tilt dark", {}, [] (auto&) { return tiltText (-0.06); }, "-0.1 dB DARK" },
        { "tilt darker", {}, [] (auto&) { return tiltText (-12.0); }, "-12.0 dB DARK" },
        { "kick time ms", {}, [] (auto&) { return pitchEnvTimeText (999.4, 0.0); }, "999 ms" },
        { "kick time rounds to 1000 ms", {}, [] (auto&) { return pitchEnvTimeText (999.6, 120.0); }, "1000 ms" },
        { "kick time s", {}, [] (auto&) { return pitchEnvTimeText (1000.0, 0.0); }, "1.000 s" },
        { "kick time bars", {}, [] (auto&) { return pitchEnvTimeText (1500.0, 120.0); }, "1.500 s (0.75 bars)" },
        { "kick time bars half up", {}, [] (auto&) { return pitchEnvTimeText (1250.0, 120.0); }, "1.250 s (0.63 bars)" },
        { "kick overlay ms", {}, [] (auto&) { return formatThousands (80.0); }, "80" },
        { "kick overlay s", {}, [] (auto&) { return formatThousands (1500.0); }, "1.50" },
        { "kick overlay 10 s", {}, [] (auto&) { return formatThousands (9995.0); }, "10.0" },
        { "kick curve punch", {}, [] (auto&) { return pitchEnvCurveText (25.0); }, "+25.0 PUNCH" },
        { "kick curve dive", {}, [] (auto&) { return pitchEnvCurveText (-7.5); }, "-7.5 DIVE" },
        { "kick curve linear", {}, [] (auto&) { return pitchEnvCurveText (0.04); }, "LINEAR" },
        { "hoover wide", { { "hoover_curve", 40 } }, [] (auto& p) { return hooverText (p, false, 12.0); }, "+12.0 st WIDE" },
        { "hoover tight", { { "hoover_curve", -40 } }, [] (auto& p) { return hooverText (p, false, -5.0); }, "-5.0 st TIGHT" },
        { "hoover curve below threshold", { { "hoover_curve", 0.7 } }, [] (auto& p) { return hooverText (p, false, 12.0); }, "+12.0 st" },
        { "hoover off", { { "hoover_curve", 40 } }, [] (auto& p) { return hooverText (p, false, 0.04); }, "OFF" },
        { "hoover curve face", {}, [] (auto& p) { return hooverText (p, true, 25.0); }, "+25.0 WIDE" },
        { "eq swap off", {}, [] (auto& p) { return eqSwapText (p); }, "Off (OSCX > EQ1)" },
        { "eq swap on", { { "eqswap", 1 } }, [] (auto& p) { return eqSwapText (p); }, "On (OSCX > GEQX)" },
        { "magma", { { "preamp", 3 } }, [] (auto& p) { return magmaText (p); }, "Magma (Drive + hard glue)" },
        { "no magma", { { "preamp", 2 } }, [] (auto& p) { return magmaText (p); }, "" },
        { "clipper hard", {}, [] (auto& p) { return clipperText (p); }, "" },
        { "clipper preclip", { { "clipper_mode", 1 } }, [] (auto& p) { return clipperText (p); }, "Clipper PreClip (hard, before FM)" },
        { "clipper 909", { { "clipper_mode", 2 } }, [] (auto& p) { return clipperText (p); }, "Clipper 909 (soft, before FM)" },
        { "clipper limit", { { "clipper_mode", 3 } }, [] (auto& p) { return clipperText (p); }, "Clipper Limit (clean, no clip)" },
        { "clipper off", { { "clipper_on", 0 }, { "clipper_mode", 3 } }, [] (auto& p) { return clipperText (p); }, "" },
        { "clipper value", { { "clipper_mode", 2 } }, [] (auto& p) { return clipperModeText (p); }, "909" },
        { "clipper value off", { { "clipper_on", 0 } }, [] (auto& p) { return clipperModeText (p); }, "" },
        { "post dc off", {}, [] (auto& p) { return magmaPostDcText (p); }, "Off (DC in the drive)" },
        { "post dc no clipper", { { "magma_postdc", 1 }, { "clipper_on", 0 } }, [] (auto& p) { return magmaPostDcText (p); }, "On (just an offset)" },
        { "post dc limit", { { "magma_postdc", 1 }, { "clipper_mode", 3 } }, [] (auto& p) { return magmaPostDcText (p); }, "On (into LIMIT)" },
        { "post dc curve", { { "magma_postdc", 1 }, { "clipper_mode", 1 } }, [] (auto& p) { return magmaPostDcText (p); }, "On (into the curve)" },
        { "post dc hard", { { "magma_postdc", 1 } }, [] (auto& p) { return magmaPostDcText (p); }, "On (into HARD clip)" },

        // Unison
        { "uni post off", { { "uni_enable", 1 } }, [] (auto& p) { return unisonPostText (p); }, "Off (unison before FM)" },
        { "uni post off idle", {}, [] (auto& p) { return unisonPostText (p); }, "Off (needs UNISON)" },
        { "uni post", { { "uni_enable", 1 }, { "uni_post", 1 } }, [] (auto& p) { return unisonPostText (p); }, "(copies after FM)" },
        { "uni post idle", { { "uni_post", 1 } }, [] (auto& p) { return unisonPostText (p); }, "Post (waits for UNISON)" },
        { "uni last", { { "uni_enable", 1 }, { "uni_post", 1 }, { "uni_last", 1 } }, [] (auto& p) { return unisonPostText (p); }, "Last (copies after FM + EQ)" },
        { "uni last idle", { { "uni_post", 1 }, { "uni_last", 1 } }, [] (auto& p) { return unisonPostText (p); }, "Last (waits for UNISON)" },
        { "uni last without post", { { "uni_enable", 1 }, { "uni_last", 1 } }, [] (auto& p) { return unisonPostText (p); }, "Off (unison before FM)" },
        { "uni delay off", { { "uni_enable", 1 } }, [] (auto& p) { return unisonDelayText (p); }, "Off (PHASE knob)" },
        { "uni delay echo", { { "uni_enable", 1 }, { "uni_delay", 1 }, { "uni_post", 1 } }, [] (auto& p) { return unisonDelayText (p); }, "On (copies echo late)" },
        { "uni delay voices", { { "uni_enable", 1 }, { "uni_delay", 1 } }, [] (auto& p) { return unisonDelayText (p); }, "On (voices enter late)" },
        { "uni delay idle on", { { "uni_delay", 1 } }, [] (auto& p) { return unisonDelayText (p); }, "On (waits for UNISON)" },
        { "uni delay idle off", {}, [] (auto& p) { return unisonDelayText (p); }, "Off (needs UNISON)" },
        { "uni mode step", { { "uni_enable", 1 }, { "uni_mode", 1 } }, [] (auto& p) { return unisonModeText (p); }, "Step (voices climb)" },
        { "uni mode stack", { { "uni_enable", 1 } }, [] (auto& p) { return unisonModeText (p); }, "Stack (voices together)" },
        { "uni mode step idle", { { "uni_mode", 1 } }, [] (auto& p) { return unisonModeText (p); }, "Step (needs UNISON)" },
        { "uni mode stack idle", {}, [] (auto& p) { return unisonModeText (p); }, "Stack (needs UNISON)" },
        { "uni phase", {}, [] (auto&) { return unisonPhaseText (false, 90.0); }, "" },
        { "uni delay zero", {}, [] (auto&) { return unisonPhaseText (true, 0.0); }, "0 (PHASE 360)" },
        { "uni delay short", {}, [] (auto&) { return unisonPhaseText (true, 12.5); }, "12.5 ms per voice" },
        { "uni delay long", {}, [] (auto&) { return unisonPhaseText (true, 150.0); }, "150 ms per voice" },
        { "uni delay rounds to 100", {}, [] (auto&) { return unisonPhaseText (true, 99.95); }, "100 ms per voice" },
        { "uni phase overlay", {}, [] (auto&) { return unisonPhaseOverlayText (false, 90.0); }, "" },
        { "uni delay overlay", {}, [] (auto&) { return unisonPhaseOverlayText (true, 99.94); }, "99.9" },
        { "uni detune stack", { { "uni_detune", 12.5 } }, [] (auto& p) { return unisonDetuneText (p); }, "" },
        { "uni detune step", { { "uni_mode", 1 }, { "uni_detune", 12.5 } }, [] (auto& p) { return unisonDetuneText (p); }, "+/-12.5 per pair" },
        { "uni pitch step", { { "uni_mode", 1 }, { "uni_pitch", -12 } }, [] (auto& p) { return unisonPitchText (p); }, "-12 per voice" },
        { "uni pitch stack", { { "uni_pitch", 7 } }, [] (auto& p) { return unisonPitchText (p); }, "" },

        // Equaliser sections: frequencies
        { "eq before any note", { { "eq1_offset", -3.5 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "-3.5" },
        { "eq octave above note", { { "@note", 440 }, { "eq1_offset", 14 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "14 st 880 Hz" },
        { "eq 1 kHz", { { "@note", 1000 }, { "eq1_offset", 2 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "2 st 1.00 kHz" },
        { "eq just below 10 kHz", { { "@note", 9999 }, { "eq1_offset", 2 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "2 st 10.00 kHz" },
        { "eq 10 kHz", { { "@note", 10000 }, { "eq1_offset", 2 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "2 st 10.0 kHz" },
        { "eq just below 100 Hz", { { "@note", 99.96 }, { "eq1_offset", 2 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "2 st 100.0 Hz" },
        { "eq low", { { "@note", 55 }, { "eq2_3_offset", 2.5 } }, [] (auto& p) { return eqFrequencyText (p, 1, 2); }, "2.5 st 56.6 Hz" },
        { "eq bell limit", { { "@note", 440 }, { "geq_2_offset", 120 } }, [] (auto& p) { return eqFrequencyText (p, 3, 1); }, "120 st 20.0 kHz" },
        { "eq high pass at host rate", { { "@note", 440 }, { "eq1_offset", 120 }, { "eq1_bp", 4 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "120 st 21.6 kHz" },
        { "eq high pass oversampled", { { "@note", 440 }, { "eq1_offset", 120 }, { "eq1_bp", 4 }, { "oversampling", 1 } }, [] (auto& p) { return eqFrequencyText (p, 0, 0); }, "120 st 40.0 kHz" },
        { "eq offset overlay", {}, [] (auto&) { return formatHalves (12.5); }, "12.5" },

        // Equaliser sections: buttons
        { "band type", { { "eq2_bp", 2 } }, [] (auto& p) { return eqFilterTypeText (p, 1, 0); }, "Low Shelf" },
        { "global band type", { { "geq_3_bp", 2 } }, [] (auto& p) { return eqFilterTypeText (p, 3, 2); }, "Low Shelf (all)" },
        { "slope 6 dB", { { "eq1_2_slope", 0 } }, [] (auto& p) { return eqSlopeText (p, 0, 1); }, "6 dB (no Q)" },
        { "slope 12 dB", {}, [] (auto& p) { return eqSlopeText (p, 0, 1); }, "12 dB" },
        { "q at 6 dB", { { "eq1_2_slope", 0 }, { "eq1_2_q", 2.5 } }, [] (auto& p) { return eqQText (p, 0, 1); }, "2.50 (off: 6 dB)" },
        { "q at 12 dB", { { "eq1_2_q", 2.5 } }, [] (auto& p) { return eqQText (p, 0, 1); }, "" },
        { "post off", {}, [] (auto& p) { return eqPostText (p, 3, 0); }, "" },
        { "post at the end", { { "geq_post", 1 }, { "clipper_on", 0 } }, [] (auto& p) { return eqPostText (p, 3, 0); }, "On (at the end)" },
        { "post pre hard", { { "eq1_post", 1 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (pre HARD clip)" },
        { "post pre limit", { { "eq1_post", 1 }, { "clipper_mode", 3 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (pre LIMIT)" },
        { "post curve", { { "eq1_post", 1 }, { "clipper_mode", 2 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (post curve)" },
        { "post fm last", { { "eq1_post", 1 }, { "clipper_mode", 1 }, { "fm_last", 1 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (post FM LAST)" },
        { "post magma curve", { { "eq1_post", 1 }, { "clipper_mode", 1 }, { "preamp", 3 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (into the curve)" },
        { "post magma glue", { { "eq1_post", 1 }, { "clipper_mode", 3 }, { "preamp", 3 } }, [] (auto& p) { return eqPostText (p, 0, 0); }, "On (post glue)" },
        { "page line", { { "eq2_gain", 3 }, { "eq2_post", 1 }, { "eq2_3_bypass", 1 } }, [] (auto& p) { return eqPageText (p, 1, 0); }, "OSC2 EQ1: BELL* | -- | OFF" },
        { "page line types", { { "geq_bp", 4 }, { "geq_post", 1 }, { "geq_2_bp", 3 }, { "geq_3_bp", 1 } }, [] (auto& p) { return eqPageText (p, 3, 2); }, "GLOBAL EQ3: HP* | HS | BP" },
        { "page line lfo on own band", { { "osc1_lfo1eqgain", 5 } }, [] (auto& p) { return eqPageText (p, 0, 0); }, "OSC1 EQ1: BELL | -- | --" },
        { "page line lfo on global band", { { "osc1_lfo1eqgain", 5 } }, [] (auto& p) { return eqPageText (p, 3, 0); }, "GLOBAL EQ1: -- | -- | --" },
        { "page line swapped own band", { { "eqswap", 1 }, { "osc1_lfo2eqgain", -5 } }, [] (auto& p) { return eqPageText (p, 0, 1); }, "OSC1 EQ2: -- | -- | --" },
        { "page line swapped global band", { { "eqswap", 1 }, { "osc1_lfo2eqgain", -5 } }, [] (auto& p) { return eqPageText (p, 3, 1); }, "GLOBAL EQ2: BELL | -- | --" },
        { "page line swapped third band", { { "eqswap", 1 }, { "osc3_lfo1eqgain", 0.01 } }, [] (auto& p) { return eqPageText (p, 3, 0); }, "GLOBAL EQ1: -- | -- | BELL" },

        // Indices out of range
        { "osc index 3", { { "osc1_dig", 1 } }, [] (auto& p) { return digText (p, 3); }, "" },
        { "osc index -1", {}, [] (auto& p) { return lfoSyncText (p, -1, 0); }, "" },
        { "section index 4", {}, [] (auto& p) { return eqPageText (p, 4, 0); }, "" },
        { "section index 4 type", {}, [] (auto& p) { return eqFilterTypeText (p, 4, 0); }, "" },
    };
    return cases;
}

// Holds one processor for every row of the table, so the table test depends on resetAll returning
// it to the same state before each row.
class StatusTextTable : public ::testing::Test
{
protected:
    QuillfenAudioProcessor processor;
};
} // namespace

// The frequency rows show the readout's format: before any note only the offset shows, as -3.5;
// otherwise the offset in st and the frequency, with one decimal under 100 Hz, 880 Hz as a whole
// number, two decimals in kHz below 10 kHz and one from there. The unit is chosen before rounding,
// so 99.96 Hz reads 100.0 Hz and 9999 Hz reads 10.00 kHz. A bell stops at 20.0 kHz, while a high
// pass reaches 21.6 kHz at the host rate and 40.0 kHz oversampled.
TEST_F (StatusTextTable, EveryTextAsTheMusicianReadsIt)
{
    // All rows report under this one test, so each failure carries its row's label.
    for (const auto& c : textCases())
    {
        // Resetting first lets a row list only the values that differ from the defaults; rows with
        // an empty list, such as "slope 12 dB" or "det voices 7 plain", read the reset state
        // directly.
        ProcessorRig::resetAll (processor);
        // The fm last rows show the @rate entry reaching the texts: 960 samples read as 20.0 ms at
        // the reset rate, which puts that rate at 48 kHz, and the same 20 ms become 882 samples at
        // 44100.
        ProcessorRig::apply (processor, c.settings);
        // The text is read only after the settings are in place, so a function that reads the
        // processor sees exactly this row's state.
        EXPECT_EQ (c.text (processor), juce::String (c.expected)) << c.what;
    }
}

// For each factor 1 to 4 the text must begin with the factor 2^i and then the latency the
// processor reports for it; for i = 2 that is "4x +N smp (" with N from getOversamplingLatency
// (2).
TEST_F (StatusTextTable, OversamplingNamesTheLatencyOfItsOwnFactor)
{
    ProcessorRig::resetAll (processor, 44100.0);

    // Factors 1 to 4 only: index 0 reads "Off no latency" in the table, and index 5, beyond the
    // choices, gives an empty text.
    for (int i = 1; i <= 4; ++i)
    {
        // The latency comes from the processor itself, so the text is checked against the engine's
        // own figure instead of a copied number.
        const int latency = processor.getOversamplingLatency (i);
        // With zero the text would read no latency instead of the +N smp form expected here.
        ASSERT_GT (latency, 0);
        // 1 << i gives the factor 2, 4, 8 or 16; the expected prefix stops at the opening bracket.
        const auto expected = juce::String (1 << i) + "x +" + juce::String (latency) + " smp (";
        // Only the prefix is compared; the milliseconds inside the brackets come from latencyText,
        // which is tested on its own below.
        EXPECT_TRUE (oversamplingValueText (processor, i).startsWith (expected)) << oversamplingValueText (processor, i);
    }
}

// Zero or negative sample counts read no latency; otherwise the count and its duration, samples /
// rate * 1000 ms, with two decimals under 10 ms and one from there on.
TEST (StatusTextFormats, LatencyAtItsSampleRate)
{
    EXPECT_EQ (latencyText (0, 48000.0), "no latency");
    EXPECT_EQ (latencyText (-4, 48000.0), "no latency");
    // 48 samples at 48 kHz are exactly 1 ms, shown with two decimals.
    EXPECT_EQ (latencyText (48, 48000.0), "+48 smp (1.00 ms)");
    // 3 / 44100 is about 0.068 ms, rounded to 0.07.
    EXPECT_EQ (latencyText (3, 44100.0), "+3 smp (0.07 ms)");
    // 480 / 44100 is about 10.88 ms, past 10 ms, so one decimal: 10.9.
    EXPECT_EQ (latencyText (480, 44100.0), "+480 smp (10.9 ms)");
    // 441 / 44100 is exactly 10 ms, the first duration shown with one decimal.
    EXPECT_EQ (latencyText (441, 44100.0), "+441 smp (10.0 ms)");
    // A zero rate gives 0.00 ms rather than a division by zero.
    EXPECT_EQ (latencyText (5, 0.0), "+5 smp (0.00 ms)");
}

// withDecimals rounds the stored double: exact halves such as 0.625, -0.125 and 2.5 go away from
// zero, while 2.675, stored a little below the half, goes down to 2.67; -0.04 keeps its sign as
// -0.0, and 123456.789 shows no grouping or exponent. formatOneDecimal shows one decimal below 100
// and a whole number from 100 up, ties to even: 99.95 reads 100, 150.5 reads 150 and 151.5 reads
// 152.
TEST (StatusTextFormats, RoundingRulesOfEachFormat)
{
    struct Case
    {
        // Each case keeps the already formatted text, so a failure prints the two strings side by
        // side.
        juce::String text, expected;
    };

    // formatThousands keeps whole numbers below 1000, where 998.5 ties down to 998 and 999.5 up to
    // 1000, and from 1000 shows thousands with two decimals or one from ten: 1234 reads 1.23,
    // 12345 reads 12.3, and in the table 9995 reads 10.0. formatTenths drops a trailing .0, so
    // 0.96 reads 1, and takes the tie 12.25 to 12.2. formatHalves rounds to halves, sends 12.25
    // and 12.75 to 12 and 13, shows halves as .5 and whole values bare, and gives 0 for -0.2
    // without a minus sign.
    const Case cases[] {
        // Decimals: exact halves go up, the rest is the nearest text of the stored value.
        { withDecimals (1.5, 3), "1.500" },
        { withDecimals (0.625, 2), "0.63" },
        { withDecimals (-0.125, 2), "-0.13" },
        { withDecimals (2.675, 2), "2.67" }, // stored just below the half
        { withDecimals (0.05, 1), "0.1" },
        { withDecimals (-0.04, 1), "-0.0" },
        { withDecimals (2.5, 0), "3" },
        { withDecimals (123456.789, 2), "123456.79" },
        // Whole numbers: ties to even.
        { formatOneDecimal (12.34), "12.3" },
        { formatOneDecimal (99.94), "99.9" },
        { formatOneDecimal (99.95), "100" },
        { formatOneDecimal (150.5), "150" },
        { formatOneDecimal (151.5), "152" },
        { formatThousands (998.5), "998" },
        { formatThousands (999.5), "1000" },
        { formatThousands (1000.0), "1.00" },
        { formatThousands (1234.0), "1.23" },
        { formatThousands (9994.0), "9.99" },
        { formatThousands (12345.0), "12.3" },
        { formatTenths (12.25), "12.2" },
        { formatTenths (-12.34), "-12.3" },
        { formatTenths (0.96), "1" },
        { formatHalves (12.25), "12" },
        { formatHalves (12.75), "13" },
        { formatHalves (12.5), "12.5" },
        { formatHalves (-3.5), "-3.5" },
        { formatHalves (-0.2), "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

// Every formatter here must return some text for NaN, both infinities and a huge finite value;
// only non-emptiness is checked, not what the text says.
TEST (StatusTextFormats, NonFiniteValuesGiveTextNotACrash)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // 1.0e300 is finite but beyond every integer type, the case where a plain conversion of the
    // double to an integer would be undefined behaviour.
    for (double v : { nan, inf, -inf, 1.0e300 })
    {
        EXPECT_FALSE (formatOneDecimal (v).isEmpty());
        EXPECT_FALSE (formatThousands (v).isEmpty());
        EXPECT_FALSE (formatTenths (v).isEmpty());
        EXPECT_FALSE (formatHalves (v).isEmpty());
        // pitchEnvTimeText is given a tempo of 120 as well, as in the table's bars rows.
        EXPECT_FALSE (pitchEnvTimeText (v, 120.0).isEmpty());
        EXPECT_FALSE (tiltText (v).isEmpty());
    }
}
