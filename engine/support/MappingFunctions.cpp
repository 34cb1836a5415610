/*
 * Maps control values to engine quantities, each function first limiting its input so that NaN and
 * out-of-range values give a fixed in-range result. A sync position goes through syncDivisionIndex
 * into the syncDivisions table, whose beats tempoSyncRate turns into Hz. normaliseLfoRate limits
 * and snaps a rate on the one lfoRateRange object built on first call.
 */
#include "engine/support/MappingFunctions.h"

#include <cmath>

double curveFromPercent (double percent) noexcept
{
    if (std::isnan (percent))
        return 0.0;

    double x = percent / 100.0;

    if (x < -1.0)
        return -16.0;

    x = std::min (x, 1.0);
    // A square law that keeps the sign: 50 % gives x = 0.5 and r = 16 * 0.5 * 0.5 = 4, and -50 %
    // gives -4. The min above has already turned anything over 100 % into 16.
    const double r = 16.0 * x * std::abs (x);
    return std::abs (r) < 0.001 ? 0.0 : r;
}

const std::array<SyncDivision, numSyncDivisions> syncDivisions { {
    { "4/1.", 24.0 },
    { "4/1", 16.0 },
    { "2/1.", 12.0 },
    { "4/1 T", 32.0 / 3.0 },
    { "2/1", 8.0 },
    { "1/1.", 6.0 },
    { "2/1 T", 16.0 / 3.0 },
    { "1/1", 4.0 },
    { "1/2.", 3.0 },
    { "1/1 T", 8.0 / 3.0 },
    { "1/2", 2.0 },
    { "1/4.", 1.5 },
    { "1/2 T", 4.0 / 3.0 },
    { "1/4", 1.0 },
    { "1/8.", 0.75 },
    { "1/4 T", 2.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/16.", 0.375 },
    { "1/8 T", 1.0 / 3.0 },
    { "1/16", 0.25 },
    { "1/32.", 0.1875 },
    { "1/16 T", 1.0 / 6.0 },
    { "1/32", 0.125 },
    { "1/64.", 0.09375 },
    { "1/32 T", 1.0 / 12.0 },
    { "1/64", 0.0625 },
    { "1/128.", 0.046875 },
    { "1/64 T", 1.0 / 24.0 },
    { "1/128", 0.03125 },
    { "1/256.", 0.0234375 },
    { "1/128 T", 1.0 / 48.0 },
    { "1/256", 0.015625 },
    { "1/256 T", 1.0 / 96.0 },
} };

int syncDivisionIndex (float position) noexcept
{
    // NaN and anything below 0 give the longest division.
    const float x = position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    // Position 0.5 gives 0.5 * 32 = 16, which is the "1/8" entry. Position 1 gives 32, the
    // shortest division.
    const long index = std::lround ((double) x * (numSyncDivisions - 1));
    return (int) std::clamp (index, 0L, (long) numSyncDivisions - 1);
}

namespace
{
    constexpr float minimumLfoRate = 0.01f;
    constexpr float maximumLfoRate = 5000.0f;
}

float tempoSyncRate (float position, double beatsPerMinute) noexcept
{
    const double beats = syncDivisions[(size_t) syncDivisionIndex (position)].beats;
    // One cycle per division: at 120 bpm, 1/4 (1 beat) gives 120 / 60 = 2 Hz, and 4/1. (24 beats)
    // gives 120 / 1440, about 0.083 Hz.
    const double rate = beatsPerMinute / (beats * 60.0);

    if (! (rate >= (double) minimumLfoRate)) // NaN too
        return minimumLfoRate;

    return rate > (double) maximumLfoRate ? maximumLfoRate : (float) rate;
}

const juce::NormalisableRange<float>& lfoRateRange()
{
    // The range is built on the first call, and every later call returns the same object.
    static const juce::NormalisableRange<float> range = []
    {
        juce::NormalisableRange<float> r (minimumLfoRate, maximumLfoRate, 0.01f);
        r.skew = 0.35f;
        r.symmetricSkew = false;
        return r;
    }();
    return range;
}

float normaliseLfoRate (float hz) noexcept
{
    if (std::isnan (hz))
        return 0.0f;

    const auto& range = lfoRateRange();
    return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, hz)));
}

double eqFrequencyFromOffset (double noteHz, double offsetSemitones, unsigned int bandType, double sampleRate) noexcept
{
    // Types 2..5 (both shelves and both passes) get a 5 Hz floor, while bell and band pass get 20
    // Hz. Only the passes may reach 40 kHz, and every band stays under 0.45 of the rate but never
    // below its floor.
    const bool shelfOrPass = bandType >= eqLowShelf && bandType <= eqLowPass;
    const double lo = shelfOrPass ? 5.0 : 20.0;
    double hi = (bandType == eqHighPass || bandType == eqLowPass) ? 40000.0 : 20000.0;
    hi = std::max (std::min (hi, 0.45 * sampleRate), lo); // NaN rates keep hi

    // An offset of 14 is one octave up: a 440 Hz note gives 880 Hz.
    const double f = noteHz * std::exp2 ((offsetSemitones - 2.0) / 12.0);

    if (! (f >= lo)) // NaN too
        return lo;

    return std::min (f, hi);
}

float chorusRateFromKnob (float knob) noexcept
{
    const float x = knob > 0.0f ? std::min (knob / 127.0f, 1.0f) : 0.0f;
    // A knob at 0 gives 0.1 Hz, 63.5 gives 0.1 * 200^0.5, about 1.41 Hz, and 127 gives 20 Hz.
    return 0.1f * std::pow (200.0f, x);
}
