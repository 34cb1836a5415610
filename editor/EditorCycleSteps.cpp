// Clicks of the stepping buttons: each click writes its parameters as complete host
// gestures (one per written parameter), then refreshes its button at once so that it
// shows the new state before the next tick.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "EditorBuild.h"

#include <array>

using namespace EditorBuild;

namespace
{
bool validOsc (int osc) noexcept { return osc >= 0 && osc <= 2; }
bool validSection (int section) noexcept { return section >= 0 && section <= 3; }

// The value after current in a button's cycle; a value the cycle does not hold counts
// as its first position. Negative directions step back; both ends wrap.
template <size_t N>
int stepThrough (const std::array<int, N>& order, int current, int direction) noexcept
{
    size_t position = 0;
    for (size_t i = 0; i < N; ++i)
        if (order[i] == current)
            position = i;

    return order[(direction < 0 ? position + N - 1 : position + 1) % N];
}

int stepModulo (int state, int count, int direction) noexcept
{
    return direction < 0 ? (state + count - 1) % count : (state + 1) % count;
}

// Off, On, Right, Left: On and the two one-sided modes sit next to each other.
constexpr std::array<int, 4> digOrder { 0, 1, 3, 2 };
constexpr std::array<int, 4> fmPostEqOrder { 0, 1, 2, 3 };
// Off, All, Right, Left
constexpr std::array<int, 4> ringOrder { 0, 3, 1, 2 };
constexpr std::array<int, 4> preampOrder { 0, 1, 2, 3 };
// Off, Pre, Post, Pre+Post
constexpr std::array<int, 4> dcAdjustOrder { 0, 3, 1, 2 };
// Bell, Band Pass, High Pass, Low Pass, High Shelf, Low Shelf
constexpr std::array<int, 6> eqTypeOrder { 0, 1, 4, 5, 3, 2 };
} // namespace

int QuillfenAudioProcessorEditor::nextEqFilterType (int type, int direction) noexcept
{
    return stepThrough (eqTypeOrder, type, direction);
}

//==============================================================================
void QuillfenAudioProcessorEditor::setChoiceWithGesture (const juce::String& id, int value)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    parameter->endChangeGesture();
}

void QuillfenAudioProcessorEditor::setSwitchWithGesture (const juce::String& id, bool on)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr || (parameter->getValue() >= 0.5f) == on)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

//==============================================================================
void QuillfenAudioProcessorEditor::stepDigMode (int o, int direction)
{
    if (! validOsc (o))
        return;
    setChoiceWithGesture (osc (o, "dig"), stepThrough (digOrder, getDigMode (o), direction));
    refreshDigButton (o);
}

void QuillfenAudioProcessorEditor::stepFmPostEqMode (int o, int direction)
{
    if (! validOsc (o))
        return;
    setChoiceWithGesture (osc (o, "fmposteq"), stepThrough (fmPostEqOrder, getFmPostEqMode (o), direction));
    refreshFmPostEqButton (o);
}

void QuillfenAudioProcessorEditor::stepRingMode (int o, int direction)
{
    if (! validOsc (o))
        return;
    setChoiceWithGesture (osc (o, "ring"), stepThrough (ringOrder, getRingMode (o), direction));
    refreshRingButton (o);
}

void QuillfenAudioProcessorEditor::stepChorusMode (int o, int direction)
{
    if (! validOsc (o))
        return;

    // 0 off, 1 on, 2 on with key track, 3 on with the LFO
    const int state = stepModulo (getChorusMode (o), 4, direction);
    setSwitchWithGesture (osc (o, "chorus"), state != 0);
    setSwitchWithGesture (osc (o, "choruskt"), state == 2);
    setSwitchWithGesture (osc (o, "choruslfo"), state == 3);
    refreshChorusButton (o);
}

void QuillfenAudioProcessorEditor::stepLfoSyncMode (int o, int direction)
{
    if (! validOsc (o))
        return;

    // Without a host tempo there is nothing to sync to: free and key track alternate,
    // whichever button is used.
    const int current = getLfoSyncMode (o);
    const int state = hasHostTempo() ? stepModulo (current, 3, direction)
                                     : (current == 2 ? 0 : 2);

    const bool second = oscPanels[(size_t) o].lfoPage == 1;
    setSwitchWithGesture (osc (o, second ? "lfo2sync" : "lfo1sync"), state == 1);
    setSwitchWithGesture (osc (o, second ? "lfo2kt" : "lfo1kt"), state == 2);
    refreshLfoSyncButton (o);
}

void QuillfenAudioProcessorEditor::stepEqFilterType (int section, int direction)
{
    if (! validSection (section))
        return;
    setChoiceWithGesture (eqParamId (section, "bp"), nextEqFilterType (getEqFilterType (section), direction));
    refreshEqFilterTypeButton (section);
}

void QuillfenAudioProcessorEditor::stepEqSlope (int section, int direction)
{
    if (! validSection (section))
        return;
    setChoiceWithGesture (eqParamId (section, "slope"), stepModulo (getEqSlope (section), 3, direction));
    refreshEqSlopeButton (section);
}

void QuillfenAudioProcessorEditor::stepPreampMode (int direction)
{
    setChoiceWithGesture ("preamp", stepThrough (preampOrder, getPreampMode(), direction));
    refreshPreampButton();
}

void QuillfenAudioProcessorEditor::stepDcAdjustMode (int direction)
{
    setChoiceWithGesture ("dcadjust", stepThrough (dcAdjustOrder, getDcAdjustMode(), direction));
    refreshDcAdjustButton();
}

void QuillfenAudioProcessorEditor::stepClipperMode (int direction)
{
    // States 0..3 are the modes with the clipper on, 4 is off; off keeps the mode
    // it had, so turning it on again from the left comes back in Hard.
    const int state = stepModulo (getClipperMode(), 5, direction);
    if (state < 4)
    {
        setChoiceWithGesture ("clipper_mode", state);
        setChoiceWithGesture ("clipper_on", 1);
    }
    else
    {
        setChoiceWithGesture ("clipper_on", 0);
    }
    refreshClipperButton();
}

void QuillfenAudioProcessorEditor::stepUnisonPostMode (int direction)
{
    // Without unison there is no post stage to choose: the click only redraws.
    if (readSwitch ("uni_enable"))
    {
        const int state = stepModulo (getUnisonPostMode(), 3, direction);
        setSwitchWithGesture ("uni_post", state != 0);
        setSwitchWithGesture ("uni_last", state == 2);
    }
    refreshUnisonPostButton();
    refreshUnisonDelayButton();
}

void QuillfenAudioProcessorEditor::toggleFmMode (int o, int direction)
{
    if (! validOsc (o))
        return;

    const int mode = readRawInt (osc (o, "fmmode"), 0, 2);
    if (mode != 2)
    {
        setFmMode (o, 1 - mode);
        return;
    }

    // Leaving AX FM: back to the mode chosen last, or with the right button the other one.
    const int memory = juce::jlimit (0, 1, processor.getEditorViewState().fm[(size_t) o]);
    setFmMode (o, direction < 0 ? 1 - memory : memory);
}

void QuillfenAudioProcessorEditor::setFmMode (int o, int mode)
{
    if (! validOsc (o))
        return;
    setChoiceWithGesture (osc (o, "fmmode"), juce::jlimit (0, 2, mode));
    refreshFmModeButtons (o);
}

void QuillfenAudioProcessorEditor::setFmSource (int o, int button)
{
    if (! validOsc (o))
        return;
    const int bit = 1 << juce::jlimit (0, 2, button);
    setChoiceWithGesture (osc (o, "fmsrc"), readRawInt (osc (o, "fmsrc"), 0, 7) ^ bit);
    refreshFmSourceButtons (o);
}

void QuillfenAudioProcessorEditor::setLfoWave (int o, int button, bool rightClick)
{
    if (! validOsc (o))
        return;

    const bool second = oscPanels[(size_t) o].lfoPage == 1;
    const auto waveId = osc (o, second ? "lfo_wave2" : "lfo_wave");
    const auto flipId = osc (o, second ? "lfo2flip" : "lfo1flip");
    const int wave = juce::jlimit (0, 4, button);
    const bool flipped = readSwitch (flipId);

    // The lit wave flips; another wave is chosen upright with the left button and
    // flipped with the right one.
    if (wave == readRawInt (waveId, 0, 4))
    {
        setChoiceWithGesture (flipId, flipped ? 0 : 1);
    }
    else
    {
        if (flipped != rightClick)
            setChoiceWithGesture (flipId, rightClick ? 1 : 0);
        setChoiceWithGesture (waveId, wave);
    }
    refreshLfoWaveButtons (o);
}

void QuillfenAudioProcessorEditor::setWave (int o, int index)
{
    if (! validOsc (o))
        return;
    setChoiceWithGesture (osc (o, "wave"), juce::jlimit (0, 7, index));
    refreshWaveButtons (o);
}

void QuillfenAudioProcessorEditor::setOversampling (int index)
{
    setChoiceWithGesture ("oversampling", juce::jlimit (0, 4, index));
    refreshOversamplingButtons();
}

void QuillfenAudioProcessorEditor::setPortamentoMode (int index)
{
    setChoiceWithGesture ("portamento_mode", juce::jlimit (0, 2, index));
    refreshPortamentoModeButtons();
}
