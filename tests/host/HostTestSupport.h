#pragma once

// What the host tests share: the built plug-in loaded as a host would load it, and a
// check that a rendered buffer holds only finite samples.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace hosttest
{
inline std::unique_ptr<HostedPlugin> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto hosted = HostedPlugin::load (juce::File (VANTREL_PLUGIN_PATH), rate, block, error);
    EXPECT_NE (hosted, nullptr) << error;
    return hosted;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace hosttest
