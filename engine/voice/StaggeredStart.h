#pragma once

#include <algorithm>
#include <array>

// "Unison delay": the unison voices of a note enter one after another, each
// gate opening its voice with a short linear ramp. Voice 0 is never gated.
struct StaggeredStart
{
    static constexpr int numVoices = 9;

    std::array<float, numVoices> gain { 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<double, numVoices> time {}; // samples after the start at which each gate opens
    double clock = 0.0;                    // samples since the start
    float step = 1.0f;                     // ramp step per sample, set per span
    bool active = false;

    // gapSamples: distance between two gates (0 = no stagger). A voice that is
    // still sounding keeps its gains and only moves the gates.
    void setup (double gapSamples, bool sounding) noexcept
    {
        clock = 0.0;
        active = false;

        for (int k = 1; k < numVoices; ++k)
        {
            time[(size_t) k] = k * gapSamples;

            if (! sounding)
                gain[(size_t) k] = time[(size_t) k] > 0.0 ? 0.0f : 1.0f;

            if (time[(size_t) k] > 0.0 || gain[(size_t) k] < 1.0f)
                active = true;
        }
    }

    void tick() noexcept
    {
        bool stillMoving = false;

        for (int k = 1; k < numVoices; ++k)
        {
            auto& g = gain[(size_t) k];
            g = clock >= time[(size_t) k] ? std::min (1.0f, g + step) : std::max (0.0f, g - step);
        }

        clock += 1.0;

        for (int k = 1; k < numVoices; ++k)
            if (clock < time[(size_t) k] || gain[(size_t) k] < 1.0f)
                stillMoving = true;

        active = stillMoving;
    }

    void rescale (double ratio) noexcept
    {
        clock *= ratio;
        for (auto& t : time)
            t *= ratio;
    }

    void reset() noexcept
    {
        gain.fill (1.0f);
        time.fill (0.0);
        clock = 0.0;
        active = false;
    }
};
