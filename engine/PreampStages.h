#pragma once

#include <array>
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
    Output process (double t, double offset, double postDc, double levelSquared, double decay) noexcept;
};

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
