#include "OutputChain.h"
#include "PluginProcessor.h"
#include "../engine/support/Simd.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A rate of 0, below or not a number still gives usable coefficients.
double usableRate (double hostRate) noexcept
{
    return hostRate > 1.0 ? hostRate : 1.0;
}

bool sameTarget (float a, float b) noexcept
{
    const auto scale = std::max ({ 1.0f, std::abs (a), std::abs (b) });
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * scale;
}
} // namespace

//==============================================================================
void ScopeBuffer::feed (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels <= 0)
        return;

    const auto* left = buffer.getReadPointer (0);
    const auto* right = numChannels > 1 ? buffer.getReadPointer (1) : left;
    auto w = writeIndex & (size - 1);

    // In runs up to the ring's end, which the compiler takes several samples at a time.
    for (int i = 0, remaining = buffer.getNumSamples(); remaining > 0;)
    {
        const int run = std::min (remaining, size - w);
        float* __restrict to = samples.data() + w;
        for (int j = 0; j < run; ++j)
            to[j] = (left[i + j] + right[i + j]) * 0.5f;
        i += run;
        remaining -= run;
        w = (w + run) & (size - 1);
    }

    writeIndex = w;
}

//==============================================================================
#if VANTREL_X86_DISPATCH
bool outputStagesWide = processorHasAvx();
#else
bool outputStagesWide = false;
#endif

namespace
{
#if VANTREL_X86_DISPATCH
// The flat tilt's two low-passes side by side in one register, four samples a load.
__attribute__ ((target ("avx"))) void trackFlatPairWide (double& l, double& r, double k, const float* xl,
                                                        const float* xr, int numSamples) noexcept
{
    __m128d s = _mm_set_pd (r, l);
    const __m128d kk = _mm_set1_pd (k);
    const auto step = [&] (__m128d x) { s = _mm_add_pd (s, _mm_mul_pd (kk, _mm_sub_pd (x, s))); };

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 a = _mm_loadu_ps (xl + i);
        const __m128 b = _mm_loadu_ps (xr + i);
        const __m256d first = _mm256_cvtps_pd (_mm_unpacklo_ps (a, b));  // l0 r0 l1 r1
        const __m256d second = _mm256_cvtps_pd (_mm_unpackhi_ps (a, b)); // l2 r2 l3 r3
        step (_mm256_castpd256_pd128 (first));
        step (_mm256_extractf128_pd (first, 1));
        step (_mm256_castpd256_pd128 (second));
        step (_mm256_extractf128_pd (second, 1));
    }
    for (; i < numSamples; ++i)
        step (_mm_set_pd ((double) xr[i], (double) xl[i]));

    l = _mm_cvtsd_f64 (s);
    r = _mm_cvtsd_f64 (_mm_unpackhi_pd (s, s));
}

__attribute__ ((target ("avx"))) void hardClipWide (float* x, int numSamples) noexcept
{
    // min (1, v) is 1 < v ? 1 : v and max (-1, w) is w < -1 ? -1 : w, a NaN passing
    // through both as in the plain comparisons.
    const __m256 one = _mm256_set1_ps (1.0f), minusOne = _mm256_set1_ps (-1.0f);
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
        _mm256_storeu_ps (x + i, _mm256_max_ps (minusOne, _mm256_min_ps (one, _mm256_loadu_ps (x + i))));
    for (; i < numSamples; ++i)
    {
        const auto v = x[i];
        x[i] = v < -1.0f ? -1.0f : (1.0f < v ? 1.0f : v);
    }
}
#endif
} // namespace

//==============================================================================
void TiltEq::prepare (double hostRate, float db) noexcept
{
    const auto r = usableRate (hostRate);
    // The corner frequency, pre-warped; 1 kHz unless the rate is too low to hold it.
    pivot = std::tan (std::min (r * 0.45, 1000.0) * pi / r);

    dbSmoother.reset ((int) std::floor (r * 0.02)); // 20 ms ramp
    dbSmoother.setCurrentAndTargetValue (db);
    updateCoefficients (db);
    state = {};
}

void TiltEq::updateCoefficients (float db) noexcept
{
    lastDb = db;
    highGain = std::pow (10.0, (double) db / 20.0);
    lowGain = 1.0;
    // The corner moves with the square root of the shelf gain, so the middle of the
    // slope (half the tilt in dB) stays at the pivot.
    const auto g = std::pow (10.0, (double) db / 40.0) * pivot;
    coefficient = g / (1.0 + g);
}

void TiltEq::process (juce::AudioBuffer<float>& buffer, float targetDb) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numChannels <= 0 || numSamples <= 0)
        return;

    if (! sameTarget (targetDb, dbSmoother.getTargetValue()))
        dbSmoother.setTargetValue (targetDb);

    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    if (! dbSmoother.isSmoothing() && targetDb == 0.0f)
    {
        if (lastDb != 0.0f)
            updateCoefficients (0.0f);

        // Flat: the signal passes untouched, but the low-pass keeps tracking it so that
        // a later tilt starts without a step.
        if (numChannels == 2)
        {
            // Both channels in one loop: the two dependency chains overlap.
            auto l = state[0], r = state[1];
            const auto* xl = channels[0];
            const auto* xr = channels[1];
           #if VANTREL_X86_DISPATCH
            if (outputStagesWide)
                trackFlatPairWide (l, r, 2.0 * coefficient, xl, xr, numSamples);
            else
           #endif
                for (int i = 0; i < numSamples; ++i)
                {
                    l += 2.0 * coefficient * ((double) xl[i] - l);
                    r += 2.0 * coefficient * ((double) xr[i] - r);
                }
            state = { l, r };
        }
        else
        {
            auto s = state[0];
            const auto* x = channels[0];
            for (int i = 0; i < numSamples; ++i)
                s += 2.0 * coefficient * ((double) x[i] - s);
            state[0] = s;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto d = dbSmoother.getNextValue();
            if (d != lastDb)
                updateCoefficients (d);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& s = state[(size_t) ch];
                const auto x = (double) channels[ch][i];
                const auto v = (x - s) * coefficient;
                const auto lp = v + s;
                s = lp + v;
                channels[ch][i] = (float) ((x - lp) * highGain + lp * lowGain);
            }
        }
    }

    // A non-finite sample would otherwise stay in the filter for good.
    for (auto& s : state)
        if (! std::isfinite (s))
            s = 0.0;
}

//==============================================================================
void PeakLimiter::prepare (double hostRate) noexcept
{
    release = std::exp (-1.0 / (usableRate (hostRate) * 0.004)); // 4 ms time constant
    gain = 0.0;
}

void PeakLimiter::process (float* left, float* right, int numSamples) noexcept
{
    auto g = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        auto peak = std::abs ((double) left[i]);
        if (right != nullptr)
            peak = std::max (peak, std::abs ((double) right[i]));

        const auto target = peak > 1.0 ? std::log (1.0 / peak) : 0.0;

        if (g > target)
        {
            g = target; // instant attack: this sample lands exactly on full scale
        }
        else
        {
            g = (g - target) * release + target;
            if (target == 0.0 && g > -1.0e-9)
                g = 0.0;
        }

        if (g < 0.0)
        {
            const auto m = std::exp (g);
            left[i] = (float) ((double) left[i] * m);
            if (right != nullptr)
                right[i] = (float) ((double) right[i] * m);
        }
    }

    gain = std::isfinite (g) ? g : 0.0;
}

//==============================================================================
float tiltDbFromSetting (float db) noexcept
{
    return std::abs (db) < 0.05f ? 0.0f : db;
}

float masterGainFromDb (float db) noexcept
{
    // Make-up for the voices' velocity headroom (0.75, -2.5 dB): 0 dB is +2.1 dB (1.2735),
    // so a lone full-velocity note leaves at 0.75 x 1.2735 = 0.955, 0.4 dB under full scale.
    constexpr float makeUpDb = 2.1f;

    // The comparison is written so that a NaN fails it and gives silence.
    if (db <= -48.0f || ! (db + makeUpDb > -100.0f))
        return 0.0f;

    return std::pow (10.0f, (db + makeUpDb) * 0.05f);
}

void applyGainRamp (juce::AudioBuffer<float>& buffer, float from, float to) noexcept
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    // A steady unit gain leaves every sample as it is (x * 1 == x, NaN included).
    if (from == 1.0f && to == 1.0f)
        return;

    const auto step = (to - from) / (float) numSamples;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            x[i] *= from + (float) i * step;
    }
}

void hardClip (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // The comparisons are jlimit's, written out so that the loop vectorises; a NaN passes as it did.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
       #if VANTREL_X86_DISPATCH
        if (outputStagesWide)
        {
            hardClipWide (x, numSamples);
            continue;
        }
       #endif
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = x[i];
            x[i] = v < -1.0f ? -1.0f : (1.0f < v ? 1.0f : v);
        }
    }
}

void sumToMono (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        left[i] = right[i] = (left[i] + right[i]) * 0.5f;
}

//==============================================================================
bool QuillfenAudioProcessor::isPreClipActive() const noexcept { return preClipActive (liveParameters); }
float QuillfenAudioProcessor::getPreClipGain() const noexcept { return preClipGain (liveParameters); }

bool QuillfenAudioProcessor::preClipActive (const BlockParameters& params) noexcept
{
    const auto mode = params.clipperMode.index();
    return params.clipperOn.isOn() && (mode == 1 || mode == 2); // "PreClip", "909"
}

float QuillfenAudioProcessor::preClipGain (const BlockParameters& params) noexcept
{
    if (params.preamp.index() == 3) // "Magma" does its own gain staging
        return 1.0f;

    // "PreClip" and "909" clip inside the voices, at +-1, and spend "preclip_gain" before
    // their clip; after them the chain applies this fixed +4.6 dB instead, so a fully
    // clipped note leaves at +-1.7 before the master volume.
    constexpr float afterVoiceClipGain = 1.7f;

    if (preClipActive (params))
        return afterVoiceClipGain;

    return params.preclipGain.value();
}

void QuillfenAudioProcessor::prepareOutputChain() noexcept
{
    lastPreClipGain = preClipGain (blockParameters);
    lastMasterGain = masterGainFromDb (blockParameters.masterVolume.value());
    tiltEq.prepare (currentSampleRate, tiltDbFromSetting (blockParameters.tiltEq.value()));
    limiter.prepare (currentSampleRate);
}

void QuillfenAudioProcessor::runOutputChain (juce::AudioBuffer<float>& buffer) noexcept
{
    takePresentValues();
    runOutputChainOnBlockValues (buffer);
}

void QuillfenAudioProcessor::runOutputChainOnBlockValues (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // An empty block keeps the gains where they were, so the next real block still ramps.
    const auto gain = preClipGain (blockParameters);
    if (numSamples > 0)
    {
        applyGainRamp (buffer, lastPreClipGain, gain);
        lastPreClipGain = gain;
    }

    tiltEq.process (buffer, tiltDbFromSetting (blockParameters.tiltEq.value()));

    // "PreClip" and "909" shape inside the voices; the output clipper stays out of their way.
    if (! blockParameters.clipperOn.isOn() || preClipActive (blockParameters))
    {
        limiter.gain = 0.0;
    }
    else if (blockParameters.clipperMode.index() == 3) // "Limit"
    {
        if (numChannels > 0 && numSamples > 0)
            limiter.process (buffer.getWritePointer (0),
                             numChannels > 1 ? buffer.getWritePointer (1) : nullptr,
                             numSamples);
    }
    else // "Hard"
    {
        limiter.gain = 0.0;
        hardClip (buffer);
    }

    const auto masterGain = masterGainMemo.of (blockParameters.masterVolume.value());
    if (numSamples > 0)
    {
        if (masterGain == lastMasterGain)
            buffer.applyGain (masterGain);
        else
            applyGainRamp (buffer, lastMasterGain, masterGain);
        lastMasterGain = masterGain;
    }

    if (numChannels >= 2 && blockParameters.monoOut.isOn())
        sumToMono (buffer);

    if (numChannels > 0)
    {
        scope.feed (buffer);
        const auto bendSemitones = (pitchWheelValue - pitchWheelCentre) / (double) pitchWheelCentre * pitchBendRange;
        scope.referenceFrequency = (float) (bendRatioMemo.of (bendSemitones) * lastNoteFrequency);
    }
}
