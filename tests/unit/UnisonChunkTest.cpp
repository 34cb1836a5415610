// A chunk of a bank's plain samples in one pass (plainSpanSums) must leave what as many
// rounds of unisonSum, currentStep() and advance leave, bit for bit: every sum, the step
// the comb reads, and the bank's phases and steps after it. Where it declines, nothing
// of the bank may have moved.

#include <gtest/gtest.h>

#include "engine/OscillatorUnison.h"
#include "engine/UnisonKernels.h"

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Used to make a current step or a factor non-finite, which plainSpanSums must decline without
    // moving the bank.
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // Compares the object bytes rather than using ==, so -0 and +0 count as different and a NaN
    // matches a NaN with the same bits; the chunk must reproduce the per-sample bits exactly, not
    // just equal values.
    template <typename T>
    bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    // One chunk to compare. The rows in chunkCases fill these fields by position, so reordering
    // the fields would silently shift every row's values into the wrong fields.
    struct ChunkCase
    {
        // Shown through SCOPED_TRACE, so a failing assertion names its case.
        std::string name;
        int wave = waveShapeSaw2;
        // Copied into the context's shape amount, not into the settings.
        double shape = 0.0;
        // Becomes uni_voices = voices - 1 in settingsOf, and any count above 1 turns unison on.
        int voices = 9;          // unison voices, 1 without unison
        // With 0 detune and a single voice, the bank is the single oscillator that needs no wide
        // kernels.
        float det = 35.0f;
        // Samples in the chunk; 65 is a case that must be declined, so 64 is the longest chunk any
        // case expects to be taken.
        int n = 64;
        double factor = 1.0;     // every sample's factor, but where `factors` says otherwise
        // Base frequency at 48000 Hz: 40000 Hz is a step of about 0.83 of a cycle a sample, so
        // nearly every sample wraps, and 20000 Hz is about 0.42 of a cycle.
        double hz = 220.0;
        // The test also requires the wide kernels before it expects a taken chunk from a detuned
        // or unison bank, so these rows hold on any processor.
        bool expectTaken = true; // where the processor has the wide kernels (a single oscillator needs none)
        // Changes to the settings, the context, the bank and the factors before the chunk.
        void (*setUp) (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) = nullptr;
    };

    // The setUp of cases that change nothing; setUp is called for every case without a null check,
    // so each row must name one.
    void noChange (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) {}

    // Per-voice gains with zeros and fractions mixed in, for the staggered case; one entry per
    // possible voice.
    const float staggerGains[maxUnisonVoices] { 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f, 1.0f };

    // Built once, on first call, as a function-local static.
    const std::vector<ChunkCase>& chunkCases()
    {
        // Each row reads name, wave, shape, voices, det, n, factor, hz, expectTaken, setUp.
        static const std::vector<ChunkCase> cases {
            { "full bank, saw", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, true, noChange },
            { "full bank, plain saw", waveShapeSaw, 0.0, 9, 35.0f, 64, 1.0, 1500.0, true, noChange },
            { "full bank, square", waveShapeSquare, 0.3, 9, 35.0f, 64, 1.0, 330.0, true, noChange },
            { "full bank, wide square", waveShapeSquareWide, 0.6, 9, 35.0f, 64, 1.0, 330.0, true, noChange },
            { "nine voices without detune", waveShapeSaw2, 0.0, 9, 0.0f, 64, 1.0, 220.0, true, noChange },
            { "five voices without detune", waveShapeSquare, 0.0, 5, 0.0f, 40, 1.0, 220.0, true, noChange },
            { "one detuned voice", waveShapeSaw2, 0.0, 1, 50.0f, 64, 1.0, 220.0, true, noChange },
            { "three detuned voices", waveShapeSaw2, 0.0, 3, 20.0f, 47, 1.0, 220.0, true, noChange },
            { "five detuned voices", waveShapeSquareWide, 0.2, 5, 20.0f, 64, 1.0, 220.0, true, noChange },
            { "eight detuned voices", waveShapeSaw4, 0.0, 8, 20.0f, 64, 1.0, 220.0, true, noChange },
            // One sample, and either side of the 32 samples the kernel's table holds.
            { "one sample", waveShapeSaw2, 0.0, 9, 35.0f, 1, 1.0, 220.0, true, noChange },
            { "31 samples", waveShapeSaw2, 0.0, 9, 35.0f, 31, 1.0, 220.0, true, noChange },
            { "32 samples", waveShapeSquare, 0.0, 9, 35.0f, 32, 1.0, 220.0, true, noChange },
            { "33 samples", waveShapeSaw2, 0.0, 7, 10.0f, 33, 1.0, 220.0, true, noChange },
            // Steps that wrap nearly every sample, and steps of more than a cycle (whose
            // samples advance one slot at a time).
            { "wraps every sample", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 40000.0, true, noChange },
            { "more than a cycle a sample", waveShapeSquare, 0.0, 9, 35.0f, 64, 1.0, 20000.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // Every fifth sample from the third takes 3.7 times its step: at 20000 Hz that
                  // is about 0.417 × 3.7 ≈ 1.54 cycles, more than one wrap.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = j % 5 == 2 ? 3.7 : 1.0;
              } },
            { "more than a cycle, partial rows", waveShapeSaw2, 0.0, 6, 20.0f, 64, 1.0, 20000.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // Every seventh sample from the fourth takes 2.9 times its step, about 1.21
                  // cycles at 20000 Hz; six voices leave the bank's rows partly filled.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = j % 7 == 3 ? 2.9 : 1.0;
              } },
            { "backwards", waveShapeSaw2, 0.0, 9, 35.0f, 64, -1.0, 440.0, true, noChange },
            // Backwards so slowly that most runs of samples leave no phase below 0.
            { "backwards, slowly", waveShapeSquare, 0.0, 9, 35.0f, 64, -1.0, 2.0, true, noChange },
            { "backwards, slowly, partial rows", waveShapeSaw2, 0.0, 2, 0.0f, 64, -1.0, 5.0, true, noChange },
            // A phase a hair above 0 moving back below it, by so little that the wrap's frac
            // rounds to the end of the cycle and takes it to 0.
            { "backwards from a hair above 0", waveShapeSaw2, 0.0, 9, 35.0f, 64, -1.0, 1.0e-13, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[(size_t) detuneSlot (3, 2)] = 1.0e-18; } },
            { "factor changing through the chunk", waveShapeSquare, 0.5, 9, 35.0f, 64, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // The factor rises from 0.5 at the first sample to 0.5 + 0.03 × 63 = 2.39 at the
                  // last of 64.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = 0.5 + 0.03 * (double) j;
              } },
            // The mix of the voices: stagger, inverted others, the "3" blend, quieter others.
            { "staggered voices", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&)
              { c.staggerGains = staggerGains; } },
            { "inverted, blended, quieter", waveShapeSquare, 0.1, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings& s, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&)
              {
                  // Inverts the other voices, lowers them to 0.4 and blends the detuned mix by
                  // 0.35, all at once.
                  s.uni_invert = true;
                  s.uni_volume = 0.4f;
                  c.detuneBlend = 0.35;
              } },
            { "three-voice mix", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.detuneBlend = 1.0; } },
            // Current steps left over from before new frequencies (the factor of the last
            // advance unknown): the first sample still reads its phases as they are.
            { "steps changed since the last advance", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.updateFrequencies (s, 261.0, 48000.0, 0, 1); } },
            // A single oscillator takes its own loop, whatever its shape.
            { "a single oscillator", waveShapeSaw2, 0.0, 1, 0.0f, 64, 1.0, 220.0, true, noChange },
            { "a single shaped saw, mirrored", waveShapeSaw2, 0.4, 1, 0.0f, 33, 1.0, 220.0, true,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) { s.hflip = true; } },
            { "a single sine", waveShapeSine, 0.0, 1, 0.0f, 7, 1.0, 3000.0, true, noChange },
            { "a single square, steps changed since the last advance", waveShapeSquare, 0.1, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.updateFrequencies (s, 261.0, 48000.0, 0, 1); } },
            // What the one-pass chunk declines.
            { "a chunk too long", waveShapeSaw2, 0.0, 9, 35.0f, 65, 1.0, 220.0, false, noChange },
            { "a single phase offset", waveShapeSaw2, 0.0, 1, 0.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.phaseOffset = 0.25; } },
            { "a single noise", waveShapeNoise, 0.0, 1, 0.0f, 64, 1.0, 220.0, false, noChange },
            { "noise", waveShapeNoise, 0.0, 9, 35.0f, 64, 1.0, 220.0, false, noChange },
            { "a shape without a wide form", waveShapeSine, 0.0, 9, 35.0f, 64, 1.0, 220.0, false, noChange },
            { "a shaped saw", waveShapeSaw2, 0.4, 9, 35.0f, 64, 1.0, 220.0, false, noChange },
            { "mirrored", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) { s.hflip = true; } },
            { "mirrored others", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) { s.uni_hflip = true; } },
            { "a phase offset", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.phaseOffset = 0.25; } },
            { "steps ahead", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.stepsAhead = 1.0; } },
            { "anti-aliased", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.antialias = true; } },
            { "analytic low-pass", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&) { c.analyticLowpass = true; } },
            { "a first phase at the cycle's end", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[(size_t) detuneSlot (8, 5)] = 1.0; } },
            { "a negative zero phase", waveShapeSquare, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[(size_t) detuneSlot (4, 1)] = -0.0; } },
            { "an infinite first current step", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.currentStep[(size_t) unisonSlot (6)] = inf; } },
            { "an infinite factor inside the chunk", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[30] = inf; } },
            { "an infinite last factor", waveShapeSaw2, 0.0, 9, 35.0f, 20, 1.0, 440.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f.back() = inf; } },
            { "a NaN last factor", waveShapeSaw2, 0.0, 5, 0.0f, 20, 1.0, 440.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f.back() = nan; } },
        };
        return cases;
    }

    // Settings for a case: unison only with more than one voice, uni_voices counting the voices
    // beyond the first (9 voices give 8), and fixed unison detune and phase spread.
    UnisonSettings settingsOf (const ChunkCase& c)
    {
        UnisonSettings s;
        s.wave = c.wave;
        s.det = c.det;
        s.uni_enable = c.voices > 1;
        s.unisonActive = c.voices > 1;
        s.uni_voices = c.voices - 1;
        s.uni_detune = 30.0f;
        s.uni_phase = 90.0f;
        return s;
    }

    // A bank a few hundred samples into a note: its phases spread as a note start spreads
    // them, then moved on.
    std::unique_ptr<OscillatorUnison> runningBank (const UnisonSettings& s, double hz, std::mt19937& random)
    {
        // Heap-allocated, and copied at the call site through the copy constructor, so both banks
        // begin from one state.
        auto bank = std::make_unique<OscillatorUnison>();
        // Sets the steps for hz at 48000 Hz before any phase is placed.
        bank->updateFrequencies (s, hz, 48000.0, 0, 1);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        // Random phases in [0, 1) for every slot, in place of the spread a note start gives.
        for (int i = 0; i < numUnisonSlots; ++i)
            bank->phases.phase[(size_t) i] = unit (random);
        // 300 advances with factors cycling 1.000 to 1.006, so the current steps are not those of
        // a plain factor of 1.
        for (int j = 0; j < 300; ++j)
            bank->advance (s, 1.0 + 1.0e-3 * (double) (j % 7));
        return bank;
    }
}

TEST (UnisonChunk, GivesWhatEachSampleGives)
{
    // A fixed seed gives the same phases on every run; one generator is shared by all cases, so
    // each case's phases depend on the cases before it.
    std::mt19937 random (41);
    // Asks once whether this build and processor offer the wide shape kernels, by probing an
    // unshaped saw.
    const bool wideKernels = [] {
        PreparedWaveShape saw;
        saw.prepare (waveShapeSaw2, 0.0);
        return unisonShapeValuesWide (saw);
    }();

    for (const auto& chunk : chunkCases())
    {
        SCOPED_TRACE (chunk.name);
        auto s = settingsOf (chunk);
        UnisonSampleContext context;
        context.shape = chunk.shape;
        context.sampleRate = 48000.0;

        // The reference bank, run one sample at a time below.
        auto perSample = runningBank (s, chunk.hz, random);
        std::vector<double> factors ((size_t) chunk.n, chunk.factor);
        // Applied before the copy, so the one-pass bank and the reference start from the same
        // changed state and factors.
        chunk.setUp (s, context, *perSample, factors);
        auto inOnePass = std::make_unique<OscillatorUnison> (*perSample);
        // Snapshot for the declined case, where the one-pass bank must still match it bit for bit.
        const UnisonPhases before = perSample->phases;

        std::vector<float> sums ((size_t) chunk.n);
        std::vector<double> steps ((size_t) chunk.n);
        // Writes one sum and one step per sample, or declines and returns false.
        const bool taken = inOnePass->plainSpanSums (s, context, factors.data(), chunk.n, sums.data(), steps.data());
        // A single oscillator's loop needs no wide kernels.
        EXPECT_EQ (taken, chunk.expectTaken && (wideKernels || ! (s.det > 0.0f || s.unisonActive)));

        if (! taken)
        {
            // Nothing moved.
            for (int i = 0; i < unisonSlotCapacity; ++i)
            {
                ASSERT_TRUE (sameBits (inOnePass->phases.phase[(size_t) i], before.phase[(size_t) i])) << "slot " << i;
                ASSERT_TRUE (sameBits (inOnePass->phases.currentStep[(size_t) i], before.currentStep[(size_t) i]))
                    << "slot " << i;
            }
            // A declined chunk has written no sums or steps, so there is nothing more to compare.
            continue;
        }

        // The reference order per sample: sum, then the step read before the advance, then the
        // advance with that sample's factor, as the chunk's sums and steps must match.
        for (int j = 0; j < chunk.n; ++j)
        {
            const float sum = perSample->unisonSum (s, context);
            const double step = perSample->currentStep();
            perSample->advance (s, factors[(size_t) j]);
            ASSERT_TRUE (sameBits (sums[(size_t) j], sum)) << "sample " << j << ": " << sums[(size_t) j] << " vs " << sum;
            ASSERT_TRUE (sameBits (steps[(size_t) j], step)) << "sample " << j << ": " << steps[(size_t) j] << " vs " << step;
        }

        // After the chunk, both banks must hold the same phases and current steps in every slot,
        // unused ones included.
        for (int i = 0; i < unisonSlotCapacity; ++i)
        {
            ASSERT_TRUE (sameBits (inOnePass->phases.phase[(size_t) i], perSample->phases.phase[(size_t) i]))
                << "slot " << i << ": " << inOnePass->phases.phase[(size_t) i] << " vs " << perSample->phases.phase[(size_t) i];
            ASSERT_TRUE (sameBits (inOnePass->phases.currentStep[(size_t) i], perSample->phases.currentStep[(size_t) i]))
                << "slot " << i;
        }

        // The samples after it, one at a time, as the rest of the note goes on.
        for (int j = 0; j < 8; ++j)
        {
            // Eight more samples at a factor of 1 check that the state left by the chunk also sums
            // as the reference does.
            const float a = inOnePass->unisonSum (s, context);
            const float b = perSample->unisonSum (s, context);
            ASSERT_TRUE (sameBits (a, b)) << "sample " << j << " after the chunk: " << a << " vs " << b;
            inOnePass->advance (s, 1.0);
            perSample->advance (s, 1.0);
        }
    }
}
