// The output chain behind the synthesiser: its stages on their own, then wired into
// the processor with the parameters that drive them.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "processor/OutputChain.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using testsupport::setParameter;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Builds a buffer with every sample of every channel set to value, so a stage's expected output on
// it is one number per channel.
juce::AudioBuffer<float> filled (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
    return b;
}

// Steady-state gain of the tilt equaliser at one frequency, as a ratio.
double tiltGainAt (double frequency, double rate, float db)
{
    // A new equaliser for each call, so no filter state carries over from one measured frequency
    // to the next.
    TiltEq eq;
    // The block below is processed at the same tilt it is prepared with, so no ramp runs. The ramp
    // test starts one only when process gets a different dB, so the output shows the settled
    // response.
    eq.prepare (rate, db);

    // A tenth of a second, 4410 samples at 44100 Hz, is skipped so the filter's start-up transient
    // stays out of the sums. The tenth after it is measured.
    const int settle = (int) rate / 10;
    const int measure = (int) rate / 10;
    juce::AudioBuffer<float> b (1, settle + measure);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (float) std::cos (2.0 * pi * frequency / rate * i));

    // Processes the whole cosine in place as one block, the settling part included.
    eq.process (b, db);

    // These are the summed squares of input and output over the same window, and the square root
    // of their ratio is the amplitude gain. At DC every input sample is 1, so in equals measure.
    double in = 0.0, out = 0.0;
    for (int i = settle; i < settle + measure; ++i)
    {
        const auto x = std::cos (2.0 * pi * frequency / rate * i);
        in += x * x;
        out += (double) b.getSample (0, i) * b.getSample (0, i);
    }
    return std::sqrt (out / in);
}

// A processor whose chain passes the signal at unity: no clipper, master gain 1.
void makeTransparent (QuillfenAudioProcessor& p)
{
    setParameter (p, "clipper_on", 0.0f);
    setParameter (p, "master_volume", -2.1f); // cancels the 2.1 dB make-up
}
} // namespace

// Master gain carries the 2.1 dB make-up: 0 dB gives 10^(2.1/20) ≈ 1.2735 and 6 dB gives
// 10^(8.1/20) ≈ 2.541. Anything at or below -48 dB, the slider's floor, gives exactly 0, and so do
// minus infinity and NaN.
TEST (OutputStages, MasterGainFromDb)
{
    struct Case { float db; float gain; };
    const Case cases[] = {
        { 0.0f, 1.2735f },
        { -2.1f, 1.0f },
        { 6.0f, 2.5410f },
        { -47.9f, 0.005129f },
        { -48.0f, 0.0f },
        { -60.0f, 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    // The tolerance is 0.1% of the expected gain plus 1e-7, so the muted cases must come out
    // within 1e-7 of zero.
    for (const auto& c : cases)
        EXPECT_NEAR (masterGainFromDb (c.db), c.gain, c.gain * 1.0e-3f + 1.0e-7f) << c.db << " dB";
}

// Settings under 0.05 dB either way snap to exactly 0, while 0.05 and above pass through
// unchanged; EXPECT_EQ allows no tolerance.
TEST (OutputStages, TiltBelowATwentiethOfADecibelIsFlat)
{
    struct Case { float setting; float db; };
    const Case cases[] = { { 0.04f, 0.0f }, { -0.04f, 0.0f }, { 0.05f, 0.05f }, { -3.0f, -3.0f }, { 24.0f, 24.0f } };
    for (const auto& c : cases)
        EXPECT_EQ (tiltDbFromSetting (c.setting), c.db) << c.setting;
}

TEST (OutputStages, TiltRampsOverTwentyMilliseconds)
{
    struct Case { double rate; int samples; };
    // Each count is 20 ms of samples: 44100 × 0.02 = 882, 48000 gives 960, 96000 gives 1920 and
    // 22050 gives 441.
    const Case cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 }, { 22050.0, 441 } };

    for (const auto& c : cases)
    {
        TiltEq eq;
        eq.prepare (c.rate, 3.0f);

        // One sample at a time, so the count is exact whatever the block size.
        int ramped = 0;
        // The buffer is cleared before each call, so the input is silence and only the ramp's
        // progress matters.
        juce::AudioBuffer<float> b (2, 1);
        // The do-while also counts the call on which the ramp ends, so 882 means the 882nd sample
        // finishes it. The 100000 cap ends the loop if the ramp never stops.
        do
        {
            b.clear();
            eq.process (b, 0.0f);
            ++ramped;
        } while (eq.isRamping() && ramped < 100000);

        EXPECT_EQ (ramped, c.samples) << c.rate;
        // Once settled, the state is exactly the target: 0 dB, with a linear high gain of exactly
        // 1.
        EXPECT_EQ (eq.lastDb, 0.0f);
        EXPECT_DOUBLE_EQ (eq.highGain, 1.0);
    }
}

TEST (OutputStages, TiltIsAShelfAroundOneKilohertz)
{
    const double rate = 44100.0;
    for (const float db : { 12.0f, -12.0f, 24.0f, -6.0f })
    {
        // This is the shelf's top gain as a ratio: 12 dB gives 3.981 and -6 dB gives 0.501. DC
        // must stay at unity whatever the tilt.
        const auto high = std::pow (10.0, db / 20.0);
        EXPECT_NEAR (tiltGainAt (0.0, rate, db), 1.0, 1.0e-4) << db << " dB, DC";
        EXPECT_NEAR (tiltGainAt (rate / 2.0, rate, db), high, high * 1.0e-4) << db << " dB, Nyquist";
        // Half the tilt in dB at the pivot.
        EXPECT_NEAR (20.0 * std::log10 (tiltGainAt (1000.0, rate, db)), db / 2.0, 0.05) << db << " dB, 1 kHz";
    }
}

TEST (OutputStages, FlatTiltPassesTheSignalUntouched)
{
    TiltEq eq;
    eq.prepare (48000.0, 0.0f);
    juce::AudioBuffer<float> b (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        // Channel 0 carries a sine and channel 1 a ramp from 0.5 down to about -0.265, so the two
        // channels hold different signals.
        b.setSample (0, i, std::sin (0.1f * i));
        b.setSample (1, i, 0.5f - 0.003f * i);
    }
    juce::AudioBuffer<float> original (b);

    eq.process (b, 0.0f);

    // ASSERT_EQ compares floats exactly, so a 0 dB tilt must not change a single sample, even by
    // rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (b.getSample (ch, i), original.getSample (ch, i));
    // ...while the low-pass states follow it, ready for a later tilt: each channel's
    // as a mono buffer of that channel leaves it.
    for (int ch = 0; ch < 2; ++ch)
    {
        // A separate equaliser fed one channel alone. Its state[0] must match eq.state[ch], which
        // shows each channel is tracked on its own, and the non-zero check shows the tracking ran.
        TiltEq alone;
        alone.prepare (48000.0, 0.0f);
        juce::AudioBuffer<float> one (1, 256);
        one.copyFrom (0, 0, original, ch, 0, 256);
        alone.process (one, 0.0f);
        EXPECT_NE (alone.state[0], 0.0);
        EXPECT_EQ (eq.state[(size_t) ch], alone.state[0]) << ch;
    }
}

TEST (OutputStages, TiltRecoversFromANonFiniteSample)
{
    TiltEq eq;
    eq.prepare (44100.0, 6.0f);
    auto b = filled (2, 16, 0.5f);
    // One infinity at sample 3 of channel 0, in an otherwise steady block.
    b.setSample (0, 3, std::numeric_limits<float>::infinity());
    eq.process (b, 6.0f);

    auto next = filled (2, 64, 0.5f);
    // The next block of plain samples must come out finite, so the infinity has not stayed in the
    // filter state. Both calls use 6 dB, so no ramp is involved.
    eq.process (next, 6.0f);
    EXPECT_TRUE (testsupport::allFinite (next));
}

TEST (OutputStages, LimiterHoldsFullScaleAndReleasesWithFourMilliseconds)
{
    const double rate = 48000.0;
    PeakLimiter limiter;
    limiter.prepare (rate);

    // Twice full scale on both channels needs a gain of 0.5, which is -6 dB.
    auto loud = filled (2, 64, 2.0f);
    limiter.process (loud.getWritePointer (0), loud.getWritePointer (1), 64);
    // The very first sample is already exactly 1.0, so the limiter reaches its gain with no
    // attack.
    EXPECT_EQ (loud.getSample (0, 0), 1.0f);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_FLOAT_EQ (loud.getSample (0, i), 1.0f) << i;
        ASSERT_FLOAT_EQ (loud.getSample (1, i), 1.0f) << i;
    }

    // The gain returns from -6 dB with the 4 ms time constant...
    const auto release = std::exp (-1.0 / (rate * 0.004));
    // The 4 ms release decays by exp(-1/192) ≈ 0.99480 per sample at 48 kHz. The quiet input of
    // 0.5 never reaches full scale, so only the release shapes this output.
    auto quiet = filled (1, 4096, 0.5f);
    // A null right pointer runs the limiter on one channel.
    limiter.process (quiet.getWritePointer (0), nullptr, 4096);
    for (const int k : { 0, 1, 10, 191, 500 })
    {
        // The gain is 0.5 raised to release^(k+1): it decays towards unity in the log domain, one
        // step before each sample is written. At k = 191, release^192 = e^-1 ≈ 0.368, the gain is
        // 0.5^0.368 ≈ 0.775 and the output is about 0.387.
        const auto expected = 0.5 * std::exp (std::log (0.5) * std::pow (release, k + 1));
        EXPECT_NEAR (quiet.getSample (0, k), expected, 1.0e-6) << "sample " << k;
    }

    // ...and snaps to unity once it is within 1e-9 of it.
    EXPECT_EQ (limiter.gain, 0.0);
    // limiter.gain reads 0.0 at unity, which matches the log-domain curve. ln 0.5 × release^n
    // falls under 1e-9 after about 3909 samples, so by sample 4095 the input 0.5 passes unchanged.
    EXPECT_EQ (quiet.getSample (0, 4095), 0.5f);
}

TEST (OutputStages, LimiterLinksItsChannels)
{
    PeakLimiter limiter;
    limiter.prepare (44100.0);
    // Left at 4.0 needs a gain of 0.25, and that gain applies to both channels: right becomes 0.5
    // × 0.25 = 0.125.
    float left[] = { 4.0f, 0.5f };
    float right[] = { 0.5f, -2.0f };
    limiter.process (left, right, 2);

    EXPECT_FLOAT_EQ (left[0], 1.0f);
    EXPECT_FLOAT_EQ (right[0], 0.125f);
    // The second sample is still held down by the first one's gain.
    EXPECT_LT (std::abs (right[1]), 1.0f);
    // The pair 0.5 and -2 keeps its ratio of -0.25, so both channels share one gain even though
    // only the right one is over full scale on this sample.
    EXPECT_FLOAT_EQ (left[1] / right[1], -0.25f);
}

TEST (OutputStages, HardClipAndUnitRampKeepEverySample)
{
    // Odd lengths so that a wide loop's tail is covered; values at and around the limits,
    // signed zeros, infinities and a NaN, which the clip passes on as the plain limit did.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { -inf, -2.0f, -1.0f, std::nextafter (-1.0f, 0.0f), -0.0f, 0.0f, 1.0e-30f,
                             0.5f, std::nextafter (1.0f, 2.0f), 1.0f, 3.0f, inf, nan };
    constexpr int count = (int) std::size (values);

    // Lengths 1, 7, 13 and 41 cover blocks shorter than, equal to and longer than the 13-value
    // table.
    for (const int n : { 1, 7, count, 3 * count + 2 })
    {
        juce::AudioBuffer<float> b (2, n);
        // Channel 1 reads the table five places further on, so the two channels meet the values at
        // different positions.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, values[(i + 5 * ch) % count]);

        auto clipped = b;
        hardClip (clipped);
        auto ramped = b;
        applyGainRamp (ramped, 1.0f, 1.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto x = b.getSample (ch, i);
                const auto c = clipped.getSample (ch, i);
                // NaN never compares equal, so it is checked with isnan; every other value must
                // equal the clamp exactly.
                if (std::isnan (x))
                    EXPECT_TRUE (std::isnan (c));
                else
                    EXPECT_EQ (c, juce::jlimit (-1.0f, 1.0f, x)) << "n " << n << " sample " << i;
                // Sign bits must survive as well, so -0.0 stays -0.0.
                EXPECT_EQ (std::signbit (c), std::signbit (x)) << "n " << n << " sample " << i;

                const auto r = ramped.getSample (ch, i);
                // memcmp compares raw bits, so a unity ramp must leave every value exactly as it
                // was, including -0.0, the infinities and the NaN.
                EXPECT_TRUE (std::memcmp (&r, &x, sizeof r) == 0) << "n " << n << " sample " << i;
            }
    }

    // A ramp that starts or ends away from unity still scales.
    auto half = filled (1, 4, 1.0f);
    // A ramp from 1 to 0.5 over four samples steps by -0.125, giving 1, 0.875, 0.75 and 0.625. It
    // starts at the old gain and stops one step short of the new one.
    applyGainRamp (half, 1.0f, 0.5f);
    EXPECT_EQ (half.getSample (0, 0), 1.0f);
    EXPECT_EQ (half.getSample (0, 2), 0.75f);
}

TEST (OutputStages, MonoSumAndScopeFeed)
{
    juce::AudioBuffer<float> stereo (2, 3);
    const float l[] = { 1.0f, 0.5f, -1.0f };
    const float r[] = { 0.0f, 0.5f, 0.25f };
    for (int i = 0; i < 3; ++i)
    {
        stereo.setSample (0, i, l[i]);
        stereo.setSample (1, i, r[i]);
    }
    // Both channels get the average, e.g. (1.0 + 0.0) / 2 = 0.5 and (-1.0 + 0.25) / 2 = -0.375.
    sumToMono (stereo);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (stereo.getSample (0, i), (l[i] + r[i]) * 0.5f);
        EXPECT_FLOAT_EQ (stereo.getSample (1, i), (l[i] + r[i]) * 0.5f);
    }

    auto mono = filled (1, 4, 0.75f);
    // A one-channel buffer is left as it is.
    sumToMono (mono);
    EXPECT_EQ (mono.getSample (0, 0), 0.75f);

    ScopeBuffer scope;
    scope.feed (mono);
    // writeIndex advances by the block length, here 4 from 0.
    EXPECT_EQ (scope.writeIndex, 4);
    EXPECT_EQ (scope.samples[0], 0.75f); // a mono buffer feeds its one channel
}

TEST (OutputStages, ScopeWrapsWhateverTheBlockSize)
{
    // Five blocks per size, so writeIndex must be 5 × block modulo the ring size, whether a block
    // is shorter or longer than the ring.
    for (const int block : { 1, 64, 1000, 4096, 5000 })
    {
        ScopeBuffer scope;
        int written = 0;
        for (int n = 0; n < 5; ++n)
        {
            auto b = filled (2, block, (float) n);
            // Channel 1 holds n + 1, so the last block (n = 4) averages to 4.5.
            juce::FloatVectorOperations::fill (b.getWritePointer (1), (float) n + 1.0f, block);
            scope.feed (b);
            written += block;
        }
        EXPECT_EQ (scope.writeIndex, written % ScopeBuffer::size) << block;
        // The slot before writeIndex, wrapping to the ring's end when writeIndex is 0.
        const int last = (scope.writeIndex - 1 + ScopeBuffer::size) % ScopeBuffer::size;
        EXPECT_EQ (scope.samples[(size_t) last], 4.5f) << block; // (L + R) / 2 of the last sample
    }
}

//==============================================================================
TEST (OutputChain, PreClipGainFollowsPreampAndClipper)
{
    // Magma (preamp 3) forces unity. With the clipper on, PreClip (1) and 909 (2) report active
    // and use a fixed 1.7. The other cases report inactive and return the raw preclip_gain.
    struct Case { int preamp; bool clipperOn; int mode; float preclip; bool active; float gain; const char* what; };
    const Case cases[] = {
        { 3, true, 1, 4.0f, true, 1.0f, "Magma with PreClip: unity" },
        { 3, false, 0, 4.0f, false, 1.0f, "Magma, clipper off: unity" },
        { 0, true, 1, 4.0f, true, 1.7f, "PreClip" },
        { 2, true, 2, 4.0f, true, 1.7f, "909" },
        { 0, false, 2, 4.0f, false, 4.0f, "909 with the clipper off: the raw gain" },
        { 0, true, 0, 8.0f, false, 8.0f, "Hard" },
        { 1, true, 3, 2.5f, false, 2.5f, "Limit" },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        setParameter (p, "preamp", (float) c.preamp);
        setParameter (p, "clipper_on", c.clipperOn ? 1.0f : 0.0f);
        setParameter (p, "clipper_mode", (float) c.mode);
        setParameter (p, "preclip_gain", c.preclip);
        EXPECT_EQ (p.isPreClipActive(), c.active) << c.what;
        EXPECT_NEAR (p.getPreClipGain(), c.gain, 1.0e-4f) << c.what;
    }
}

TEST (OutputChain, ClipperModesPickTheirChannels)
{
    struct Case { bool on; int mode; float expected[3]; const char* what; };
    const Case cases[] = {
        { true, 0, { 1.0f, 1.0f, 1.0f }, "Hard clips every channel" },
        { true, 3, { 1.0f, 1.0f, 3.0f }, "Limit works on channels 0 and 1 only" },
        { true, 1, { 5.1f, 5.1f, 5.1f }, "PreClip leaves the output alone (after its 1.7 gain)" },
        { false, 0, { 3.0f, 3.0f, 3.0f }, "clipper off" },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        makeTransparent (p);
        setParameter (p, "clipper_on", c.on ? 1.0f : 0.0f);
        setParameter (p, "clipper_mode", (float) c.mode);
        p.prepareToPlay (44100.0, 64);

        // Three channels let the Limit case show a channel beyond the pair left at 3.0.
        // makeTransparent sets master gain to 1, so unclipped samples keep their value.
        auto b = filled (3, 64, 3.0f);
        p.runOutputChain (b);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR (b.getSample (ch, 63), c.expected[ch], 1.0e-4f) << c.what << ", channel " << ch;
    }
}

TEST (OutputChain, GainChangesRampOverOneBlock)
{
    QuillfenAudioProcessor p;
    makeTransparent (p);
    // Blocks of 100 samples, so each ramp step is one hundredth of the change.
    p.prepareToPlay (44100.0, 100);

    // Pre-clip gain 1 -> 4.
    setParameter (p, "preclip_gain", 4.0f);
    // Sample i is expected at 0.1 × (1 + 3i / 100): the gain starts at the old 1 and climbs 0.03
    // per sample, giving 0.25 at i = 50 and 0.397 at i = 99.
    auto b = filled (2, 100, 0.1f);
    p.runOutputChain (b);
    for (const int i : { 0, 1, 50, 99 })
        EXPECT_NEAR (b.getSample (1, i), 0.1f * (1.0f + i * 3.0f / 100.0f), 1.0e-5f) << i;
    // After the block, the stored gain is the target.
    EXPECT_FLOAT_EQ (p.lastPreClipGain, 4.0f);

    // A zero-length block changes nothing, so the next real block still ramps.
    setParameter (p, "master_volume", -48.0f);
    // The master volume changed before this empty block, yet lastMasterGain must still hold the
    // unity that makeTransparent set.
    juce::AudioBuffer<float> empty (2, 0);
    p.runOutputChain (empty);
    EXPECT_NEAR (p.lastMasterGain, 1.0f, 1.0e-5f);

    // Master volume to its minimum: a block-long fade to silence, then silence.
    b = filled (2, 100, 0.1f);
    // The input is 0.1 × pre-clip 4 = 0.4, faded as the master gain falls from 1 towards 0 by 0.01
    // per sample, e.g. 0.3 at i = 25. The clipper is off, so 0.4 is not limited.
    p.runOutputChain (b);
    for (const int i : { 0, 25, 99 })
        EXPECT_NEAR (b.getSample (0, i), 0.4f * (1.0f - i / 100.0f), 1.0e-5f) << i;
    b = filled (2, 100, 0.1f);
    p.runOutputChain (b);
    // The whole next block is at gain 0, so its peak is exactly 0.
    EXPECT_EQ (testsupport::peak (b), 0.0f);
}

TEST (OutputChain, MonoOutSumsStereoOnly)
{
    QuillfenAudioProcessor p;
    makeTransparent (p);
    setParameter (p, "mono_out", 1.0f);
    p.prepareToPlay (44100.0, 8);

    juce::AudioBuffer<float> stereo (2, 8);
    stereo.clear();
    // Left 0.5 and right 0 sum to 0.25 on both channels.
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 0.5f, 8);
    p.runOutputChain (stereo);
    EXPECT_NEAR (stereo.getSample (0, 7), 0.25f, 1.0e-5f);
    EXPECT_NEAR (stereo.getSample (1, 7), 0.25f, 1.0e-5f);

    auto mono = filled (1, 8, 0.5f);
    // A one-channel buffer passes unchanged even with mono_out on.
    p.runOutputChain (mono);
    EXPECT_NEAR (mono.getSample (0, 7), 0.5f, 1.0e-5f);
    // The stereo block filled scope slots 0 to 7 and this one 8 to 15, so slot 15 holds the mono
    // buffer's last sample.
    EXPECT_NEAR (p.scope.samples[15], 0.5f, 1.0e-5f); // the scope takes channel 0 of a mono buffer
}

TEST (OutputChain, ScopeReferenceFollowsTheWheel)
{
    QuillfenAudioProcessor p;
    p.prepareToPlay (44100.0, 16);
    p.lastNoteFrequency = 440.0;

    struct Case { int wheel; double frequency; };
    // The reference follows 440 × 2^((wheel − 8192) / 8192). The centre 8192 gives 440, 0 gives
    // 220 an octave down, and 16383 gives just under 880.
    const Case cases[] = { { 8192, 440.0 }, { 0, 220.0 }, { 16383, 440.0 * std::pow (2.0, 8191.0 / 8192.0) } };
    for (const auto& c : cases)
    {
        p.pitchWheelValue = c.wheel;
        juce::AudioBuffer<float> b (2, 16);
        // A silent block, run so the chain updates the scope.
        b.clear();
        p.runOutputChain (b);
        EXPECT_NEAR (p.scope.referenceFrequency, c.frequency, 1.0e-3) << c.wheel;
    }
}

TEST (OutputChain, NonFiniteSettingsReadAsDefaults)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto bad : { nan, inf, -inf })
    {
        QuillfenAudioProcessor p;
        p.prepareToPlay (44100.0, 32);
        // Storing straight into the raw values bypasses the parameters' ranges, so NaN and the
        // infinities reach the chain as they are.
        for (const auto* id : { "tilt_eq", "preclip_gain", "master_volume", "clipper_mode", "preamp", "mono_out" })
            p.parameters.getRawParameterValue (id)->store (bad);

        EXPECT_EQ (p.getPreClipGain(), 1.0f);
        auto b = filled (2, 32, 0.5f);
        p.runOutputChain (b);
        // The same buffer runs twice in place, so the 0 dB master gain applies twice: 0.5 → 0.637
        // → 0.811. Both stay below full scale, so Hard clipping leaves them.
        p.runOutputChain (b);
        ASSERT_TRUE (testsupport::allFinite (b)) << bad;
        // Defaults: pre-clip 1, flat tilt, "Hard" at full scale, 0 dB master.
        EXPECT_NEAR (b.getSample (0, 31), 0.5f * masterGainFromDb (0.0f) * masterGainFromDb (0.0f), 1.0e-4f) << bad;
    }
}
