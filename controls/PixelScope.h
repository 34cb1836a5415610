#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class QuillfenAudioProcessor;
struct ScopeBuffer;

// The editor's small oscilloscope: thirty times a second it draws the latest
// output as a one-pixel trace about two periods of the current note wide, held
// still by triggering each frame where it best matches the previous one.
class PixelScope : public juce::Component,
                   public juce::Timer
{
public:
    explicit PixelScope (QuillfenAudioProcessor& processorToShow);
    ~PixelScope() override;

    static constexpr int frameIntervalMs = 33;
    // Peak-to-peak range up to which a frame counts as silence.
    static constexpr float quietRange = 0.02f;

    // What one frame worked out; paint uses it, tests read it.
    struct Frame
    {
        double period = 0.0;   // samples per period of the reference note, 0 when unknown
        int window = 0;        // trigger search window S
        int samplesCopied = 0; // n f + S
        float range = 0.0f;    // peak to peak over the search window
        bool quiet = true;     // range <= quietRange: no trace is drawn
    };

    // Decimation that puts two periods of p samples across n columns, capped so
    // the trace never needs more than the ring holds.
    static int idealDecimation (double period, int columns) noexcept;

    // Everything of a frame but the drawing: decimation, search window, copy,
    // trigger, reference and display trace (which decays while quiet).
    Frame updateTrace (const ScopeBuffer& buffer, double sampleRate, int columns);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    QuillfenAudioProcessor* processor = nullptr;
    std::vector<float> referenceTrace;
    std::vector<float> displayTrace;
    bool hasReference = false;
    bool hasDisplay = false;
    int triggerIndex = 0;
    int decimation = 0;

private:
    int findTrigger (int window, float range, int columns) const;
    void drawTrace (juce::Graphics&, int columns, int rows) const;

    std::vector<float> work; // the copied samples, oldest first; reused between frames

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelScope)
};
