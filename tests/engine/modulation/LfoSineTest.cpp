// The LFO's sines taken a run at a time, and the span of a sine LFO ticked in
// passes, against std::sin and the per-sample steps: bit for bit.

#include "engine/modulation/LfoSine.h"
#include "engine/modulation/VoiceLfo.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
 #include <gnu/libc-version.h>
#endif

namespace
{
float floatOf (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

constexpr float lfoTop = 6.2831853f; // 6.2831853f times a phase below 1 stays at or below it

// Every 509th float of the LFO's range, then the edges of the library sine's
// branches: 2^-12 (below it the argument itself), 0.75 (below it no reduction),
// the multiples of pi/4 (quadrant changes) and the range's ends.
std::vector<float> lfoArguments()
{
    std::vector<float> a;
    for (uint32_t b = 0; b <= bitsOf (lfoTop); b += 509)
        a.push_back (floatOf (b));

    const auto around = [&a] (float x)
    {
        for (int k = -2; k <= 2; ++k)
        {
            const float y = floatOf ((uint32_t) ((int64_t) bitsOf (x) + k));
            if (y >= 0.0f && y <= lfoTop)
                a.push_back (y);
        }
    };
    around (0.0f);
    around (0x1p-126f);
    around (0x1p-12f);
    around (0.75f);
    for (int k = 1; k <= 8; ++k)
        around ((float) (k * 0.78539816339744831));
    around (lfoTop);
    return a;
}

// The packed form repeats the FMA sine of this glibc: with AVX2 and FMA there,
// the load check must find it agrees (elsewhere it may rightly not).
bool packedFormExpected()
{
#if defined(__GLIBC__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return std::string (gnu_get_libc_version()) == "2.36" && __builtin_cpu_supports ("avx2")
           && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

void expectSines (void (*sines) (const float*, double*, int, bool), const std::vector<float>& arguments,
                  const char* form)
{
    std::vector<double> values (arguments.size());
    for (const bool negated : { false, true })
    {
        sines (arguments.data(), values.data(), (int) arguments.size(), negated);

        int wrong = 0;
        for (size_t j = 0; j < arguments.size(); ++j)
        {
            const float sine = std::sin (arguments[j]);
            const double expected = negated ? -sine : sine;
            if (! sameBits (values[j], expected) && ++wrong <= 5)
                ADD_FAILURE() << form << (negated ? ", negated" : "") << ": sin (" << std::hexfloat << arguments[j]
                              << ") gave " << values[j] << ", std::sin " << expected;
        }
        EXPECT_EQ (wrong, 0) << form << (negated ? ", negated" : "");
    }
}
} // namespace

TEST (LfoSine, RunsOfSinesAreStdSinThroughTheLfoRange)
{
    const auto arguments = lfoArguments();
    expectSines (LfoSine::sines, arguments, "dispatched");

    if (! LfoSine::packed())
    {
        ASSERT_FALSE (packedFormExpected()) << "the load check refused the packed form";
        GTEST_SKIP() << "no packed form on this machine";
    }
    expectSines (LfoSine::packedSines, arguments, "packed");
}

TEST (LfoSine, RunsOfPhasesTakeThePerSampleStepsSines)
{
    // phases through the cycle, then at the eighths (each argument's quadrant
    // edge), near 0 (tiny arguments) and just below 1
    std::vector<double> phases;
    for (int j = 0; j < 200000; ++j)
        phases.push_back ((double) j / 200000.0 + 1.0e-9 * (j % 7));
    for (int k = 0; k <= 8; ++k)
        for (const double d : { -1.0e-9, -1.0e-15, 0.0, 1.0e-15, 1.0e-9 })
            if (k / 8.0 + d >= 0.0 && k / 8.0 + d < 1.0)
                phases.push_back (k / 8.0 + d);
    for (const double tiny : { 1.0e-300, 1.0e-8, 3.8e-5, 3.9e-5 })
        phases.push_back (tiny);
    phases.push_back (std::nextafter (1.0, 0.0));

    const auto expect = [&phases] (void (*sines) (const double*, double*, int, bool), const char* form)
    {
        std::vector<double> values (phases.size());
        for (const bool negated : { false, true })
        {
            sines (phases.data(), values.data(), (int) phases.size(), negated);
            int wrong = 0;
            for (size_t j = 0; j < phases.size(); ++j)
            {
                const float sine = std::sin (6.2831853f * (float) phases[j]);
                if (! sameBits (values[j], (double) (negated ? -sine : sine)) && ++wrong <= 5)
                    ADD_FAILURE() << form << ": phase " << std::hexfloat << phases[j] << " gave " << values[j];
            }
            EXPECT_EQ (wrong, 0) << form << (negated ? ", negated" : "");
        }
    };

    expect (LfoSine::sinesOfPhases, "dispatched");
    if (LfoSine::packed())
        expect (LfoSine::packedSinesOfPhases, "packed");
}

TEST (LfoSine, EveryRunLengthLeavesTheValuesAroundItAlone)
{
    // The packed form takes eight, four, then a padded rest: each count from
    // 0 to 17 writes its own values and nothing past them.
    float arguments[17];
    double phases[17];
    for (int j = 0; j < 17; ++j)
    {
        phases[j] = (j + 0.5) / 17.0;
        arguments[j] = lfoTop * (float) phases[j];
    }

    for (int n = 0; n <= 17; ++n)
        for (const bool ofPhases : { false, true })
        {
            double values[18];
            std::fill (values, values + 18, -7.0);
            if (ofPhases)
                LfoSine::sinesOfPhases (phases, values, n, false);
            else
                LfoSine::sines (arguments, values, n, false);

            for (int j = 0; j < n; ++j)
                EXPECT_TRUE (sameBits (values[j], (double) std::sin (arguments[j]))) << "n " << n << ", j " << j;
            for (int j = n; j < 18; ++j)
                EXPECT_EQ (values[j], -7.0) << "n " << n << ", j " << j;
        }
}

TEST (LfoSine, PackedFormIsTakenJustWhereTheLoadCheckAgrees)
{
    EXPECT_EQ (LfoSine::packed(), LfoSine::packedAgrees());
}

namespace
{
struct SpanCase
{
    const char* name;
    float rate;
    double fs;
    bool flip = false;
    float attack = 0.0f;
    float decay = 5.0f;
    double start = 0.0;
    int32_t wave = lfoWaveSine;
    float rateModAmount = 0.0f;
    double fsMismatch = 0.0; // ticked at fs plus this: the per-sample steps' own rate
};

// Spans of these lengths, one after another: single samples, the packed
// form's groups and rests, the voice's chunks of 64 and 128 and across them.
constexpr int spanLengths[] = { 1, 3, 4, 5, 8, 9, 64, 65, 63, 130, 0, 7, 128, 129, 512 };
} // namespace

TEST (VoiceLfo, SpanTicksAreThePerSampleSteps)
{
    const SpanCase cases[] = {
        { "held sine", 2.0f, 48000.0 },
        { "flipped", 3.7f, 44100.0, true },
        { "attack through the spans", 1.1f, 48000.0, false, 0.01f },
        { "attack then decay", 5.0f, 48000.0, true, 0.002f, 0.05f },
        { "decay from the start to nothing", 0.3f, 96000.0, false, 0.0f, 0.005f },
        { "fast, wrapping every few samples", 5000.0f, 48000.0, false, 0.0f, 5.0f, 0.9 },
        { "steps longer than a cycle", 30000.0f, 22050.0, true, 0.0f, 5.0f, 0.5 },
        { "just below the wrap: tiny arguments", 1.0f, 48000.0, false, 0.0f, 5.0f, 0.99999 },
        { "a saw: the per-sample form", 4.0f, 48000.0, false, 0.0f, 5.0f, 0.0, 1 },
        { "rate-modulated: the per-sample form", 4.0f, 48000.0, false, 0.0f, 5.0f, 0.0, lfoWaveSine, 7.0f },
        { "another rate than the span's: the per-sample form", 4.0f, 48000.0, false, 0.0f, 5.0f, 0.0, lfoWaveSine,
          0.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LfoParameters p;
        p.rate = c.rate;
        p.flip = c.flip;
        p.attack = c.attack;
        p.decay = c.decay;
        p.start = c.start;
        p.wave = c.wave;
        p.rateModAmount = c.rateModAmount;
        const auto span = LfoSpan::prepare (p, c.fs, 0.0, 1.0);
        const double fs = c.fs + c.fsMismatch;

        LfoState spanned, stepped;
        VoiceLfo::restart (spanned, p, span, true);
        stepped = spanned;

        int sample = 0;
        for (const int n : spanLengths)
        {
            std::vector<double> outputs ((size_t) n + 1, -9.0), gains ((size_t) n + 1, -9.0);
            VoiceLfo::tickSpan (spanned, p, span, fs, n, outputs.data(), gains.data());

            for (int j = 0; j < n; ++j, ++sample)
            {
                VoiceLfo::tickValue (stepped, p, span, fs);
                ASSERT_TRUE (sameBits (outputs[(size_t) j], stepped.output)) << "sample " << sample;
                ASSERT_TRUE (sameBits (gains[(size_t) j], stepped.gain)) << "sample " << sample;
                VoiceLfo::advancePhase (stepped, span, fs);
            }
            EXPECT_EQ (outputs[(size_t) n], -9.0) << "written past the span";
            EXPECT_EQ (gains[(size_t) n], -9.0) << "written past the span";

            EXPECT_TRUE (sameBits (spanned.phase, stepped.phase)) << "after sample " << sample;
            EXPECT_EQ (spanned.cycle, stepped.cycle) << "after sample " << sample;
            EXPECT_TRUE (sameBits (spanned.output, stepped.output)) << "after sample " << sample;
            EXPECT_TRUE (sameBits (spanned.attackLevel, stepped.attackLevel)) << "after sample " << sample;
            EXPECT_TRUE (sameBits (spanned.decayLevel, stepped.decayLevel)) << "after sample " << sample;
            EXPECT_TRUE (sameBits (spanned.gain, stepped.gain)) << "after sample " << sample;
        }
    }
}
