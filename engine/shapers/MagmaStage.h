#pragma once

#include "engine/eq/EqBank.h"
#include "engine/delay/ModDelayLine.h"
#include "engine/shapers/PreClipShaper.h"
#include "engine/shapers/Saturation.h"

#include <algorithm>
#include <array>
#include <cmath>

// The "Magma" pre-amp's stage on a voice's mixed signal, once per sample after
// the three oscillators: the mix is scaled by the pre-clip gain and limited to
// full scale; each oscillator that asked for a fold has its share of the mix
// replaced by a sine of the mix shifted by its FM phase (so the fold acts on
// what is heard, not on one oscillator alone), at no more than its share of the
// level; then the oscillators' and the global post bands, the pre-clip shaper
// when it is placed here, and, with "fm_last", the voice's fourth delay line.
// Works on one mono value or on a mid/side pair.

// One oscillator's fold request, left by the renderer.
struct MagmaFoldRequest
{
    double weight = 0.0;          // the oscillator's fold depth, 0..1; 0: no request
    double phase = 0.0;           // radians
    double input = 0.0;           // the oscillator's FM input
    double levelLimit = 1.0;      // the oscillator's "level"
    bool self = false;            // its own bit is set in "fmsrc"
    bool dx7 = false;
    float fmamt = 0.0f;
    double eqCompensation = 1.0;  // eqFmCompensation of the oscillator
};

struct MagmaStageInput
{
    static constexpr int numOscillators = 3;

    double mid = 0.0;   // read and written
    double side = 0.0;  // read and written in stereo
    bool mono = true;
    std::array<double, numOscillators> contribution {};      // each oscillator's part of mid
    std::array<double, numOscillators> sideContribution {};  // and of side
    std::array<MagmaFoldRequest, numOscillators> fold {};
    // When set, the requests are read from here instead of from fold: the
    // renderer's own array, without a copy every sample.
    const std::array<MagmaFoldRequest, numOscillators>* foldSource = nullptr;
    double dcOffset = 0.0;        // the voice's direct-current offset for the pre-clip shaper
    float preClipLevel = 1.0f;    // the level the pre-clip shaper tracks relative to
};

struct MagmaStageSettings
{
    double preClipGain = 1.0;         // g: the smoothed pre-clip gain
    double levelScale = 1.0;          // f: the gain the mix is heard at (at least 1e-6)
    double trackerCoefficient = 1.0;  // 10 ms one-pole
    bool squeeze = false;
    PreClipShaper* preClip = nullptr; // the voice's shaper when placed here, else nullptr
    ModDelayLine* delayLine = nullptr; // "fm_last": the voice's fourth line, else nullptr
    float displacement = 0.0f;        // its read displacement this sample, samples
    int baseDelay = 4;
    float wet = 1.0f;                 // the smoothed "fm_mix"
};

// The "fm_last" displacement of the whole mix: the oscillators' own
// displacements weighted by (1 - "SUPER PWM" level) * "level" over the
// oscillators that sound; 0 when none does.
struct MagmaDisplacementSource
{
    bool sounding = false;     // not bypassed and its envelope not idle
    double displacement = 0.0; // samples
    double weight = 0.0;       // (1 - "SUPER PWM" level) * "level"
};

double magmaDisplacement (const std::array<MagmaDisplacementSource, 3>& sources) noexcept;

struct MagmaStage
{
    static constexpr int numOscillators = MagmaStageInput::numOscillators;

    std::array<double, numOscillators> levelTracker {};
    float storedOutput = 0.0f; // softLimitAbove2 of the last output: a self-modulation source

    void clear() noexcept
    {
        levelTracker = {};
        storedOutput = 0.0f;
    }

    // postEq (oscillator, x, channel) -> double: the oscillator's post bands
    // in the stage's state set; globalEq (x, channel) -> double: the global
    // post bands in the stage's state set.
    template <typename PostEq, typename GlobalEq>
    void process (MagmaStageInput& in, const MagmaStageSettings& st, PostEq&& postEq, GlobalEq&& globalEq) noexcept
    {
        process (in, st, postEq, globalEq,
                 [&postEq] (int k, double& mid, double& side)
                 {
                     mid = postEq (k, mid, 0);
                     side = postEq (k, side, 1);
                 },
                 [&globalEq] (double& mid, double& side)
                 {
                     mid = globalEq (mid, 0);
                     side = globalEq (side, 1);
                 });
    }

    // The same with the stereo band calls in pairs: postEqPair (oscillator,
    // mid, side) and globalEqPair (mid, side) replace their arguments by what
    // postEq and globalEq give on channels 0 and 1. The two channels' states
    // are apart, so a pair may run them side by side; mono takes the single calls.
    template <typename PostEq, typename GlobalEq, typename PostEqPair, typename GlobalEqPair>
    void process (MagmaStageInput& in, const MagmaStageSettings& st, PostEq&& postEq, GlobalEq&& globalEq,
                  PostEqPair&& postEqPair, GlobalEqPair&& globalEqPair) noexcept;

    // The stage with a voice's own bands in their "Magma" sets, both channels of
    // a stereo mix in one call.
    void process (MagmaStageInput& in, const MagmaStageSettings& st, EqBank& bank) noexcept
    {
        process (
            in, st,
            [&bank] (int k, double x, int channel)
            { return bank.processPostEq (k, x, channel != 0 ? EqBandSlot::magmaChannel1 : EqBandSlot::magmaChannel0); },
            [&bank] (double x, int channel) { return bank.processGlobalEqMagma (x, channel); },
            [&bank] (int k, double& mid, double& side) { bank.processMagmaPostEqPair (k, mid, side); },
            [&bank] (double& mid, double& side) { bank.processGlobalEqMagmaPair (mid, side); });
    }

private:
    static double sanitise (double x) noexcept { return std::isfinite (x) ? x : 0.0; }
};

template <typename PostEq, typename GlobalEq, typename PostEqPair, typename GlobalEqPair>
void MagmaStage::process (MagmaStageInput& in, const MagmaStageSettings& st, PostEq&& postEq, GlobalEq&& globalEq,
                          PostEqPair&& postEqPair, GlobalEqPair&& globalEqPair) noexcept
{
    const double g = st.preClipGain;
    const double f = std::max (st.levelScale, 1.0e-6);
    const double limit = 1.0 / f;
    const bool stereo = ! in.mono;

    double mid = sanitise (in.mid);
    double side = stereo ? sanitise (in.side) : 0.0;

    // 1. Scale by the pre-clip gain and limit to full scale; m and t are the
    //    gains that were applied in the end.
    const auto scaled = [g, limit] (double x, double& gain)
    {
        const double u = x * g;
        const double v = std::clamp (u, -limit, limit);
        gain = (v != u && x != 0.0) ? v / x : g;
        return v;
    };

    double m = g, t = g;
    double left = 0.0, right = 0.0;
    if (stereo)
    {
        left = scaled (side + mid, m);
        right = scaled (mid - side, t);
        mid = (right + left) / 2.0;
        side = (left - right) / 2.0;
    }
    else
    {
        mid = scaled (mid, m);
    }

    // 2. Each oscillator's share of the level.
    double total = 0.0;
    for (int k = 0; k < numOscillators; ++k)
    {
        double level = std::abs (in.contribution[(size_t) k]);
        if (stereo)
            level += std::abs (in.sideContribution[(size_t) k]);
        auto& tracker = levelTracker[(size_t) k];
        tracker += (sanitise (level) - tracker) * st.trackerCoefficient;
        total += tracker;
    }

    // 3. The feedback source of self-modulating oscillators.
    bool anyFold = false;
    const auto& folds = in.foldSource != nullptr ? *in.foldSource : in.fold;
    for (const auto& r : folds)
        anyFold = anyFold || r.weight > 0.0;

    double feedback = 0.0;
    if (anyFold)
    {
        feedback = softLimitAbove2 ((float) (f * mid));
        if (st.squeeze)
            feedback = quantiseHalf ((float) feedback);
    }

    // 4. Every fold reads the mix as scaled and limited above, the same for
    //    each oscillator: one oscillator's replacement never feeds the next
    //    one's sine, so the order of the oscillators does not colour the fold.
    const double heardMid = f * mid;
    const double heardLeft = f * left;
    const double heardRight = f * right;

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& r = folds[(size_t) k];
        const double c = in.contribution[(size_t) k];
        const double s = in.sideContribution[(size_t) k];

        double e, h = 0.0, fPart = 0.0, gPart = 0.0;
        if (stereo)
        {
            fPart = (c + s) * m;
            gPart = (c - s) * t;
            e = (fPart + gPart) / 2.0;
            h = (fPart - gPart) / 2.0;
        }
        else
        {
            e = c * m;
        }

        double e1 = e, h1 = h;

        if (r.weight > 0.0)
        {
            double kIn = r.input + (r.self ? feedback : 0.0);
            const double c2 = (double) r.fmamt * 0.01 * 6.283185307179586;
            double depth = c2 * 1.5;
            if (r.dx7)
            {
                kIn = std::tanh (2.0 * kIn);
                depth = c2 * 3.0;
            }

            const double phase = kIn * r.eqCompensation * depth + r.phase;
            const double share = total > 0.0 ? levelTracker[(size_t) k] / total : 0.0;
            const double n = std::min (g * r.levelLimit * f, share);

            if (stereo)
            {
                const double o = std::sin (heardLeft + phase);
                const double q = std::sin (heardRight + phase);
                const double f1 = (o * n / f - fPart) * r.weight + fPart;
                const double g1 = (q * n / f - gPart) * r.weight + gPart;
                e1 = (f1 + g1) / 2.0;
                h1 = (f1 - g1) / 2.0;
                mid += e1 - e;
                side += h1 - h;
            }
            else
            {
                const double o = std::sin (heardMid + phase);
                e1 = (o * n / f - e) * r.weight + e;
                mid += e1 - e;
            }
        }

        // The oscillator's post bands on its (new) share.
        if (stereo)
        {
            double e2 = e1, h2 = h1;
            postEqPair (k, e2, h2);
            if (e2 != e1)
                mid += e2 - e1;
            if (h2 != h1)
                side += h2 - h1;
        }
        else
        {
            const double e2 = postEq (k, e1, 0);
            if (e2 != e1)
                mid += e2 - e1;
        }
    }

    // 5. The global post bands.
    if (stereo)
        globalEqPair (mid, side);
    else
        mid = globalEq (mid, 0);

    // 6. The pre-clip shaper, at the level the mix is heard at.
    if (st.preClip != nullptr)
    {
        auto& shaper = *st.preClip;
        const auto offset = (float) (in.dcOffset * f);

        if (stereo)
        {
            const double a = shaper.processTracked ((float) ((mid + side) * f), offset, 0, in.preClipLevel);
            const double b = shaper.processTracked ((float) ((mid - side) * f), offset, 1, in.preClipLevel);
            mid = (a / f + b / f) / 2.0;
            side = (a / f - b / f) / 2.0;
        }
        else
        {
            mid = shaper.processTracked ((float) (mid * f), offset, 0, in.preClipLevel) / f;
            shaper.peak[1] = shaper.peak[0];
            shaper.relativePeak[1] = shaper.relativePeak[0];
        }
    }
    else if (in.dcOffset != 0.0)
    {
        mid += in.dcOffset;
    }

    mid = sanitise (mid);
    side = sanitise (side);

    // 7.
    storedOutput = softLimitAbove2 ((float) mid);

    // 8. "fm_last": the whole mix through the fourth delay line.
    if (st.delayLine != nullptr)
    {
        auto l = (float) mid;
        auto rr = (float) side;
        st.delayLine->process (st.displacement, l, rr, stereo, st.baseDelay, st.wet);
        mid = l;
        side = stereo ? rr : 0.0;
    }

    in.mid = mid;
    in.side = stereo ? side : 0.0;
}
