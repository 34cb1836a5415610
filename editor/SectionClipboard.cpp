/*
 * Copies the values of one synth section into a process-wide buffer and writes them back into the
 * same or another section of the same kind. Each kind has a fixed table of parameter names, each
 * with a storage rule. copySection reads every raw value through StatusTexts::readRaw, normalises
 * it with toStored and keeps it at the table's position. pasteSection walks the same table in the
 * same order, writing each value through setParameterPlainValue and then calling the optional
 * AfterWrite. A Section turns the table's names into full identifiers, and the public entry points
 * check indices first and return the status text to show.
 */
#include "SectionClipboard.h"

#include "../processor/PluginProcessor.h"
#include "StatusTexts.h"

#include <cmath>

bool setParameterPlainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, float plainValue)
{
    auto* parameter = tree.getParameter (parameterId);

    // A NaN is rejected here because jlimit's comparisons are all false for it, so it would pass
    // through the limit below unchanged.
    if (parameter == nullptr || std::isnan (plainValue))
        return false;

    // Limited first, so that infinities and values beyond the range land on its ends;
    // the conversion then snaps to a legal value.
    const auto& range = parameter->getNormalisableRange();
    const float normalised = parameter->convertTo0to1 (juce::jlimit (range.start, range.end, plainValue));

    // A conversion that gives no finite number writes nothing, so only a value in 0..1 reaches the
    // host.
    if (! std::isfinite (normalised))
        return false;

    // The second limit catches a conversion that lands a hair outside 0..1; setValueNotifyingHost
    // then informs the host and the tree's listeners.
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    return true;
}

namespace SectionClipboard
{
namespace
{
    // How a raw value is stored.
    enum class Stored
    {
        plain,    // as it is
        flag,     // a switch: on from 0.5
        whole,    // truncated toward zero
        rounded,  // nearest whole number
        isOne,    // truncated and compared with 1
        bandType, // truncated, 0..5
        slope     // truncated, 0..2
    };

    // One row of a table: a global identifier for KICK and UNISON, or a suffix for the other
    // kinds, and the rule its raw value is kept by.
    struct Entry
    {
        const char* name;
        Stored stored;
    };

    using S = Stored;

    // Global identifiers, used as they stand by globalSection.
    constexpr Entry kickEntries[] {
        { "pitch_env_amount", S::plain }, { "pitch_env_time", S::plain }, { "pitch_env_curve", S::plain },
        { "kt_kick", S::flag },
    };

    // uni_mode is kept as 1 only when its truncated value is exactly 1, and 0 for every other
    // mode.
    constexpr Entry unisonEntries[] {
        { "uni_enable", S::flag }, { "uni_invert", S::flag }, { "uni_hflip", S::flag }, { "uni_mode", S::isOne },
        { "uni_post", S::flag }, { "uni_last", S::flag }, { "uni_delay", S::flag },
        { "uni_voices", S::plain }, { "uni_detune", S::plain }, { "uni_pitch", S::plain }, { "uni_phase", S::plain },
        { "uni_delaytime", S::plain }, { "uni_volume", S::plain },
        { "uni_bypass1", S::flag }, { "uni_bypass2", S::flag }, { "uni_bypass3", S::flag },
    };

    // Neither the oscillator's equaliser, nor its LFOs, "bypass" or "noise".
    constexpr Entry oscEntries[] {
        { "wave", S::whole }, { "coarse", S::plain }, { "fine", S::plain }, { "pwm", S::plain },
        { "lfopwm", S::plain }, { "det", S::plain }, { "detvoices", S::isOne }, { "fmsrc", S::whole },
        { "fmamt", S::plain }, { "ring", S::whole }, { "ringamt", S::plain }, { "fmmode", S::whole },
        { "phase", S::plain }, { "truephase", S::flag }, { "level", S::plain }, { "fmlp", S::plain },
        { "env_dl", S::plain }, { "env_a", S::plain }, { "env_h", S::plain }, { "env_d", S::plain },
        { "env_hd", S::plain }, { "env_s", S::plain }, { "env_r", S::plain }, { "env_ac", S::plain },
        { "env_rc", S::plain }, { "invert", S::flag }, { "dig", S::rounded }, { "hflip", S::flag },
        { "fmposteq", S::whole }, { "chorus", S::flag }, { "choruskt", S::flag }, { "choruslfo", S::flag },
        { "chorusrate", S::plain },
    };

    // Both LFOs, whichever page the section shows.
    constexpr Entry lfoEntries[] {
        { "lfo1freq", S::plain }, { "lfo1gain", S::plain }, { "lfo1q", S::plain }, { "dcoffset", S::plain },
        { "lfo2freq", S::plain }, { "lfo2gain", S::plain }, { "lfo2q", S::plain }, { "lfo2dc", S::plain },
        { "lfophase", S::plain }, { "lforate", S::plain }, { "lfostart", S::plain }, { "lfophase2", S::plain },
        { "lforate2", S::plain }, { "lfostart2", S::plain }, { "lfo1pitch", S::plain }, { "lfo2pitch", S::plain },
        { "lfo1eqgain", S::plain }, { "lfo2eqgain", S::plain }, { "lfo1ratemod", S::plain }, { "lfo2ratemod", S::plain },
        { "lfo1decay", S::plain }, { "lfo2decay", S::plain }, { "lfo1att", S::plain }, { "lfo2att", S::plain },
        { "lfo1sync", S::flag }, { "lfo2sync", S::flag }, { "lfo1kt", S::flag }, { "lfo2kt", S::flag },
        { "lfo_wave", S::whole }, { "lfo_wave2", S::whole }, { "lfo1flip", S::flag }, { "lfo2flip", S::flag },
    };

    // Band suffixes that eqSection prefixes; bp is kept in 0..5 and slope in 0..2, whatever the
    // raw value.
    constexpr Entry eqEntries[] {
        { "offset", S::plain }, { "gain", S::plain }, { "q", S::plain },
        { "bp", S::bandType }, { "post", S::flag }, { "slope", S::slope },
    };

    // A view of one constant array, so tables of different lengths share one type.
    struct Table
    {
        const Entry* entries;
        int size;
    };

    // Deduces the count from the array and fails to compile for any table longer than maxValues,
    // the size of Buffer::values that copy and paste index into; oscEntries has exactly 33
    // entries.
    template <size_t n>
    constexpr Table tableOf (const Entry (&entries)[n])
    {
        static_assert (n <= (size_t) maxValues);
        return { entries, (int) n };
    }

    // Kind::eq, and any value outside the named enumerators, falls through to the EQ table, so a
    // table is always returned.
    Table tableOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::kick: return tableOf (kickEntries);
            case Kind::unison: return tableOf (unisonEntries);
            case Kind::osc: return tableOf (oscEntries);
            case Kind::lfo: return tableOf (lfoEntries);
            case Kind::eq: break;
        }
        return tableOf (eqEntries);
    }

    // A raw 2.7 is kept as 2.7 by plain, 1 by flag, 2 by whole, 3 by rounded, 0 by isOne and 2 by
    // bandType and slope; a raw 7.9 under bandType truncates to 7 and is limited to 5.
    float toStored (float raw, Stored stored)
    {
        switch (stored)
        {
            case S::flag: return raw >= 0.5f ? 1.0f : 0.0f;
            case S::whole: return std::trunc (raw);
            // Under the default rounding mode ties go to even, so 2.5 is kept as 2 and 3.5 as 4.
            case S::rounded: return std::nearbyint (raw);
            case S::isOne: return std::trunc (raw) == 1.0f ? 1.0f : 0.0f;
            case S::bandType: return juce::jlimit (0.0f, 5.0f, std::trunc (raw));
            case S::slope: return juce::jlimit (0.0f, 2.0f, std::trunc (raw));
            case S::plain: break;
        }
        return raw;
    }

    // The section a copy reads or a paste writes: its identifiers and its place.
    struct Section
    {
        // Maps a table name to the identifier in the tree; each builder captures what it needs by
        // value, so the Section holds no reference to its caller.
        std::function<juce::String (const char* name)> makeId;
        // Copied into the buffer as the source, which sourceWord names later.
        int index = 0; // oscillator or equaliser section
        int band = 0;
    };

    // Index and band stay 0; wordOf ignores them for KICK and UNISON.
    Section globalSection() { return { [] (const char* name) { return juce::String (name); } }; }
    Section oscSection (int osc) { return { [osc] (const char* name) { return makeOscParamId (osc, name); }, osc }; }

    // The prefix is built once and captured, so each entry only appends its suffix.
    Section eqSection (int section, int band)
    {
        return { [prefix = makeEqParamPrefix (section, band)] (const char* name) { return prefix + name; }, section, band };
    }

    bool isOscIndex (int osc) noexcept { return juce::isPositiveAndBelow (osc, numOscillators); }

    bool isBand (int section, int band) noexcept
    {
        return juce::isPositiveAndBelow (section, numEqualisers) && juce::isPositiveAndBelow (band, numEqBands);
    }

    juce::String wordOf (Kind kind, int index, int band)
    {
        switch (kind)
        {
            case Kind::kick: return "KICK";
            case Kind::unison: return "UNISON";
            case Kind::osc: return StatusTexts::oscSectionName (index);
            case Kind::lfo: return StatusTexts::lfoSectionName (index);
            case Kind::eq: break;
        }
        return StatusTexts::eqSectionName (index, band);
    }

    // Overwrites the kind's buffer in place. Slots past the table's size keep what an earlier copy
    // left, but paste reads only the first size slots. A parameter missing from the tree reads as
    // 0 through readRaw, so every slot of the table is filled.
    juce::String copySection (Kind kind, const QuillfenAudioProcessor& p, const Section& from)
    {
        auto& target = buffer (kind);
        const auto table = tableOf (kind);
        target.hasCopy = true;
        target.source = from.index;
        target.sourceBand = from.band;

        for (int i = 0; i < table.size; ++i)
        {
            const auto& entry = table.entries[i];
            target.values[(size_t) i] = toStored (StatusTexts::readRaw (p, from.makeId (entry.name)), entry.stored);
        }

        // For example "OSC2 COPIED" or "GLOBAL EQ1 COPIED".
        return copiedText (wordOf (kind, from.index, from.band));
    }

    // Pasting into the section that was copied from is allowed. Each write's result is ignored: a
    // missing parameter or a NaN value leaves that parameter as it is, and afterWrite still runs
    // for that name.
    juce::String pasteSection (Kind kind, QuillfenAudioProcessor& p, const Section& to, const AfterWrite& afterWrite)
    {
        const auto& source = buffer (kind);
        if (! source.hasCopy)
            return nothingCopiedText;

        const auto table = tableOf (kind);

        for (int i = 0; i < table.size; ++i)
        {
            const auto* name = table.entries[i].name;
            setParameterPlainValue (p.parameters, to.makeId (name), source.values[(size_t) i]);

            if (afterWrite != nullptr)
                afterWrite (name);
        }

        const auto target = wordOf (kind, to.index, to.band);
        // KICK and UNISON have a single section, so only the target is named; the other kinds name
        // the source from the buffer, e.g. "OSC1 > OSC2 PASTED".
        if (kind == Kind::kick || kind == Kind::unison)
            return target + " PASTED";
        return pastedFromToText (sourceWord (kind), target);
    }
} // namespace

// One function-local static array built on first call, indexed by Kind's underlying value; its
// five slots follow the enumerators' order.
Buffer& buffer (Kind kind)
{
    static std::array<Buffer, 5> buffers;
    return buffers[(size_t) kind];
}

// Index i of the result names slot i of the kind's buffer.
juce::StringArray valueNames (Kind kind)
{
    juce::StringArray names;
    const auto table = tableOf (kind);

    for (int i = 0; i < table.size; ++i)
        names.add (table.entries[i].name);

    return names;
}

// KICK and UNISON use global identifiers and pass no afterWrite.
juce::String copyKick (const QuillfenAudioProcessor& p) { return copySection (Kind::kick, p, globalSection()); }
juce::String pasteKick (QuillfenAudioProcessor& p) { return pasteSection (Kind::kick, p, globalSection(), {}); }
juce::String copyUnison (const QuillfenAudioProcessor& p) { return copySection (Kind::unison, p, globalSection()); }
juce::String pasteUnison (QuillfenAudioProcessor& p) { return pasteSection (Kind::unison, p, globalSection(), {}); }

// An oscillator index out of range returns an empty text and leaves the buffer untouched; the
// other per-section entry points below behave the same.
juce::String copyOsc (const QuillfenAudioProcessor& p, int osc)
{
    return isOscIndex (osc) ? copySection (Kind::osc, p, oscSection (osc)) : juce::String();
}

juce::String pasteOsc (QuillfenAudioProcessor& p, int osc, const AfterWrite& afterWrite)
{
    return isOscIndex (osc) ? pasteSection (Kind::osc, p, oscSection (osc), afterWrite) : juce::String();
}

// Both LFOs sit under the oscillator's own identifiers, so the LFO table uses oscSection too.
juce::String copyLfo (const QuillfenAudioProcessor& p, int osc)
{
    return isOscIndex (osc) ? copySection (Kind::lfo, p, oscSection (osc)) : juce::String();
}

juce::String pasteLfo (QuillfenAudioProcessor& p, int osc, const AfterWrite& afterWrite)
{
    return isOscIndex (osc) ? pasteSection (Kind::lfo, p, oscSection (osc), afterWrite) : juce::String();
}

juce::String copyEq (const QuillfenAudioProcessor& p, int section, int band)
{
    return isBand (section, band) ? copySection (Kind::eq, p, eqSection (section, band)) : juce::String();
}

juce::String pasteEq (QuillfenAudioProcessor& p, int section, int band, const AfterWrite& afterWrite)
{
    return isBand (section, band) ? pasteSection (Kind::eq, p, eqSection (section, band), afterWrite) : juce::String();
}

juce::String copiedText (const juce::String& sectionWord) { return sectionWord + " COPIED"; }

juce::String pastedFromToText (const juce::String& from, const juce::String& to)
{
    return from + " > " + to + " PASTED";
}

juce::String copyButtonText (const juce::String& sectionWord) { return "COPY " + sectionWord; }

// Reads hasCopy at call time, so the hover text changes as soon as any copy fills the buffer.
juce::String pasteButtonText (Kind kind, const juce::String& sectionWord)
{
    return buffer (kind).hasCopy ? "PASTE " + sectionWord : juce::String ("PASTE: ") + nothingCopiedText;
}

juce::String pasteFromToButtonText (Kind kind, const juce::String& targetWord)
{
    // For example "PASTE OSC1 > OSC2", or "PASTE: NOTHING COPIED YET" before any copy.
    return pasteButtonText (kind, sourceWord (kind) + " > " + targetWord);
}

juce::String sourceWord (Kind kind)
{
    const auto& copied = buffer (kind);
    // Before any copy source and sourceBand are 0, which names OSC1, OSC1 LFO or OSC1 EQ1.
    return wordOf (kind, copied.source, copied.sourceBand);
}
} // namespace SectionClipboard
