#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/ModDelayLine.h"
#include "engine/delay/VoiceDelayMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fs = 48000.0;

    // The chorus units and delay lines of one voice, with their memory.
    struct VoiceRings
    {
        static constexpr int numUnits = 18;
        static constexpr int numLines = 4;

        ChorusUnit units[numUnits];
        ModDelayLine lines[numLines];
        VoiceDelayMemory memory;

        bool prepare (double hostRate)
        {
            ChorusUnit* u[numUnits];
            ModDelayLine* l[numLines];

            for (int i = 0; i < numUnits; ++i)
                u[i] = &units[i];

            for (int i = 0; i < numLines; ++i)
                l[i] = &lines[i];

            return memory.prepare (hostRate, u, numUnits, l, numLines);
        }
    };

    // Depth in ms for an LFO rate.
    double depthMsFor (double rate)
    {
        const double o = 1.58 * std::pow (1.7 / std::fmax (rate, 0.01), 0.25);
        return o < 0.3 ? 0.3 : (o > 1.85 ? 1.85 : o);
    }

    //==========================================================================
    TEST (RingSizing, CapacitiesCoverSixteenTimesTheHostRate)
    {
        struct Case { double hostRate; int chorus, delay; };
        const Case cases[] = {
            { 48000.0, 8192, 32768 },    // E = 768000: 7719 and 30736 samples
            { 44100.0, 8192, 32768 },
            { 96000.0, 16384, 65536 },
            { 192000.0, 32768, 131072 },
            { 8000.0, 2048, 8192 },      // E = 128000: 1294 and 5136
            { 1000.0, 2048, 8192 },      // below 8000 Hz counts as 8000
            { 0.0, 2048, 8192 },
            { std::numeric_limits<double>::quiet_NaN(), 2048, 8192 },
            { 1e12, 131072, 524288 },    // above 768 kHz counts as 768 kHz
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (chorusRingCapacity (c.hostRate), c.chorus) << c.hostRate;
            EXPECT_EQ (delayRingCapacity (c.hostRate), c.delay) << c.hostRate;
        }

        // The part a voice rate reaches: the chorus's longest reach is 13.09 ms
        // plus 8 samples, the delay line's 40 ms plus 16.
        EXPECT_EQ (chorusRingLength (48000.0), 1024);     // 637 samples
        EXPECT_EQ (chorusRingLength (768000.0), 16384);   // more than the ring holds: it uses all of it
        EXPECT_EQ (delayRingLength (48000.0), 2048);      // 1936 samples
        EXPECT_EQ (delayRingLength (768000.0), 32768);    // 30736 samples
    }

    TEST (VoiceDelayMemory, SizesEveryRingOnceAndKeepsMemoryThatFits)
    {
        VoiceRings v;
        ASSERT_TRUE (v.prepare (48000.0));

        const size_t page = ZeroPageBlock::pageSize();

        for (auto& u : v.units)
        {
            ASSERT_TRUE (u.hasBuffer());
            EXPECT_EQ (u.ring.capacity, 8192);
            EXPECT_EQ (u.ring.size, 8192);
            EXPECT_EQ (reinterpret_cast<uintptr_t> (u.ring.data) % page, 0u);
        }

        for (auto& l : v.lines)
        {
            EXPECT_EQ (l.size(), 32768);

            for (auto& r : l.rings)
                EXPECT_EQ (reinterpret_cast<uintptr_t> (r.data) % page, 0u);
        }

        EXPECT_NE (v.units[0].ring.data, v.units[1].ring.data);
        EXPECT_EQ (v.units[1].ring.data - v.units[0].ring.data, 8192);

        // Write into some rings, then prepare again at a rate that fits.
        float* const first = v.units[0].ring.data;
        v.units[0].enabled = true;
        v.units[0].updateCoefficients (fs, 1.0, false, 0.0);

        for (int i = 0; i < 500; ++i)
            v.units[0].mixWet (1.0f, true);

        float l = 1.0f, r = 1.0f;
        v.lines[2].process (0.0f, l, r, true, 960, 1.0f);
        EXPECT_GT (v.units[0].ring.dirtyEnd, 0);

        for (double rate : { 48000.0, 44100.0, 8000.0 })
        {
            ASSERT_TRUE (v.prepare (rate));
            EXPECT_EQ (v.units[0].ring.data, first) << rate;   // the memory is kept

            for (auto& u : v.units)
            {
                EXPECT_EQ (u.writeIndex, 0);
                EXPECT_TRUE (u.fresh);
                EXPECT_EQ (u.scale, 1.0);

                for (int i = 0; i < u.ring.capacity; ++i)
                    ASSERT_EQ (u.ring.data[i], 0.0f) << rate;
            }

            for (auto& line : v.lines)
                for (auto& ring : line.rings)
                    for (int i = 0; i < ring.capacity; ++i)
                        ASSERT_EQ (ring.data[i], 0.0f) << rate;
        }

        EXPECT_EQ (v.units[0].ring.capacity, 2048);

        // A higher rate needs more: new memory.
        ASSERT_TRUE (v.prepare (96000.0));
        EXPECT_EQ (v.units[0].ring.capacity, 16384);
        EXPECT_EQ (v.lines[0].size(), 65536);
        EXPECT_GE (v.memory.reservedBytes(), size_t (18 * 16384 + 12 * 65536) * sizeof (float));
    }

   #if defined(__linux__)
    // Pages of [data, data + samples) that the process holds in memory.
    int residentPages (const float* data, int samples)
    {
        const size_t page = (size_t) sysconf (_SC_PAGESIZE);
        const size_t bytes = (size_t) samples * sizeof (float);
        std::vector<unsigned char> resident ((bytes + page - 1) / page);

        if (mincore (const_cast<float*> (data), bytes, resident.data()) != 0)
            return -1;

        int n = 0;

        for (unsigned char c : resident)
            n += (c & 1);

        return n;
    }

    TEST (VoiceDelayMemory, OnlyWhatTheVoiceRateReachesBecomesResident)
    {
        VoiceRings v;
        ASSERT_TRUE (v.prepare (48000.0));

        // Nothing has been written yet: no ring is resident.
        for (auto& u : v.units)
            EXPECT_EQ (residentPages (u.ring.data, u.ring.capacity), 0);

        // One unit and one line play a second at the host rate (factor 1).
        ChorusUnit& unit = v.units[0];
        unit.enabled = true;
        unit.lfoRate = 1.0f;
        unit.updateCoefficients (fs, 1.0, false, 0.0);
        ModDelayLine& line = v.lines[0];
        line.setSampleRate (fs);

        for (int i = 0; i < 48000; ++i)
        {
            const float x = (float) std::sin (2.0 * pi * 440.0 * i / fs);
            unit.mixWet (x, true);
            float l = x, r = -x;
            line.process (0.1f * x, l, r, true, 960, 1.0f);
        }

        // The unit uses 1024 of its 8192 samples, the line 2048 of 32768.
        const size_t page = (size_t) sysconf (_SC_PAGESIZE);
        const int chorusPages = (int) ((1024 * sizeof (float) + page - 1) / page);
        const int linePages = (int) ((2048 * sizeof (float) + page - 1) / page);
        EXPECT_EQ (residentPages (unit.ring.data, unit.ring.capacity), chorusPages);

        for (auto& ring : line.rings)
            EXPECT_EQ (residentPages (ring.data, ring.capacity), linePages);

        for (int i = 1; i < VoiceRings::numUnits; ++i)
            EXPECT_EQ (residentPages (v.units[i].ring.data, v.units[i].ring.capacity), 0) << i;

        // Note starts clear only what was written: the untouched rings stay out.
        for (auto& u : v.units)
            u.clearSignal();

        for (int i = 1; i < VoiceRings::numUnits; ++i)
            EXPECT_EQ (residentPages (v.units[i].ring.data, v.units[i].ring.capacity), 0) << i;

        // At sixteen times the rate the unit reaches its whole ring.
        unit.updateCoefficients (16.0 * fs, 1.0, false, 0.0);
        EXPECT_EQ (unit.ring.size, 8192);

        for (int i = 0; i < 16 * 4800; ++i)
            unit.mixWet (0.5f, true);

        EXPECT_EQ (residentPages (unit.ring.data, unit.ring.capacity), (int) (8192 * sizeof (float) / page));
    }
   #endif

    //==========================================================================
    struct ChorusFixture : ::testing::Test
    {
        VoiceRings v;
        ChorusUnit& unit = v.units[0];

        void SetUp() override
        {
            ASSERT_TRUE (v.prepare (fs));
            unit.enabled = true;
        }
    };

    // An update with the inputs of the one before is skipped; whatever came in
    // between (another rate, key ratio, LFO rate, a copied state, a new note),
    // the coefficients are those a single update with the last inputs gives.
    TEST_F (ChorusFixture, RepeatedCoefficientUpdatesMatchASingleOne)
    {
        struct Update { double fs, ratio; bool tracked; double keyedRate; float lfoRate; };
        const Update sequence[] = {
            { fs, 1.0, false, 0.0, 1.0f },   { fs, 1.0, false, 0.0, 1.0f },  { fs, 2.0, true, 0.0, 1.0f },
            { fs, 2.0, true, 0.0, 1.0f },    { fs, 2.0, true, 0.0, 3.5f },   { fs, 2.0, true, 4.0, 3.5f },
            { fs, 1.5, true, 4.0, 3.5f },    { fs * 2, 1.5, true, 4.0, 3.5f }, { fs, 1.5, false, 0.0, 0.2f },
        };

        ChorusUnit& other = v.units[3];
        other.lfoRate = 7.0f;
        other.updateCoefficients (fs, 3.0, true, 0.0);

        for (size_t last = 0; last < std::size (sequence); ++last)
        {
            for (size_t k = 0; k <= last; ++k)
            {
                if (k == 3)
                    unit.copyStateFrom (other);
                if (k == 4)
                    unit.clearSignal();
                unit.lfoRate = sequence[k].lfoRate;
                unit.updateCoefficients (sequence[k].fs, sequence[k].ratio, sequence[k].tracked, sequence[k].keyedRate);
            }

            ChorusUnit& single = v.units[5];
            single.attachBuffer (single.ring.data, single.ring.capacity);
            single.lfoRate = sequence[last].lfoRate;
            single.updateCoefficients (sequence[last].fs, sequence[last].ratio, sequence[last].tracked, sequence[last].keyedRate);

            EXPECT_EQ (unit.delayOffset, single.delayOffset) << last;
            EXPECT_EQ (unit.depth, single.depth) << last;
            EXPECT_EQ (unit.lfoStep, single.lfoStep) << last;
            EXPECT_EQ (unit.scaleTarget, single.scaleTarget) << last;
            EXPECT_EQ (unit.scaleSmoothing, single.scaleSmoothing) << last;
            EXPECT_EQ (unit.lfoSmoothing, single.lfoSmoothing) << last;
            EXPECT_EQ (unit.keyRatio, single.keyRatio) << last;
            EXPECT_FALSE (unit.fresh) << last;
        }
    }

    TEST_F (ChorusFixture, MixWetPassesTheInputWhenTheUnitDoesNotRun)
    {
        ChorusUnit empty;   // never given a ring
        empty.enabled = true;
        empty.updateCoefficients (fs, 1.0, false, 0.0);

        struct Case { ChorusUnit* u; bool enabled, active; };
        const Case cases[] = {
            { &empty, true, true },
            { &unit, false, true },
            { &unit, true, false },
        };

        for (const auto& c : cases)
        {
            c.u->enabled = c.enabled;
            c.u->updateCoefficients (fs, 1.0, false, 0.0);

            for (float x : { 0.25f, -1.0f, 3.5f, 0.0f })
                EXPECT_EQ (c.u->mixWet (x, c.active), x);

            EXPECT_FALSE (c.u->inUse);
        }

        float l = 1.0f, r = 1.0f;
        empty.process (0.5f, l, r);
        EXPECT_EQ (l, 0.0f);
        EXPECT_EQ (r, 0.0f);
    }

    TEST_F (ChorusFixture, DepthAndBaseDelayFollowTheLfoRate)
    {
        struct Case { float rate; double depthMs; };
        const Case cases[] = {
            { 0.1f, 1.85 },                                    // 1.58 * 17^0.25 = 3.21, limited
            { 20.0f, 1.58 * std::pow (0.085, 0.25) },          // 0.85 ms
            { 1.7f, 1.58 },
            { 1000.0f, 1.58 * std::pow (0.0017, 0.25) },      // 0.32 ms
            { 5000.0f, 0.3 },                                  // 0.21 ms, limited
            { 0.0f, 1.85 },
        };

        for (const auto& c : cases)
        {
            unit.lfoRate = c.rate;
            unit.updateCoefficients (fs, 1.0, false, 0.0);
            EXPECT_NEAR (unit.depth, 0.001 * c.depthMs * fs, 1e-3) << c.rate;
            EXPECT_NEAR (unit.delayOffset, 0.00217 * fs, 1e-3) << c.rate;
            EXPECT_DOUBLE_EQ (unit.lfoStep, c.rate / fs) << c.rate;
            EXPECT_EQ (unit.scaleTarget, 1.0) << c.rate;
        }

        EXPECT_NEAR (depthMsFor (20.0), 0.85, 0.005);
    }

    TEST_F (ChorusFixture, KeyTrackingScalesDelayAndDepth)
    {
        struct Case
        {
            double keyRatio;
            bool keyTracked;
            double keyedRate;
            double scaleTarget;
            double lfoStep;
        };

        unit.lfoRate = 2.0f;
        const double o2 = depthMsFor (2.0);

        const Case cases[] = {
            { 2.0, true, 0.0, 0.5, 2.0 * 2.0 / fs },                             // an octave up: halved
            { 0.5, true, 0.0, 2.0, 2.0 * 0.5 / fs },                             // an octave down: at most 2
            { 0.1, true, 0.0, 8.04 / (o2 + 2.17), 2.0 * 0.1 / fs },              // far down: by the delay range
            { 2.0, false, 0.0, 1.0, 2.0 / fs },                                  // "choruskt" off
            { 2.0, false, 3.0, 1.0, 6.0 / fs },                                  // keyed LFO: rate 3 * 2
            { 2.0, true, 3000.0, 0.5, 1000.0 / fs },                             // keyed rate limited to 1000 Hz
        };

        for (const auto& c : cases)
        {
            unit.fresh = true;
            unit.updateCoefficients (fs, c.keyRatio, c.keyTracked, c.keyedRate);
            EXPECT_NEAR (unit.scaleTarget, c.scaleTarget, 1e-12) << c.keyRatio << " " << c.keyTracked;
            EXPECT_DOUBLE_EQ (unit.lfoStep, c.lfoStep) << c.keyRatio << " " << c.keyTracked;
            EXPECT_EQ (unit.scale, unit.scaleTarget);   // a fresh unit jumps
            EXPECT_FALSE (unit.fresh);
            EXPECT_LE (unit.scaleTarget, 8.04 / 2.47 + 1e-12);
        }

        // A unit that runs glides to a new scale in about 10 ms.
        unit.fresh = true;
        unit.updateCoefficients (fs, 1.0, false, 0.0);
        unit.updateCoefficients (fs, 2.0, true, 0.0);
        EXPECT_EQ (unit.scale, 1.0);
        float l, r;

        for (int i = 0; i < 480; ++i)
            unit.process (0.0f, l, r);

        EXPECT_NEAR (unit.scale, 0.5 + 0.5 * std::exp (-1.0), 1e-3);
    }

    // Phase of a sine of `frequency` in a signal, over a whole number of cycles.
    double phaseOf (const std::vector<float>& x, double frequency)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < x.size(); ++n)
            sum += (double) x[n] * std::polar (1.0, -2.0 * pi * frequency * (double) n / fs);

        return std::arg (sum);
    }

    double amplitudeOf (const std::vector<float>& x, double frequency)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < x.size(); ++n)
            sum += (double) x[n] * std::polar (1.0, -2.0 * pi * frequency * (double) n / fs);

        return 2.0 * std::abs (sum) / (double) x.size();
    }

    TEST_F (ChorusFixture, TapsReadDepthAroundTheBaseDelay)
    {
        // The LFO stands still at phase 0: the left tap at the top of its sweep
        // (base + depth), the right one at the bottom (base - depth). Both pass
        // the same filters, so they differ by 2 * depth samples of pure delay.
        for (double keyRatio : { 1.0, 2.0 })
        {
            unit.reset();
            unit.lfoRate = 0.0f;
            unit.lfoPhase = 0.0;
            unit.updateCoefficients (fs, keyRatio, true, 0.0);
            const double spread = 2.0 * unit.depth * unit.scaleTarget;
            EXPECT_NEAR (spread, 2.0 * 0.00185 * fs / keyRatio, 1e-3);

            const double f = 100.0;
            std::vector<float> left, right;

            for (int n = 0; n < 96000; ++n)
            {
                float l, r;
                unit.process ((float) std::sin (2.0 * pi * f * n / fs), l, r);

                if (n >= 48000)
                {
                    left.push_back (l);
                    right.push_back (r);
                }
            }

            double difference = phaseOf (right, f) - phaseOf (left, f);
            difference = std::remainder (difference, 2.0 * pi);
            EXPECT_NEAR (difference, 2.0 * pi * f * spread / fs, 2e-3) << keyRatio;
            EXPECT_NEAR (amplitudeOf (left, f), amplitudeOf (right, f), 1e-4) << keyRatio;
            EXPECT_EQ (unit.lfoPhase, 0.0);
        }
    }

    TEST_F (ChorusFixture, TheTapLfoIsATriangleHalfACycleApart)
    {
        unit.lfoRate = 10.0f;
        unit.updateCoefficients (fs, 1.0, false, 0.0);
        unit.lfoSmoothing = 1.0f;   // follow the triangle exactly
        float l, r;

        struct Case { double phase; float left, right; };
        const Case cases[] = { { 0.0, 1.0f, -1.0f }, { 0.25, 0.0f, 0.0f }, { 0.5, -1.0f, 1.0f }, { 0.875, 0.5f, -0.5f },
                               { 0.9999999999999999, 1.0f, -1.0f },
                               // phases set from outside the cycle read as their place in it
                               { 1.25, 0.0f, 0.0f }, { -0.125, 0.5f, -0.5f }, { 2.0, 1.0f, -1.0f } };

        for (const auto& c : cases)
        {
            unit.lfoPhase = c.phase;
            unit.process (0.0f, l, r);
            EXPECT_NEAR (unit.tapLfo[0], c.left, 1e-6) << c.phase;
            EXPECT_NEAR (unit.tapLfo[1], c.right, 1e-6) << c.phase;
            EXPECT_NEAR (unit.lfoPhase, std::fmod (c.phase + 10.0 / fs, 1.0), 1e-12);
        }

        // The phase wraps into 0..1.
        unit.lfoPhase = 1.0 - 1e-6;
        unit.process (0.0f, l, r);
        EXPECT_GE (unit.lfoPhase, 0.0);
        EXPECT_LT (unit.lfoPhase, 1.0);
    }

    TEST_F (ChorusFixture, AUnitThatStartsAgainStartsFromSilence)
    {
        unit.updateCoefficients (fs, 1.0, false, 0.0);

        for (int i = 0; i < 1000; ++i)
            unit.mixWet (1.0f, true);

        // One sample unused, then silence in: nothing of the old signal comes back.
        unit.mixWet (1.0f, false);

        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (unit.mixWet (0.0f, true), 0.0f) << i;

        // Without the gap the old signal rings on.
        ChorusUnit& other = v.units[1];
        other.enabled = true;
        other.updateCoefficients (fs, 1.0, false, 0.0);

        for (int i = 0; i < 1000; ++i)
            other.mixWet (1.0f, true);

        double tail = 0.0;

        for (int i = 0; i < 1000; ++i)
            tail += std::abs (other.mixWet (0.0f, true));

        EXPECT_GT (tail, 1.0);
    }

    TEST_F (ChorusFixture, CopiedStateRendersTheSame)
    {
        ChorusUnit& copy = v.units[3];
        copy.enabled = true;

        for (auto* u : { &unit, &copy })
        {
            u->lfoRate = 3.0f;
            u->updateCoefficients (fs, 1.5, true, 0.0);
        }

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float l, r, l2, r2;

        for (int i = 0; i < 3000; ++i)
            unit.process (noise (rng), l, r);

        copy.copyStateFrom (unit);

        for (int i = 0; i < 3000; ++i)
        {
            const float x = noise (rng);
            unit.process (x, l, r);
            copy.process (x, l2, r2);
            ASSERT_EQ (l, l2) << i;
            ASSERT_EQ (r, r2) << i;
        }

        // Units of another capacity are left alone.
        ChorusUnit stranger;
        std::vector<float> small (2048);
        stranger.attachBuffer (small.data(), 2048);
        stranger.copyStateFrom (unit);
        EXPECT_EQ (stranger.writeIndex, 0);
        EXPECT_EQ (stranger.lfoPhase, 0.0);
    }

    // Tap LFO values and read positions carried over from the sample before give the bits
    // of working them out afresh, through everything that moves them between samples:
    // gliding scale, new coefficients and rate, phases and LFO values set from outside,
    // resets, copied state, and reads so short they take the sample just written.
    TEST_F (ChorusFixture, CarriedReadsMatchFreshReadsBitForBit)
    {
        ChorusUnit& fresh = v.units[5];
        fresh.enabled = true;

        for (auto* u : { &unit, &fresh })
        {
            u->lfoRate = 2.5f;
            u->updateCoefficients (fs, 1.0, true, 0.0);
        }

        std::mt19937 rng (17);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < 12000; ++i)
        {
            const auto both = [&] (auto&& change) { change (unit); change (fresh); };

            switch (i)
            {
                case 1000: both ([] (ChorusUnit& u) { u.updateCoefficients (fs, 3.1, true, 0.0); }); break;  // scale glides
                case 2500: both ([] (ChorusUnit& u) { u.lfoRate = 9.0f; u.updateCoefficients (fs, 3.1, true, 0.0); }); break;
                case 3000: both ([] (ChorusUnit& u) { u.lfoPhase = 0.9; }); break;
                case 3500: both ([] (ChorusUnit& u) { u.tapLfo[1] = 0.3f; }); break;
                case 4000: both ([] (ChorusUnit& u) { u.lfoSmoothing = 0.5f; }); break;
                case 5000: both ([] (ChorusUnit& u) { u.updateCoefficients (4.0 * fs, 1.0, false, 0.0); }); break; // another ring size
                case 6000: both ([] (ChorusUnit& u) { u.updateCoefficients (4.0 * fs, 2.0, true, 3.0); }); break;
                case 7000: both ([] (ChorusUnit& u) { u.clearSignal(); }); break;
                case 8000: both ([] (ChorusUnit& u) { u.reset(); }); break;
                case 9000: both ([] (ChorusUnit& u) { u.updateCoefficients (fs, 1.0, false, 0.0); }); break;
                case 9500: both ([] (ChorusUnit& u) { u.updateCoefficients (fs, 60.0, true, 0.0); }); break; // reads beside the input
                case 10000: fresh.copyStateFrom (unit); break;
                default: break;
            }

            const float x = noise (rng);
            float l, r, l2, r2;
            unit.process (x, l, r, true);
            fresh.process (x, l2, r2, false);
            ASSERT_EQ (std::memcmp (&l, &l2, sizeof l), 0) << i << ": " << l << " vs " << l2;
            ASSERT_EQ (std::memcmp (&r, &r2, sizeof r), 0) << i << ": " << r << " vs " << r2;
        }
    }

    TEST_F (ChorusFixture, ResetsKeepWhatTheyShould)
    {
        unit.lfoRate = 1.0f;
        unit.updateCoefficients (fs, 2.0, true, 0.0);
        float l, r;

        for (int i = 0; i < 777; ++i)
            unit.process (0.5f, l, r);

        const int position = unit.writeIndex;
        const float lfo = unit.tapLfo[0];

        // Note start: signal gone, position and tap LFOs run on.
        unit.clearSignal();
        EXPECT_EQ (unit.writeIndex, position);
        EXPECT_EQ (unit.tapLfo[0], lfo);
        EXPECT_EQ (unit.scale, unit.scaleTarget);
        EXPECT_TRUE (unit.fresh);
        EXPECT_EQ (unit.tapState (0).lowPass2[0], 0.0);

        for (int i = 0; i < unit.ring.capacity; ++i)
            ASSERT_EQ (unit.ring.data[i], 0.0f);

        // Full reset: position and tap LFOs too.
        unit.process (0.5f, l, r);
        unit.reset();
        EXPECT_EQ (unit.writeIndex, 0);
        EXPECT_EQ (unit.tapLfo[0], 0.0f);
        EXPECT_EQ (unit.tapLfo[1], 0.0f);
    }

    TEST_F (ChorusFixture, ExtremeInputsLeaveTheUnitFinite)
    {
        unit.updateCoefficients (768000.0, 0.01, true, 0.0);
        const float inputs[] = { 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 0.0f };

        for (int i = 0; i < 20000; ++i)
        {
            float l, r;
            unit.process (inputs[i % 5], l, r);
            ASSERT_TRUE (std::isfinite (l)) << i;
            ASSERT_TRUE (std::isfinite (r)) << i;
        }
    }

    //==========================================================================
    TEST (DelayRing, CubicReadLimitsTheDelay)
    {
        std::vector<float> memory (64);
        DelayRing ring;
        ring.attach (memory.data(), 64);

        // Each sample holds 1000 minus its age behind index 40: a straight line,
        // which the cubic reproduces exactly.
        const int w = 40;

        for (int age = 0; age < 64; ++age)
            memory[(size_t) ((w - age) & 63)] = 1000.0f - (float) age;

        struct Case { double delay, expected; };
        const Case cases[] = {
            { 0.0, 998.0 },     // below 2 reads at 2
            { 1.0, 998.0 },
            { 2.0, 998.0 },
            { 2.5, 997.5 },
            { 10.0, 990.0 },
            { 37.25, 962.75 },
            { 60.0, 940.0 },    // size - 4
            { 61.0, 940.0 },
            { 1e9, 940.0 },
            { -5.0, 998.0 },
            { std::numeric_limits<double>::quiet_NaN(), 998.0 },
            { std::numeric_limits<double>::infinity(), 940.0 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (ring.readCubic (w, c.delay), c.expected, 1e-9) << c.delay;

        // Whole delays read the stored sample exactly, whatever the data.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (auto& s : memory)
            s = noise (rng);

        for (int d = 2; d <= 60; ++d)
            EXPECT_EQ (ring.readCubic (w, d), memory[(size_t) ((w - d) & 63)]) << d;

        // Memory that is not a power of two long is used up to the largest one that fits.
        std::vector<float> odd (100);
        ring.attach (odd.data(), 100);
        EXPECT_EQ (ring.capacity, 64);
        EXPECT_EQ (ring.mask, 63);
        ring.attach (odd.data(), 0);
        EXPECT_FALSE (ring.hasBuffer());
    }

    struct DelayFixture : ::testing::Test
    {
        VoiceRings v;
        ModDelayLine& line = v.lines[0];
        static constexpr int baseDelay = 960;   // 20 ms at 48 kHz

        void SetUp() override
        {
            ASSERT_TRUE (v.prepare (fs));
            line.setSampleRate (fs);
        }
    };

    TEST_F (DelayFixture, PassesTheBaseDelayExactlyWhereItShould)
    {
        struct Case
        {
            const char* what;
            float wet;
            bool stereo;
            float value;         // the modulation; NaN for a random one
            int expectedDelay;   // 0: the right channel is silent
        };

        const float randomValue = std::numeric_limits<float>::quiet_NaN();
        const Case cases[] = {
            { "fm_mix 0: the plain base delay", 0.0f, true, randomValue, baseDelay },
            { "no modulation", 1.0f, true, 0.0f, baseDelay },
            { "no modulation, half mix", 0.5f, true, 0.0f, baseDelay },
            { "a whole-sample displacement", 1.0f, true, 3.0f, baseDelay - 3 },
            { "a negative displacement", 1.0f, true, -250.0f, baseDelay + 250 },
        };

        for (const auto& c : cases)
        {
            line.clear();
            std::mt19937 rng (11);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            std::vector<float> inL, inR;

            for (int n = 0; n < 4 * baseDelay; ++n)
            {
                float l = noise (rng), r = noise (rng);
                inL.push_back (l);
                inR.push_back (r);
                const float value = std::isnan (c.value) ? 400.0f * noise (rng) : c.value;
                line.process (value, l, r, c.stereo, baseDelay, c.wet);

                // Until the base delay has passed, the modulation read back is
                // the cleared history (0): the read sits at the base delay.
                const int d = n >= baseDelay ? c.expectedDelay : baseDelay;
                const float wantL = n >= d ? inL[(size_t) (n - d)] : 0.0f;
                const float wantR = n >= d ? inR[(size_t) (n - d)] : 0.0f;
                ASSERT_EQ (l, wantL) << c.what << " at " << n;
                ASSERT_EQ (r, wantR) << c.what << " at " << n;
            }
        }
    }

    TEST_F (DelayFixture, ModulationMovesTheReadAndMonoSilencesTheRight)
    {
        // A steady displacement of 0.5 samples reads halfway between two samples:
        // a straight ramp comes out exactly between its neighbours.
        for (int n = 0; n < 3 * baseDelay; ++n)
        {
            float l = (float) n, r = 5.0f;
            line.process (0.5f, l, r, false, baseDelay, 1.0f);

            if (n >= baseDelay + 2)
            {
                ASSERT_NEAR (l, n - baseDelay + 0.5f, 1e-3f) << n;
            }

            ASSERT_EQ (r, 0.0f);
        }

        // Without memory nothing is touched.
        ModDelayLine bare;
        float l = 0.3f, r = 0.7f;
        bare.process (1.0f, l, r, true, baseDelay, 1.0f);
        EXPECT_EQ (l, 0.3f);
        EXPECT_EQ (r, 0.7f);
        EXPECT_EQ (bare.size(), 0);
    }

    TEST_F (DelayFixture, ClearEmptiesTheLineAndBadSamplesNeverEnterIt)
    {
        const float bad[] = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

        for (int n = 0; n < 2 * baseDelay; ++n)
        {
            float l = bad[n % 2], r = 1.0f;
            line.process (bad[(n + 1) % 2], l, r, true, baseDelay, 0.7f);
            ASSERT_TRUE (std::isfinite (l));
            ASSERT_TRUE (std::isfinite (r));
        }

        line.clear();
        EXPECT_EQ (line.writeIndex, 0);

        for (auto& ring : line.rings)
            for (int i = 0; i < ring.capacity; ++i)
                ASSERT_EQ (ring.data[i], 0.0f);

        EXPECT_EQ (line.size(), 2048);
        line.setSampleRate (16.0 * fs);
        EXPECT_EQ (line.size(), 32768);
    }
}
