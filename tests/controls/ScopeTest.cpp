// The oscilloscope: decimation with hysteresis, search window, ring copy,
// trigger, decay over silence and the drawn pixels.

#include <gtest/gtest.h>

#include "PixelTestSupport.h"
#include "controls/PixelScope.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <functional>

using namespace pixeltest;

namespace
{
constexpr int ring = ScopeBuffer::size;
constexpr juce::uint32 traceArgb = 0xFFF1B152;

// Fills the ring so that the sample written j samples before the newest one is
// signal (j), with the write index at writeIndex.
void fillHistory (ScopeBuffer& buffer, int writeIndex, const std::function<float (int)>& signal)
{
    // The write index is set first because the indices below count back from it. The double modulo
    // keeps each index in [0, ring) even though C++ % can return a negative value: for writeIndex
    // 0 and j 0, (-1 % ring + ring) % ring is ring - 1.
    buffer.writeIndex = writeIndex;
    for (int j = 0; j < ring; ++j)
        buffer.samples[(size_t) (((writeIndex - 1 - j) % ring + ring) % ring)] = signal (j);
}

// A sine of hz at 48 kHz, j samples back from the newest one.
std::function<float (int)> sineBack (double hz, double amplitude = 0.8, double phase = 0.0)
{
    // The captures are by value, so the returned function stays valid after the call. Going j
    // samples back means negative time, which is why j is subtracted from the phase.
    return [=] (int j) { return (float) (amplitude * std::sin (phase - juce::MathConstants<double>::twoPi * hz * j / 48000.0)); };
}

// The processor is declared before the scope, so it is already built when the scope's constructor
// receives it.
struct ScopeFixture
{
    QuillfenAudioProcessor processor;
    PixelScope scope { processor };

    ScopeFixture (int width = 57, int height = 21)
    {
        // Set to 48 kHz to match sineBack, so periods in samples come out as 48000 / hz.
        processor.currentSampleRate = 48000.0;
        scope.setBounds (0, 0, width, height);
    }

    // Two pixels are taken off the width, which the drawn-trace test shows is a one-pixel
    // unpainted border on each side: a width of 57 gives 55 columns.
    int columns() const { return scope.getWidth() - 2; }
    // Calls updateTrace directly, so the tests can check the frame's numbers and the scope's state
    // without painting.
    PixelScope::Frame frame() { return scope.updateTrace (processor.scope, processor.currentSampleRate, columns()); }
    juce::Image paint() { return paintInto (scope, [&] (juce::Graphics& g) { scope.paint (g); }); }
};
} // namespace

TEST (PixelScope, IdealDecimation)
{
    struct Case { double period; int columns; int expected; };
    const Case cases[] = {
        { 0.0, 55, 8 },           // no note: eight samples a column
        { 48000.0 / 440.0, 55, 4 }, // round (218.18 / 55)
        { 10.0, 55, 1 },          // round (0.36) is 0: at least 1
        { 100000.0, 55, 69 },     // capped at 3840 / 55
        { 0.0, 1000, 3 },         // no note on a wide scope: capped at 3840 / 1000
        { 0.0, 5000, 1 },         // wider than the cap: 1
    };
    // The cases follow round (2 p / n), with 8 when there is no note, capped at 3840 / n in
    // integer division and never below 1. For 100000 samples on 55 columns the rounded value is
    // far above the cap of 3840 / 55 = 69, so the result is 69.
    for (const auto& c : cases)
        EXPECT_EQ (PixelScope::idealDecimation (c.period, c.columns), c.expected) << c.period << " / " << c.columns;
}

TEST (PixelScope, NoteAt440HzOnTheEditorsScope)
{
    ScopeFixture f;
    f.processor.scope.referenceFrequency = 440.0f;
    fillHistory (f.processor.scope, 1000, sineBack (440.0));

    const auto frame = f.frame();
    EXPECT_NEAR (frame.period, 109.0909, 1.0e-3);
    EXPECT_EQ (f.scope.decimation, 4);
    EXPECT_EQ (frame.window, 128) << "1.15 periods is 125, below the minimum";
    // Samples copied are columns times decimation plus the search window: 55 x 4 = 220, plus 128.
    EXPECT_EQ (frame.samplesCopied, 220 + 128);
    EXPECT_FALSE (frame.quiet);
    EXPECT_TRUE (f.scope.hasReference);
    EXPECT_EQ ((int) f.scope.referenceTrace.size(), 55);
    EXPECT_EQ ((int) f.scope.displayTrace.size(), 55);
}

TEST (PixelScope, NoNoteUsesEightSamplesAColumnAndAWideWindow)
{
    struct Case { float referenceHz; double rate; };
    // A zero reference, 15 Hz and a zero sample rate are all expected to count as no note.
    for (const Case c : { Case { 0.0f, 48000.0 }, Case { 15.0f, 48000.0 }, Case { 440.0f, 0.0 } })
    {
        ScopeFixture f;
        f.processor.currentSampleRate = c.rate;
        f.processor.scope.referenceFrequency = c.referenceHz;
        const auto frame = f.frame();
        EXPECT_EQ (frame.period, 0.0);
        EXPECT_EQ (f.scope.decimation, 8);
        EXPECT_EQ (frame.window, 1024);
        // The fixture never fills the ring, so the samples are still all zero.
        EXPECT_TRUE (frame.quiet) << "an all-zero ring";
    }

    // On a wide scope the window shrinks to what the ring still holds.
    ScopeFixture wide (500, 21);
    const auto frame = wide.frame();
    // The 500-pixel width gives 498 columns, and 3840 / 498 truncates to 7. The window becomes
    // 4096 - 3486 = 610, because 1024 would no longer fit in the ring.
    EXPECT_EQ (wide.scope.decimation, 7); // 3840 / 498
    EXPECT_EQ (frame.window, ring - 498 * 7);
    ScopeFixture wider (2000, 21);
    const auto wideFrame = wider.frame();
    // With 1998 columns, 3840 / 1998 truncates to 1. Since 1998 + 1024 = 3022 fits the ring, the
    // window keeps its 1024.
    EXPECT_EQ (wider.scope.decimation, 1);
    EXPECT_EQ (wideFrame.window, 1024);
    EXPECT_EQ (wideFrame.samplesCopied, 1998 + 1024);
}

TEST (PixelScope, LongPeriodsWidenTheWindowUpToWhatTheRingHolds)
{
    ScopeFixture f;
    // A period of 240 samples gives 2 x 240 / 55 = 8.73, which rounds to 9. The window is 240 x
    // 1.15 = 276, above the 128 minimum.
    f.processor.scope.referenceFrequency = 200.0f; // 240 samples: decimation 9, window 1.15 periods
    EXPECT_EQ (f.frame().window, (int) (240.0 * 1.15));
    EXPECT_EQ (f.scope.decimation, 9);

    // Here 2 x 2285.7 / 55 is about 83, above the cap of 69. The copy is 55 x 69 = 3795 columns'
    // worth plus a 301-sample window, which fills the ring exactly.
    f.processor.scope.referenceFrequency = 21.0f; // 2285.7 samples: decimation 69 (capped)
    const auto frame = f.frame();
    EXPECT_EQ (f.scope.decimation, 69);
    EXPECT_EQ (frame.window, ring - 55 * 69) << "limit = 4096 - n f";
    EXPECT_EQ (frame.samplesCopied, ring);
}

TEST (PixelScope, DecimationHysteresis)
{
    // Ideal decimation e for n = 55 columns: round (2 p / 55).
    auto referenceForIdeal = [] (int e) { return (float) (48000.0 / (e * 55 / 2.0)); };

    struct Case { int ideal; int kept; bool referenceKept; };
    // A decimation of 7 is kept while the ideal value stays within 0.85 to 1.18 times it. Outside
    // that band the ideal value is taken and the reference is dropped.
    const Case cases[] = {
        { 8, 7, true },  // 8 <= 1.18 x 7 = 8.26
        { 6, 7, true },  // 6 >= 0.85 x 7 = 5.95
        { 9, 9, false },
        { 5, 5, false },
        { 7, 7, true },
    };

    for (const auto& c : cases)
    {
        ScopeFixture f;
        // These lines preset the state an earlier frame would have left: decimation 7 with a
        // 55-column reference.
        f.scope.decimation = 7;
        f.scope.hasReference = true;
        f.scope.referenceTrace.assign (55, 0.0f);
        f.processor.scope.referenceFrequency = referenceForIdeal (c.ideal);
        // Checks that the float round trip through referenceFrequency really lands on the intended
        // ideal value.
        ASSERT_EQ (PixelScope::idealDecimation (48000.0 / f.processor.scope.referenceFrequency, 55), c.ideal);

        // Because the frame itself sets no reference, hasReference afterwards shows only whether
        // the decimation change cleared it.
        f.frame(); // a silent ring: the frame itself sets no reference
        EXPECT_EQ (f.scope.decimation, c.kept) << "ideal " << c.ideal;
        EXPECT_EQ (f.scope.hasReference, c.referenceKept) << "ideal " << c.ideal;
    }
}

TEST (PixelScope, TraceDependsOnlyOnTheNewestSamplesWhereverTheWriteIndexIs)
{
    // Write indices near 0 make the copy start at a negative ring position.
    std::vector<float> expected;
    // Indices 0 and 4095 sit at both ends of the ring, so the copy has to wrap.
    for (int writeIndex : { 2000, 0, 10, 347, 4095 })
    {
        ScopeFixture f;
        f.processor.scope.referenceFrequency = 440.0f;
        fillHistory (f.processor.scope, writeIndex, sineBack (440.0, 0.7, 0.3));
        f.frame();
        // The first write index sets the trace that every later index must reproduce exactly.
        if (expected.empty())
            expected = f.scope.displayTrace;
        else
            EXPECT_EQ (f.scope.displayTrace, expected) << "write index " << writeIndex;
    }

    // A write index that is out of range (a torn read) still reads inside the ring.
    ScopeFixture f;
    f.processor.scope.referenceFrequency = 440.0f;
    fillHistory (f.processor.scope, 2000, sineBack (440.0, 0.7, 0.3));
    // Three whole rings past 2000 must read as if the index were 2000.
    f.processor.scope.writeIndex = 2000 + 3 * ring;
    f.frame();
    EXPECT_EQ (f.scope.displayTrace, expected);
    // For a large negative index only the trace length is checked, not its values.
    f.processor.scope.writeIndex = -1234567;
    f.frame();
    EXPECT_EQ ((int) f.scope.displayTrace.size(), 55);
}

TEST (PixelScope, RisingCrossingTrigger)
{
    // No note: decimation 8, window 1024, 1464 samples copied; x[i] is the
    // sample copied at i, oldest first.
    constexpr int copied = 55 * 8 + 1024;
    // Maps a copy index i, counted from the oldest sample, to the back offset fillHistory uses: j
    // = copied - 1 - i.
    auto fromCopyIndex = [] (std::function<float (int)> x) { return [x] (int j) { return x (copied - 1 - j); }; };

    struct Case { std::function<float (int)> x; int trigger; const char* what; };
    const Case cases[] = {
        { [] (int i) { return i < 300 ? -0.5f : 0.5f; }, 300, "low then high" },
        { [] (int i) { return i < 200 ? 0.5f : (i < 400 ? -0.5f : 0.5f); }, 400, "a rise needs a low first" },
        { [] (int i) { return (i / 100) % 2 == 0 ? -0.3f : 0.3f; }, 100, "square wave: the first rise" },
        { [] (int i) { return i == 0 ? -0.5f : (i < 500 ? 0.5f : -0.5f); }, 0, "a low only at 0 does not arm" },
    };

    for (const auto& c : cases)
    {
        ScopeFixture f;
        // Any write index works here, since the previous test shows the trace does not depend on
        // it.
        fillHistory (f.processor.scope, 1234, fromCopyIndex (c.x));
        const auto frame = f.frame();
        ASSERT_EQ (frame.samplesCopied, copied);
        EXPECT_EQ (f.scope.triggerIndex, c.trigger) << c.what;
    }
}

TEST (PixelScope, CorrelationHoldsTheTraceStill)
{
    ScopeFixture f;
    f.processor.scope.referenceFrequency = 440.0f;
    const double period = 48000.0 / 440.0;

    fillHistory (f.processor.scope, 1000, sineBack (440.0));
    f.frame();
    const int first = f.scope.triggerIndex;
    const auto firstTrace = f.scope.referenceTrace;
    ASSERT_TRUE (f.scope.hasReference);

    // 37 more samples arrive; the matching phase moves 37 samples earlier in the window.
    for (int advance : { 37, 80, 200 })
    {
        // Each sample j back now holds what j - advance held before, as if advance new samples had
        // been written.
        fillHistory (f.processor.scope, 1000 + advance, [&] (int j) { return sineBack (440.0) (j - advance); });
        // The reference and trigger are restored so that each advance is measured against the
        // first frame, not against the previous pass of the loop.
        f.scope.referenceTrace = firstTrace;
        f.scope.triggerIndex = first;
        f.frame();

        // The matching phase moves advance samples earlier and is wrapped into [0, period). For
        // example, first 50 with advance 80 gives -30, which becomes 79.09.
        double expected = std::fmod (first - advance, period);
        if (expected < 0.0)
            expected += period;
        const double diff = std::abs (f.scope.triggerIndex - expected);
        // The distance is taken around the period, so a trigger one period away still counts as a
        // match.
        EXPECT_LE (std::min (diff, period - diff), 1.0) << "advance " << advance;

        for (size_t k = 0; k < firstTrace.size(); ++k)
            EXPECT_NEAR (f.scope.referenceTrace[k], firstTrace[k], 0.06f) << "advance " << advance << ", column " << k;
    }
}

TEST (PixelScope, SilenceDecaysTheTraceAndDrawsTheCentreLine)
{
    ScopeFixture f;
    f.processor.scope.referenceFrequency = 440.0f;
    fillHistory (f.processor.scope, 1000, sineBack (440.0));
    f.frame();
    auto held = f.scope.displayTrace;
    const auto reference = f.scope.referenceTrace;

    // From here on every frame is silent.
    f.processor.scope.samples.fill (0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        const auto image = f.paint();
        for (auto& d : held)
            d = (d + 0.99f * (0.0f - d)) * 0.8f;
        for (size_t k = 0; k < held.size(); ++k)
            EXPECT_NEAR (f.scope.displayTrace[k], held[k], 1.0e-6f);

        // Flat line across the trace area at row trunc (19 / 2) + 1 = 10.
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 57; ++x)
                EXPECT_EQ (argbAt (image, x, y), (y == 10 && x >= 1 && x <= 55) ? traceArgb : 0u) << x << ", " << y;
    }
    EXPECT_EQ (f.scope.referenceTrace, reference) << "the reference survives quiet frames";
}

TEST (PixelScope, ARangeOfExactlyTheThresholdIsQuiet)
{
    struct Case { float amplitude; bool quiet; };
    for (const Case c : { Case { 0.01f, true }, Case { 0.0101f, false }, Case { 0.0099f, true } })
    {
        ScopeFixture f;
        fillHistory (f.processor.scope, 100, [&] (int j) { return (j / 40) % 2 == 0 ? c.amplitude : -c.amplitude; });
        const auto frame = f.frame();
        EXPECT_EQ (frame.quiet, c.quiet) << "range " << frame.range;
        EXPECT_EQ (f.scope.hasReference, ! c.quiet);
    }
}

TEST (PixelScope, DrawnTrace)
{
    ScopeFixture f;
    f.processor.scope.referenceFrequency = 440.0f;
    fillHistory (f.processor.scope, 3000, sineBack (440.0, 0.9));
    const auto image = f.paint();

    // The inner height: 21 rows minus the two border rows.
    const int hp = 19;
    // Border never drawn on.
    for (int x = 0; x < 57; ++x)
    {
        EXPECT_EQ (argbAt (image, x, 0), 0u);
        EXPECT_EQ (argbAt (image, x, 20), 0u);
    }
    for (int y = 0; y < 21; ++y)
    {
        EXPECT_EQ (argbAt (image, 0, y), 0u);
        EXPECT_EQ (argbAt (image, 56, y), 0u);
    }

    // Only the alpha of this colour is compared, for the pixels just above and below each span.
    const auto shade = juce::Colour (0x40D07C2C);
    for (int k = 0; k < 55; ++k)
    {
        // Row 0.5 hp - 0.46 hp v, clamped to the trace area. A value of 0.9 gives 9.5 - 7.87 =
        // 1.63, which is row 1 and image y 2. A value of 0 gives row 9, the centre line seen in
        // the silence test.
        const int row = juce::jlimit (0, hp - 1, (int) (0.5 * hp - 0.46 * hp * f.scope.displayTrace[(size_t) k]));
        EXPECT_EQ (argbAt (image, k + 1, row + 1), traceArgb) << "column " << k;

        // The column's span is solid trace colour, with a faint pixel just above and below it.
        int top = -1, bottom = -1;
        // Finds the first and last rows in this column that carry the trace colour.
        for (int y = 1; y <= hp; ++y)
            if (argbAt (image, k + 1, y) == traceArgb)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        ASSERT_GE (top, 1);
        for (int y = top; y <= bottom; ++y)
            EXPECT_EQ (argbAt (image, k + 1, y), traceArgb) << "column " << k << " row " << y;
        // The faint pixel is checked only where the span leaves room inside the trace area.
        if (top >= 2)
        {
            EXPECT_EQ (image.getPixelAt (k + 1, top - 1).getAlpha(), shade.getAlpha()) << "column " << k;
        }
        if (bottom <= hp - 1)
        {
            EXPECT_EQ (image.getPixelAt (k + 1, bottom + 1).getAlpha(), shade.getAlpha()) << "column " << k;
        }
    }
}

TEST (PixelScope, TooSmallToDraw)
{
    // One column, two rows and an empty size must all stay blank.
    for (auto size : { juce::Point<int> { 3, 21 }, juce::Point<int> { 57, 4 }, juce::Point<int> { 0, 0 } })
    {
        ScopeFixture f (size.x, size.y);
        f.processor.scope.referenceFrequency = 440.0f;
        fillHistory (f.processor.scope, 1000, sineBack (440.0));
        EXPECT_TRUE (isBlank (f.paint())) << size.x << " x " << size.y;
        EXPECT_FALSE (f.scope.hasDisplay);
    }

    // Two columns and three rows are the smallest size these cases show drawing.
    ScopeFixture smallest (4, 5);
    fillHistory (smallest.processor.scope, 1000, sineBack (440.0));
    EXPECT_FALSE (isBlank (smallest.paint())) << "2 columns and 3 rows draw";
}

TEST (PixelScope, IgnoresTheMouseAndRepaintsOnItsTimer)
{
    ScopeFixture f;
    EXPECT_FALSE (f.scope.isOpaque());
    bool self = true, children = true;
    f.scope.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (f.scope.isTimerRunning());
    // The scope repaints about 30 times a second.
    EXPECT_EQ (f.scope.getTimerInterval(), 33);
}
