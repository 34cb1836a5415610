// The "Magma" stage with its stereo band calls in pairs and its fold requests
// read in place, against the stage with one call a channel and its own copy of
// the requests: the same mix, stored output and band states, bit for bit.

#include <gtest/gtest.h>

#include "engine/shapers/MagmaStage.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Stand-in band states: a one-pole filter per oscillator and channel, and
// one per channel for the global bands, so that a call on the wrong channel
// or out of order shows in the values that follow.
struct FakeBands
{
    std::array<std::array<double, 2>, 3> post {};
    std::array<double, 2> global {};

    double postEq (int k, double x, int channel)
    {
        auto& s = post[(size_t) k][(size_t) channel];
        s += (x - s) * (0.3 + 0.1 * k + 0.05 * channel);
        return x - 0.5 * s;
    }

    double globalEq (double x, int channel)
    {
        auto& s = global[(size_t) channel];
        s += (x - s) * (0.2 + 0.1 * channel);
        return x + 0.25 * s;
    }
};

struct PairRun
{
    const char* name;
    bool mono;
    double foldWeight;
    double preClipGain;
};

TEST (MagmaStagePairs, PairedBandCallsAndRequestsInPlaceMatchTheSingleCalls)
{
    const PairRun runs[] = {
        { "stereo, no fold", false, 0.0, 1.0 },
        { "stereo, folding and limited", false, 0.7, 3.0 },
        { "mono, folding", true, 1.0, 1.5 },
    };

    for (const auto& run : runs)
    {
        MagmaStage single, paired;
        FakeBands singleBands, pairedBands;

        MagmaStageSettings st;
        st.preClipGain = run.preClipGain;
        st.levelScale = 0.8;
        st.trackerCoefficient = 0.05;

        for (int i = 0; i < 400; ++i)
        {
            MagmaStageInput in;
            in.mono = run.mono;
            for (int k = 0; k < 3; ++k)
            {
                in.contribution[(size_t) k] = 0.4 * std::sin (0.01 * (i + 1) * (k + 1));
                in.sideContribution[(size_t) k] = run.mono ? 0.0 : 0.2 * std::cos (0.013 * (i + 1) * (k + 2));
                in.fold[(size_t) k].weight = k == 1 ? run.foldWeight : 0.0;
                in.fold[(size_t) k].phase = 0.3 * k;
                in.fold[(size_t) k].input = 0.1 * std::sin (0.05 * i);
                in.fold[(size_t) k].self = true;
                in.fold[(size_t) k].fmamt = 40.0f;
            }
            in.mid = in.contribution[0] + in.contribution[1] + in.contribution[2];
            in.side = in.sideContribution[0] + in.sideContribution[1] + in.sideContribution[2];

            // The paired stage reads the fold requests where they lie.
            auto in2 = in;
            const auto requests = in.fold;
            in2.fold = {};
            in2.foldSource = &requests;

            single.process (
                in, st, [&] (int k, double x, int c) { return singleBands.postEq (k, x, c); },
                [&] (double x, int c) { return singleBands.globalEq (x, c); });

            // The pairs run the side channel first: the channels' states are apart.
            paired.process (
                in2, st, [&] (int k, double x, int c) { return pairedBands.postEq (k, x, c); },
                [&] (double x, int c) { return pairedBands.globalEq (x, c); },
                [&] (int k, double& mid, double& side)
                {
                    side = pairedBands.postEq (k, side, 1);
                    mid = pairedBands.postEq (k, mid, 0);
                },
                [&] (double& mid, double& side)
                {
                    side = pairedBands.globalEq (side, 1);
                    mid = pairedBands.globalEq (mid, 0);
                });

            ASSERT_EQ (bitsOf (in.mid), bitsOf (in2.mid)) << run.name << " at " << i;
            ASSERT_EQ (bitsOf (in.side), bitsOf (in2.side)) << run.name << " at " << i;
            ASSERT_EQ (single.storedOutput, paired.storedOutput) << run.name << " at " << i;
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_EQ (single.levelTracker[(size_t) k], paired.levelTracker[(size_t) k]) << run.name;
                ASSERT_EQ (singleBands.post[(size_t) k], pairedBands.post[(size_t) k]) << run.name;
            }
            ASSERT_EQ (singleBands.global, pairedBands.global) << run.name;
        }
    }
}

// The stage on a voice's band bank: the same mix and states as with the single
// band calls in the "Magma" sets, in stereo and mono.
TEST (MagmaStagePairs, TheBankOverloadMatchesTheSingleBandCalls)
{
    constexpr double fs = 48000.0;
    const EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

    for (const bool mono : { false, true })
    {
        EqBank single, paired;
        for (auto* bank : { &single, &paired })
        {
            // A sounding bell, a low pass with its level, a 24 dB shelf, silent bells.
            bank->slots[0].setSettings (24.0f, 6.0f, 2.0f, eqKindBell, eqSlope12dB, false, true, fs);
            bank->slots[4].setSettings (36.0f, -3.0f, 1.0f, eqKindLowPass, eqSlope24dB, false, true, fs);
            bank->slots[9].setSettings (12.0f, 4.0f, 1.0f, eqKindLowShelf, eqSlope24dB, false, false, fs);
            bank->startNote (true, pitch);
        }

        MagmaStage a, b;
        MagmaStageSettings st;
        st.preClipGain = 1.2;
        st.levelScale = 0.9;
        st.trackerCoefficient = 0.05;

        for (int i = 0; i < 300; ++i)
        {
            MagmaStageInput in;
            in.mono = mono;
            for (int k = 0; k < 3; ++k)
            {
                in.contribution[(size_t) k] = 0.3 * std::sin (0.02 * (i + 1) * (k + 1));
                in.sideContribution[(size_t) k] = mono ? 0.0 : 0.15 * std::cos (0.017 * (i + 1) * (k + 2));
            }
            in.fold[1].weight = 0.5;
            in.fold[1].fmamt = 30.0f;
            in.mid = in.contribution[0] + in.contribution[1] + in.contribution[2];
            in.side = in.sideContribution[0] + in.sideContribution[1] + in.sideContribution[2];
            auto in2 = in;

            a.process (
                in, st,
                [&] (int k, double x, int c)
                { return single.processPostEq (k, x, c != 0 ? EqBandSlot::magmaChannel1 : EqBandSlot::magmaChannel0); },
                [&] (double x, int c) { return single.processGlobalEqMagma (x, c); });
            b.process (in2, st, paired);

            ASSERT_EQ (bitsOf (in.mid), bitsOf (in2.mid)) << mono << " at " << i;
            ASSERT_EQ (bitsOf (in.side), bitsOf (in2.side)) << mono << " at " << i;
            for (int s = 0; s < EqBank::numSlots; ++s)
                ASSERT_EQ (0, std::memcmp (single.slots[(size_t) s].states, paired.slots[(size_t) s].states,
                                           sizeof single.slots[(size_t) s].states))
                    << mono << " at " << i << ", slot " << s;
        }
    }
}
} // namespace
