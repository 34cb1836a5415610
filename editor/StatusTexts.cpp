/*
 * Turns parameter values and processor state into the short texts the status line and overlays
 * show: number formats, section names, and descriptions for oscillators, LFOs, unison, the clipper
 * chain and the equalisers. Values come either from the tree's raw atomics through readRaw, which
 * reads a missing parameter as 0, or from a parameter's own text through valueText, which gives
 * empty for a missing one. Most describers first check the oscillator or section index and return
 * empty when it is out of range, and many return empty when they have nothing to add.
 */
#include "StatusTexts.h"

#include "engine/support/MappingFunctions.h"
#include "../processor/PluginProcessor.h"

#include <cmath>

namespace StatusTexts
{
namespace
{
    using Processor = QuillfenAudioProcessor;

    bool isOscIndex (int osc) noexcept { return juce::isPositiveAndBelow (osc, numOscillators); }
    bool isSectionIndex (int section) noexcept { return juce::isPositiveAndBelow (section, numEqualisers); }
    bool isPageIndex (int page) noexcept { return juce::isPositiveAndBelow (page, numEqBands); }

    // Whole numbers from rounded doubles, safe for NaN and values beyond 64 bits.
    juce::int64 toInt64 (double value) noexcept
    {
        // value == value is false only for NaN.
        if (! (value == value))
            return 0;
        // 9e18 stays below the int64 limit of about 9.22e18, so the cast is defined even for
        // infinities.
        return (juce::int64) juce::jlimit (-9.0e18, 9.0e18, value);
    }

    // The nearest whole number, ties to even.
    juce::String rounded (double x) { return juce::String (toInt64 (std::nearbyint (x))); }

    // The nearest whole number, ties away from zero.
    juce::String roundedHalfAway (double x) { return juce::String (toInt64 (std::round (x))); }

    // A count of 10^-decimals units as a decimal text, sign in front.
    juce::String fromUnits (juce::int64 units, int decimals)
    {
        const bool negative = units < 0;
        // Padding to decimals + 1 digits keeps a 0 before the point: units -5 with 1 decimal pads
        // "5" to "05", splits it as "0.5" and returns "-0.5".
        auto digits = juce::String ((juce::uint64) (negative ? -units : units)).paddedLeft ('0', decimals + 1);

        if (decimals > 0)
            digits = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);

        return negative ? "-" + digits : digits;
    }

    juce::String signedWithOneDecimal (double x)
    {
        // Only positive values get a plus here; negatives already carry their minus from
        // withDecimals, and zero gets no sign.
        return (x > 0.0 ? "+" : "") + withDecimals (x, 1);
    }

    juce::String oscId (int osc, const juce::String& suffix) { return makeOscParamId (osc, suffix); }

    juce::String lfoId (int lfoPage, const char* lfo1Suffix, const char* lfo2Suffix)
    {
        // Page 1 picks the second LFO's suffix; every other page picks the first.
        return lfoPage == 1 ? lfo2Suffix : lfo1Suffix;
    }

    // A mode read as an integer, toward zero; NaN reads as 0.
    int truncated (const Processor& p, const juce::String& id)
    {
        const float value = readRaw (p, id);
        // The limit keeps the int cast defined for infinities and huge values.
        return value == value ? (int) juce::jlimit (-1.0e9f, 1.0e9f, std::trunc (value)) : 0;
    }

    bool exists (const Processor& p, const juce::String& id)
    {
        return p.parameters.getParameter (id) != nullptr;
    }

    // The clipper's mode while it is on, -1 while it is off.
    int activeClipperMode (const Processor& p)
    {
        return isOn (p, "clipper_on") ? truncated (p, "clipper_mode") : -1;
    }

    // Modes 1 and 2, the PreClip and 909 curves; mode 3 is Limit.
    bool clipperCurves (int clipperMode) noexcept { return clipperMode == 1 || clipperMode == 2; }

    // A list of oscillators: OSC1, OSC1+3 ...; "none" for an empty one.
    juce::String oscList (const bool (&included)[numOscillators])
    {
        // {true, false, true} gives "OSC1+3"; the first entry carries the full name and the rest
        // only their numbers.
        juce::String list;

        for (int k = 0; k < numOscillators; ++k)
            if (included[k])
                list << (list.isEmpty() ? oscSectionName (k) : "+" + juce::String (k + 1));

        return list;
    }

    juce::String eqPrefix (int section, int page) { return makeEqParamPrefix (section, page); }

    // Indexed by a bp value limited to 0..5.
    const char* const bandTypeWords[] { "BELL", "BP", "LS", "HS", "HP", "LP" };
} // namespace

//==============================================================================
juce::String withDecimals (double x, int decimals)
{
    // Example: 0.25 at 1 decimal scales to exactly 2.5, so the half goes up and the text is "0.3".
    // 0.15 is not exact in binary, so the fma test fails and the framework formats it. At 0
    // decimals, below 2^52, any fraction of a half or more rounds up: 2.5 gives "3".
    decimals = juce::jlimit (0, 15, decimals);

    // Infinities and NaN take the framework's own text.
    if (! std::isfinite (x))
        return juce::String (x);

    const double scale = std::pow (10.0, decimals); // exact up to 10^22
    const double magnitude = std::abs (x);
    const double scaled = magnitude * scale;
    const juce::String sign = x < 0.0 ? "-" : "";

    // Below 2^52 the units are whole numbers the double holds exactly; an exact half
    // there goes up. The framework's text rounds ties to even, everything else alike.
    if (scaled < 4503599627370496.0)
    {
        const double whole = std::floor (scaled);
        // fma forms magnitude * scale - scaled with a single rounding, so zero means the product
        // was already exact.
        const bool exactProduct = std::fma (magnitude, scale, -scaled) == 0.0;

        if (decimals == 0 || (exactProduct && scaled - whole == 0.5))
        {
            const bool up = scaled - whole >= 0.5;
            return sign + fromUnits ((juce::int64) whole + (up ? 1 : 0), decimals);
        }
    }

    // Above 2^52 every double is a whole number, so it is printed as one.
    if (decimals == 0)
        return sign + juce::String (toInt64 (magnitude));

    return sign + juce::String (magnitude, decimals);
}

// From 99.95 up one decimal would print 100.0 or more, so whole numbers take over: 12.34 gives
// "12.3", 123.4 gives "123".
juce::String formatOneDecimal (double v)
{
    return v < 99.95 ? withDecimals (v, 1) : rounded (v);
}

// 1234 gives "1.23" and 12345 gives "12.3"; from 9995 two decimals would round to 10.00, so one
// decimal is used there.
juce::String formatThousands (double v)
{
    if (v < 1000.0)
        return rounded (v);
    return withDecimals (v / 1000.0, v < 9995.0 ? 2 : 1);
}

// 2.0 gives "2"; 2.34 gives 23 tenths, "2.3"; -0.5 gives -5 tenths, "-0.5".
juce::String formatTenths (double v)
{
    const auto tenths = toInt64 (std::nearbyint (v * 10.0));
    return tenths % 10 == 0 ? juce::String (tenths / 10) : fromUnits (tenths, 1);
}

// Nearest half: 3.2 is 6 halves, "3"; 3.3 is 7 halves, written as 35 tenths, "3.5".
juce::String formatHalves (double v)
{
    const auto halves = toInt64 (std::nearbyint (v * 2.0));
    return halves % 2 == 0 ? juce::String (halves / 2) : fromUnits (halves * 5, 1);
}

//==============================================================================
juce::String oscSectionName (int osc) { return "OSC" + juce::String (osc + 1); }
juce::String lfoSectionName (int osc) { return oscSectionName (osc) + " LFO"; }

// Sections above 2 read GLOBAL: section 3, band 1 gives "GLOBAL EQ2".
juce::String eqSectionName (int section, int band)
{
    return (section > 2 ? juce::String ("GLOBAL") : oscSectionName (section)) + " EQ" + juce::String (band + 1);
}

//==============================================================================
float readRaw (const Processor& p, const juce::String& parameterId)
{
    const auto* raw = p.parameters.getRawParameterValue (parameterId);
    // A relaxed load reads this one value with no ordering against other parameters; a missing
    // parameter reads as 0.
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}

bool isOn (const Processor& p, const juce::String& parameterId)
{
    return readRaw (p, parameterId) >= 0.5f;
}

juce::String valueText (const Processor& p, const juce::String& parameterId)
{
    const auto* parameter = p.parameters.getParameter (parameterId);
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
}

// Above 3 gives 3; 0 or below, and NaN (both tests fail), gives 0; between them the nearest whole
// number: 0.4 gives 0, 1.6 gives 2.
int digMode (const Processor& p, int osc)
{
    const float dig = readRaw (p, oscId (osc, "dig"));
    return dig > 3.0f ? 3 : dig > 0.0f ? (int) std::nearbyint (dig) : 0;
}

// 0 off, 1 on, 2 key-tracked, 3 driven by the LFO; the LFO switch wins over key tracking.
int chorusMode (const Processor& p, int osc)
{
    if (! isOn (p, oscId (osc, "chorus")))
        return 0;
    if (isOn (p, oscId (osc, "choruslfo")))
        return 3;
    return isOn (p, oscId (osc, "choruskt")) ? 2 : 1;
}

// Sync counts only while the host reports a positive tempo; without one, a synced LFO falls
// through to the key-tracking check.
int lfoSyncMode (const Processor& p, int osc, int lfoPage)
{
    if (isOn (p, oscId (osc, lfoId (lfoPage, "lfo1sync", "lfo2sync"))) && p.hostBpm.load() > 0.0)
        return 1;
    return isOn (p, oscId (osc, lfoId (lfoPage, "lfo1kt", "lfo2kt"))) ? 2 : 0;
}

int unisonPostMode (const Processor& p)
{
    if (! isOn (p, "uni_post"))
        return 0;
    return isOn (p, "uni_last") ? 2 : 1;
}

// Either LFO's EQ gain at 0.005 or more in magnitude counts as active.
bool isLfoEqGainActive (const Processor& p, int osc)
{
    return std::abs (readRaw (p, oscId (osc, "lfo1eqgain"))) >= 0.005f
        || std::abs (readRaw (p, oscId (osc, "lfo2eqgain"))) >= 0.005f;
}

//==============================================================================
juce::String lfoWaveText (const Processor& p, int osc, int lfoPage)
{
    if (! isOscIndex (osc))
        return {};

    // A missing wave parameter gives empty; otherwise " Flipped" is appended while the flip switch
    // is on.
    const auto text = valueText (p, oscId (osc, lfoId (lfoPage, "lfo_wave", "lfo_wave2")));
    if (text.isEmpty())
        return {};

    return isOn (p, oscId (osc, lfoId (lfoPage, "lfo1flip", "lfo2flip"))) ? text + " Flipped" : text;
}

juce::String lfoEditingText (int osc, int lfoPage)
{
    if (! isOscIndex (osc))
        return {};
    // Oscillator 1, page 1 gives "OSC2 EDITING LFO2".
    return oscSectionName (osc) + " EDITING LFO" + juce::String (lfoPage + 1);
}

juce::String dcOffsetSuffix (int osc, int lfoPage)
{
    return isOscIndex (osc) && lfoPage == 0 ? " (no lfo)" : "";
}

juce::String lfoEqTargetSuffix (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};
    // Names the EQ that the LFO EQ gain reaches: the global band numbered after the oscillator
    // while eqswap is on, else the oscillator's first band.
    return isOn (p, "eqswap") ? " (GEQ" + juce::String (osc + 1) + ")" : " (EQ1)";
}

juce::String lfoEnvelopeText (const Processor& p, int osc, int lfoPage, bool altFaceActive, double knobValue)
{
    if (! isOscIndex (osc))
        return {};

    // On the alternative face only a value at or near zero gets a text, "OFF".
    if (altFaceActive)
        return knobValue <= 0.0001 ? "OFF" : "";

    const auto attackId = oscId (osc, lfoId (lfoPage, "lfo1att", "lfo2att"));
    // A missing attack, or one at or near zero, gives empty; otherwise the line reads "<decay> ATT
    // <attack>".
    if (! exists (p, attackId) || readRaw (p, attackId) <= 0.0001f)
        return {};

    return valueText (p, oscId (osc, lfoId (lfoPage, "lfo1decay", "lfo2decay"))) + " ATT " + valueText (p, attackId);
}

juce::String detVoicesText (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};

    const bool detuned = readRaw (p, oscId (osc, "det")) > 0.0f;

    // Mode 1 reads as 3 voices, every other mode as 7; the note says whether DET is above zero.
    if (truncated (p, oscId (osc, "detvoices")) == 1)
        return detuned ? "3 (outer)" : "3 (no DET)";
    return detuned ? "7 (full)" : "7 (no DET)";
}

juce::String fmAmountText (double x) { return formatTenths (x); }

juce::String fmPostEqText (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};

    // Modes are limited to 0..3; mode 0 gives empty.
    switch (juce::jlimit (0, 3, truncated (p, oscId (osc, "fmposteq"))))
    {
        case 1: return "Post (FM post-EQ)";
        case 2: return "Fold (wavefolder)";
        case 3: return "Even (T2 pixel)";
        default: return {};
    }
}

juce::String chorusModeText (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};

    switch (chorusMode (p, osc))
    {
        case 1: return "On";
        case 2: return "KT (follows note)";
        case 3: return "LFO2 RATE / " + juce::String (3);
        default: return "Off";
    }
}

juce::String digText (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};

    // Mode 0 digs nothing, so no text.
    const int mode = digMode (p, osc);
    if (mode == 0)
        return {};

    // Previous and next wrap around: for oscillator 0 the previous is 2 and the next is 1.
    const int previous = (osc + 2) % numOscillators;
    const int next = (osc + 1) % numOscillators;
    bool partner[numOscillators] {};

    // A neighbour counts only while it digs nothing itself and is not bypassed.
    auto isFree = [&p] (int k) { return digMode (p, k) == 0 && ! isOn (p, oscId (k, "bypass")); };

    // Mode 1 checks both neighbours, mode 2 only the previous, mode 3 only the next: OSC1 in mode
    // 3 with OSC2 free reads "Right (digs OSC2)".
    if (mode == 1 || mode == 2)
        partner[previous] = isFree (previous);
    if (mode == 1 || mode == 3)
        partner[next] = isFree (next);

    const auto list = oscList (partner);
    const char* const modeWords[] { "Off", "On", "Left", "Right" };
    return juce::String (modeWords[mode]) + " (digs " + (list.isEmpty() ? juce::String ("none") : list) + ")";
}

juce::String holdText (const Processor& p, int osc, double knobValue)
{
    // Kick mode gives no hold text.
    if (! isOscIndex (osc) || isOn (p, "kick_mode"))
        return {};
    // Compared with the float 4.995 widened to double, so a knob holding that float value reads
    // MAX.
    return knobValue >= (double) 4.995f ? "MAX (until key up)" : "";
}

juce::String decayText (const Processor& p, int osc, bool altFaceActive, double knobValue)
{
    if (! isOscIndex (osc))
        return {};

    // On the alternative face only the top of the range, 59.95 and above, gets MAX.
    if (altFaceActive)
        return knobValue >= (double) 59.95f ? "MAX (no dive)" : "";

    // Unless hoover_mode is 0.05 or more in magnitude there is no decay text; otherwise env_d's
    // text, HD, and env_hd's text, or MAX from 59.95.
    if (std::abs (readRaw (p, "hoover_mode")) < 0.05f)
        return {};

    const auto holdDecayId = oscId (osc, "env_hd");
    const auto holdDecay = readRaw (p, holdDecayId) >= 59.95f ? juce::String ("MAX") : valueText (p, holdDecayId);
    return valueText (p, oscId (osc, "env_d")) + " HD " + holdDecay;
}

namespace
{
    // Shared by attack and release: empty while the curve maps to zero through curveFromPercent,
    // else the time text with WIDE for a positive curve and TIGHT otherwise.
    juce::String curvedTimeText (const Processor& p, int osc, bool altFaceActive, double knobValue,
                                 const char* curveSuffix, const char* timeSuffix)
    {
        if (! isOscIndex (osc))
            return {};

        if (altFaceActive)
            return curveText (knobValue);

        const float curve = readRaw (p, oscId (osc, curveSuffix));
        if (curveFromPercent (curve) == 0.0)
            return {};

        return valueText (p, oscId (osc, timeSuffix)) + (curve > 0.0f ? " WIDE" : " TIGHT");
    }
} // namespace

juce::String attackText (const Processor& p, int osc, bool altFaceActive, double knobValue)
{
    return curvedTimeText (p, osc, altFaceActive, knobValue, "env_ac", "env_a");
}

juce::String releaseText (const Processor& p, int osc, bool altFaceActive, double knobValue)
{
    return curvedTimeText (p, osc, altFaceActive, knobValue, "env_rc", "env_r");
}

// A knob at 12.5 mapping to a non-zero curve gives "+12.5 WIDE".
juce::String curveText (double x)
{
    if (curveFromPercent (x) == 0.0)
        return "LINEAR";
    return signedWithOneDecimal (x) + (x > 0.0 ? " WIDE" : " TIGHT");
}

juce::String lfoRateOverlayText (const Processor& p, int osc, int lfoPage, double rateControlValue)
{
    if (! isOscIndex (osc))
        return {};

    const auto rateId = oscId (osc, lfoId (lfoPage, "lforate", "lforate2"));

    // While synced with a tempo, the rate's normalised value picks an entry of syncDivisions and
    // its name is shown.
    if (isOn (p, oscId (osc, lfoId (lfoPage, "lfo1sync", "lfo2sync"))) && p.hostBpm.load() > 0.0 && exists (p, rateId))
        return syncDivisions[(size_t) syncDivisionIndex (normaliseLfoRate (readRaw (p, rateId)))].name;

    // Otherwise the control value rounds half away from zero: 2.5 gives "3".
    return roundedHalfAway (rateControlValue);
}

juce::String lfoRateValueText (const Processor& p, int osc, int lfoPage, double rateControlValue)
{
    if (! isOscIndex (osc))
        return {};

    switch (lfoSyncMode (p, osc, lfoPage))
    {
        // Synced: the same text as the overlay; a free rate, mode 0, gives empty.
        case 1:
            return lfoRateOverlayText (p, osc, lfoPage, rateControlValue);

        case 2:
        {
            const auto rateId = oscId (osc, lfoId (lfoPage, "lforate", "lforate2"));
            if (! exists (p, rateId))
                return {};

            // Relative to the note the key tracking is tuned to (C2, 65.41 Hz).
            const double ratio = rateControlValue / (440.0 * std::exp2 (-2.75));
            const auto text = valueText (p, rateId);

            if (! (ratio > 0.0))
                return text + " (0x)";

            // Smaller ratios get more decimals so they keep visible digits: 0.05 gives 4 decimals,
            // "0.0500x".
            const int decimals = ratio >= 10.0 ? 1 : ratio >= 0.1 ? 2 : ratio >= 0.001 ? 4 : 6;
            return text + " (" + withDecimals (ratio, decimals) + "x)";
        }

        default:
            return {};
    }
}

juce::String lfoSyncText (const Processor& p, int osc, int lfoPage)
{
    if (! isOscIndex (osc))
        return {};

    // For example "OSC1 LFO2 RATE Free (no BPM)" when the host reports no tempo.
    const auto head = oscSectionName (osc) + " LFO" + juce::String (lfoPage + 1) + " RATE ";

    switch (lfoSyncMode (p, osc, lfoPage))
    {
        case 1: return head + "Sync (host tempo)";
        case 2: return head + "KT (follows note)";
        default: return head + (p.hostBpm.load() > 0.0 ? "Free" : "Free (no BPM)");
    }
}

juce::String ringText (const Processor& p, int osc)
{
    if (! isOscIndex (osc))
        return {};

    // Mode 1 pairs with the next oscillator, mode 2 with the previous, mode 3 with both; other
    // values give empty.
    const int mode = truncated (p, oscId (osc, "ring"));
    if (mode < 1 || mode > 3)
        return {};

    bool partner[numOscillators] {};
    // For oscillator 2 in mode 1 the only partner is oscillator 0, so the text reads "Right (with
    // OSC1)".
    partner[(osc + 1) % numOscillators] = mode != 2;
    partner[(osc + 2) % numOscillators] = mode != 1;

    const char* const modeWords[] { "Off", "Right", "Left", "All" };
    return juce::String (modeWords[mode]) + " (with " + oscList (partner) + ")";
}

juce::String chorusRateText (const Processor& p, int osc, double knobValue)
{
    if (! isOscIndex (osc))
        return {};

    // While the chorus follows the LFO, the processor's rates are shown, the key-tracked one when
    // it is positive.
    if (p.isChorusLfoOn (osc))
    {
        const double keyRate = p.getChorusLfoKeytrackRate (osc);
        if (keyRate > 0.0)
            return "LFO2 KT " + withDecimals (keyRate, 2) + " Hz";
        return "LFO2 " + withDecimals (p.getChorusLfoRate (osc), 2) + " Hz";
    }

    // The knob's mapping, taken in double precision from its single-precision constants.
    const double position = juce::jlimit (0.0, 1.0, knobValue / 127.0);
    // Maps 0..127 exponentially onto 0.1..20 Hz: 0 gives 0.10 Hz, 63.5 about 1.41 Hz, 127 gives
    // 20.00 Hz.
    const double hz = (double) 0.1f * std::pow ((double) (20.0f / 0.1f), position);
    const auto text = withDecimals (hz, 2) + " Hz";

    // A knob sitting on a whole number also shows that number, e.g. "127 = 20.00 Hz".
    if (std::abs (knobValue - std::nearbyint (knobValue)) <= 0.0001)
        return rounded (knobValue) + " = " + text;
    return text;
}

//==============================================================================
juce::String latencyText (int samples, double sampleRate)
{
    if (samples <= 0)
        return "no latency";

    // At 48000 Hz, 64 samples give "+64 smp (1.33 ms)"; a rate of 0 or less shows 0 ms.
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return "+" + juce::String (samples) + " smp (" + withDecimals (ms, ms < 10.0 ? 2 : 1) + " ms)";
}

juce::String oversamplingValueText (const Processor& p, int index)
{
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (p.parameters.getParameter ("oversampling"));

    if (choice == nullptr || index < 0 || index >= choice->choices.size())
        return {};

    // Indices above 4 are not queried and show as no latency.
    const int latency = index <= 4 ? p.getOversamplingLatency (index) : 0;
    return choice->choices[index] + " " + latencyText (latency, p.currentSampleRate);
}

juce::String fmLastText (const Processor& p)
{
    const double rate = p.currentSampleRate;
    // 20 ms in samples, rounded: 882 at 44100 Hz.
    const auto samples = (int) juce::jlimit (0.0, 1.0e9, std::round (rate * 0.02));

    if (isOn (p, "fm_last"))
        return "On " + latencyText (samples, rate);
    return "Off (on: +" + juce::String (samples) + " smp)";
}

juce::String fmMixText (const Processor& p, bool mixDragging)
{
    // The mix text shows only while it is being dragged.
    if (! mixDragging)
        return {};
    return (isOn (p, "fm_last") ? "FM LAST MIX " : "FM MIX ") + rounded (readRaw (p, "fm_mix")) + " %";
}

juce::String tiltText (double x)
{
    // Below 0.05 in magnitude, compared in float, reads FLAT.
    if (std::abs ((float) x) < 0.05f)
        return "FLAT";
    return signedWithOneDecimal (x) + (x > 0.0 ? " dB BRIGHT" : " dB DARK");
}

juce::String pitchEnvTimeText (double ms, double bpm)
{
    if (ms < 1000.0)
        return rounded (ms) + " ms";

    // A bar is taken as four beats of 60000 / bpm ms: 1500 ms at 120 BPM gives "1.500 s (0.75
    // bars)".
    auto text = withDecimals (ms / 1000.0, 3) + " s";

    if (bpm > 0.0)
        text << " (" << withDecimals (bpm * ms / 240000.0, 2) << " bars)";

    return text;
}

juce::String pitchEnvCurveText (double x)
{
    // Below 0.05 in magnitude reads LINEAR.
    if (std::abs (x) < 0.05)
        return "LINEAR";
    return signedWithOneDecimal (x) + (x > 0.0 ? " PUNCH" : " DIVE");
}

juce::String hooverText (const Processor& p, bool altFaceActive, double knobValue)
{
    // The alternative face shows the curve; otherwise the amount in semitones, with WIDE or TIGHT
    // added while hoover_curve maps to a non-zero curve.
    if (altFaceActive)
        return curveText (knobValue);

    if (std::abs (knobValue) < 0.05)
        return "OFF";

    auto text = signedWithOneDecimal (knobValue) + " st";
    const float curve = readRaw (p, "hoover_curve");

    if (curveFromPercent (curve) != 0.0)
        text << (curve > 0.0f ? " WIDE" : " TIGHT");

    return text;
}

juce::String eqSwapText (const Processor& p)
{
    return isOn (p, "eqswap") ? "On (OSCX > GEQX)" : "Off (OSCX > EQ1)";
}

juce::String magmaText (const Processor& p)
{
    // Only preamp mode 3 gets a text.
    return truncated (p, "preamp") == 3 ? "Magma (Drive + hard glue)" : "";
}

juce::String clipperText (const Processor& p)
{
    // The clipper's mode while it is on; off, and any other mode, give empty.
    switch (activeClipperMode (p))
    {
        case 1: return "Clipper PreClip (hard, before FM)";
        case 2: return "Clipper 909 (soft, before FM)";
        case 3: return "Clipper Limit (clean, no clip)";
        default: return {};
    }
}

juce::String clipperModeText (const Processor& p)
{
    return isOn (p, "clipper_on") ? valueText (p, "clipper_mode") : juce::String();
}

juce::String magmaPostDcText (const Processor& p)
{
    // The texts follow where the offset lands: the drive when off, else nothing, Limit, a curve or
    // the hard clip, depending on the active clipper mode.
    if (! isOn (p, "magma_postdc"))
        return "Off (DC in the drive)";

    const int clipper = activeClipperMode (p);

    if (clipper < 0)
        return "On (just an offset)";
    if (clipper == 3)
        return "On (into LIMIT)";
    return clipperCurves (clipper) ? "On (into the curve)" : "On (into HARD clip)";
}

juce::String unisonPostText (const Processor& p)
{
    const bool unison = isOn (p, "uni_enable");

    // Texts change with the uni_enable switch, since unison must be on for the post modes to act.
    switch (unisonPostMode (p))
    {
        case 2: return unison ? "Last (copies after FM + EQ)" : "Last (waits for UNISON)";
        case 1: return unison ? "(copies after FM)" : "Post (waits for UNISON)";
        default: return unison ? "Off (unison before FM)" : "Off (needs UNISON)";
    }
}

juce::String unisonDelayText (const Processor& p)
{
    const bool delayed = isOn (p, "uni_delay");

    // Without unison the texts only say that the switch waits; with it, delay and post choose
    // between late voices and a late echo.
    if (! isOn (p, "uni_enable"))
        return delayed ? "On (waits for UNISON)" : "Off (needs UNISON)";
    if (! delayed)
        return "Off (PHASE knob)";
    return isOn (p, "uni_post") ? "On (copies echo late)" : "On (voices enter late)";
}

juce::String unisonModeText (const Processor& p)
{
    // Mode 1 is Step; every other mode reads as Stack.
    const bool step = truncated (p, "uni_mode") == 1;

    if (isOn (p, "uni_enable"))
        return step ? "Step (voices climb)" : "Stack (voices together)";
    return step ? "Step (needs UNISON)" : "Stack (needs UNISON)";
}

juce::String unisonPhaseText (bool uniDelayTimeMode, double faderValue)
{
    // Only in delay-time mode; 0 or less reads as the plain PHASE setting.
    if (! uniDelayTimeMode)
        return {};
    if (faderValue <= 0.0)
        return "0 (PHASE " + juce::String (360) + ")";
    return formatOneDecimal (faderValue) + " ms per voice";
}

juce::String unisonPhaseOverlayText (bool uniDelayTimeMode, double faderValue)
{
    return uniDelayTimeMode ? formatOneDecimal (faderValue) : juce::String();
}

juce::String unisonDetuneText (const Processor& p)
{
    // Only Step mode spreads detune and pitch per voice, so other modes give empty.
    if (truncated (p, "uni_mode") != 1 || ! exists (p, "uni_detune"))
        return {};
    return "+/-" + valueText (p, "uni_detune") + " per pair";
}

juce::String unisonPitchText (const Processor& p)
{
    if (truncated (p, "uni_mode") != 1 || ! exists (p, "uni_pitch"))
        return {};
    return valueText (p, "uni_pitch") + " per voice";
}

//==============================================================================
juce::String eqFrequencyText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section) || ! isPageIndex (page))
        return {};

    // The offset is in semitones from the scope's reference note and is converted at the host rate
    // times 2 to the power of the oversampling choice, e.g. 48000 Hz at choice 2 becomes 192000
    // Hz.
    const auto prefix = eqPrefix (section, page);
    if (! exists (p, prefix + "offset") || ! exists (p, prefix + "bp"))
        return {};

    const double offset = readRaw (p, prefix + "offset");
    const double noteHz = p.scope.referenceFrequency;
    const double hostRate = p.currentSampleRate;

    // Without a positive note or rate only the semitone text is shown.
    if (! (noteHz > 0.0) || ! (hostRate > 0.0))
        return formatHalves (offset);

    const int factorIndex = juce::jlimit (0, 4, truncated (p, "oversampling"));
    const auto bandType = (unsigned int) juce::jlimit (0, 5, truncated (p, prefix + "bp"));
    const double hz = eqFrequencyFromOffset (noteHz, offset, bandType, hostRate * (double) (1 << factorIndex));

    juce::String frequency;
    // 12345 Hz gives "12.3 kHz", 1234 Hz "1.23 kHz", 456.7 Hz "457 Hz" and 45.67 Hz "45.7 Hz".
    if (hz >= 10000.0)
        frequency = withDecimals (hz / 1000.0, 1) + " kHz";
    else if (hz >= 1000.0)
        frequency = withDecimals (hz / 1000.0, 2) + " kHz";
    else if (hz >= 100.0)
        frequency = rounded (hz) + " Hz";
    else
        frequency = withDecimals (hz, 1) + " Hz";

    return formatHalves (offset) + " st " + frequency;
}

juce::String eqFilterTypeText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section) || ! isPageIndex (page))
        return {};

    const auto text = valueText (p, eqPrefix (section, page) + "bp");
    // The last section is the global one, which adds "(all)".
    if (text.isEmpty() || section != numEqualisers - 1)
        return text;
    return text + " (all)";
}

namespace
{
    // A missing slope counts as 12 dB.
    bool isGentleSlope (const Processor& p, const juce::String& prefix)
    {
        // Only a slope present and truncating to 0 counts as gentle.
        return exists (p, prefix + "slope") && truncated (p, prefix + "slope") == 0;
    }
} // namespace

juce::String eqSlopeText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section) || ! isPageIndex (page))
        return {};

    const auto prefix = eqPrefix (section, page);
    const auto text = valueText (p, prefix + "slope");
    return isGentleSlope (p, prefix) ? text + " (no Q)" : text;
}

juce::String eqQText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section) || ! isPageIndex (page))
        return {};

    const auto prefix = eqPrefix (section, page);
    // The Q text shows only for a gentle slope.
    if (! isGentleSlope (p, prefix))
        return {};
    return valueText (p, prefix + "q") + " (off: 6 dB)";
}

juce::String eqPostText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section) || ! isPageIndex (page) || ! isOn (p, eqPrefix (section, page) + "post"))
        return {};

    const int clipper = activeClipperMode (p);

    // Preamp mode 3 is checked before the clipper, so it decides the text whatever clipper mode is
    // active.
    if (truncated (p, "preamp") == 3)
        return clipperCurves (clipper) ? "On (into the curve)" : "On (post glue)";
    if (clipper < 0)
        return "On (at the end)";
    if (clipperCurves (clipper))
        return isOn (p, "fm_last") ? "On (post FM LAST)" : "On (post curve)";
    if (clipper == 3)
        return "On (pre LIMIT)";
    return "On (pre HARD clip)";
}

// Lists every band of the section; page only numbers the header. A band reads OFF when bypassed,
// "--" when a bell with gain under 0.05 and no LFO gain reaching it, else its type word with *
// while post, e.g. "OSC1 EQ2: BELL* | -- | OFF".
juce::String eqPageText (const Processor& p, int section, int page)
{
    if (! isSectionIndex (section))
        return {};

    const bool global = section == numEqualisers - 1;
    const bool swapped = isOn (p, "eqswap");
    juce::StringArray words;

    for (int band = 0; band < numEqBands; ++band)
    {
        const auto prefix = eqPrefix (section, band);
        const int type = juce::jlimit (0, 5, truncated (p, prefix + "bp"));

        // The LFO EQ gain reaches a global band from its oscillator while swapped,
        // and an oscillator's first band from its own oscillator otherwise.
        const bool lfoModulated = global ? swapped && isLfoEqGainActive (p, band)
                                         : ! swapped && band == 0 && isLfoEqGainActive (p, section);

        if (isOn (p, prefix + "bypass"))
            words.add ("OFF");
        else if (truncated (p, prefix + "bp") == 0 && std::abs (readRaw (p, prefix + "gain")) < 0.05f && ! lfoModulated)
            words.add ("--");
        else
            words.add (juce::String (bandTypeWords[type]) + (isOn (p, prefix + "post") ? "*" : ""));
    }

    return (global ? juce::String ("GLOBAL") : oscSectionName (section)) + " EQ" + juce::String (page + 1)
         + ": " + words.joinIntoString (" | ");
}
} // namespace StatusTexts
