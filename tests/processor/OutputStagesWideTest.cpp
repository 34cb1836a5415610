// The output stages' loops in their build for AVX processors against the plain ones:
// the hard clip and the flat tilt's tracking must leave every sample and state bit for
// bit alike, across lengths that end inside a wide step; the scope's runs must fill
// the ring as a sample-by-sample write would, wherever a block wraps it.

#include <gtest/gtest.h>

#include "processor/OutputChain.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Sample i of channel ch: a sweep above full scale with the awkward values mixed in.
float sampleAt (int ch, int i, bool withSpecials)
{
    const float specials[] = { -inf, -1.0f, std::nextafter (-1.0f, 0.0f), -0.0f, 0.0f, 1.0e-30f,
                               std::nextafter (1.0f, 2.0f), 1.0f, inf, nan };
    if (withSpecials && (i * 7 + ch) % 5 == 0)
        return specials[(size_t) (i + 3 * ch) % std::size (specials)];
    return 1.7f * std::sin (0.37f * (float) i + 1.1f * (float) ch);
}

juce::AudioBuffer<float> signal (int n, bool withSpecials)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, sampleAt (ch, i, withSpecials));
    return b;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

struct WideSwitch
{
    const bool before = outputStagesWide;
    explicit WideSwitch (bool wide) { outputStagesWide = wide; }
    ~WideSwitch() { outputStagesWide = before; }
};

constexpr int lengths[] = { 1, 3, 4, 5, 7, 8, 9, 64, 133 };
} // namespace

TEST (OutputStagesWide, HardClipMatchesThePlainLoop)
{
    for (const bool withSpecials : { false, true })
        for (const int n : lengths)
        {
            auto plain = signal (n, withSpecials);
            auto wide = plain;
            {
                WideSwitch s (false);
                hardClip (plain);
            }
            {
                WideSwitch s (true);
                hardClip (wide);
            }
            EXPECT_TRUE (sameBits (plain, wide)) << "n " << n << (withSpecials ? ", with specials" : "");
        }
}

TEST (OutputStagesWide, FlatTiltTracksAsThePlainLoop)
{
    // Blocks of every length one after another, so each starts from the states the
    // last left; the specials include infinities, which reset the states.
    for (const bool withSpecials : { false, true })
    {
        TiltEq plain, wide;
        plain.prepare (44100.0, 0.0f);
        wide.prepare (44100.0, 0.0f);
        for (const int n : lengths)
        {
            const auto original = signal (n, withSpecials);
            auto a = original, b = original;
            {
                WideSwitch s (false);
                plain.process (a, 0.0f);
            }
            {
                WideSwitch s (true);
                wide.process (b, 0.0f);
            }
            EXPECT_TRUE (sameBits (a, original) && sameBits (b, original)) << "a flat tilt leaves the signal, n " << n;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (std::memcmp (&plain.state[ch], &wide.state[ch], sizeof (double)), 0)
                    << "channel " << ch << ", n " << n << (withSpecials ? ", with specials" : "");
            }
        }
        if (! withSpecials)
            EXPECT_NE (plain.state[0], 0.0) << "the states followed the signal";
    }
}

TEST (OutputStagesWide, ScopeRunsFillTheRingAsSampleBySample)
{
    // Block sizes that wrap the ring at different places, one that fills it whole and
    // one longer than it; mono buffers feed their one channel.
    for (const int channels : { 1, 2 })
        for (const int block : { 1, 7, 1000, 4096, 5000 })
        {
            ScopeBuffer scope;
            std::vector<float> ring (ScopeBuffer::size, 0.0f);
            int w = 0;
            for (int k = 0; k < 6; ++k)
            {
                juce::AudioBuffer<float> b (channels, block);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < block; ++i)
                        b.setSample (ch, i, sampleAt (ch, i + k * block, false));
                scope.feed (b);

                const auto* left = b.getReadPointer (0);
                const auto* right = b.getReadPointer (channels - 1);
                for (int i = 0; i < block; ++i)
                {
                    ring[(size_t) w] = (left[i] + right[i]) * 0.5f;
                    w = (w + 1) % ScopeBuffer::size;
                }
                ASSERT_EQ (scope.writeIndex, w) << "block " << block;
            }
            EXPECT_EQ (std::memcmp (ring.data(), scope.samples.data(), sizeof (float) * ring.size()), 0)
                << channels << " channels, blocks of " << block;
        }
}
