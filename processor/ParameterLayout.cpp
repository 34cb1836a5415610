/*
 * Builds the host's parameter list for the synth. Each add helper wraps one JUCE parameter with
 * version hint 0 and appends it, so the order of calls in createParameterLayout is the index order
 * the host sees. Identifiers come from makeOscParamId and makeEqParamPrefix, and display names
 * from oscName and eqName. Ranges are plain linear, JUCE-skewed, or the custom LFO-rate and
 * exponential-time builders. EQ band parameters go through an EqBandLayoutContext, which carries
 * the layout with the shared Q range and mode texts. They are added in separate passes (core,
 * bypass, post, slope) at the indices the numbered section comments give.
 */
#include "ParameterLayout.h"

#include "../engine/support/MappingFunctions.h"

#include <cmath>

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// Oscillator indices are zero-based and the identifier is one-based: oscillator 0 with "wave"
// gives "osc1_wave".
juce::String makeOscParamId (int oscIndex, const juce::String& suffix)
{
    return "osc" + juce::String (oscIndex + 1) + "_" + suffix;
}

// Equalisers 0..2 get "eq1_".."eq3_", and any index above 2 shares "geq_". Band 0 adds nothing and
// later bands add their one-based number, so equaliser 0 band 1 gives "eq1_2_" and equaliser 3
// band 2 gives "geq_3_".
juce::String makeEqParamPrefix (int eqIndex, int bandIndex)
{
    juce::String prefix = eqIndex > 2 ? juce::String ("geq_") : "eq" + juce::String (eqIndex + 1) + "_";

    if (bandIndex > 0)
        prefix << juce::String (bandIndex + 1) << "_";

    return prefix;
}

const Range& lfoRateBaseRange()
{
    // One scale for parameters, engine and editor texts.
    return lfoRateRange();
}

Range makeRateRange()
{
    // The custom functions ignore start and end: position 0 is 0 Hz, the rest maps
    // through the base range squeezed into (0.000001, 1].
    auto from0To1 = [] (float, float, float p) -> float
    {
        if (p < 0.000001f)
            return 0.0f;
        return lfoRateBaseRange().convertFrom0to1 ((p - 0.000001f) / 0.999999f);
    };
    auto to0To1 = [] (float, float, float v) -> float
    {
        if (v < 0.005f)
            return 0.0f;
        // Squeezing base positions into [0.000001, 1] keeps the slowest running rate at a position
        // distinct from the stop at 0.
        return lfoRateBaseRange().convertTo0to1 (v) * 0.999999f + 0.000001f;
    };
    auto snap = [] (float, float, float v) -> float
    {
        if (v < 0.005f)
            return 0.0f;
        return lfoRateBaseRange().snapToLegalValue (v);
    };

    // Conversion and snapping go through the three lambdas; interval and skew are only stored in
    // the range's fields.
    Range range (0.0f, 5000.0f, from0To1, to0To1, snap);
    range.interval = 0.01f;
    range.skew = 0.35f;
    return range;
}

// Maps positions exponentially, so equal steps of position multiply the value by the same factor.
// The start must be above zero and differ from the end for the logs and the ratio to hold. With
// 1..60000, position 0.5 is sqrt(60000) ≈ 245, and the default of 80 sits at ln 80 / ln 60000 ≈
// 0.40.
Range makeExpTimeRange (float start, float end)
{
    auto from0To1 = [] (float s, float e, float p) -> float
    {
        return (float) ((double) s * std::pow ((double) e / (double) s, (double) p));
    };
    auto to0To1 = [] (float s, float e, float v) -> float
    {
        // Clamping first keeps the result inside 0..1 and keeps the log argument at 1 or above.
        const double limited = juce::jlimit ((double) s, (double) e, (double) v);
        return (float) (std::log (limited / (double) s) / std::log ((double) e / (double) s));
    };
    auto snap = [] (float s, float e, float v) -> float
    {
        // Rounds to a whole unit before clamping, matching the interval of 1 set below.
        return (float) juce::jlimit ((double) s, (double) e, std::round ((double) v));
    };

    Range range (start, end, from0To1, to0To1, snap);
    range.interval = 1.0f;
    return range;
}

namespace
{
Range linear (float start, float end, float interval)
{
    return Range (start, end, interval);
}

// setSkewForCentre puts `centre` at half travel whatever the span, so 0..60 with centre 1.5 spends
// half its travel below 1.5.
Range skewCentre (float start, float end, float interval, float centre)
{
    Range r (start, end, interval);
    r.setSkewForCentre (centre);
    return r;
}

// A skew below 1 spreads out the low end. For shortTimeRange's 0.35 on 0..5, half travel reads 5 ×
// 0.5^(1/0.35) ≈ 0.69.
Range fixedSkew (float start, float end, float interval, float skew)
{
    return Range (start, end, interval, skew);
}

// The six LFO decay and attack times and the envelope delay, attack and hold.
Range shortTimeRange() { return fixedSkew (0.0f, 5.0f, 0.001f, 0.35f); }
// Used for "env_d" and each oscillator's "env_hd", both defaulting to 5 on this 0..60 scale.
Range longTimeRange() { return skewCentre (0.0f, 60.0f, 0.001f, 1.5f); }

// Each add helper hands the new parameter to the layout as a unique_ptr with version hint 0; the
// append order becomes the host index.
void addFloat (Layout& layout, const juce::String& id, const juce::String& name, Range range, float def)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, def));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, def));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, def));
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name, int min, int max, int def)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, min, max, def));
}

// Display names use upper-case "OSC" with the one-based number: index 2 with "Wave" reads "OSC3
// Wave".
juce::String oscName (int osc, const juce::String& name)
{
    return "OSC" + juce::String (osc + 1) + " " + name;
}

// Display names treat only index 3 as global, while makeEqParamPrefix treats any index above 2 as
// global; every caller here passes 0..3, where both agree. Equaliser 3 band 1 reads "Global EQ2 ",
// and equaliser 0 band 0 reads "OSC1 EQ1 ".
juce::String eqDisplayPrefix (int eqIndex, int bandIndex)
{
    if (eqIndex == 3)
        return "Global EQ" + juce::String (bandIndex + 1) + " ";
    return "OSC" + juce::String (eqIndex + 1) + " EQ" + juce::String (bandIndex + 1) + " ";
}

// Each call site gives both labels, such as "FREQUENCY" for an oscillator band and "Offset" for a
// global one.
juce::String eqName (int eqIndex, int bandIndex, const char* oscText, const char* globalText)
{
    return eqDisplayPrefix (eqIndex, bandIndex) + (eqIndex == 3 ? globalText : oscText);
}

// Shared by both LFO wave choices of every oscillator, so a choice index means the same wave in
// each.
const juce::StringArray lfoWaves { "Sine", "Saw", "Square", "Noise", "Triangle" };

// Band 1 of an equaliser: offset, gain, q, mode (its bypass, post and slope come later).
void addEqBandCore (EqBandLayoutContext& c, int eqIndex, int bandIndex)
{
    // Offset defaults to 50 within -48..120 in 0.5 steps. Q range and mode texts come from the
    // context, so every band shares them.
    const auto prefix = makeEqParamPrefix (eqIndex, bandIndex);
    addFloat (c.layout, prefix + "offset", eqName (eqIndex, bandIndex, "FREQUENCY", "Offset"), linear (-48.0f, 120.0f, 0.5f), 50.0f);
    addFloat (c.layout, prefix + "gain", eqName (eqIndex, bandIndex, "GAIN", "Gain"), linear (-48.0f, 48.0f, 0.1f), 0.0f);
    addFloat (c.layout, prefix + "q", eqName (eqIndex, bandIndex, "Q", "Q"), c.qRange, 1.0f);
    addChoice (c.layout, prefix + "bp", eqName (eqIndex, bandIndex, "MODE", "Mode"), c.modeTexts, 0);
}

void addEqBypass (EqBandLayoutContext& c, int eqIndex, int bandIndex)
{
    addBool (c.layout, makeEqParamPrefix (eqIndex, bandIndex) + "bypass", eqName (eqIndex, bandIndex, "BYPASS", "Bypass"), false);
}

void addEqPost (EqBandLayoutContext& c, int eqIndex, int bandIndex)
{
    addBool (c.layout, makeEqParamPrefix (eqIndex, bandIndex) + "post", eqName (eqIndex, bandIndex, "POST", "Post"), false);
}

void addEqSlope (EqBandLayoutContext& c, int eqIndex, int bandIndex)
{
    // Default index 1 selects "12 dB".
    addChoice (c.layout, makeEqParamPrefix (eqIndex, bandIndex) + "slope", eqName (eqIndex, bandIndex, "SLOPE", "Slope"),
               { "6 dB", "12 dB", "24 dB" }, 1);
}

// The 47 members of one oscillator's main group.
void addOscillatorMain (Layout& l, int o)
{
    // These lambdas let each line below give only the suffix and label for oscillator o.
    auto id = [o] (const char* suffix) { return makeOscParamId (o, suffix); };
    auto name = [o] (const char* text) { return oscName (o, text); };

    addChoice (l, id ("wave"), name ("Wave"), { "Saw 2", "Saw", "Square", "Square Wide", "Sine", "Triangle", "Noise", "Saw 4" }, 0);
    addInt (l, id ("coarse"), name ("COARSE"), -96, 96, 0);
    addFloat (l, id ("fine"), name ("FINETUNE"), linear (-100.0f, 100.0f, 1.0f), 0.0f);
    addFloat (l, id ("pwm"), name ("PWM DEPTH"), linear (0.0f, 1.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfopwm"), name ("PWM LFO"), linear (0.0f, 1.0f, 0.01f), 0.0f);
    addFloat (l, id ("det"), name ("DETUNE"), linear (0.0f, 100.0f, 1.0f), 0.0f);
    addChoice (l, id ("fmsrc"), name ("FM Source"), { "None", "OSC1", "OSC2", "OSC1+2", "OSC3", "OSC1+3", "OSC2+3", "All" }, 0);
    addFloat (l, id ("fmamt"), name ("FM AMOUNT"), linear (0.0f, 100.0f, 0.1f), 0.0f);
    addFloat (l, id ("ringamt"), name ("RING AMOUNT"), linear (0.0f, 100.0f, 1.0f), 0.0f);
    addChoice (l, id ("fmmode"), name ("FM Mode"), { "Normal", "DX7", "AX FM" }, 0);
    addChoice (l, id ("fmposteq"), name ("FM Post EQ"), { "Off", "Post", "Fold", "Even" }, 0);
    addFloat (l, id ("phase"), name ("PHASE SHIFT"), linear (0.0f, 360.0f, 1.0f), 0.0f);
    addBool (l, id ("truephase"), name ("TRUE PHASE"), false);
    // Only the first oscillator starts at full volume; the other two default to silent.
    addFloat (l, id ("level"), name ("VOLUME"), linear (0.0f, 1.0f, 0.01f), o == 0 ? 1.0f : 0.0f);
    // Skewed so 6000 Hz sits at half travel, with the default at the top, 40000 Hz.
    addFloat (l, id ("fmlp"), name ("FM LP CUTOFF"), skewCentre (200.0f, 40000.0f, 1.0f, 6000.0f), 40000.0f);
    addFloat (l, id ("lfophase"), name ("LFO1 PHASE AMOUNT"), linear (0.0f, 720.0f, 1.0f), 0.0f);
    // Both LFO rates use makeRateRange, so their lowest position stops the LFO; the default is 4
    // Hz.
    addFloat (l, id ("lforate"), name ("LFO1 RATE"), makeRateRange(), 4.0f);
    addFloat (l, id ("lfostart"), name ("LFO1 START PHASE"), linear (0.0f, 360.0f, 1.0f), 0.0f);
    addChoice (l, id ("lfo_wave"), name ("LFO1 WAVE"), lfoWaves, 0);
    addFloat (l, id ("lfophase2"), name ("LFO2 PHASE AMOUNT"), linear (0.0f, 720.0f, 1.0f), 0.0f);
    addFloat (l, id ("lforate2"), name ("LFO2 RATE"), makeRateRange(), 4.0f);
    addFloat (l, id ("lfostart2"), name ("LFO2 START PHASE"), linear (0.0f, 360.0f, 1.0f), 0.0f);
    addChoice (l, id ("lfo_wave2"), name ("LFO2 WAVE"), lfoWaves, 0);
    addFloat (l, id ("lfo2freq"), name ("LFO2 TO FREQ"), linear (-96.0f, 96.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo2gain"), name ("LFO2 TO VOLUME"), linear (-24.0f, 24.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo2q"), name ("LFO2 TO Q"), linear (-6.0f, 6.0f, 0.01f), 0.0f);
    addFloat (l, id ("dcoffset"), name ("DC OFFSET"), linear (-5.0f, 5.0f, 0.001f), 0.0f);
    addFloat (l, id ("lfo1freq"), name ("LFO1 TO FREQ"), linear (-96.0f, 96.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo1gain"), name ("LFO1 TO VOLUME"), linear (-24.0f, 24.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo1q"), name ("LFO1 TO Q"), linear (-6.0f, 6.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo2dc"), name ("LFO2 TO DC"), linear (-5.0f, 5.0f, 0.001f), 0.0f);
    addFloat (l, id ("lfo2pitch"), name ("LFO2 TO PITCH"), linear (-36.0f, 36.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo1pitch"), name ("LFO1 TO PITCH"), linear (-36.0f, 36.0f, 0.01f), 0.0f);
    addFloat (l, id ("lfo2decay"), name ("LFO2 DECAY"), shortTimeRange(), 5.0f);
    addFloat (l, id ("lfo1decay"), name ("LFO1 DECAY"), shortTimeRange(), 5.0f);
    addBool (l, id ("lfo1sync"), name ("LFO1 SYNC"), false);
    addBool (l, id ("lfo2sync"), name ("LFO2 SYNC"), false);
    addBool (l, id ("bypass"), name ("BYPASS"), false);
    addChoice (l, id ("ring"), name ("RING"), { "Off", "Right", "Left", "All" }, 0);
    addBool (l, id ("invert"), name ("Invert"), false);
    addBool (l, id ("hflip"), name ("Horizontal Flip"), false);
    addFloat (l, id ("env_dl"), name ("ENV DELAY"), shortTimeRange(), 0.0f);
    addFloat (l, id ("env_a"), name ("ENV ATTACK"), shortTimeRange(), 0.0f);
    addFloat (l, id ("env_h"), name ("ENV HOLD"), shortTimeRange(), 0.0f);
    addFloat (l, id ("env_d"), name ("ENV DECAY"), longTimeRange(), 5.0f);
    addFloat (l, id ("env_s"), name ("ENV SUSTAIN"), linear (0.0f, 1.0f, 0.01f), 1.0f);
    addFloat (l, id ("env_r"), name ("ENV RELEASE"), skewCentre (0.0f, 10.0f, 0.001f, 0.69f), 0.0f);
}

template <typename Fn>
void forEachOscillator (Fn&& fn)
{
    // Calls fn with 0 to numOscillators - 1 in order, so parameters added inside land in
    // oscillator order.
    for (int o = 0; o < numOscillators; ++o)
        fn (o);
}
} // namespace

// Covers the bands after the first: the four core members, bypass, and post only for the global
// equaliser (index 3). Slope is never added here; every band gets it from the slope pass. Posts
// for oscillator-equaliser bands come from the separate post pass.
void addEqBandParameters (EqBandLayoutContext& context, int eqIndex, int bandIndex)
{
    addEqBandCore (context, eqIndex, bandIndex);
    addEqBypass (context, eqIndex, bandIndex);
    if (eqIndex == 3)
        addEqPost (context, eqIndex, bandIndex);
}

// Each section's bracketed range counts host indices from 0 and the last ends at 328, one below
// numParameters. Inserting, moving or removing any add call shifts every later index.
Layout createParameterLayout()
{
    Layout l;
    // Q spans 0.1..20 with 1 at half travel; the six mode names give indices 0..5 for every band's
    // "bp" choice.
    EqBandLayoutContext eq { l, skewCentre (0.1f, 20.0f, 0.01f, 1.0f),
                             { "Bell", "Band Pass", "Low Shelf", "High Shelf", "High Pass", "Low Pass" } };

    // 1. [0-15]
    addChoice (l, "oversampling", "Oversampling", { "Off", "2x", "4x", "8x", "16x" }, 0);
    addFloat (l, "master_volume", "Master Volume", linear (-48.0f, 6.0f, 0.1f), 0.0f);
    addBool (l, "clipper_on", "Clipper", true);
    addChoice (l, "clipper_mode", "Clipper Mode", { "Hard", "PreClip", "909", "Limit" }, 0);
    addFloat (l, "preclip_gain", "Pre-Clip Gain", skewCentre (1.0f, 256.0f, 0.01f, 8.0f), 1.0f);
    addChoice (l, "preamp", "Preamp", { "Off", "Movement", "Drive", "Magma" }, 0);
    addChoice (l, "dcadjust", "DC Adjust", { "Off", "Post", "Pre+Post", "Pre" }, 0);
    addBool (l, "squeeze", "THE VANTREL", false);
    addBool (l, "retrig", "Retrig", true);
    addBool (l, "lforetrig", "LFO Retrig", true);
    addChoice (l, "portamento_mode", "Portamento Mode", { "Poly", "Mono", "Legato" }, 0);
    addBool (l, "auto_glide", "Auto Glide", false);
    addFloat (l, "portamento_time", "Portamento Time", skewCentre (0.0f, 2000.0f, 1.0f, 120.0f), 0.0f);
    addFloat (l, "pitch_env_amount", "KICK Pitch Amount", linear (0.0f, 48.0f, 0.1f), 0.0f);
    // Uses the exponential 1..60000 range, defaulting to 80.
    addFloat (l, "pitch_env_time", "KICK Pitch Time", makeExpTimeRange (1.0f, 60000.0f), 80.0f);
    addBool (l, "kick_mode", "KICK MODE", false);

    // 2. [16-27], 3. [28-31]
    for (int e = 0; e < numEqualisers; ++e)
        addEqBandCore (eq, e, 0);

    // 4. [32-172]
    forEachOscillator ([&] (int o) { addOscillatorMain (l, o); });

    // 5. [173-180]
    addBool (l, "uni_enable", "Unison Enable", false);
    addBool (l, "uni_invert", "Unison Invert", false);
    addBool (l, "uni_hflip", "Unison Horizontal Flip", false);
    addInt (l, "uni_voices", "Unison Voices", 1, 8, 1);
    addFloat (l, "uni_detune", "Unison Detune", linear (0.0f, 100.0f, 0.1f), 0.0f);
    addFloat (l, "uni_pitch", "Unison Pitch", linear (-24.0f, 24.0f, 1.0f), 0.0f);
    addFloat (l, "uni_phase", "Unison Phase", linear (0.0f, 360.0f, 1.0f), 0.0f);
    addFloat (l, "uni_volume", "Unison Volume", linear (0.0f, 100.0f, 1.0f), 100.0f);

    // 6. [181-186]
    forEachOscillator ([&] (int o)
    {
        addBool (l, makeOscParamId (o, "chorus"), oscName (o, "CHORUS"), false);
        // An interval of 0 leaves the rate unstepped across 0..127, with 64 as the default.
        addFloat (l, makeOscParamId (o, "chorusrate"), oscName (o, "CHORUS RATE"), linear (0.0f, 127.0f, 0.0f), 64.0f);
    });

    // 7. [187]
    addBool (l, "mono_out", "MONO OUT", false);

    // 8. [188-193]
    forEachOscillator ([&] (int o)
    {
        addBool (l, makeOscParamId (o, "lfo1flip"), oscName (o, "LFO1 FLIP"), false);
        addBool (l, makeOscParamId (o, "lfo2flip"), oscName (o, "LFO2 FLIP"), false);
    });

    // 9. [194]
    addFloat (l, "hoover_mode", "HOOVER MODE", linear (-36.0f, 36.0f, 0.1f), 0.0f);

    // 10. [195-197], 11. [198-200]
    for (int e = 0; e < numEqualisers; ++e)
        addEqBypass (eq, e, 0);
    // The loop above adds four bypasses at 195..198. The global equaliser's bypass falls into
    // section 11 with these two floats, giving 198..200.
    addFloat (l, "pitch_env_curve", "KICK Pitch Curve", linear (-100.0f, 100.0f, 0.1f), 0.0f);
    addFloat (l, "tilt_eq", "TILT EQ", linear (-24.0f, 24.0f, 0.1f), 0.0f);

    // 12. [201-206]
    forEachOscillator ([&] (int o)
    {
        addFloat (l, makeOscParamId (o, "lfo1eqgain"), oscName (o, "LFO1 TO EQ GAIN"), linear (-48.0f, 48.0f, 0.01f), 0.0f);
        addFloat (l, makeOscParamId (o, "lfo2eqgain"), oscName (o, "LFO2 TO EQ GAIN"), linear (-48.0f, 48.0f, 0.01f), 0.0f);
    });

    // 13. [207-211]
    addBool (l, "fm_last", "FM LAST", false);
    addBool (l, "kt_hoover", "EQ KEYTRACK HOOVER", false);
    addBool (l, "kt_kick", "EQ KEYTRACK KICK", false);
    // The global equaliser's first-band post sits here. Its later bands got post from
    // addEqBandParameters, and the oscillator equalisers get every post in section 24.
    addEqPost (eq, 3, 0);
    addChoice (l, "uni_mode", "Unison Mode", { "Stack", "Step" }, 0);

    // 14. [212-214]
    forEachOscillator ([&] (int o) { addFloat (l, makeOscParamId (o, "env_hd"), oscName (o, "HOOVER DECAY"), longTimeRange(), 5.0f); });

    // 15. [215]
    addBool (l, "uni_post", "Unison Post", false);

    // 16. [216-224]
    forEachOscillator ([&] (int o)
    {
        addBool (l, makeOscParamId (o, "lfo1kt"), oscName (o, "LFO1 KEYTRACK"), false);
        addBool (l, makeOscParamId (o, "lfo2kt"), oscName (o, "LFO2 KEYTRACK"), false);
        addBool (l, makeOscParamId (o, "choruskt"), oscName (o, "CHORUS KEYTRACK"), false);
    });

    // 17. [225-266]
    for (int e = 0; e < numEqualisers; ++e)
        for (int b = 1; b < numEqBands; ++b)
            addEqBandParameters (eq, e, b);

    // 18. [267-269]
    forEachOscillator ([&] (int o) { addChoice (l, makeOscParamId (o, "detvoices"), oscName (o, "DETUNE VOICES"), { "7", "3" }, 0); });

    // 19. [270-281]
    forEachOscillator ([&] (int o)
    {
        addFloat (l, makeOscParamId (o, "env_ac"), oscName (o, "ATTACK CURVE"), linear (-100.0f, 100.0f, 0.1f), 0.0f);
        addFloat (l, makeOscParamId (o, "env_rc"), oscName (o, "RELEASE CURVE"), linear (-100.0f, 100.0f, 0.1f), 0.0f);
        addFloat (l, makeOscParamId (o, "lfo1att"), oscName (o, "LFO1 ATTACK"), shortTimeRange(), 0.0f);
        addFloat (l, makeOscParamId (o, "lfo2att"), oscName (o, "LFO2 ATTACK"), shortTimeRange(), 0.0f);
    });

    // 20. [282-284]
    addBool (l, "magma_postdc", "Magma Post DC", false);
    addBool (l, "uni_delay", "Unison Delay", false);
    addFloat (l, "uni_delaytime", "Unison Delay Time", skewCentre (0.0f, 500.0f, 0.1f, 60.0f), 0.0f);

    // 21. [285-287]
    forEachOscillator ([&] (int o) { addBool (l, makeOscParamId (o, "choruslfo"), oscName (o, "CHORUS LFO"), false); });

    // 22. [288-290], 23. [291]
    for (int o = 0; o < numOscillators; ++o)
        addBool (l, "uni_bypass" + juce::String (o + 1), "Unison Bypass OSC" + juce::String (o + 1), false);
    // Closes section 23 at index 291, after "uni_bypass1".."uni_bypass3". Those are built by hand,
    // not with makeOscParamId, so they carry no "osc" prefix.
    addBool (l, "uni_last", "Unison Post Last", false);

    // 24. [292-300]
    for (int e = 0; e < numOscillators; ++e)
        for (int b = 0; b < numEqBands; ++b)
            addEqPost (eq, e, b);

    // 25. [301-303]
    forEachOscillator ([&] (int o) { addChoice (l, makeOscParamId (o, "dig"), oscName (o, "SUPER PWM"), { "Off", "On", "Left", "Right" }, 0); });

    // 26. [304]
    addBool (l, "eqswap", "LFO EQ SWAP", false);

    // 27. [305-316]
    for (int e = 0; e < numEqualisers; ++e)
        for (int b = 0; b < numEqBands; ++b)
            addEqSlope (eq, e, b);

    // 28. [317-322]
    forEachOscillator ([&] (int o)
    {
        addFloat (l, makeOscParamId (o, "lfo1ratemod"), oscName (o, "LFO1 TO LFO2 RATE"), linear (-72.0f, 72.0f, 0.01f), 0.0f);
        addFloat (l, makeOscParamId (o, "lfo2ratemod"), oscName (o, "LFO2 TO LFO1 RATE"), linear (-72.0f, 72.0f, 0.01f), 0.0f);
    });

    // 29. [323-324]
    addFloat (l, "hoover_curve", "HOOVER CURVE", linear (-100.0f, 100.0f, 0.1f), 0.0f);
    addFloat (l, "kt_hoover_amt", "KT HOOVER AMOUNT", linear (-400.0f, 400.0f, 1.0f), 100.0f);

    // 30. [325-327]
    forEachOscillator ([&] (int o) { addFloat (l, makeOscParamId (o, "noise"), oscName (o, "NOISE"), linear (0.0f, 1.0f, 0.001f), 0.0f); });

    // 31. [328]
    addFloat (l, "fm_mix", "FM MIX", linear (0.0f, 100.0f, 1.0f), 100.0f);

    // The layout now holds all parameters in host index order and is handed to the caller.
    return l;
}
