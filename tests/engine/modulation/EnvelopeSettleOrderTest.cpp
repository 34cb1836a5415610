// Envelopes that move at a span's start settle inside it in any order; each settled
// one only lets its sweep fall, and once all of them hold the span skips their ticks.
// In every order, rendered with and without those shortcuts, the bits agree.

#include "SameBits.h"
#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct OrderCase
{
    const char* name;
    std::array<float, 3> decay; // s, per oscillator's envelope
    float hooverDecay;
};

const OrderCase orderCases[] = {
    { "first to last", { 0.002f, 0.004f, 0.006f }, 0.5f },
    { "last to first", { 0.006f, 0.004f, 0.002f }, 0.5f },
    { "middle, last, first", { 0.006f, 0.002f, 0.004f }, 0.05f },
    { "two together, then one", { 0.003f, 0.003f, 0.007f }, 0.5f },
    { "sweeps at rest", { 0.005f, 0.002f, 0.004f }, 60.0f },
};

std::vector<float> renderSettling (const OrderCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.withoutShortcuts = ! shortcuts;
    v.settings.hoover_mode = 6.0;
    for (int i = 0; i < SynthVoice::numOscillators; ++i)
    {
        auto& e = v.envelopeSettings[(size_t) i];
        e.attackTime = 0.001f;
        e.decayTime = c.decay[(size_t) i];
        e.sustainLevel = 0.5f;
        e.releaseTime = 0.003f;
        e.hooverDecayTime = c.hooverDecay;
    }

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    rig.renderBothInto (out, 1200, blockSize);
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (out, 600, blockSize);
    rig.synth.noteOn (1, 64, 0.7f);
    rig.renderBothInto (out, 1200, blockSize);
    for (const auto& e : v.envelopes)
        out.push_back ((float) e.sweepValue());
    return out;
}
} // namespace

TEST (EnvelopeSettleOrder, SameBitsInEveryOrder)
{
    for (const auto& c : orderCases)
        for (const int blockSize : { 1, 37, 512 })
        {
            SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (blockSize));
            const auto with = renderSettling (c, blockSize, true);
            const auto without = renderSettling (c, blockSize, false);
            ASSERT_EQ (with.size(), without.size());
            EXPECT_GT (peakOf (with), 0.01f);
            size_t first = with.size();
            for (size_t i = 0; i < with.size() && first == with.size(); ++i)
                if (! sameBits (with[i], without[i]))
                    first = i;
            EXPECT_EQ (first, with.size());
        }
}
