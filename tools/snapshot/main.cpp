// Writes the real editor's picture to a PNG, as a host would show it.
//
//   vantrel_snapshot --out <file.png> [--program <index or name>] [--zoom N] [--back]
//   vantrel_snapshot --gallery <folder> [--zoom N]   every factory program, one PNG each
//
// The editor is painted off screen at zoom N (whole physical pixels per logical one),
// after one refresh tick, so every control shows the chosen program's values.

#include "editor/EditorSnapshot.h"
#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
int programIndex (QuillfenAudioProcessor& processor, const juce::String& text)
{
    if (text.containsOnly ("0123456789") && text.isNotEmpty())
        return text.getIntValue();

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (text))
            return i;

    return -1;
}

bool write (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// A file name from a program name: lower case, words joined by "-".
juce::String slug (const juce::String& name)
{
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray argv_;
    for (int i = 1; i < argc; ++i)
        argv_.add (argv[i]);

    // "--name value" or "--name=value"
    struct Args
    {
        juce::StringArray list;
        bool containsOption (const juce::String& name) const
        {
            for (auto& a : list)
                if (a == name || a.startsWith (name + "="))
                    return true;
            return false;
        }
        juce::String getValueForOption (const juce::String& name) const
        {
            for (int i = 0; i < list.size(); ++i)
            {
                if (list[i].startsWith (name + "="))
                    return list[i].fromFirstOccurrenceOf ("=", false, false);
                if (list[i] == name)
                    return list[i + 1];
            }
            return {};
        }
    } args { argv_ };

    const int zoom = args.containsOption ("--zoom") ? args.getValueForOption ("--zoom").getIntValue() : 1;
    if (zoom < 1 || zoom > 8)
    {
        std::cerr << "--zoom takes 1 to 8\n";
        return 2;
    }

    if (args.containsOption ("--gallery"))
    {
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (args.getValueForOption ("--gallery")));
        QuillfenAudioProcessor names;
        for (int i = 0; i < names.getNumPrograms(); ++i)
        {
            QuillfenAudioProcessor processor;
            const auto file = folder.getChildFile (juce::String (i).paddedLeft ('0', 2) + "-" + slug (processor.getProgramName (i)) + ".png");
            if (! write (EditorSnapshot::paintProgram (processor, i, zoom, false), file))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << "\n";
        }
        return 0;
    }

    if (! args.containsOption ("--out"))
    {
        std::cerr << "usage: vantrel_snapshot --out <file.png> [--program <index or name>] [--zoom N] [--back]\n"
                     "       vantrel_snapshot --gallery <folder> [--zoom N]\n";
        return 2;
    }

    QuillfenAudioProcessor processor;
    int program = 0;
    if (args.containsOption ("--program"))
    {
        program = programIndex (processor, args.getValueForOption ("--program"));
        if (program < 0 || program >= processor.getNumPrograms())
        {
            std::cerr << "no such program\n";
            return 2;
        }
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (args.getValueForOption ("--out")));
    if (! write (EditorSnapshot::paintProgram (processor, program, zoom, args.containsOption ("--back")), file))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
