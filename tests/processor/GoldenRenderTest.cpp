// Golden renders: short renders of representative patches, compared sample by sample
// with the files under tests/golden/. They hold the sound still while the engine's code
// is reworked (for speed, for clarity): a difference above `tolerance` fails. When the
// sound changes on purpose, regenerate them (tests/golden/README.md):
//   VANTREL_UPDATE_GOLDEN=1 build/tests/vantrel_plugin_tests --gtest_filter='GoldenRender.*'

#include <gtest/gtest.h>

#include "bench/Scenarios.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace
{
// Reworked code may evaluate in another order; anything beyond rounding is a change of sound.
constexpr float tolerance = 1.0e-6f;

struct TimedMessage
{
    double seconds;
    juce::MidiMessage message;
};

struct GoldenRender
{
    const char* name;
    double sampleRate;
    double seconds;
    std::function<void (QuillfenAudioProcessor&)> setUp; // before prepareToPlay
    std::vector<TimedMessage> events;
};

std::vector<TimedMessage> chord (std::initializer_list<int> notes, double on, double off)
{
    std::vector<TimedMessage> events;
    for (const auto n : notes)
        events.push_back ({ on, juce::MidiMessage::noteOn (1, n, 0.8f) });
    for (const auto n : notes)
        events.push_back ({ off, juce::MidiMessage::noteOff (1, n) });
    return events;
}

std::vector<GoldenRender> goldenRenders()
{
    using namespace scenarios;
    std::vector<GoldenRender> renders;

    renders.push_back ({ "default_chord", 48000.0, 0.1, [] (QuillfenAudioProcessor&) {}, chord ({ 48, 55, 64 }, 0.0, 0.06) });

    renders.push_back ({ "rich_unison", 48000.0, 0.1,
                         [] (QuillfenAudioProcessor& p) { applyValues (p, richUnisonPatch()); },
                         chord ({ 45, 57, 64, 69 }, 0.002, 0.07) });

    renders.push_back ({ "costly_paths_x4", 48000.0, 0.1,
                         [] (QuillfenAudioProcessor& p)
                         {
                             applyValues (p, richUnisonPatch() + costlyPathsPatch() + longReleasePatch());
                             setPlainValue (p, "oversampling", 2.0f);
                         },
                         chord ({ 50, 62 }, 0.0, 0.05) });

    // The FM feedback paths without "squeeze" (which rounds small differences
    // away): a one-step change in a tap grows within a few blocks, so this
    // holds them bit for bit where they are most sensitive.
    renders.push_back ({ "costly_paths_unsqueezed", 48000.0, 0.35,
                         [] (QuillfenAudioProcessor& p)
                         {
                             applyValues (p, richUnisonPatch() + costlyPathsPatch() + ParameterValues { { "squeeze", 0.0f } });
                         },
                         chord ({ 50, 57, 62 }, 0.0, 0.3) });

    {
        // Stacks of nine, a new note every 5 ms and none released: the last ones steal.
        std::vector<TimedMessage> notes;
        for (int k = 0; k < 18; ++k)
            notes.push_back ({ 0.005 * k, juce::MidiMessage::noteOn (1, 40 + 5 * (k % 9) + k / 9, 0.6f + 0.02f * (float) k) });
        renders.push_back ({ "stacks_stealing", 48000.0, 0.1,
                             [] (QuillfenAudioProcessor& p)
                             {
                                 applyValues (p, stackedPatch (9) + ParameterValues { { "uni_detune", 25.0f }, { "osc2_level", 0.5f },
                                                                                       { "osc2_wave", 2.0f }, { "osc1_env_r", 0.05f } });
                             },
                             notes });
    }

    {
        // Mono with a stack of nine: legato notes gliding, the wheel moving under them.
        std::vector<TimedMessage> events { { 0.0, juce::MidiMessage::noteOn (1, 57, 0.8f) },
                                           { 0.03, juce::MidiMessage::noteOn (1, 64, 0.7f) },
                                           { 0.05, juce::MidiMessage::noteOff (1, 64) },
                                           { 0.08, juce::MidiMessage::noteOff (1, 57) } };
        for (int k = 0; k < 60; ++k)
            events.push_back ({ 0.0015 * k, juce::MidiMessage::pitchWheel (1, 8192 + 60 * k) });
        renders.push_back ({ "mono_bend_glide", 48000.0, 0.1,
                             [] (QuillfenAudioProcessor& p)
                             {
                                 applyValues (p, stackedPatch (9) + ParameterValues { { "portamento_mode", 1.0f }, { "portamento_time", 20.0f },
                                                                                       { "uni_detune", 20.0f }, { "osc1_env_r", 0.02f } });
                             },
                             events });
    }

    // Factory programs: KICK, HOOVER, the clipper modes, at the other common rate.
    renders.push_back ({ "program_909_kick", 44100.0, 0.1, [] (QuillfenAudioProcessor& p) { p.setCurrentProgram (4); },
                         chord ({ 36 }, 0.0, 0.05) });
    renders.push_back ({ "program_default_hoover", 44100.0, 0.1, [] (QuillfenAudioProcessor& p) { p.setCurrentProgram (1); },
                         chord ({ 48, 60 }, 0.0, 0.06) });

    return renders;
}

// Renders in blocks of changing, partly odd sizes, as hosts do. The clipper stays off
// unless a program sets it: a clipped render would hide what the engine does under it.
juce::AudioBuffer<float> render (const GoldenRender& g)
{
    QuillfenAudioProcessor p;
    scenarios::setPlainValue (p, "clipper_on", 0.0f);
    g.setUp (p);
    constexpr int blockSizes[] = { 333, 64, 512, 17, 128 };
    p.prepareToPlay (g.sampleRate, 512);

    const int total = (int) std::lround (g.seconds * g.sampleRate);
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    int done = 0;
    for (int b = 0; done < total; ++b)
    {
        const int n = std::min (blockSizes[b % 5], total - done);
        midi.clear();
        for (const auto& e : g.events)
        {
            const auto t = (int) std::lround (e.seconds * g.sampleRate);
            if (t >= done && t < done + n)
                midi.addEvent (e.message, t - done);
        }
        block.setSize (2, n, false, false, true);
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, done, block, ch, 0, n);
        done += n;
    }
    return out;
}

// File: "VGR1", channels, frames, sample rate (32-bit little-endian each), then the
// channels one after the other as 32-bit little-endian floats.
juce::File goldenFile (const char* name)
{
    return juce::File (VANTREL_SOURCE_DIR).getChildFile ("tests/golden").getChildFile (juce::String (name) + ".f32");
}

void write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out;
    out.write ("VGR1", 4);
    out.writeInt (buffer.getNumChannels());
    out.writeInt (buffer.getNumSamples());
    out.writeInt ((int) rate);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            out.writeFloat (buffer.getSample (ch, i));
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize())) << file.getFullPathName();
}

bool read (const juce::File& file, juce::AudioBuffer<float>& buffer, int& rate)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 16 || std::memcmp (data.getData(), "VGR1", 4) != 0)
        return false;
    juce::MemoryInputStream in (data, false);
    in.skipNextBytes (4);
    const int channels = in.readInt();
    const int frames = in.readInt();
    rate = in.readInt();
    if (channels <= 0 || channels > 2 || frames <= 0 || (size_t) channels * (size_t) frames * 4 + 16 != data.getSize())
        return false;
    buffer.setSize (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, in.readFloat());
    return true;
}

bool updating()
{
    const char* v = std::getenv ("VANTREL_UPDATE_GOLDEN");
    return v != nullptr && *v != '\0' && std::strcmp (v, "0") != 0;
}
} // namespace

TEST (GoldenRender, RendersMatchTheStoredOnes)
{
    for (const auto& g : goldenRenders())
    {
        SCOPED_TRACE (g.name);
        const auto rendered = render (g);
        const auto file = goldenFile (g.name);

        if (updating())
        {
            write (file, rendered, g.sampleRate);
            continue;
        }

        juce::AudioBuffer<float> stored;
        int rate = 0;
        ASSERT_TRUE (read (file, stored, rate)) << "missing or unreadable: " << file.getFullPathName();
        ASSERT_EQ (rate, (int) g.sampleRate);
        ASSERT_EQ (stored.getNumChannels(), rendered.getNumChannels());
        ASSERT_EQ (stored.getNumSamples(), rendered.getNumSamples());

        // The render must say something, or a silent engine would match a silent file.
        EXPECT_GT (stored.getMagnitude (0, stored.getNumSamples()), 1.0e-3f);

        float worst = 0.0f;
        int worstChannel = 0, worstSample = -1, firstSample = -1;
        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
            {
                const float a = rendered.getSample (ch, i), b = stored.getSample (ch, i);
                const float d = std::isfinite (a) ? std::abs (a - b) : std::numeric_limits<float>::infinity();
                if (d > tolerance && (firstSample < 0 || i < firstSample))
                    firstSample = i;
                if (d > worst)
                {
                    worst = d;
                    worstChannel = ch;
                    worstSample = i;
                }
            }
        EXPECT_LE (worst, tolerance) << "largest difference at channel " << worstChannel << ", sample " << worstSample
                                     << " (rendered " << rendered.getSample (worstChannel, worstSample) << ", stored "
                                     << stored.getSample (worstChannel, worstSample) << "); first difference at sample "
                                     << firstSample;
    }

    if (updating())
        GTEST_SKIP() << "golden renders written to " << goldenFile ("x").getParentDirectory().getFullPathName();
}

// The stored renders only hold the sound still if a render depends on nothing but its
// input: not on memory left over, nor on what another instance played before.
TEST (GoldenRender, SameInputRendersTheSameInEveryInstance)
{
    const auto renders = goldenRenders();
    std::vector<juce::AudioBuffer<float>> first;
    for (const auto& g : renders)
        first.push_back (render (g));

    for (size_t k = renders.size(); k-- > 0;) // the other way round: each now follows others
    {
        SCOPED_TRACE (renders[k].name);
        const auto again = render (renders[k]);
        ASSERT_EQ (again.getNumSamples(), first[k].getNumSamples());
        for (int ch = 0; ch < again.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (again.getReadPointer (ch), first[k].getReadPointer (ch),
                                    sizeof (float) * (size_t) again.getNumSamples()), 0) << "channel " << ch;
    }
}
