// Parameter values no host should send, sent through the VST 2 parameter call:
// not a number, infinities, huge and out-of-range normalised values.

#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using hosttest::allFinite;
std::unique_ptr<HostedPlugin> loadPlugin() { return hosttest::loadPlugin (48000.0, 256); }

// Every parameter, each through the plug-in's own setParameter entry.
void setEveryParameter (HostedPlugin& hosted, float normalised)
{
    for (auto* parameter : hosted.instance().getParameters())
        parameter->setValue (normalised);
}

juce::MidiMessageSequence chord()
{
    juce::MidiMessageSequence midi;
    for (const int note : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0.0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0.05);
    for (const int note : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0.1);
    return midi;
}
} // namespace

TEST (HostParameterInput, NotANumberLeavesEveryParameterAsItWas)
{
    auto reference = loadPlugin();
    auto hosted = loadPlugin();
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (hosted, nullptr);

    setEveryParameter (*hosted, std::numeric_limits<float>::quiet_NaN());
    // Every parameter keeps its value, and the host reads back the one it had.
    const auto& parameters = hosted->instance().getParameters();
    const auto& untouched = reference->instance().getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        ASSERT_EQ (parameters[i]->getValue(), untouched[i]->getValue()) << parameters[i]->getName (64);

    const auto expected = reference->render (chord(), 0.2);
    const auto got = hosted->render (chord(), 0.2);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.1f);
    ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
            ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (HostParameterInput, ValuesOutsideTheNormalisedRangeAreLimitedAndPlayFinite)
{
    const float values[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             1.0e30f, -1.0e30f, 2.0f, -1.0f, std::numeric_limits<float>::denorm_min() };

    for (const float value : values)
    {
        auto hosted = loadPlugin();
        ASSERT_NE (hosted, nullptr);

        setEveryParameter (*hosted, value);
        for (auto* parameter : hosted->instance().getParameters())
        {
            const auto v = parameter->getValue();
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << parameter->getName (64) << " reads back " << v << " after " << value;
        }
        EXPECT_TRUE (allFinite (hosted->render (chord(), 0.15))) << value;

        // And a change back: the host moves every parameter to a plain value again.
        setEveryParameter (*hosted, 0.5f);
        EXPECT_TRUE (allFinite (hosted->render (chord(), 0.1))) << value;
    }
}
