// vantrel_programs: builds the factory-program documents from the parameter table
// and tools/programs/programs.txt, and writes or checks the C++ source that
// compiles them into the plug-in.

#include "ProgramGenerator.h"

#include "processor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
// Returns 2 for a usage error, 1 for any other failure and 0 otherwise. Parsing and building both
// add to one error list, so every problem from both stages is printed together before anything is
// written or checked.
int run (const juce::StringArray& args)
{
    // The list path defaults to VANTREL_PROGRAM_LIST, which the build must define; it and the
    // other paths are resolved against the working directory.
    juce::String listPath = VANTREL_PROGRAM_LIST, writePath, checkPath;
    bool summary = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Guards the args[++i] reads: a value option given last, with nothing after it, falls
        // through to the usage message.
        const bool hasValue = i + 1 < args.size();

        // A later repeat of an option replaces the earlier value, and --write and --check may be
        // given together; with none of the three options, the list is still validated and run
        // returns 0.
        if (a == "--list" && hasValue) listPath = args[++i];
        else if (a == "--write" && hasValue) writePath = args[++i];
        else if (a == "--check" && hasValue) checkPath = args[++i];
        else if (a == "--summary") summary = true;
        else
        {
            std::cerr << "usage: vantrel_programs [--list programs.txt] (--write FILE | --check FILE | --summary)\n";
            return 2;
        }
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto listFile = cwd.getChildFile (listPath);
    if (! listFile.existsAsFile())
    {
        std::cerr << "cannot read " << listFile.getFullPathName() << "\n";
        return 1;
    }

    juce::StringArray errors;
    const auto specs = ProgramGenerator::parsePrograms (listFile.loadFileAsString(), errors);
    QuillfenAudioProcessor processor;
    const auto programs = ProgramGenerator::buildPrograms (specs, processor, errors);

    if (! errors.isEmpty())
    {
        std::cerr << errors.joinIntoString ("\n") << "\n";
        return 1;
    }

    // The generated table is a std::array of numFactoryProgramEntries, so a count that differs
    // from it is refused before any file is touched.
    if (programs.size() != (size_t) numFactoryProgramEntries)
    {
        std::cerr << "programs.txt lists " << programs.size() << " programs, the plug-in has " << numFactoryProgramEntries << "\n";
        return 1;
    }

    if (summary)
        for (const auto& p : programs)
            std::cout << p.name << ": " << p.differing << " parameters differ, " << p.document.length() << " bytes\n";

    const auto source = ProgramGenerator::writeSource (programs);

    if (writePath.isNotEmpty())
    {
        const auto file = cwd.getChildFile (writePath);
        // An identical file is left alone, so its time stamp does not change.
        if (file.existsAsFile() && file.loadFileAsString() == source)
        {
            std::cout << file.getFullPathName() << " is current\n";
        }
        else if (! file.replaceWithText (source, false, false, "\n"))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        else
        {
            std::cout << "wrote " << file.getFullPathName() << "\n";
        }
    }

    if (checkPath.isNotEmpty())
    {
        const auto file = cwd.getChildFile (checkPath);
        // A file that does not exist reads as an empty string, so it is reported as out of date.
        if (file.loadFileAsString() != source)
        {
            std::cerr << file.getFullPathName() << " is out of date: run vantrel_programs --write\n";
            return 1;
        }
        std::cout << file.getFullPathName() << " is current\n";
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Kept alive for the whole run, so JUCE is initialised while the processor is built and the
    // files are written.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    return run (args);
}
