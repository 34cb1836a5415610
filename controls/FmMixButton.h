#pragma once

#include "PixelImageButton.h"

#include <functional>

// An image button that also edits a mix amount (0..100 %) by dragging with the
// right mouse button, showing a pixel-art face with a seven-bar meter meanwhile.
class FmMixButton : public PixelImageButton
{
public:
    FmMixButton() = default;

    static constexpr int faceSize = 30;
    static constexpr int meterBars = 7;

    // Number of lit meter bars for a mix of m (0..1).
    static int meterLevel (float mix) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    std::function<float()> getMix;
    std::function<void (float)> setMix;
    // True when a mix drag starts, false when it ends: brackets one host gesture.
    std::function<void (bool)> onDragState;

    bool dragging = false;
    bool releasedWithoutMove = false;
    int startPercent = 100;
    juce::Point<float> dragStart;

private:
    void paintMixFace (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FmMixButton)
};
