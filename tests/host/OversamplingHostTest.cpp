// Oversampling seen from a VST 2 host: the latency it is told about and the audio it gets.

#include <gtest/gtest.h>

#include "HostTestSupport.h"

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
}

#include <cmath>

namespace
{
constexpr int oversamplingIndex = 0; // host index of "oversampling"
constexpr int fmLastIndex = 207;     // host index of "fm_last"

std::unique_ptr<HostedPlugin> loadPlugin (double rate) { return hosttest::loadPlugin (rate, 512); }

// The delay the plug-in publishes in its VST 2 header.
int publishedDelay (HostedPlugin& hosted)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    return static_cast<Vst2::AEffect*> (hosted.instance().getPlatformSpecificData())->initialDelay;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void choose (HostedPlugin& hosted, int index, float normalised)
{
    hosted.instance().getParameters()[index]->setValueNotifyingHost (normalised);
}
} // namespace

TEST (OversamplingHost, PublishedDelayFollowsFactorAndFmLast)
{
    auto hosted = loadPlugin (48000.0);
    ASSERT_NE (hosted, nullptr);
    ASSERT_EQ (hosted->instance().getParameters()[oversamplingIndex]->getName (64), "Oversampling");
    ASSERT_EQ (hosted->instance().getParameters()[fmLastIndex]->getName (64), "FM LAST");

    const juce::MidiMessageSequence none;
    EXPECT_EQ (publishedDelay (*hosted), 0);

    choose (*hosted, fmLastIndex, 1.0f);
    hosted->render (none, 0.05);
    EXPECT_EQ (publishedDelay (*hosted), 960); // 20 ms at 48 kHz

    int previous = 0;
    for (int choice = 1; choice <= 4; ++choice)
    {
        choose (*hosted, fmLastIndex, 0.0f);
        choose (*hosted, oversamplingIndex, (float) choice / 4.0f);
        hosted->render (none, 0.05);
        const int oversampler = publishedDelay (*hosted);
        // Every factor has filters to delay the sound; more stages never delay it less.
        EXPECT_GT (oversampler, 0) << "choice " << choice;
        EXPECT_GE (oversampler, previous) << "choice " << choice;
        previous = oversampler;

        choose (*hosted, fmLastIndex, 1.0f);
        hosted->render (none, 0.05);
        EXPECT_EQ (publishedDelay (*hosted), oversampler + 960) << "choice " << choice;
    }

    choose (*hosted, fmLastIndex, 0.0f);
    choose (*hosted, oversamplingIndex, 0.0f);
    hosted->render (none, 0.05);
    EXPECT_EQ (publishedDelay (*hosted), 0);
}

TEST (OversamplingHost, DemoPhraseRendersCleanAtEveryFactor)
{
    for (int choice = 0; choice <= 4; ++choice)
    {
        auto hosted = loadPlugin (44100.0);
        ASSERT_NE (hosted, nullptr);
        choose (*hosted, oversamplingIndex, (float) choice / 4.0f);

        const auto audio = hosted->render (makeDemoPhrase(), 1.0);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto x = audio.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (x)) << "choice " << choice << ", channel " << ch << ", sample " << i;
                // "Hard" at full scale, then at most +8.1 dB of master volume.
                ASSERT_LE (std::abs (x), 2.55f) << "choice " << choice;
            }
    }
}
