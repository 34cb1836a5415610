#pragma once

// Builds the factory-program documents from the parameter table and a short list of
// changes per program (programs.txt), and writes them as a C++ source file.
// Header-only so that the generator program and the test that keeps the committed
// source current share one implementation.
//
// programs.txt, line by line ('#' starts a comment):
//   program NAME                 starts a program
//   differ N                     how many parameters differ from their defaults (checked)
//   kick yes|no NORMAL KICK      kick memory: initialised, and what the normal and kick
//                                sets hold: program (its envelopes), defaults, zeros, seed
//   view eq3=2 lfo1=1 ...        editor view entries (eq0..eq3, lfo0..lfo2, back)
//   ID = VALUE [VALUE VALUE]     a parameter: a number, on/off or a choice text (quoted
//                                when it has spaces); "osc*_" and "eq*_" stand for the
//                                three oscillators, with one value for all or one each

#include "processor/ParameterLayout.h"
#include "processor/StateDocument.h"
#include "processor/StateTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <vector>

namespace ProgramGenerator
{
enum class EnvelopeSet { program, defaults, zeros, seed };

struct ProgramSpec
{
    juce::String name;
    int expectedDiffer = -1;
    std::vector<std::pair<juce::String, juce::String>> settings; // identifier, value text
    std::vector<int> settingLines;
    bool kickInitialised = false;
    EnvelopeSet normalSet = EnvelopeSet::defaults;
    EnvelopeSet kickSet = EnvelopeSet::zeros;
    EditorViewState view;
};

struct GeneratedProgram
{
    juce::String name;
    juce::String document;
    int differing = 0;
};

inline juce::String lineError (int line, const juce::String& text)
{
    return "programs.txt:" + juce::String (line) + ": " + text;
}

inline bool parseEnvelopeSet (const juce::String& word, EnvelopeSet& set)
{
    if (word == "program")  { set = EnvelopeSet::program;  return true; }
    if (word == "defaults") { set = EnvelopeSet::defaults; return true; }
    if (word == "zeros")    { set = EnvelopeSet::zeros;    return true; }
    if (word == "seed")     { set = EnvelopeSet::seed;     return true; }
    return false;
}

// "osc*_wave" -> osc1_wave, osc2_wave, osc3_wave; "eq*_2_gain" -> eq1_2_gain, ...
inline juce::StringArray expandIdentifier (const juce::String& id)
{
    for (const char* wildcard : { "osc*_", "eq*_" })
    {
        if (id.startsWith (wildcard))
        {
            const juce::String stem = juce::String (wildcard).upToFirstOccurrenceOf ("*", false, false);
            const auto rest = id.fromFirstOccurrenceOf ("*", false, false);
            return { stem + "1" + rest, stem + "2" + rest, stem + "3" + rest };
        }
    }

    return { id };
}

inline std::vector<ProgramSpec> parsePrograms (const juce::String& text, juce::StringArray& errors)
{
    std::vector<ProgramSpec> programs;
    const auto lines = juce::StringArray::fromLines (text);

    for (int n = 0; n < lines.size(); ++n)
    {
        const int lineNumber = n + 1;
        const auto line = lines[n].upToFirstOccurrenceOf ("#", false, false).trim();

        if (line.isEmpty())
            continue;

        const auto keyword = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();

        if (keyword == "program")
        {
            programs.emplace_back();
            programs.back().name = rest;
            continue;
        }

        if (programs.empty())
        {
            errors.add (lineError (lineNumber, "a line before the first program"));
            continue;
        }

        auto& program = programs.back();
        juce::StringArray words;
        words.addTokens (rest, " ", "\"");
        words.removeEmptyStrings();
        for (auto& w : words)
            w = w.unquoted();

        if (keyword == "differ")
        {
            program.expectedDiffer = rest.getIntValue();
        }
        else if (keyword == "kick")
        {
            if (words.size() != 3 || ! (words[0] == "yes" || words[0] == "no")
                || ! parseEnvelopeSet (words[1], program.normalSet) || ! parseEnvelopeSet (words[2], program.kickSet))
                errors.add (lineError (lineNumber, "kick needs yes|no and two of program, defaults, zeros, seed"));

            program.kickInitialised = words[0] == "yes";
        }
        else if (keyword == "view")
        {
            for (const auto& entry : words)
            {
                const auto key = entry.upToFirstOccurrenceOf ("=", false, false);
                const int value = entry.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                const int index = key.getTrailingIntValue();

                if (key.startsWith ("eq") && juce::isPositiveAndBelow (index, 4))
                    program.view.eq[(size_t) index] = value;
                else if (key.startsWith ("lfo") && juce::isPositiveAndBelow (index, 3))
                    program.view.lfo[(size_t) index] = value;
                else if (key == "back")
                    program.view.back = value != 0;
                else
                    errors.add (lineError (lineNumber, "unknown view entry " + key));
            }
        }
        else if (line.contains ("="))
        {
            const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
            juce::StringArray values;
            values.addTokens (line.fromFirstOccurrenceOf ("=", false, false).trim(), " ", "\"");
            values.removeEmptyStrings();
            const auto ids = expandIdentifier (id);

            if (values.size() != 1 && values.size() != ids.size())
            {
                errors.add (lineError (lineNumber, id + ": give one value or one per oscillator"));
                continue;
            }

            for (int i = 0; i < ids.size(); ++i)
            {
                program.settings.emplace_back (ids[i], values[values.size() == 1 ? 0 : i].unquoted());
                program.settingLines.push_back (lineNumber);
            }
        }
        else
        {
            errors.add (lineError (lineNumber, "cannot read: " + line));
        }
    }

    return programs;
}

// The plain value a program entry stands for, checked against the parameter's kind,
// range and step: a program must hold exactly what its list says.
inline bool plainValueOf (const juce::RangedAudioParameter& p, const juce::String& text, float& plain, juce::String& error)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
    {
        const int index = choice->choices.indexOf (text);
        if (index < 0)
        {
            error = "\"" + text + "\" is not a choice of " + p.getParameterID();
            return false;
        }
        plain = (float) index;
        return true;
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
    {
        if (text != "on" && text != "off")
        {
            error = p.getParameterID() + " is a switch: on or off";
            return false;
        }
        plain = text == "on" ? 1.0f : 0.0f;
        return true;
    }

    const auto number = StateDocument::readNumber (text);
    if (! number)
    {
        error = "\"" + text + "\" is not a number (" + p.getParameterID() + ")";
        return false;
    }

    // The document keeps the number as written ("2.8"); loading settles it on the
    // parameter's step the same way as any saved value.
    plain = (float) *number;
    const float settled = p.convertFrom0to1 (p.convertTo0to1 (plain));
    if (std::abs ((double) settled - *number) > 1.0e-4 * juce::jmax (1.0, std::abs (*number)))
    {
        error = text + " is not a value of " + p.getParameterID() + " (it would become " + juce::String (settled) + ")";
        return false;
    }
    return true;
}

inline KickMemory::Values envelopeSet (EnvelopeSet set, const std::map<juce::String, float>& programValues)
{
    KickMemory::Values values {};

    for (int i = 0; i < KickMemory::numValues; ++i)
    {
        const auto id = StateDocument::kickMemoryParameterId (i);
        const auto suffix = id.fromFirstOccurrenceOf ("_", false, false);
        float v = 0.0f;

        switch (set)
        {
            case EnvelopeSet::program:  v = programValues.at (id); break;
            case EnvelopeSet::zeros:    v = 0.0f; break;
            case EnvelopeSet::defaults: v = (suffix == "env_d" || suffix == "env_hd") ? 5.0f : suffix == "env_s" ? 1.0f : 0.0f; break;
            case EnvelopeSet::seed:
                v = suffix == "env_s" ? 1.0f : suffix == "env_r" ? 0.1f : suffix == "env_hd" ? 60.0f : suffix == "env_ac" ? 17.3f : 0.0f;
                break;
        }

        values[(size_t) i] = v;
    }

    return values;
}

inline std::vector<GeneratedProgram> buildPrograms (const std::vector<ProgramSpec>& specs, juce::AudioProcessor& processor,
                                                    juce::StringArray& errors)
{
    std::map<juce::String, juce::RangedAudioParameter*> byId;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            byId[ranged->getParameterID()] = ranged;

    std::vector<GeneratedProgram> result;

    for (const auto& spec : specs)
    {
        std::map<juce::String, float> values;
        for (const auto& [id, p] : byId)
            values[id] = p->convertFrom0to1 (p->getDefaultValue());
        const auto defaults = values;

        for (size_t i = 0; i < spec.settings.size(); ++i)
        {
            const auto& [id, text] = spec.settings[i];
            const auto found = byId.find (id);
            juce::String error;
            float plain = 0.0f;

            if (found == byId.end())
                errors.add (lineError (spec.settingLines[i], "no parameter " + id));
            else if (! plainValueOf (*found->second, text, plain, error))
                errors.add (lineError (spec.settingLines[i], error));
            else
                values[id] = plain;
        }

        GeneratedProgram program;
        program.name = spec.name;

        juce::ValueTree root (StateDocument::rootType);
        root.setProperty (StateDocument::versionAttribute, StateDocument::currentVersion, nullptr);

        for (const auto& [id, value] : values) // sorted by identifier
        {
            juce::ValueTree param (StateDocument::paramType);
            param.setProperty (StateDocument::idAttribute, id, nullptr);
            param.setProperty (StateDocument::valueAttribute, StateDocument::savedNumber (value), nullptr);
            root.appendChild (param, nullptr);

            const auto& p = *byId.at (id);
            if (p.convertFrom0to1 (p.convertTo0to1 (value)) != defaults.at (id))
                ++program.differing;
        }

        if (spec.expectedDiffer >= 0 && spec.expectedDiffer != program.differing)
            errors.add (spec.name + ": " + juce::String (program.differing) + " parameters differ from their defaults, not "
                        + juce::String (spec.expectedDiffer));

        KickMemory memory;
        memory.initialized = spec.kickInitialised;
        memory.normal = envelopeSet (spec.normalSet, values);
        memory.kick = envelopeSet (spec.kickSet, values);
        root.appendChild (StateDocument::writeKickMemory (memory), nullptr);

        // The programs leave the FM memory out; it reads as "Normal".
        auto view = StateDocument::writeEditorViewState (spec.view);
        for (const char* fm : { "fm0", "fm1", "fm2" })
            view.removeProperty (fm, nullptr);
        root.appendChild (view, nullptr);

        if (auto xml = root.createXml())
            program.document = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).trim();

        result.push_back (program);
    }

    return result;
}

inline juce::String cppString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The source file that compiles the documents in: one element per line, so that a
// change to a program shows as a change to the lines of the parameters it touches.
inline juce::String writeSource (const std::vector<GeneratedProgram>& programs)
{
    juce::String out;
    out << "// Generated by vantrel_programs from tools/programs/programs.txt and the parameter\n"
           "// table. Do not edit: change programs.txt and run\n"
           "//   build/tools/vantrel_programs --write processor/FactoryProgramDocuments.cpp\n"
           "\n"
           "#include \"FactoryPrograms.h\"\n"
           "\n"
           "namespace\n"
           "{\n";

    for (size_t i = 0; i < programs.size(); ++i)
    {
        out << "// " << programs[i].name << "\n"
            << "const char* const document" << (int) i << " =\n";

        const auto elements = juce::StringArray::fromTokens (programs[i].document.replace ("><", ">\n<"), "\n", "");
        for (int e = 0; e < elements.size(); ++e)
            out << "    " << cppString (elements[e]) << (e == elements.size() - 1 ? ";\n" : "\n");

        out << "\n";
    }

    out << "} // namespace\n"
           "\n"
           "const std::array<FactoryProgram, numFactoryProgramEntries>& factoryPrograms()\n"
           "{\n"
           "    static const std::array<FactoryProgram, numFactoryProgramEntries> table { {\n";

    for (size_t i = 0; i < programs.size(); ++i)
        out << "        { " << cppString (programs[i].name) << ", document" << (int) i << " },\n";

    out << "    } };\n"
           "    return table;\n"
           "}\n";

    return out;
}
} // namespace ProgramGenerator
