// The saws' values at phases read in the cycle sample by sample (unisonCycleValues, and
// unisonVoiceValues of a pass without offset or steps ahead) take 2p - 1 in one fused
// multiply-add where the processor has FMA. Fused and not, they must give the same bits:
// at phases on and just below every binade's edge below 1, at the cycle's ends, mirrored
// or not, and for a full bank and partial rows, blended or not.

#include "UnisonTestSettings.h"

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "SameBits.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Phases inside the cycle at its edges and at those of every binade below 1.
    std::vector<double> edgePhases()
    {
        std::vector<double> p { 0.0, 0.5, std::nextafter (0.5, 0.0), std::nextafter (1.0, 0.0), 4.9e-324 };
        for (int e = 1; e <= 1074; e += e < 64 ? 1 : 17)
        {
            p.push_back (std::ldexp (1.0, -e));
            p.push_back (std::nextafter (std::ldexp (1.0, -e), 0.0));
        }
        return p;
    }

    struct Fused
    {
        explicit Fused (bool fused) : before (unisonChunkFusedSaws) { unisonChunkFusedSaws = fused; }
        ~Fused() { unisonChunkFusedSaws = before; }
        bool before;
    };
}

TEST (UnisonFusedSawValues, CycleValuesEitherWay)
{
    if (! unisonChunkFusedSaws)
        GTEST_SKIP() << "the processor has no FMA";

    auto phases = edgePhases();
    std::mt19937 random (31);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int i = 0; i < 203; ++i)
        phases.push_back (unit (random));

    for (int wave : { waveShapeSaw2, waveShapeSaw, waveShapeSaw4 })
        for (bool mirrored : { false, true })
            for (int n : { 1, 3, 4, 7, 8, 63, (int) phases.size() })
            {
                SCOPED_TRACE ("wave " + std::to_string (wave) + (mirrored ? ", mirrored, " : ", ") + std::to_string (n));
                PreparedWaveShape saw;
                saw.prepare (wave, 0.0);
                std::vector<float> plain ((size_t) n), fused ((size_t) n);
                bool plainInside = false, fusedInside = false;
                {
                    Fused f (false);
                    plainInside = unisonCycleValues (saw, phases.data() + phases.size() - (size_t) n, n, mirrored, plain.data());
                }
                fusedInside = unisonCycleValues (saw, phases.data() + phases.size() - (size_t) n, n, mirrored, fused.data());
                ASSERT_TRUE (plainInside);
                ASSERT_TRUE (fusedInside);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (plain[(size_t) i], fused[(size_t) i])) << "value " << i;
            }
}

TEST (UnisonFusedSawValues, VoiceValuesEitherWay)
{
    if (! unisonChunkFusedSaws)
        GTEST_SKIP() << "the processor has no FMA";

    const auto edges = edgePhases();
    std::mt19937 random (37);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    struct Layout
    {
        int voices;
        float det;
        double blend;
    };
    const Layout layouts[] { { 9, 35.0f, 0.0 }, { 9, 35.0f, 0.4 }, { 6, 20.0f, 1.0 }, { 3, 20.0f, 0.0 }, { 5, 0.0f, 0.0 } };

    for (const auto& layout : layouts)
        for (size_t first = 0; first < edges.size(); first += 29)
        {
            SCOPED_TRACE (std::to_string (layout.voices) + " voices, edges from " + std::to_string (first));
            const auto s = unisonTestSettings (waveShapeSaw2, layout.det, layout.voices);
            auto bank = std::make_unique<OscillatorUnison>();
            bank->updateFrequencies (s, 330.0, 48000.0, 0, 1);
            for (int i = 0; i < unisonSlotCapacity; ++i)
                bank->phases.phase[(size_t) i] = i % 2 == 0 ? edges[(first + (size_t) i) % edges.size()] : unit (random);

            UnisonVoicePass pass;
            pass.phase = bank->phases.phase.data();
            pass.step = bank->phases.currentStep.data();
            pass.count = layout.voices;
            pass.detuned = layout.det > 0.0f;
            pass.blend = layout.blend;
            pass.stepsFinite = true;

            PreparedWaveShape saw;
            saw.prepare (waveShapeSaw2, 0.0);
            double plain[maxUnisonVoices] {}, fused[maxUnisonVoices] {};
            {
                Fused f (false);
                ASSERT_TRUE (unisonVoiceValues (saw, pass, plain));
            }
            ASSERT_TRUE (unisonVoiceValues (saw, pass, fused));
            for (int v = 0; v < layout.voices; ++v)
                ASSERT_TRUE (sameBits (plain[v], fused[v])) << "voice " << v;
        }
}
