// A chunk's detune mixes take the last voice of five or nine, alone past the groups of
// four, four samples at a time. Its mixes, and every other voice's, must have the same
// bits with that on and off: each mix of the blend, the saw's float table and the
// squares' double one, chunks shorter than four samples, across the table's 32-sample
// batches and with a remainder, steady and moving factors, and voice counts that do not
// take the lanes.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "SameBits.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

// Each combination of wave, voice count, blend, chunk length and steady or moving factors runs
// unisonChunkVoiceValues twice from one starting bank: once with unisonChunkLastVoiceInLanes off
// and once with it on. It then compares what each run wrote and where it left the phases.
TEST (UnisonChunkLastVoice, MixesHaveTheSameBitsEitherWay)
{
    struct Wave
    {
        int wave;
        float pwm;
    };
    const Wave waves[] { { waveShapeSaw2, 0.0f }, { waveShapeSquare, 0.3f }, { waveShapeSquareWide, 0.6f } };
    // uni_voices is set to count - 1 below, so these counts give it 8, 4, 7 and 5.
    const int counts[] { 9, 5, 8, 6 };
    const double blends[] { 0.0, 0.35, 1.0 };
    // The lengths straddle the edges the kernels work in. 1 and 3 are under four samples, 31, 32
    // and 33 sit around one 32-sample batch, and 36 and 37 are a batch plus a remainder.
    // spanCapacity is the longest chunk a bank holds.
    const int lengths[] { 1, 3, 4, 5, 31, 32, 33, 36, 37, 64, 127, OscillatorUnison::spanCapacity };

    // A fixed seed makes a failing combination come back the same on every run. Both ways of one
    // combination share one set of random phases and factors.
    std::mt19937 random (17);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& w : waves)
        for (int count : counts)
            for (double blend : blends)
                for (int n : lengths)
                    for (bool moving : { false, true })
                    {
                        SCOPED_TRACE ("wave " + std::to_string (w.wave) + ", " + std::to_string (count) + " voices, blend "
                                      + std::to_string (blend) + ", " + std::to_string (n) + " samples"
                                      + (moving ? ", moving factors" : ""));
                        UnisonSettings s;
                        s.wave = w.wave;
                        s.pwm = w.pwm;
                        s.det = 35.0f;
                        s.uni_enable = true;
                        s.unisonActive = true;
                        s.uni_voices = count - 1;
                        s.uni_detune = 30.0f;

                        // start is built once per combination and copied into each way's bank, so
                        // the flag is the only thing that differs between the two runs. The single
                        // advance at factor 1.0 moves the random phases on once before the copies
                        // are made.
                        OscillatorUnison start;
                        start.updateFrequencies (s, 330.0, 48000.0, 0, 1);
                        for (int i = 0; i < numUnisonSlots; ++i)
                            start.phases.phase[(size_t) i] = unit (random);
                        start.advance (s, 1.0);

                        // Steady factors are all exactly 1.0. Moving ones are drawn from [0.98,
                        // 1.02).
                        std::vector<double> factors ((size_t) n, 1.0);
                        if (moving)
                            for (auto& f : factors)
                                f = 0.98 + 0.04 * unit (random);

                        PreparedWaveShape shape;
                        shape.prepare (s.wave, oscillatorShapeAmount (s, 0.0));

                        std::unique_ptr<OscillatorUnison> banks[2];
                        std::vector<float> voices[2];
                        bool taken[2] {};
                        // The global flag is restored before any ASSERT below can return early, so
                        // later tests see the value it had before.
                        const bool before = unisonChunkLastVoiceInLanes;
                        for (int way = 0; way < 2; ++way)
                        {
                            unisonChunkLastVoiceInLanes = way == 1;
                            banks[way] = std::make_unique<OscillatorUnison> (start);
                            // Each voice owns a row of spanCapacity floats, the same stride as
                            // voiceStride. Zero-filling both buffers makes entries that neither
                            // run writes compare alike.
                            voices[way].assign ((size_t) (maxUnisonVoices * OscillatorUnison::spanCapacity), 0.0f);

                            UnisonChunkPass pass;
                            pass.phase = banks[way]->phases.phase.data();
                            pass.step = banks[way]->phases.step.data();
                            pass.currentStep = banks[way]->phases.currentStep.data();
                            pass.count = count;
                            pass.detuned = true;
                            pass.blend = blend;
                            pass.factor = factors.data();
                            pass.n = n;
                            pass.voiceStride = OscillatorUnison::spanCapacity;
                            pass.largestStep = 1.0;
                            taken[way] = unisonChunkVoiceValues (shape, pass, voices[way].data());
                        }
                        unisonChunkLastVoiceInLanes = before;

                        // Both runs must take or both decline. Then the first n samples of each of
                        // the count rows must match bit for bit.
                        ASSERT_EQ (taken[0], taken[1]);
                        for (int v = 0; v < count; ++v)
                            for (int j = 0; j < n; ++j)
                            {
                                const auto at = (size_t) (v * OscillatorUnison::spanCapacity + j);
                                ASSERT_TRUE (sameBits (voices[0][at], voices[1][at])) << "voice " << v << ", sample " << j;
                            }
                        // Every slot's phase is checked, not just the first count, so the flag
                        // must not move a phase the other way leaves alone.
                        for (int i = 0; i < unisonSlotCapacity; ++i)
                            ASSERT_TRUE (sameBits (banks[0]->phases.phase[(size_t) i], banks[1]->phases.phase[(size_t) i]));
                    }
}
