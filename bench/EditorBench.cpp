// The editor's costs on the message thread: opening it, an idle refresh tick (nothing
// changed, nothing repainted), a full repaint at zoom 2, and what one open editor adds
// to the process's resident memory (reported as the counter "rss_kib" of EditorOpen).

#include "editor/EditorSnapshot.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Returns the VmRSS figure of /proc/self/status in KiB. It returns 0 when the file cannot be
// opened or has no such line; atol skips the spaces after the colon and stops at the unit.
long residentKiB()
{
    long kib = 0;
    if (auto* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof line, f) != nullptr)
            if (std::strncmp (line, "VmRSS:", 6) == 0)
                kib = std::atol (line + 6);
        std::fclose (f);
    }
    return kib;
}

void EditorOpen (benchmark::State& state)
{
    QuillfenAudioProcessor processor;
    { std::unique_ptr<juce::AudioProcessorEditor> warm (processor.createEditor()); }

    // An editor was already created and destroyed above, so any work done only on a first creation
    // stays out of the timed iterations.
    for (auto _ : state)
    {
        // Each iteration opens and closes one editor; DoNotOptimize keeps the creation from being
        // dropped as unused.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor.get());
    }

    // One more, kept open, measured against the process without it.
    const auto before = residentKiB();
    std::unique_ptr<juce::AudioProcessorEditor> open (processor.createEditor());
    // The counter is set once, after the loop, so rss_kib is the difference in KiB that this one
    // editor, still open, makes.
    state.counters["rss_kib"] = (double) (residentKiB() - before);
}
BENCHMARK (EditorOpen)->Unit (benchmark::kMillisecond);

void EditorIdleTick (benchmark::State& state)
{
    QuillfenAudioProcessor processor;
    QuillfenAudioProcessorEditor editor (processor);
    // One tick before the loop absorbs the first refresh, so each timed tick finds nothing changed
    // since the previous one.
    editor.timerCallback();

    for (auto _ : state)
        editor.timerCallback();
}
BENCHMARK (EditorIdleTick)->Unit (benchmark::kMicrosecond);

void EditorRepaintZoom2 (benchmark::State& state)
{
    QuillfenAudioProcessor processor;
    QuillfenAudioProcessorEditor editor (processor);
    editor.timerCallback();
    // The image is cleared once. The scale-2 transform maps each editor unit to two pixels, so
    // these 1560 by 1070 pixels cover 780 by 535 editor units.
    juce::Image image (juce::Image::RGB, 1560, 1070, true);

    for (auto _ : state)
    {
        // A fresh Graphics each iteration keeps the scale added below from compounding across
        // iterations.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        editor.paintEntireComponent (g, true);
    }
}
BENCHMARK (EditorRepaintZoom2)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // Sets up the message manager the processor and editors need; it lives until main returns.
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
namespace
{
// Calls only the editor's own paint, without children and with no refresh tick first, so the
// background is timed on its own at the same zoom.
void EditorBackgroundZoom2 (benchmark::State& state)
{
    QuillfenAudioProcessor processor;
    QuillfenAudioProcessorEditor editor (processor);
    juce::Image image (juce::Image::RGB, 1560, 1070, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        editor.paint (g);
    }
}
BENCHMARK (EditorBackgroundZoom2)->Unit (benchmark::kMillisecond);
}
