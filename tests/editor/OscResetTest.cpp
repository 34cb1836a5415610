// The oscillator reset: three clicks in a row, each within 1500 ms of the one before,
// put exactly that oscillator and its equaliser back to their defaults.

#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "editor/OscReset.h"

namespace
{
// One row of the click table: the times fed to a fresh counter in order, the reset flag each click
// must return, and the count left after the last click.
struct ClickCase
{
    const char* what;
    // Millisecond times as juce::uint32, so a case can cross the counter's wrap from 0xFFFFFFFF to
    // 0.
    std::vector<juce::uint32> clicks;
    // Holds as many entries as clicks, since the loop indexes both with the same i.
    std::vector<bool> resets; // per click
    // Zero after a case that ends on a reset, because a reset empties the run.
    int countAfter;
};

// Every parameter away from its default.
void moveAllFromDefaults (QuillfenAudioProcessor& p)
{
    // A default below 0.5 goes to 1 and any other to 0, so each normalised value ends away from
    // its default and a reset is told from a value left alone.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}
} // namespace

TEST (OscResetClicks, ThreeClicksEachWithin1500MsReset)
{
    // Gaps are unsigned differences: across the wrap 0xFFFFFF00 - 0xFFFFFA00 = 1280 and 0x100 -
    // 0xFFFFFF00 = 512, both within 1500; 4000 - 5000 wraps to a huge gap, so the run restarts at
    // 1, and 4100 gives 2.
    const ClickCase cases[] {
        { "1400 ms apart", { 0, 1400, 2800 }, { false, false, true }, 0 },
        { "third 1600 ms late", { 0, 1400, 3000 }, { false, false, false }, 1 },
        { "exactly 1500 ms counts", { 0, 1500, 3000 }, { false, false, true }, 0 },
        { "1501 ms does not", { 0, 1500, 3001 }, { false, false, false }, 1 },
        { "after a reset the next counts as 1", { 0, 100, 200, 300, 400, 500 }, { false, false, true, false, false, true }, 0 },
        { "across the counter's wrap", { 0xFFFFFA00u, 0xFFFFFF00u, 0x00000100u }, { false, false, true }, 0 },
        { "a clock gone back is far outside", { 5000, 4000, 4100 }, { false, false, false }, 2 },
        { "the first click at time 0", { 0 }, { false }, 1 },
    };

    for (const auto& c : cases)
    {
        // A new counter per case, so no count carries from the row before.
        ResetClickCounter counter;

        for (size_t i = 0; i < c.clicks.size(); ++i)
            EXPECT_EQ (counter.click (c.clicks[i]), c.resets[i]) << c.what << ", click " << i + 1;

        EXPECT_EQ (counter.count, c.countAfter) << c.what;
    }
}

TEST (OscResetClicks, HoverTextCountsDownAndFallsBackWhenStale)
{
    ResetClickCounter counter;
    // Three clicks left before any click, with the zero-based index 1 shown as OSC2.
    EXPECT_EQ (resetClicksLeftText (counter, 1, 0), "RESET OSC2: 3 CLICKS LEFT");

    counter.click (10000);
    EXPECT_EQ (resetClicksLeftText (counter, 1, 10000), "RESET OSC2: 2 CLICKS LEFT");
    // Exactly 1500 ms after the last click the run still counts; at 11501 it is stale and the full
    // three are shown again.
    EXPECT_EQ (resetClicksLeftText (counter, 1, 11500), "RESET OSC2: 2 CLICKS LEFT");
    EXPECT_EQ (resetClicksLeftText (counter, 1, 11501), "RESET OSC2: 3 CLICKS LEFT");

    // 1000 ms after the first click, so the run reaches two and the singular CLICK is used.
    counter.click (11000);
    EXPECT_EQ (resetClicksLeftText (counter, 1, 11200), "RESET OSC2: 1 CLICK LEFT");
    EXPECT_EQ (resetClicksLeftText (counter, 0, 11200), "RESET OSC1: 1 CLICK LEFT");

    counter.click (11300);
    // The third click at 11300 resets, so the count is back to zero and three are left.
    EXPECT_EQ (resetClicksLeftText (counter, 1, 11400), "RESET OSC2: 3 CLICKS LEFT");
    EXPECT_EQ (resetDoneText (0), "OSC1 RESET TO DEFAULTS");
}

TEST (OscResetDefaults, ExactlyTheOscillatorAndItsEqualiser)
{
    QuillfenAudioProcessor processor;
    ProcessorRig::GestureCounter counter;
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&counter);

    for (int osc = 0; osc < 3; ++osc)
    {
        moveAllFromDefaults (processor);
        const auto before = ProcessorRig::snapshot (processor);
        // Clears both tallies, so each oscillator's round counts only its own reset.
        counter = {};

        resetOscToDefaults (processor, osc);

        const auto number = juce::String (osc + 1);
        int reset = 0;
        const auto& parameters = processor.getParameters();

        for (int i = 0; i < parameters.size(); ++i)
        {
            // Assumes every parameter is ranged, since getParameterID is called without a null
            // check.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
            const auto id = parameter->getParameterID();
            // An oscillator's own parameters carry the prefix osc<n>_ or eq<n>_, with n one-based;
            // its bypass is excluded and must keep its moved value.
            const bool own = (id.startsWith ("osc" + number + "_") || id.startsWith ("eq" + number + "_"))
                          && id != "osc" + number + "_bypass";

            if (own)
            {
                EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id;
                ++reset;
            }
            else
            {
                // Anything not owned must match the snapshot taken before the reset, by host
                // index.
                EXPECT_EQ (parameter->getValue(), before[(size_t) i]) << id;
            }
        }

        // 66 oscillator parameters (all but its bypass) and 3 bands of 7.
        EXPECT_EQ (reset, 66 + 21) << "oscillator " << osc + 1;
        // The reset writes values with no begin or end gesture; each owned value changes once, as
        // all were moved first.
        EXPECT_EQ (counter.gestures, 0);
        EXPECT_EQ (counter.changes, 66 + 21);
    }

    const auto before = ProcessorRig::snapshot (processor);
    // Indexes outside 0 to 2 leave every parameter as it was.
    resetOscToDefaults (processor, 3);
    resetOscToDefaults (processor, -1);
    EXPECT_EQ (ProcessorRig::snapshot (processor), before);

    // The counter is declared after the processor and destroyed first, so the parameters must drop
    // it before leaving scope.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&counter);
}
