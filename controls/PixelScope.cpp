/*
 * Each timer tick only repaints; paint calls updateTrace and then draws either the trace or, for a
 * quiet frame, a flat line. updateTrace picks a decimation from the processor's reference
 * frequency and copies the newest n·f + S ring samples into work. It then finds a trigger offset
 * within the first S of them and takes n samples f apart from there. decimation, triggerIndex,
 * referenceTrace and displayTrace carry over between frames, so each frame builds on the one
 * before.
 */
#include "PixelScope.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int ringSize = ScopeBuffer::size;
static_assert ((ringSize & (ringSize - 1)) == 0, "the ring index wraps by masking");

// At most this many samples span the trace, leaving room for a search window in the ring.
constexpr int maxTraceSamples = 3840;
constexpr int minimumWindow = 128;
constexpr int windowWithoutNote = 1024;
constexpr int decimationWithoutNote = 8;

const juce::Colour traceColour { 0xFFF1B152 };
const juce::Colour edgeColour { 0x40D07C2C };

// Ring position of any index, negative ones included.
int wrapRing (juce::int64 index) noexcept
{
    // Masking gives the index modulo the ring size even for negatives: with a ring of 8, -3 maps
    // to 5.
    return (int) (index & (ringSize - 1));
}
} // namespace

PixelScope::PixelScope (QuillfenAudioProcessor& processorToShow) : processor (&processorToShow)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    startTimer (frameIntervalMs);
}

PixelScope::~PixelScope()
{
    stopTimer();
}

void PixelScope::timerCallback()
{
    repaint();
}

int PixelScope::idealDecimation (double period, int columns) noexcept
{
    // A period of 480 samples on 120 columns gives 8, under the cap 3840 / 120 = 32; a period of
    // 20 on 200 columns rounds to 0 and becomes 1.
    const int d = period > 0.0 ? (int) std::lround (2.0 * period / columns) : decimationWithoutNote;
    if (d <= 0)
        return 1;
    return std::min (d, std::max (1, maxTraceSamples / columns));
}

PixelScope::Frame PixelScope::updateTrace (const ScopeBuffer& buffer, double sampleRate, int n)
{
    Frame frame;

    const float fr = buffer.referenceFrequency;
    if (fr > 20.0f && sampleRate > 0.0)
        frame.period = sampleRate / fr;

    // A small change of the ideal keeps the current decimation, so a slight
    // bend does not rescale the trace and throw the reference away.
    const int e = idealDecimation (frame.period, n);
    int f = decimation;
    // A decimation of 10 is kept for ideals 9 to 11; the starting value 0 fails f >= 1, so the
    // first frame always adopts the ideal.
    if (! (f >= 1 && 0.85 * f <= e && e <= 1.18 * f))
    {
        f = e;
        // The old reference was sampled at another spacing and no longer lines up with new traces.
        if (f != decimation)
            hasReference = false;
        decimation = f;
    }

    const int limit = std::max (minimumWindow, ringSize - n * f);
    int S = 0;
    if (frame.period > 0.0)
    {
        const auto g = (juce::int64) (frame.period * 1.15);
        // A period of 109.1 samples (440 Hz at 48 kHz) gives 125, which is raised to 128.
        S = g < minimumWindow ? minimumWindow : (int) std::min ((juce::int64) limit, g);
    }
    else
    {
        S = std::min (limit, windowWithoutNote);
    }
    frame.window = S;

    // The newest sample is the one just before the write index.
    const int count = n * f + S;
    frame.samplesCopied = count;
    work.resize ((size_t) count);
    const juce::int64 start = (juce::int64) buffer.writeIndex - count;
    for (int i = 0; i < count; ++i)
    {
        const float v = buffer.samples[(size_t) wrapRing (start + i)];
        // Non-finite samples become 0, so the range, the trigger search and the blend stay finite.
        work[(size_t) i] = std::isfinite (v) ? v : 0.0f;
    }

    const auto [lo, hi] = std::minmax_element (work.begin(), work.begin() + S);
    frame.range = *hi - *lo;
    frame.quiet = ! (frame.range > quietRange);

    int t = juce::jlimit (0, S - 1, triggerIndex);
    if (! frame.quiet)
        t = findTrigger (S, frame.range, n);
    triggerIndex = t;

    std::vector<float> q ((size_t) n);
    // The highest index read, (S − 1) + f·(n − 1), is below count = n·f + S, so every read stays
    // inside work.
    for (int k = 0; k < n; ++k)
        q[(size_t) k] = work[(size_t) (t + f * k)];

    if (! frame.quiet)
    {
        // Only frames with signal replace the reference, so after a silence the trigger matches
        // the last audible shape.
        referenceTrace = q;
        hasReference = true;
    }

    if (! hasDisplay || (int) displayTrace.size() != n)
    {
        displayTrace = std::move (q);
        hasDisplay = true;
    }
    else
    {
        // Each frame moves 99% of the way to the new trace: a display value of 0 meeting a new 1
        // becomes 0.99.
        for (int k = 0; k < n; ++k)
            displayTrace[(size_t) k] += 0.99f * (q[(size_t) k] - displayTrace[(size_t) k]);
    }

    // Over quiet frames the held trace dies away.
    if (frame.quiet)
        for (auto& d : displayTrace)
            d *= 0.8f;

    return frame;
}

int PixelScope::findTrigger (int S, float range, int n) const
{
    const int f = decimation;
    int t = juce::jlimit (0, S - 1, triggerIndex);

    if (hasReference && (int) referenceTrace.size() == n)
    {
        // Where the window best matches the last trace that had signal.
        const int step = std::max (1, f / 4);
        double best = 0.0;
        bool first = true;
        for (int o = 0; o < S; o += step)
        {
            double dot = 0.0, energy = 0.0;
            for (int k = 0; k < n; ++k)
            {
                const double v = work[(size_t) (o + f * k)];
                dot += v * referenceTrace[(size_t) k];
                energy += v * v;
            }
            // Dividing by the window's norm stops louder offsets winning on level alone; the 1e-9
            // guards an all-zero stretch.
            const double score = dot / std::sqrt (1.0e-9 + energy);
            if (first || score > best)
            {
                best = score;
                t = o;
                first = false;
            }
        }
        return t;
    }

    // First rising crossing of the window's mean, with hysteresis against noise.
    double sum = 0.0;
    for (int i = 0; i < S; ++i)
        sum += work[(size_t) i];
    const double mean = sum / S;
    // A range of 0.5 gives 0.025. The search arms once a sample drops below mean − h and returns
    // the first later sample above mean + h; with no such crossing the previous trigger stays.
    const double h = std::max (0.05 * range, 0.01);

    bool armed = false;
    for (int l = 1; l < S; ++l)
    {
        const double v = work[(size_t) l] - mean;
        if (armed && v > h)
            return l;
        if (v < -h)
            armed = true;
    }
    return t;
}

void PixelScope::paint (juce::Graphics& g)
{
    const int n = getWidth() - 2;
    const int hp = getHeight() - 2;
    if (n <= 1 || hp <= 2 || processor == nullptr)
        return;

    const auto frame = updateTrace (processor->scope, processor->currentSampleRate, n);

    g.setColour (traceColour);

    if (frame.quiet)
    {
        // Silence: a flat centre line stands in for the trace.
        g.fillRect (juce::Rectangle<float> (1.0f, (float) ((int) (hp * 0.5) + 1), (float) (getWidth() - 2), 1.0f));
        return;
    }

    drawTrace (g, n, hp);
}

void PixelScope::drawTrace (juce::Graphics& g, int n, int hp) const
{
    std::vector<int> y ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // Positive values go up; 0.46 leaves a small margin.
        const double row = 0.5 * hp - 0.46 * hp * (double) displayTrace[(size_t) k];
        const double clamped = juce::jlimit (0.0, (double) (hp - 1), row);
        y[(size_t) k] = (int) clamped;
    }

    // top starts at hp and bottom at −1, so a column's first plotted pixel sets both.
    std::vector<int> top ((size_t) n, hp), bottom ((size_t) n, -1);

    auto plot = [&] (int px, int py)
    {
        g.fillRect (px + 1, py + 1, 1, 1);
        top[(size_t) px] = std::min (top[(size_t) px], py);
        bottom[(size_t) px] = std::max (bottom[(size_t) px], py);
    };

    for (int k = 0; k + 1 < n; ++k)
    {
        // Bresenham from (k, y[k]) to (k + 1, y[k + 1]).
        int x0 = k, y0 = y[(size_t) k];
        const int x1 = k + 1, y1 = y[(size_t) k + 1];
        // Since x moves by one, each segment plots a vertical run in column k, then one pixel in
        // column k + 1, which the next segment plots again.
        const int dx = std::abs (x1 - x0), dy = -std::abs (y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;)
        {
            plot (x0, y0);
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy)
            {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx)
            {
                err += dx;
                y0 += sy;
            }
        }
    }

    // A faint pixel just above and just below each column's span softens the edges.
    g.setColour (edgeColour);
    for (int k = 0; k < n; ++k)
    {
        if (bottom[(size_t) k] < 0)
            continue;
        // The pixel above is row top − 1, which needs top >= 1; with the border offset it lands at
        // y = top.
        if (top[(size_t) k] >= 1)
            g.fillRect (k + 1, top[(size_t) k], 1, 1);
        if (bottom[(size_t) k] + 1 < hp)
            g.fillRect (k + 1, bottom[(size_t) k] + 2, 1, 1);
    }
}
