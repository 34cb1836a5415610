// What a host reads back after a state load or a program change: every parameter
// exactly at the value the state holds, switches left between on and off included.

#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "processor/StateDocument.h"

using namespace StateTest;

namespace
{
// Each parameter's normalised value against the one its "PARAM" child in `chunk` holds.
void expectEveryParameterAsTheChunkHolds (QuillfenAudioProcessor& p, const juce::MemoryBlock& chunk)
{
    auto xml = StateDocument::parseChunk (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    const auto tree = juce::ValueTree::fromXml (*xml);

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto child = StateDocument::findParamChild (tree, ranged->getParameterID());
        ASSERT_TRUE (child.isValid()) << ranged->getParameterID();
        const auto stored = StateDocument::readNumber (child["value"]);
        ASSERT_TRUE (stored.has_value()) << ranged->getParameterID();
        EXPECT_EQ (ranged->getValue(), ranged->convertTo0to1 ((float) *stored)) << ranged->getParameterID();
    }
}
} // namespace

// The framework leaves a switch alone when a state does not change its on/off state;
// one given 0.48 (off) by a host stayed at 0.48 under a state that holds 0.
TEST (StateReadBack, SwitchesBetweenOnAndOffTakeTheStatesValue)
{
    struct Case
    {
        float saved, before;
        float readBack;
    };
    const Case cases[] = { { 0.479f, 0.3f, 0.0f }, { 0.872f, 0.6f, 1.0f }, { 1.0f, 0.51f, 1.0f }, { 0.0f, 0.2f, 0.0f } };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        auto* kickMode = p.parameters.getParameter ("kick_mode");
        kickMode->setValueNotifyingHost (c.saved);
        const auto chunk = save (p);

        kickMode->setValueNotifyingHost (c.before);
        load (p, chunk);
        EXPECT_EQ (kickMode->getValue(), c.readBack) << "saved at " << c.saved << ", then " << c.before;
        expectEveryParameterAsTheChunkHolds (p, chunk);
        runPendingMessages();
    }
}

// The same after a program change from a state whose switches sit between on and off.
TEST (StateReadBack, AProgramLeavesNoSwitchBetweenOnAndOff)
{
    QuillfenAudioProcessor p;
    for (auto* param : p.getParameters())
        if (param->isBoolean())
            param->setValueNotifyingHost (0.3f);

    p.setCurrentProgram (4);
    const auto chunk = save (p);
    for (auto* param : p.getParameters())
        EXPECT_TRUE (! param->isBoolean() || param->getValue() == 0.0f || param->getValue() == 1.0f) << param->getName (64);
    expectEveryParameterAsTheChunkHolds (p, chunk);
    runPendingMessages();
}
