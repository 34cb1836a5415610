// vantrel_host: loads a VST 2 instrument, prints what a host sees of it, plays a
// MIDI phrase or file through it and writes the result as a WAV file.

#include "HostedPlugin.h"

#include <cstdio>
#include <iostream>

namespace
{
// Prints the option summary to standard output; run calls it for --help, then returns 0, and after
// an unknown option, then returns 2.
void usage()
{
    std::cout <<
        "usage: vantrel_host [options]\n"
        "  --plugin PATH        the plug-in library (default: the one built with this program)\n"
        "  --info               print name, vendor, version, identifier, channels and programs\n"
        "  --params             print every parameter: index, name, value text\n"
        "  --program N          select factory program N before playing\n"
        "  --param I=V          set parameter I to the normalised value V (may repeat)\n"
        "  --midi FILE          play this MIDI file instead of the demo phrase\n"
        "  --seconds S          length of the render (default: the phrase plus 2 s)\n"
        "  --out FILE           write the render as a 32-bit float stereo WAV file (nothing clips)\n"
        "  --rate HZ            sample rate (default 48000)\n"
        "  --block N            block size (default 512)\n"
        "  --load-state FILE    restore a saved state chunk before playing\n"
        "  --save-state FILE    save the state chunk after playing\n";
}

// Reads the identifier's four bytes from the most significant down (shift 24, 16, 8, 0), so
// 0x41424344 gives "ABCD"; any byte outside printable ASCII 32..126 becomes '?'.
std::string fourCharCode (int id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = (char) ((id >> shift) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Parses every argument before acting, then works in a fixed order: load, restore state, select
// program, set parameters, re-prepare, print, render, save state. Returns 0 on success, 1 when a
// file or the plug-in fails, and 2 for bad usage.
int run (const juce::StringArray& args)
{
    juce::String pluginPath = VANTREL_DEFAULT_PLUGIN;
    juce::String midiPath, outPath, loadStatePath, saveStatePath;
    bool showInfo = false, showParams = false;
    int program = -1;
    double seconds = -1.0, rate = 48000.0;
    int block = 512;
    juce::StringArray paramSets;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the argument after the option and advances i past it, so the loop does not read
        // the value again as an option; a missing value throws, and main turns that into exit code
        // 2.
        auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw std::runtime_error ((a + " needs a value").toStdString());
            return args[++i];
        };

        // A repeated option overrides the earlier one, except --param, whose values accumulate and
        // are applied in order.
        if (a == "--plugin") pluginPath = next();
        else if (a == "--info") showInfo = true;
        else if (a == "--params") showParams = true;
        else if (a == "--program") program = next().getIntValue();
        else if (a == "--param") paramSets.add (next());
        else if (a == "--midi") midiPath = next();
        else if (a == "--seconds") seconds = next().getDoubleValue();
        else if (a == "--out") outPath = next();
        else if (a == "--rate") rate = next().getDoubleValue();
        else if (a == "--block") block = next().getIntValue();
        else if (a == "--load-state") loadStatePath = next();
        else if (a == "--save-state") saveStatePath = next();
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else { std::cerr << "unknown option " << a << "\n"; usage(); return 2; }
    }

    // Checked before loading, because both values go straight into HostedPlugin::load.
    if (rate <= 0.0 || block <= 0)
    {
        std::cerr << "rate and block size must be positive\n";
        return 2;
    }

    juce::String error;
    // Relative paths here and below are resolved against the current working directory.
    auto hosted = HostedPlugin::load (juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath), rate, block, error);
    if (hosted == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    auto& p = hosted->instance();
    const auto& d = hosted->description();

    // The state chunk goes in first, so a --program or --param given with it overrides what the
    // chunk set.
    if (loadStatePath.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (loadStatePath).loadFileAsData (state))
        {
            std::cerr << "cannot read " << loadStatePath << "\n";
            return 1;
        }
        hosted->setState (state);
    }

    if (program >= 0)
        p.setCurrentProgram (program);

    for (const auto& set : paramSets)
    {
        // Splits "I=V" at the first '=', so "3=0.25" sets parameter 3 to 0.25.
        const int index = set.upToFirstOccurrenceOf ("=", false, false).getIntValue();
        const float value = set.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        // An index outside the parameter array, negative ones included, yields a null pointer from
        // the JUCE array, and the setting is reported and skipped.
        if (auto* param = p.getParameters()[index])
            param->setValueNotifyingHost (value);
        else
            std::cerr << "no parameter " << index << "\n";
    }

    // The plug-in is prepared again only when something changed its settings, so that nothing
    // ramps from the values it had before.
    if (loadStatePath.isNotEmpty() || program >= 0 || ! paramSets.isEmpty())
        hosted->prepare();

    if (showInfo)
    {
        // The names these constants carry are the VST 2 dispatcher opcodes that dispatchString and
        // dispatch send to the plug-in.
        constexpr int getEffectName = 45, getVendorString = 47, getProductString = 48, getVendorVersion = 49;
        std::cout << "name: " << hosted->dispatchString (getEffectName) << "\n"
                  << "product: " << hosted->dispatchString (getProductString) << "\n"
                  << "vendor: " << hosted->dispatchString (getVendorString) << "\n"
                  << "vendor version: " << (int) hosted->dispatch (getVendorVersion) << "\n"
                  << "version: " << d.version << "\n"
                  << "unique id: " << fourCharCode (d.uniqueId) << " (" << d.uniqueId << ")\n"
                  << "instrument: " << (d.isInstrument ? "yes" : "no") << "\n"
                  << "inputs: " << p.getTotalNumInputChannels() << "\n"
                  << "outputs: " << p.getTotalNumOutputChannels() << "\n"
                  << "midi in: " << (p.acceptsMidi() ? "yes" : "no") << "\n"
                  << "midi out: " << (p.producesMidi() ? "yes" : "no") << "\n"
                  << "latency: " << p.getLatencySamples() << "\n"
                  << "parameters: " << p.getParameters().size() << "\n"
                  << "programs: " << p.getNumPrograms() << "\n";
        // One line per factory program, giving the index that --program accepts.
        for (int i = 0; i < p.getNumPrograms(); ++i)
            std::cout << "  " << i << ": " << p.getProgramName (i) << "\n";
    }

    if (showParams)
    {
        const auto& params = p.getParameters();
        for (int i = 0; i < params.size(); ++i)
            std::cout << i << "\t" << params[i]->getName (64) << "\t" << params[i]->getCurrentValueAsText() << "\n";
    }

    // Nothing is rendered without --out, so --midi and --seconds have effect only together with
    // it.
    if (outPath.isNotEmpty())
    {
        juce::MidiMessageSequence midi;
        if (midiPath.isNotEmpty())
        {
            midi = loadMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiPath), error);
            // loadMidiFile reports failure by putting text in error, not through its return value.
            if (error.isNotEmpty())
            {
                std::cerr << error << "\n";
                return 1;
            }
        }
        else
        {
            midi = makeDemoPhrase();
        }

        // By default the render runs two seconds past the last event, for release tails: a phrase
        // ending at 6.0 s renders 8.0 s.
        if (seconds < 0.0)
            seconds = midi.getEndTime() + 2.0;

        const auto audio = hosted->render (midi, seconds);
        const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
        if (! writeWavFile (outFile, audio, rate))
        {
            std::cerr << "cannot write " << outPath << "\n";
            return 1;
        }

        // The peak is taken over all channels and samples; 0.5 prints about -6.02 dBFS, and
        // silence prints JUCE's floor of -100.
        std::cout << "wrote " << outFile.getFullPathName() << ": " << audio.getNumSamples() << " samples, peak "
                  << juce::Decibels::gainToDecibels (audio.getMagnitude (0, audio.getNumSamples())) << " dBFS\n";
    }

    // The state is saved after playing, so it holds whatever the loaded state, program and
    // parameters left.
    if (saveStatePath.isNotEmpty())
    {
        const auto state = hosted->getState();
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (saveStatePath).replaceWithData (state.getData(), state.getSize()))
        {
            std::cerr << "cannot write " << saveStatePath << "\n";
            return 1;
        }
        std::cout << "saved state: " << state.getSize() << " bytes\n";
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // JUCE's message manager and GUI support are set up for the whole run, since the framework's
    // plug-in hosting works through them.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    // argv[0] is skipped; only the options reach run.
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    try
    {
        return run (args);
    }
    catch (const std::exception& e)
    {
        // Any std::exception escaping run, such as a missing option value, is printed and becomes
        // exit code 2.
        std::cerr << e.what() << "\n";
        return 2;
    }
}
