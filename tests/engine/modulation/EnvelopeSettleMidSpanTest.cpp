// An envelope that moves at a span's start and comes to hold inside it (reaches its
// sustain, or ends) only lets its sweep fall for the rest of the span. Rendered
// with and without that shortcut, the voice must give the same bits.

#include "SameBits.h"
#include "VoiceTestRig.h"

#include "engine/modulation/VoiceEnvelope.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double fs = 48000.0;

struct SettleCase
{
    const char* name;
    float attack, hold, decay, sustain, release, hooverDecay;
    double hooverMode;
    bool kick;
};

const SettleCase settleCases[] = {
    { "SustainWithFallingSweep", 0.001f, 0.0f, 0.002f, 0.6f, 0.004f, 0.5f, 0.0, false },
    { "SweepReadByThePitch", 0.001f, 0.0f, 0.002f, 0.6f, 0.004f, 0.05f, 12.0, false },
    { "SweepEndsAtOnce", 0.0f, 0.0f, 0.0f, 0.8f, 0.003f, 0.0f, 7.0, false },
    { "SteadySweep", 0.002f, 0.001f, 0.003f, 0.3f, 0.002f, 60.0f, 5.0, false },
    { "FullSustainNoTimes", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 3.0, false },
    { "Kick", 0.001f, 0.0f, 0.002f, 0.5f, 0.003f, 0.2f, 4.0, true },
};

std::vector<float> renderSettling (const SettleCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.withoutShortcuts = ! shortcuts;
    v.settings.hoover_mode = c.hooverMode;
    for (auto& e : v.envelopeSettings)
    {
        e.attackTime = c.attack;
        e.holdTime = c.hold;
        e.decayTime = c.decay;
        e.sustainLevel = c.sustain;
        e.releaseTime = c.release;
        e.hooverDecayTime = c.hooverDecay;
        e.kickMode = c.kick;
    }
    // The envelopes apart, so that they settle at different samples.
    v.envelopeSettings[1].decayTime *= 1.7f;
    v.envelopeSettings[2].attackTime *= 2.3f;

    std::vector<float> out;
    rig.synth.noteOn (1, 57, 0.9f);
    rig.renderBothInto (out, 3000, blockSize);
    // A raised sustain mid-note: the next span moves again, then holds.
    v.envelopeSettings[0].sustainLevel = std::min (1.0f, c.sustain + 0.2f);
    rig.renderBothInto (out, 1000, blockSize);
    rig.synth.noteOff (1, 57, 1.0f, true);
    rig.renderBothInto (out, 1500, blockSize);
    // A restart while the sweeps still fall (and after they ended).
    rig.synth.noteOn (1, 62, 0.6f);
    rig.renderBothInto (out, 2000, blockSize);
    rig.synth.noteOff (1, 62, 1.0f, true);
    rig.renderBothInto (out, 1000, blockSize);
    for (const auto& e : v.envelopes)
    {
        const double sweep = e.sweepValue();
        out.push_back ((float) sweep);
        out.push_back ((float) (sweep - (double) (float) sweep));
    }
    return out;
}
} // namespace

TEST (EnvelopeSettleMidSpan, SameBitsAsTickingEverySample)
{
    for (const auto& c : settleCases)
        for (const int blockSize : { 1, 7, 64, 333, 2048 })
        {
            SCOPED_TRACE (std::string (c.name) + " block " + std::to_string (blockSize));
            const auto with = renderSettling (c, blockSize, true);
            const auto without = renderSettling (c, blockSize, false);
            ASSERT_EQ (with.size(), without.size());
            bool same = true;
            for (size_t i = 0; i < with.size() && same; ++i)
                same = sameBits (with[i], without[i]);
            EXPECT_TRUE (same);
        }
}

// The first sample's tick of an envelope planned to hold: the same as a full tick.
TEST (EnvelopeSettleMidSpan, TickHoldingIsTheFullTick)
{
    struct HoldCase
    {
        const char* name;
        bool noteOff;
        float hooverDecay, sustain;
    };
    const HoldCase cases[] = {
        { "SustainFalling", false, 0.5f, 0.6f },    { "SustainInstantSweep", false, 0.0f, 0.6f },
        { "SustainSteadySweep", false, 60.0f, 0.3f }, { "IdleAfterRelease", true, 0.5f, 0.6f },
        { "IdleInstantSweep", true, 0.0f, 0.0f },
    };
    const float rate = 48000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceEnvelope e;
        e.decayTime = 0.001f;
        e.releaseTime = 0.001f;
        e.hooverDecayTime = c.hooverDecay;
        e.sustainLevel = c.sustain;
        e.start (rate);
        for (int n = 0; n < 200; ++n)
            e.tick (rate);
        if (c.noteOff)
        {
            e.requestRelease (rate);
            for (int n = 0; n < 200; ++n)
                e.tick (rate);
        }
        ASSERT_TRUE (e.holdsAfterTick (rate));

        // A changed sustain between spans, as the voice copies settings in.
        e.sustainLevel = c.sustain * 0.5f;
        auto full = e, holding = e;
        for (int n = 0; n < 3; ++n)
        {
            full.tick (rate);
            holding.tickHolding (holding.heldSweepStep (rate), rate);
        }
        EXPECT_TRUE (sameBits (full.level, holding.level));
        EXPECT_TRUE (sameBits (full.output, holding.output));
        EXPECT_TRUE (sameBits (full.sweepValue(), holding.sweepValue()));
        EXPECT_EQ (full.state, holding.state);
    }
}
