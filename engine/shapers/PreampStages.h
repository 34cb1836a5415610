#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// The per-oscillator pre-amp stages: "Movement" (a short delay whose length and
// level wander with smoothed noise) and "Drive" (a steep clip of the
// envelope-scaled signal, with a correction term that keeps quiet "VOLUME"
// settings and the oscillator's DC offset in proportion). "Magma" runs the
// "Drive" path. Also the "dcadjust" choices.

struct MovementPreamp
{
    static constexpr int ringLength = 2048;
    static constexpr int ringMask = ringLength - 1;
    // Longest read: the ring minus the two samples the interpolation needs.
    static constexpr double maxDelay = ringLength - 2;

    std::array<float, ringLength> ring {};
    int position = 0;

    struct NoiseSource
    {
        uint32_t state = 0;
        double stage1 = 0.0;
        double stage2 = 0.0;

        // Next LCG value in -1..1 through the two one-pole stages.
        double next (double coefficient) noexcept;
    };

    NoiseSource delayNoise;
    NoiseSource levelNoise;

    double rate = 0.0;
    double coefficient = 1.0;  // 1 - exp (-1 / (0.5 ms * fs))
    double norm = 1.0;         // spread of the twice-smoothed noise
    double centre = 0.0;       // 50 us in samples

    void seed (uint32_t delaySeed, uint32_t levelSeed) noexcept;
    // Recomputes the coefficients when the rate changed.
    void setSampleRate (double sampleRate) noexcept;
    // Empties the ring and the noise smoothers; the generators run on.
    void clear() noexcept;
    float process (float sample) noexcept;
};

struct DrivePreamp
{
    // Heard gain of the clip: 1.78 * limit (100 x, -1, 1).
    static constexpr double outputLevel = 1.78;
    static constexpr double inputGain = 100.0;

    double peak = 0.0;

    struct Output
    {
        double sample = 0.0;      // the driven oscillator sample
        double correction = 0.0;  // runs through a second equaliser state and is added
    };

    void clear() noexcept { peak = 0.0; }

    // t: the oscillator sample times envelope output and LFO volume gain;
    // offset: its DC offset times the same; postDc: the voice's "magma_postdc"
    // level; levelSquared: "level"^2; decay: exp (-1 / (0.15 fs)).
    // Inline: it runs for every oscillator and pass each sample.
    inline Output process (double t, double offset, double postDc, double levelSquared, double decay) noexcept;

    // The clip itself: outputLevel * limit (inputGain * x, -1, 1). In the min/max
    // form (a NaN passes, as -0 does) it compiles without branches.
    static double clip (double x) noexcept
    {
        const double y = inputGain * x;
        const double low = y < -1.0 ? -1.0 : y;
        return outputLevel * (1.0 < low ? 1.0 : low);
    }
};

inline DrivePreamp::Output DrivePreamp::process (double t, double offset, double postDc, double q, double decay) noexcept
{
    if (! std::isfinite (t))
        t = 0.0;

    if (! std::isfinite (offset))
        offset = 0.0;

    const double v = (1.0 - postDc) * offset;
    const double u = clip (t + offset);

    // fmax (peak * decay, |t|) with |t| finite: a NaN product gives way to |t|.
    const double held = peak * decay;
    const double size = std::abs (t);
    peak = held > size ? held : size;
    const double w = peak;

    // Swing of the clip for a sine of amplitude a around b.
    auto swing = [] (double a, double b) { return clip (a + b) - clip (b - a); };

    Output out;
    out.sample = u;

    if (q < 1.0)
    {
        if (w < 1.0e-6)
        {
            out.correction = clip (v + t) - u;
        }
        else
        {
            const double h = swing (w, v);

            if (w * q < 1.0e-5)
            {
                out.correction = h * (v + t) / (2.0 * w) - u;
            }
            else
            {
                const double i = swing (w * q, q * v);
                out.correction = i < 1.0e-6 ? clip (v + t) - u
                                            : clip (q * (v + t)) * h / i - u;
            }
        }
    }
    else if (v != offset)
    {
        out.correction = clip (v + t) - u;
    }

    return out;
}

// "dcadjust": 0 "Off", 1 "Post", 2 "Pre+Post", 3 "Pre".
struct DcAdjustMode
{
    bool pre = false;   // subtract each oscillator's shape mean
    bool post = false;  // DC blocker on the voice output

    static DcAdjustMode fromChoice (int choice) noexcept
    {
        return { choice >= 2, choice == 1 || choice == 2 };
    }
};

// Pole of the 20 Hz DC blocker y = R y1 + x - x1; 0 without a rate.
double dcBlockerCoefficient (double sampleRate) noexcept;
