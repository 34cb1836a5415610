// The program documents are generated from tools/programs/programs.txt and committed:
// the committed source must be what the generator makes of the list today.

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "tools/programs/ProgramGenerator.h"

namespace
{
// Keeps the committed factory program source in step with the program list: the list is parsed,
// built against a real processor, and the generated source text must equal the committed file
// exactly. sourceFile resolves paths from the source tree root compiled in as VANTREL_SOURCE_DIR.
// errorsOf runs parse and then build on one list and returns the errors of both stages in one
// array. The remaining tests pin the generator's error messages for bad lists and show how
// wildcard names and quoted choices expand.
juce::File sourceFile (const char* relative)
{
    return juce::File (VANTREL_SOURCE_DIR).getChildFile (relative);
}

juce::StringArray errorsOf (const juce::String& list)
{
    juce::StringArray errors;
    QuillfenAudioProcessor p;
    const auto specs = ProgramGenerator::parsePrograms (list, errors);
    // Build runs even when parsing reported errors, so messages from both stages end up together
    // in one array.
    ProgramGenerator::buildPrograms (specs, p, errors);
    return errors;
}
} // namespace

TEST (ProgramDocuments, CommittedSourceIsCurrent)
{
    const auto list = sourceFile ("tools/programs/programs.txt");
    const auto committed = sourceFile ("processor/FactoryProgramDocuments.cpp");
    ASSERT_TRUE (list.existsAsFile());
    ASSERT_TRUE (committed.existsAsFile());

    juce::StringArray errors;
    QuillfenAudioProcessor p;
    const auto programs = ProgramGenerator::buildPrograms (ProgramGenerator::parsePrograms (list.loadFileAsString(), errors), p, errors);
    // All errors are joined into the failure message, so a broken list shows every problem at
    // once.
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    ASSERT_EQ (programs.size(), (size_t) 10);

    // The comparison is on the whole text, so any difference, whitespace included, fails; the
    // message names the command that rewrites the file.
    EXPECT_TRUE (committed.loadFileAsString() == ProgramGenerator::writeSource (programs))
        << "processor/FactoryProgramDocuments.cpp is out of date: run build/tools/vantrel_programs --write processor/FactoryProgramDocuments.cpp";
}

TEST (ProgramDocuments, TheGeneratorRefusesWhatWouldNotLoadAsWritten)
{
    struct Case { const char* what; const char* list; const char* message; };
    const Case cases[] = {
        { "off the step", "program A\nosc1_env_d = 3.9005\n", "is not a value of osc1_env_d" },
        { "out of range", "program A\nmaster_volume = 10\n", "is not a value of master_volume" },
        { "unknown choice", "program A\nosc1_wave = Sawtooth\n", "is not a choice of osc1_wave" },
        { "switch as number", "program A\nkick_mode = 1\n", "is a switch" },
        { "unknown parameter", "program A\nosc4_wave = Sine\n", "no parameter osc4_wave" },
        { "two values for three", "program A\nosc*_level = 0.1 0.2\n", "one value or one per oscillator" },
        { "wrong count", "program A\ndiffer 2\nmaster_volume = -1\n", "1 parameters differ from their defaults, not 2" },
        { "before any program", "master_volume = -1\nprogram A\n", "before the first program" },
        { "bad kick line", "program A\nkick maybe program program\n", "kick needs" },
        { "bad view entry", "program A\nview fm0=1\n", "unknown view entry fm0" },
    };

    for (const auto& c : cases)
    {
        const auto errors = errorsOf (c.list);
        // A case passes if its message appears anywhere in the joined errors; other errors may
        // appear alongside it.
        EXPECT_TRUE (errors.joinIntoString ("\n").contains (c.message)) << c.what << ": " << errors.joinIntoString ("\n");
    }

    // The valid list uses each line kind once: differ 4 counts the three wave settings plus
    // osc1_env_d, 3.901 is accepted where 3.9005 was refused as off the step, and the view and
    // kick lines take accepted forms.
    EXPECT_TRUE (errorsOf ("program A\ndiffer 4\nosc*_wave = Sine\nosc1_env_d = 3.901\nview eq3=2\nkick yes defaults seed\n").isEmpty());
}

TEST (ProgramDocuments, WildcardsAndQuotedChoices)
{
    juce::StringArray errors;
    // A star expands to 1, 2 and 3 in order, and each listed value goes to one of those names; the
    // quotes let a choice name contain a space.
    const auto specs = ProgramGenerator::parsePrograms ("program P\neq*_2_bp = \"Low Pass\" Bell \"High Pass\"\n", errors);
    ASSERT_TRUE (errors.isEmpty());
    ASSERT_EQ (specs.size(), (size_t) 1);
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "eq1_2_bp", "Low Pass" }, { "eq2_2_bp", "Bell" }, { "eq3_2_bp", "High Pass" } };
    EXPECT_EQ (specs[0].settings, expected);
}
