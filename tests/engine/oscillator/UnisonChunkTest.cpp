// A chunk of a bank's plain samples in one pass (plainSpanSums) must leave what as many
// rounds of unisonSum, currentStep() and advance leave, bit for bit: every sum, the step
// the comb reads, and the bank's phases and steps after it. Where it declines, nothing
// of the bank may have moved.

#include "UnisonTestSettings.h"

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/UnisonSamplePhase.h"
#include "SameBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // These values go into factors, phases and current steps in the cases below. There the
    // one-pass chunk must either give the per-sample bits or decline.
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

    // The cases' brace initializers fill these fields in declaration order, so reordering them
    // would silently reassign every case. Tests that build a ChunkCase and set only wave, voices
    // and det rely on the defaults for the rest.
    struct ChunkCase
    {
        std::string name;
        int wave = waveShapeSaw2;
        double shape = 0.0;
        int voices = 9;          // unison voices, 1 without unison
        float det = 35.0f;
        // n is the chunk length and sizes the factor vector. A case with spanCapacity + 1 here
        // checks that a chunk longer than the bank holds is declined.
        int n = 64;
        double factor = 1.0;     // every sample's factor, but where `factors` says otherwise
        double hz = 220.0;
        bool expectTaken = true; // where the processor has the wide kernels (a single oscillator needs none)
        // Changes to the settings, the context, the bank and the factors before the chunk.
        void (*setUp) (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) = nullptr;
    };

    // setUp is called for every case without a null check, so cases that change nothing pass this
    // one.
    void noChange (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) {}

    // One gain per voice up to maxUnisonVoices, mixing full, fractional and zero gains, so a voice
    // given the wrong weight or dropped changes the sum.
    const float staggerGains[maxUnisonVoices] { 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f, 1.0f };

    // The table is built once, on the first call. The lambdas in it capture nothing, which lets
    // them convert to the plain function pointer setUp.
    const std::vector<ChunkCase>& chunkCases()
    {
        // Cases with expectTaken true must be taken and match every sample's sum and step bit for
        // bit. Cases with expectTaken false must be declined with every slot's phase and current
        // step left as they were.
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
                  // Samples 2, 7, 12 and so on take a factor of 3.7. At 20000 Hz against a 48 kHz
                  // rate that is roughly 0.42 × 3.7 ≈ 1.54 cycles in one sample.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = j % 5 == 2 ? 3.7 : 1.0;
              } },
            { "more than a cycle, partial rows", waveShapeSaw2, 0.0, 6, 20.0f, 64, 1.0, 20000.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // Samples 3, 10, 17 and so on take 2.9, roughly 0.42 × 2.9 ≈ 1.2 cycles at 20000
                  // Hz. Six voices do not fill whole groups.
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
            { "backwards from a hair above 0, three samples", waveShapeSaw2, 0.0, 9, 35.0f, 3, -1.0, 1.0e-13, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[(size_t) detuneSlot (3, 2)] = 1.0e-18; } },
            { "factor changing through the chunk", waveShapeSquare, 0.5, 9, 35.0f, 64, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // The factor climbs from 0.5 by 0.03 a sample, reaching 0.5 + 0.03 × 63 = 2.39
                  // at the last of 64, so no two samples share one.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = 0.5 + 0.03 * (double) j;
              } },
            // The factors past the last whole four of a chunk: one unlike the others, one backwards.
            { "another factor among the last few", waveShapeSaw2, 0.0, 9, 35.0f, 31, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[29] = 1.02; } },
            { "backwards among the last few, partial rows", waveShapeSquare, 0.0, 6, 20.0f, 30, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[29] = -1.0; } },
            // The mix of the voices: stagger, inverted others, the "3" blend, quieter others.
            { "staggered voices", waveShapeSaw2, 0.0, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&)
              { c.staggerGains = staggerGains; } },
            { "inverted, blended, quieter", waveShapeSquare, 0.1, 9, 35.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings& s, UnisonSampleContext& c, OscillatorUnison&, std::vector<double>&)
              {
                  // Inverted others, a quieter uni_volume of 0.4 and a detune blend of 0.35 each
                  // change how the voices are weighted in the sum.
                  s.uni_invert = true;
                  s.uni_volume = 0.4f;
                  c.detuneBlend = 0.35;
              } },
            // The longest chunk the bank takes.
            { "nine voices, a whole span", waveShapeSaw2, 0.0, 9, 35.0f, OscillatorUnison::spanCapacity, 1.0, 220.0, true,
              noChange },
            { "a single saw, a whole span", waveShapeSaw, 0.0, 1, 0.0f, OscillatorUnison::spanCapacity, 1.0, 3000.0, true,
              noChange },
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
            // A single oscillator's tight loop, and the edges that send it sample by sample.
            { "a single saw wrapping every few samples", waveShapeSaw, 0.0, 1, 0.0f, 64, 1.0, 20000.0, true, noChange },
            { "a single saw, more than a cycle at times", waveShapeSaw, 0.0, 1, 0.0f, 64, 1.0, 20000.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = j % 5 == 2 ? 3.7 : 1.0;
              } },
            { "a single square, backwards", waveShapeSquare, 0.2, 1, 0.0f, 64, -1.0, 440.0, true, noChange },
            { "a single saw, backwards from a hair above 0", waveShapeSaw2, 0.0, 1, 0.0f, 64, -1.0, 1.0e-13, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[0] = 1.0e-18; } },
            { "a single square, factor changing through the chunk", waveShapeSquare, 0.3, 1, 0.0f, 63, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f)
              {
                  // Over 63 samples the last factor is 0.5 + 0.03 × 62 = 2.36. 63 leaves a
                  // remainder of three after the last whole four.
                  for (size_t j = 0; j < f.size(); ++j)
                      f[j] = 0.5 + 0.03 * (double) j;
              } },
            { "a single saw, another factor among the last few", waveShapeSaw, 0.0, 1, 0.0f, 31, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[29] = 1.02; } },
            { "a single saw, another last factor", waveShapeSaw, 0.0, 1, 0.0f, 32, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[31] = 1.02; } },
            { "a single saw, a step of exactly one cycle", waveShapeSaw, 0.0, 1, 0.0f, 64, 4.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.step[0] = 0.25; } },
            { "a single saw, a step just below one cycle", waveShapeSaw, 0.0, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.step[0] = std::nextafter (1.0, 0.0); } },
            { "a single saw standing still", waveShapeSaw, 0.0, 1, 0.0f, 64, 0.0, 220.0, true, noChange },
            { "a single saw at a factor of -0", waveShapeSaw, 0.0, 1, 0.0f, 64, -0.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[0] = -0.0; } },
            { "a single saw from a negative zero phase", waveShapeSaw2, 0.0, 1, 0.0f, 40, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[0] = -0.0; } },
            { "a single sine from the cycle's end", waveShapeSine, 0.0, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.phase[0] = 1.0; } },
            { "a single saw, an infinite factor inside the chunk", waveShapeSaw, 0.0, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[30] = inf; } },
            { "a single square, a NaN factor inside the chunk", waveShapeSquare, 0.0, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[9] = quietNaN; } },
            { "a single saw, a NaN last factor", waveShapeSaw, 0.0, 1, 0.0f, 20, 1.0, 440.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f.back() = quietNaN; } },
            { "a single saw, an infinite first current step", waveShapeSaw, 0.0, 1, 0.0f, 64, 1.0, 220.0, true,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison& bank, std::vector<double>&)
              { bank.phases.currentStep[0] = inf; } },
            { "a single plain saw, mirrored, wrapping", waveShapeSaw, 0.0, 1, 0.0f, 61, 1.0, 15000.0, true,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) { s.hflip = true; } },
            { "a single wide square, mirrored", waveShapeSquareWide, 0.3, 1, 0.0f, 64, 1.0, 3000.0, true,
              [] (UnisonSettings& s, UnisonSampleContext&, OscillatorUnison&, std::vector<double>&) { s.hflip = true; } },
            // What the one-pass chunk declines.
            { "a chunk too long", waveShapeSaw2, 0.0, 9, 35.0f, OscillatorUnison::spanCapacity + 1, 1.0, 220.0, false,
              noChange },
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
            { "an infinite factor among the last few", waveShapeSquare, 0.0, 9, 35.0f, 31, 1.0, 440.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f[29] = inf; } },
            { "a NaN last factor", waveShapeSaw2, 0.0, 5, 0.0f, 20, 1.0, 440.0, false,
              [] (UnisonSettings&, UnisonSampleContext&, OscillatorUnison&, std::vector<double>& f) { f.back() = quietNaN; } },
        };
        // This is a reference to the function-local static, valid for the whole run.
        return cases;
    }

    // Only wave, det and voices feed the settings. shape goes into the context, n and factor into
    // the factor vector, and hz into runningBank.
    UnisonSettings settingsOf (const ChunkCase& c)
    {
        return unisonTestSettings (c.wave, c.det, c.voices);
    }

    // A bank a few hundred samples into a note: its phases spread as a note start spreads
    // them, then moved on.
    std::unique_ptr<OscillatorUnison> runningBank (const UnisonSettings& s, double hz, std::mt19937& random)
    {
        // The caller gets the bank as its only owner and copies it with OscillatorUnison's copy
        // constructor to make the one-pass twin.
        auto bank = std::make_unique<OscillatorUnison>();
        bank->updateFrequencies (s, hz, 48000.0, 0, 1);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        // Random phases in [0, 1) are followed by 300 advances, with factors cycling through 1.000
        // to 1.006 as j % 7 runs 0 to 6. The bank's phases and current steps therefore come from
        // real advances, not from a fresh bank.
        for (int i = 0; i < numUnisonSlots; ++i)
            bank->phases.phase[(size_t) i] = unit (random);
        for (int j = 0; j < 300; ++j)
            bank->advance (s, 1.0 + 1.0e-3 * (double) (j % 7));
        return bank;
    }

    // This probes with a plain saw2 shape of amount 0. Its result is what the tests take as
    // whether the wide kernels run on this processor, and it relaxes expectations where they do
    // not.
    bool wideKernelsRun()
    {
        PreparedWaveShape saw;
        saw.prepare (waveShapeSaw2, 0.0);
        return unisonShapeValuesWide (saw);
    }

    // plainSpanSums of a copy of `bank` against as many rounds of unisonSum, currentStep()
    // and advance of the bank itself; false where the chunk declined (having moved nothing).
    bool chunkGivesWhatEachSampleGives (const UnisonSettings& s, const UnisonSampleContext& context,
                                        OscillatorUnison& perSample, const std::vector<double>& factors)
    {
        // The length of the factor vector is the chunk length, so each case's n reaches
        // plainSpanSums this way.
        const int n = (int) factors.size();
        // The copy takes the one-pass route while perSample goes sample by sample. before
        // snapshots the phases to check that a declined chunk moved nothing.
        auto inOnePass = std::make_unique<OscillatorUnison> (perSample);
        const UnisonPhases before = perSample.phases;

        std::vector<float> sums ((size_t) n);
        std::vector<double> steps ((size_t) n);
        // On success the chunk writes one sum and one step per sample into these n-long buffers.
        const bool taken = inOnePass->plainSpanSums (s, context, factors.data(), n, sums.data(), steps.data());

        // Only phase and currentStep of every slot are checked on a decline, against the snapshot
        // taken before the call.
        if (! taken)
        {
            // Nothing moved.
            for (int i = 0; i < unisonSlotCapacity; ++i)
            {
                EXPECT_TRUE (sameBits (inOnePass->phases.phase[(size_t) i], before.phase[(size_t) i])) << "slot " << i;
                EXPECT_TRUE (sameBits (inOnePass->phases.currentStep[(size_t) i], before.currentStep[(size_t) i]))
                    << "slot " << i;
            }
            return false;
        }

        // For each sample the sum is read first, then currentStep(), then the bank advances by
        // that sample's factor. sums[j] and steps[j] must equal what this order gives for sample
        // j.
        for (int j = 0; j < n; ++j)
        {
            const float sum = perSample.unisonSum (s, context);
            const double step = perSample.currentStep();
            perSample.advance (s, factors[(size_t) j]);
            EXPECT_TRUE (sameBits (sums[(size_t) j], sum)) << "sample " << j << ": " << sums[(size_t) j] << " vs " << sum;
            EXPECT_TRUE (sameBits (steps[(size_t) j], step)) << "sample " << j << ": " << steps[(size_t) j] << " vs " << step;
            // The loop stops at the first mismatch so one wrong sample does not bury the report
            // under every later one. It still returns true because the chunk was taken.
            if (! sameBits (sums[(size_t) j], sum) || ! sameBits (steps[(size_t) j], step))
                return true;
        }

        // After all n samples, every slot's phase and current step must match, including slots the
        // active voices do not use.
        for (int i = 0; i < unisonSlotCapacity; ++i)
        {
            EXPECT_TRUE (sameBits (inOnePass->phases.phase[(size_t) i], perSample.phases.phase[(size_t) i]))
                << "slot " << i << ": " << inOnePass->phases.phase[(size_t) i] << " vs " << perSample.phases.phase[(size_t) i];
            EXPECT_TRUE (sameBits (inOnePass->phases.currentStep[(size_t) i], perSample.phases.currentStep[(size_t) i]))
                << "slot " << i;
        }

        // The samples after it, one at a time, as the rest of the note goes on.
        for (int j = 0; j < 8; ++j)
        {
            // Eight more samples at factor 1.0 on both banks check that the chunk left nothing
            // behind that only shows up later in the note.
            const float a = inOnePass->unisonSum (s, context);
            const float b = perSample.unisonSum (s, context);
            EXPECT_TRUE (sameBits (a, b)) << "sample " << j << " after the chunk: " << a << " vs " << b;
            inOnePass->advance (s, 1.0);
            perSample.advance (s, 1.0);
        }

        return true;
    }
}

// Every case in chunkCases() runs against a bank a few hundred samples into a note. The test
// checks both the bits and whether the chunk was taken.
TEST (UnisonChunk, GivesWhatEachSampleGives)
{
    // One generator feeds every case in table order, so each case's starting phases depend on how
    // many cases came before it.
    std::mt19937 random (41);
    // The probe runs once for the whole table.
    const bool wideKernels = wideKernelsRun();

    for (const auto& chunk : chunkCases())
    {
        SCOPED_TRACE (chunk.name);
        auto s = settingsOf (chunk);
        // Apart from shape and sampleRate, the context keeps its defaults unless the case's setUp
        // changes them, for example phaseOffset, stepsAhead or detuneBlend.
        UnisonSampleContext context;
        context.shape = chunk.shape;
        context.sampleRate = 48000.0;

        auto perSample = runningBank (s, chunk.hz, random);
        std::vector<double> factors ((size_t) chunk.n, chunk.factor);
        // setUp runs on the already running bank. A case that calls updateFrequencies thus leaves
        // current steps from the old frequency beside new steps, and edits such as a phase of
        // 1.0e-18 land on the running state.
        chunk.setUp (s, context, *perSample, factors);

        // Taken must equal expectTaken, except that with det above 0 or unison active the chunk
        // must decline when the wide kernels do not run. "one detuned voice", with det 50, falls
        // under that exception.
        const bool taken = chunkGivesWhatEachSampleGives (s, context, *perSample, factors);
        // A single oscillator's loop needs no wide kernels.
        EXPECT_EQ (taken, chunk.expectTaken && (wideKernels || ! (s.det > 0.0f || s.unisonActive)));
    }
}

// A single oscillator's loop takes four samples at a time and its values four at a time
// under a mask for the last few: every length of chunk, with phases that wrap often.
TEST (UnisonChunk, SingleOscillatorAtEveryChunkLength)
{
    // Each entry is one single oscillator to sweep over every chunk length. shape goes into the
    // context and mirrored into hflip.
    struct Single
    {
        const char* name;
        int wave;
        double shape;
        bool mirrored;
        double factor;
    };
    const Single singles[] {
        { "plain saw", waveShapeSaw, 0.0, false, 1.0 },
        { "saw, mirrored", waveShapeSaw2, 0.0, true, 1.0 },
        { "square", waveShapeSquare, 0.3, false, 1.0 },
        { "wide square, mirrored", waveShapeSquareWide, 0.6, true, 1.0 },
        { "shaped saw", waveShapeSaw2, 0.4, false, 1.0 },
        { "saw, backwards", waveShapeSaw, 0.0, false, -1.0 },
    };

    // A fixed seed makes failures repeat. The generator is shared across every (single, length)
    // pair in order.
    std::mt19937 random (43);

    for (const auto& single : singles)
    {
        // Every length from 1 to spanCapacity covers each remainder of 0 to 3 after the last whole
        // four, at every position up to the longest chunk.
        for (int n = 1; n <= OscillatorUnison::spanCapacity; ++n)
        {
            SCOPED_TRACE (std::string (single.name) + ", " + std::to_string (n) + " samples");
            // Only wave, voices and det are read by settingsOf. The remaining fields keep their
            // defaults and are not used here.
            ChunkCase chunk;
            chunk.wave = single.wave;
            chunk.voices = 1;
            chunk.det = 0.0f;
            auto s = settingsOf (chunk);
            s.hflip = single.mirrored;
            UnisonSampleContext context;
            context.shape = single.shape;
            context.sampleRate = 48000.0;

            // At 7000 Hz against 48 kHz a step is about 0.146 of a cycle, so the phase wraps about
            // every seven samples.
            auto perSample = runningBank (s, 7000.0, random);
            std::vector<double> factors ((size_t) n, single.factor);
            EXPECT_TRUE (chunkGivesWhatEachSampleGives (s, context, *perSample, factors));
            // HasFailure() covers any failure so far in this test. The whole test stops at the
            // first failing length rather than repeating it for every longer one.
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// A silent oscillator's span (advanceSpan) leaves what as many advances leave: its phase,
// its current step and the factor the next sample reads it with.
TEST (UnisonChunk, SilentSpanAdvancesAsEachSample)
{
    // setUp may edit slot 0 of the bank and the factors before the copy for advanceSpan is made.
    struct Span
    {
        const char* name;
        double hz;
        void (*setUp) (OscillatorUnison&, std::vector<double>&);
    };
    const Span spans[] {
        { "steady", 440.0, [] (OscillatorUnison&, std::vector<double>&) {} },
        { "wrapping every few samples", 20000.0, [] (OscillatorUnison&, std::vector<double>&) {} },
        { "more than a cycle at times", 20000.0, [] (OscillatorUnison&, std::vector<double>& f)
          {
              // Samples 1, 4, 7 and so on take 5.5, roughly 0.42 × 5.5 ≈ 2.3 cycles in one sample
              // at 20000 Hz.
              for (size_t j = 0; j < f.size(); ++j)
                  f[j] = j % 3 == 1 ? 5.5 : 1.0;
          } },
        { "backwards", 3000.0, [] (OscillatorUnison&, std::vector<double>& f) { std::fill (f.begin(), f.end(), -1.0); } },
        { "backwards from a hair above 0", 1.0e-13, [] (OscillatorUnison& bank, std::vector<double>& f)
          {
              // At 1e-13 Hz the step is a tiny fraction of a cycle, so a phase of 1.0e-18 going
              // backwards at factor -1 crosses 0 within the first few samples.
              bank.phases.phase[0] = 1.0e-18;
              std::fill (f.begin(), f.end(), -1.0);
          } },
        { "from a negative zero, standing still", 440.0, [] (OscillatorUnison& bank, std::vector<double>& f)
          {
              // Both the phase and every factor are negative zero, so the sign of zero must come
              // out of the span as it does out of single advances.
              bank.phases.phase[0] = -0.0;
              std::fill (f.begin(), f.end(), -0.0);
          } },
        { "a step just below one cycle", 440.0, [] (OscillatorUnison& bank, std::vector<double>&)
          { bank.phases.step[0] = std::nextafter (1.0, 0.0); } },
        { "a step of exactly one cycle", 440.0, [] (OscillatorUnison& bank, std::vector<double>& f)
          {
              // A step of 0.25 at factor 4.0 moves exactly one whole cycle per sample.
              bank.phases.step[0] = 0.25;
              std::fill (f.begin(), f.end(), 4.0);
          } },
        { "standing still from 0", 440.0, [] (OscillatorUnison& bank, std::vector<double>& f)
          {
              // A +0 phase with factors of +0 gives the positive-zero counterpart of the
              // negative-zero case above.
              bank.phases.phase[0] = 0.0;
              std::fill (f.begin(), f.end(), 0.0);
          } },
        { "from the cycle's end", 440.0, [] (OscillatorUnison& bank, std::vector<double>&) { bank.phases.phase[0] = 1.0; } },
        { "an infinite factor", 440.0, [] (OscillatorUnison&, std::vector<double>& f) { f[f.size() / 2] = inf; } },
        { "a NaN factor", 440.0, [] (OscillatorUnison&, std::vector<double>& f) { f[f.size() / 2] = quietNaN; } },
        { "a changing factor", 440.0, [] (OscillatorUnison&, std::vector<double>& f)
          {
              for (size_t j = 0; j < f.size(); ++j)
                  f[j] = 0.5 + 0.07 * (double) j;
          } },
    };

    std::mt19937 random (47);
    // All spans share these settings: one voice, no detune, and the default saw wave from
    // ChunkCase.
    ChunkCase chunk;
    chunk.voices = 1;
    chunk.det = 0.0f;
    const auto s = settingsOf (chunk);
    UnisonSampleContext context;
    context.sampleRate = 48000.0;

    for (const auto& span : spans)
    {
        // The lengths sit around the edges of groups of four and eight, plus 31, 63 and 64.
        for (const int n : { 1, 2, 3, 4, 5, 7, 8, 9, 31, 63, 64 })
        {
            SCOPED_TRACE (std::string (span.name) + ", " + std::to_string (n) + " samples");
            // Each (span, length) pair gets a fresh running bank, so no pair starts from where
            // another ended.
            auto perSample = runningBank (s, span.hz, random);
            std::vector<double> factors ((size_t) n, 1.0);
            span.setUp (*perSample, factors);
            // The copy is made after setUp, so advanceSpan and the single advances start from the
            // same edited state.
            auto spanned = std::make_unique<OscillatorUnison> (*perSample);

            // advanceSpan takes all n factors in one call, while perSample applies them one by one
            // in the same order.
            spanned->advanceSpan (s, factors.data(), n);
            for (const double f : factors)
                perSample->advance (s, f);

            // Only slot 0 is compared because a single oscillator with no unison uses that slot
            // alone here.
            EXPECT_TRUE (sameBits (spanned->phases.phase[0], perSample->phases.phase[0]))
                << spanned->phases.phase[0] << " vs " << perSample->phases.phase[0];
            EXPECT_TRUE (sameBits (spanned->currentStep(), perSample->currentStep()))
                << spanned->currentStep() << " vs " << perSample->currentStep();
            // The next sample reads the phase as it is only where the last factor keeps the
            // steps finite.
            const float a = spanned->unisonSum (s, context);
            // Both sums are read with the same context and no advance between them, so any
            // difference comes from the state each path left.
            const float b = perSample->unisonSum (s, context);
            EXPECT_TRUE (sameBits (a, b)) << a << " vs " << b;
        }
    }
}

// The values of the phases one oscillator reads, and whether each lies inside the cycle,
// for every length up to two groups and a masked tail, with one phase outside anywhere.
TEST (UnisonChunk, CycleValuesTellEveryPhaseOutsideTheCycle)
{
    // Each shape is prepared once with the given amount and reused for every length and outside
    // value.
    const std::pair<int, double> shapes[] { { waveShapeSaw, 0.0 }, { waveShapeSaw2, 0.0 }, { waveShapeSquare, 0.3 },
                                            { waveShapeSquareWide, 0.6 }, { waveShapeSine, 0.0 } };
    // Each value here must make unisonCycleValues report a phase outside the cycle. +0.0 is listed
    // as inside while -0.0 is outside, so the sign of zero decides it, and 1.0 itself counts as
    // outside.
    const double outside[] { -0.0, 1.0, -0.25, 1.5, quietNaN, inf, -inf };
    const double inside[] { 0.0, 0.999999999, 0.5, 1.0e-300, 0.25, 0.75, 0.1, 0.9, 0.3, 0.6, 0.0001, 0.45 };

    for (const auto& [wave, amount] : shapes)
    {
        PreparedWaveShape shape;
        shape.prepare (wave, amount);

        for (const bool mirrored : { false, true })
        {
            // n runs from 0 to 11, and inside has 12 values, so each phase comes from the table.
            // With n of 0 nothing is read, and the call must still report all inside.
            for (int n = 0; n <= 11; ++n)
            {
                // -1: every phase inside; else the index of the one outside, with each kind.
                for (int at = -1; at < n; ++at)
                {
                    for (const double bad : outside)
                    {
                        SCOPED_TRACE ("wave " + std::to_string (wave) + (mirrored ? ", mirrored, " : ", ")
                                      + std::to_string (n) + " phases, outside at " + std::to_string (at) + ": "
                                      + std::to_string (bad));
                        // The first n inside values are taken, and then at most one is replaced by
                        // the outside value being tried.
                        std::vector<double> phases (inside, inside + n);
                        if (at >= 0)
                            phases[(size_t) at] = bad;

                        // The extra slot past the last phase holds a marker of 123, so a write
                        // past n shows up.
                        std::vector<float> out ((size_t) n + 1, 123.0f);
                        const bool allInside = unisonCycleValues (shape, phases.data(), n, mirrored, out.data());
                        // The return value must be true exactly when no phase was replaced.
                        ASSERT_EQ (allInside, at < 0);
                        ASSERT_EQ (out[(size_t) n], 123.0f) << "past the last phase";

                        // Values are checked only when all phases are inside. Each must equal
                        // unisonShapeValue of its phase, and a mirrored one is read at
                        // unisonCyclePhase(1 - p).
                        for (int i = 0; allInside && i < n; ++i)
                        {
                            const double p = phases[(size_t) i];
                            const float expected = unisonShapeValue (shape, mirrored ? unisonCyclePhase (1.0 - p) : p);
                            ASSERT_TRUE (sameBits (out[(size_t) i], expected)) << "phase " << i;
                        }

                        // With every phase inside, the outside value plays no part, so one pass
                        // over the list is enough.
                        if (at < 0)
                            break;
                    }
                }
            }
        }
    }
}

// Two single oscillators advanced side by side land where advanceSpan takes each, bit for
// bit, or decline having moved nothing: steady pitches, phases and steps at the cycle's
// edges, a factor that changes, unison, noise.
TEST (UnisonChunk, SteadyPairIsEachAdvancedOnItsOwn)
{
    // hzA and hzB are the two oscillators' pitches. setUp may edit either one's settings and bank,
    // and the shared factors.
    struct PairCase
    {
        const char* name;
        double hzA, hzB;
        int n;
        bool expectTaken;
        void (*setUp) (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>&);
    };
    // The lambda captures nothing, so it converts to the function pointer in PairCase like the
    // other cases' lambdas.
    const auto none = [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>&) {};
    const PairCase cases[] = {
        { "two steady pitches", 220.0, 331.0, 128, true, none },
        { "an odd length", 440.0, 97.0, 7, true, none },
        { "one sample", 440.0, 97.0, 1, true, none },
        { "nothing to advance", 440.0, 97.0, 0, false, none },
        { "wrapping every few samples", 19000.0, 15000.0, 125, true, none },
        { "only the second wrapping", 50.0, 17000.0, 64, true, none },
        { "a wrap on the last of four samples", 220.0, 330.0, 64, true,
          [] (UnisonSettings&, OscillatorUnison& a, UnisonSettings&, OscillatorUnison&, std::vector<double>&)
          { a.phases.phase[0] = 1.0 - 3.5 * a.phases.step[0]; } },
        { "a wrap on the last of eight samples", 220.0, 330.0, 64, true,
          [] (UnisonSettings&, OscillatorUnison& a, UnisonSettings&, OscillatorUnison&, std::vector<double>&)
          { a.phases.phase[0] = 1.0 - 7.5 * a.phases.step[0]; } },
        { "a wrap in the last four samples after eights", 220.0, 330.0, 13, true,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison& b, std::vector<double>&)
          { b.phases.phase[0] = 1.0 - 10.5 * b.phases.step[0]; } },
        { "a phase a hair below the cycle's end", 220.0, 330.0, 64, true,
          [] (UnisonSettings&, OscillatorUnison& a, UnisonSettings&, OscillatorUnison&, std::vector<double>&)
          { a.phases.phase[0] = std::nextafter (1.0, 0.0); } },
        { "a step just below one cycle", 220.0, 330.0, 64, true,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison& b, std::vector<double>&)
          { b.phases.step[0] = std::nextafter (1.0, 0.0); } },
        { "a negative zero phase", 220.0, 330.0, 64, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison& b, std::vector<double>&)
          { b.phases.phase[0] = -0.0; } },
        { "standing still", 220.0, 330.0, 64, true,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>& f)
          { std::fill (f.begin(), f.end(), 0.0); } },
        { "backwards", 220.0, 330.0, 64, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>& f)
          { std::fill (f.begin(), f.end(), -1.0); } },
        { "another factor among the last few", 220.0, 330.0, 31, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>& f)
          { f[29] = 1.02; } },
        { "another factor at the end of an eight", 220.0, 330.0, 64, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>& f)
          { f[15] = 1.0 - 1.0e-15; } },
        { "another factor in the first four", 220.0, 330.0, 64, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>& f)
          { f[2] = 1.0 + 1.0e-15; } },
        { "unison on one of them", 220.0, 330.0, 64, false,
          [] (UnisonSettings& s, OscillatorUnison&, UnisonSettings&, OscillatorUnison&, std::vector<double>&)
          {
              s.uni_enable = true;
              s.unisonActive = true;
              s.uni_voices = 4;
          } },
        { "noise", 220.0, 330.0, 64, false,
          [] (UnisonSettings&, OscillatorUnison&, UnisonSettings& s, OscillatorUnison&, std::vector<double>&)
          { s.wave = waveShapeNoise; } },
    };

    std::mt19937 random (7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChunkCase single;
        single.voices = 1;
        single.det = 0.0f;
        auto sa = settingsOf (single), sb = settingsOf (single);
        auto a = runningBank (sa, c.hzA, random);
        auto b = runningBank (sb, c.hzB, random);
        // The vector has at least one entry, so setUp and factors.data() have storage even when n
        // is 0.
        std::vector<double> factors ((size_t) std::max (c.n, 1), 1.0);
        c.setUp (sa, *a, sb, *b, factors);

        // The pair works on copies, while a and b stay alone for advanceSpan, so the two routes
        // start from identical states.
        auto pairA = std::make_unique<OscillatorUnison> (*a), pairB = std::make_unique<OscillatorUnison> (*b);
        const bool taken = OscillatorUnison::advanceSteadyPair (*pairA, sa, *pairB, sb, factors.data(), c.n);
       #if defined(__SSE2__) && defined(__x86_64__)
        // The expected taken flag is checked only on x86-64 with SSE2. On other builds the pair
        // may decline where that build would take it, and the state comparisons below still apply.
        EXPECT_EQ (taken, c.expectTaken);
       #endif
        // When the pair declines, a and b are not advanced. The comparisons below then check that
        // the pair moved nothing at all.
        if (taken)
        {
            a->advanceSpan (sa, factors.data(), c.n);
            b->advanceSpan (sb, factors.data(), c.n);
        }

        // The same field checks run for the first oscillator against its pair copy, then for the
        // second against its own.
        for (const auto& [alone, together] : { std::pair { a.get(), pairA.get() }, std::pair { b.get(), pairB.get() } })
        {
            // Field by field: the struct's alignment leaves padding that a copy need not keep.
            const auto& x = alone->phases;
            const auto& y = together->phases;
            // memcmp compares bit patterns, so a negative and a positive zero, or two different
            // NaNs, count as different here.
            EXPECT_EQ (std::memcmp (&x.phase, &y.phase, sizeof x.phase), 0);
            EXPECT_EQ (std::memcmp (&x.step, &y.step, sizeof x.step), 0);
            EXPECT_EQ (std::memcmp (&x.currentStep, &y.currentStep, sizeof x.currentStep), 0);
            EXPECT_EQ (std::memcmp (&x.noisePhase, &y.noisePhase, sizeof x.noisePhase), 0);
            EXPECT_EQ (std::memcmp (&x.noiseStep, &y.noiseStep, sizeof x.noiseStep), 0);
            EXPECT_EQ (x.noiseCounter, y.noiseCounter);
            EXPECT_EQ (x.noiseSeed, y.noiseSeed);
        }

        // The samples after it.
        UnisonSampleContext context;
        // Apart from the sample rate, the context keeps its defaults for these follow-on samples.
        context.sampleRate = 48000.0;
        // Four more samples at factor 1.0 on each route check that both continue alike after the
        // span.
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_TRUE (sameBits (a->unisonSum (sa, context), pairA->unisonSum (sa, context))) << j;
            EXPECT_TRUE (sameBits (b->unisonSum (sb, context), pairB->unisonSum (sb, context))) << j;
            // a and pairA advance with sa and b and pairB with sb, so each pair of banks stays on
            // the same settings.
            for (auto* bank : { a.get(), pairA.get() })
                bank->advance (sa, 1.0);
            for (auto* bank : { b.get(), pairB.get() })
                bank->advance (sb, 1.0);
        }
    }
}
