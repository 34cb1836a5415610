// Modulation between the oscillators of a voice, in the renderer's order: the
// routing of a span, the FM inputs and phase offsets worked out before the
// oscillators render (from the previous sample's taps, so the order 1, 2, 3 does
// not colour the sound), the "DX7" sub-steps, the folds after the equaliser, the
// FM-free copy that "fm_mix" blends in, ring modulation, second passes, the
// "AX FM" estimates, the "SUPER PWM" offsets and the "Magma" stage.

#include "engine/voice/SynthVoice.h"
#include "engine/support/Simd.h"

#include "engine/shapers/Saturation.h"
#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr float detunedTapGain = 1.15f;
constexpr float detuneTapThreshold = 0.01f;
// The blend weight of a second pass reaches 1 at this fade level.
constexpr float secondPassFullLevel = 0.375f;

float moveTowards (float value, float target, float step) noexcept
{
    if (std::abs (target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

bool anyActiveSource (const std::array<OscillatorUnit, 3>& oscillators, const OscillatorSettings& s) noexcept
{
    if (! (s.fmamt > 0.0f))
        return false;
    for (int k = 0; k < 3; ++k)
        if (fm::hasBit (s.fmsrc, k) && ! oscillators[(size_t) k].settings.bypass)
            return true;
    return false;
}

float tapGainOf (const OscillatorSettings& s) noexcept
{
    return s.det > detuneTapThreshold ? detunedTapGain : 1.0f;
}

// Sources whose second pass an FM target hears in place of their main
// rendering: one that renders with "fm_last" FM in its phase, or with its ring
// modulation (the main taps carry neither).
int lowestSetBit (uint32_t bits) noexcept
{
#if defined(__GNUC__)
    return __builtin_ctz (bits);
#else
    int bit = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++bit;
    }
    return bit;
#endif
}

uint32_t secondPassSources (const VoiceFmState& st, int reader) noexcept
{
    uint32_t mask = 0;
    for (int k = 0; k < 3; ++k)
    {
        const int kind = st.oscillators[(size_t) k].passKind;
        if (k != reader && (kind == fm::FmPassMarks::fmLastKind || kind == fm::FmPassMarks::ringKind))
            mask |= 1u << k;
    }
    return mask;
}
} // namespace

double SynthVoice::eqFmCompensation (int oscillator) const noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return 1.0;
    return eq.fmCompensation (oscillator);
}

double SynthVoice::fmInput (int target, uint32_t readMask, bool magmaSelf) const noexcept
{
    if (target < 0 || target >= numOscillators)
        return 0.0;

    fm::FmInputOptions options;
    options.secondPassReadMask = readMask;
    options.squeeze = settings.squeeze;
    options.useMagmaForSelf = magmaSelf;
    options.magmaOutput = fmState.magma.storedOutput;
    return fm::fmInput (target, oscillators[(size_t) target].settings, fmState.views, options);
}

void SynthVoice::fillFmSourceViews (fm::FmSourceViews& views) const noexcept
{
    const bool driven = settings.preamp == 2;

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        const auto& f = fmState.oscillators[(size_t) k];
        auto& v = views[(size_t) k];
        v.bypassed = o.settings.bypass;
        v.heardGain = driven ? 1.0 : envelopes[(size_t) k].output * o.lfoVolumeGain();
        v.preTap = mix.previousPreEqTap[(size_t) k];
        v.postTap = mix.previousPostEqTap[(size_t) k];
        v.selfPreTap = mix.selfPreEqTap[(size_t) k];
        v.selfPostTap = mix.selfPostEqTap[(size_t) k];
        v.secondPreTap = f.previousSecondPreTap;
        v.secondPostTap = f.previousSecondPostTap;
    }
}

//==============================================================================
void SynthVoice::computeFmOrder (bool settingsKept) noexcept
{
    auto& st = fmState;
    auto& kept = setupInputs;

    // Each sample of the span gets its own clock: the analytic low pass tells a
    // new sample from a further rendering of the same one by it.
    st.sampleClock = events.clock - currentSpan.length;

    // "Magma" switched: its stage starts from silence.
    if (settings.magma != st.lastMagma)
    {
        st.magma.clear();
        st.lastMagma = settings.magma;
    }

    // What the last span's short way below read of the settings holds while they do.
    const bool quietSettings = settingsKept && kept.fmQuietSettings;
    kept.fmQuietSettings = false;

    // Without an FM amount or a ring partner anywhere nobody modulates anybody:
    // no marks, partners or anti-aliasing, as the routing below would find.
    bool routed = false;
    for (int k = 0; k < numOscillators && ! quietSettings; ++k)
    {
        const auto& s = oscillators[(size_t) k].settings;
        routed = routed || s.fmamt > 0.0f || (s.ring > 0 && s.ringamt > 0.0f);
    }

    const bool unrouted = ! routed && ! setupAlwaysFresh;

    // A steady unrouted voice: routing cleared, no "AX FM" marks or mode change,
    // nothing fading (FM depth, "DX7", "SUPER PWM", second pass, "Even") and no
    // "Even" source running. Then everything below leaves what it finds and the
    // span is quiet; any bit set (-0 too) takes the full way.
    if (unrouted && kept.fmRoutingClear && st.axMarkedTaps == 0 && ! st.seedDriveEstimates)
    {
        const auto bitsOf = [] (auto x)
        {
            uint64_t b = 0;
            std::memcpy (&b, &x, sizeof x);
            return b;
        };
        uint64_t moving = 0;
        for (int k = 0; k < numOscillators && moving == 0; ++k)
        {
            const auto& o = oscillators[(size_t) k];
            const auto& f = st.oscillators[(size_t) k];
            moving |= bitsOf (o.fmDepth) | bitsOf (f.dx.blend) | bitsOf (o.digLevel) | bitsOf (o.secondPassFade)
                      | bitsOf (o.evenRamp) | (uint64_t) (f.dx.running | f.evenSourceRunning);
            if (! quietSettings)
                moving |= (uint64_t) (o.settings.digOn | o.settings.fmPostEqEven)
                          | (uint64_t) (uint32_t) (f.passKind ^ fm::FmPassMarks::none)
                          | (uint64_t) (uint32_t) (o.settings.fmmode ^ f.lastMode);
        }
        if (moving == 0)
        {
            // The last span was quiet too: with the same settings, "fm_last" and no fold
            // request left, what its first sample settled (setWithoutFm) still stands.
            st.quietSettled = st.quietSettled && quietSettings && settings.fm_last == kept.fmQuietFmLast
                              && ! st.foldRequested && ! withoutShortcuts;
            kept.fmQuietFmLast = settings.fm_last;
            fixedPhaseOffsetsKnown = false;
            st.axInUse = false;
            st.quietWithoutEven = true;
            st.quiet = true;
            st.onlyLastTaps = ! withoutShortcuts;
            st.onePass = true;
            st.evenSet = 0;
            kept.fmQuietSettings = true;
            return;
        }
    }

    computeFmRouting (unrouted);
}

// Out of line: the steady voice's short way above keeps a small frame.
VANTREL_NOINLINE void SynthVoice::computeFmRouting (bool unrouted) noexcept
{
    auto& st = fmState;

    if (unrouted)
    {
        // Only the routing below fills them: cleared by the last set-up, they stand cleared.
        if (! setupInputs.fmRoutingClear)
        {
            st.marks = {};
            st.ringPartnerPasses = 0;
            st.antialias = {};
            st.ringPartners = {};
            setupInputs.fmRoutingClear = true;
        }
    }
    else
    {
        setupInputs.fmRoutingClear = false;
        fm::FmRoutingInput in;
        in.fmLast = settings.fm_last;
        for (int k = 0; k < numOscillators; ++k)
        {
            in.settings[(size_t) k] = &oscillators[(size_t) k].settings;
            in.foldWeight[(size_t) k] = std::max (oscillators[(size_t) k].fmDepth, fmDepthTarget (k));
        }

        st.marks = fm::computeFmOrder (in);
        st.ringPartnerPasses = fm::ringPartnerPasses (in, st.marks);
        st.antialias = fm::axAntialiasFlags (in);
        for (int k = 0; k < numOscillators; ++k)
            st.ringPartners[(size_t) k] = fm::ringSources (k, in.settings);
    }

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& o = oscillators[(size_t) k];
        auto& f = st.oscillators[(size_t) k];
        const int kind = st.marks.kind[(size_t) k];

        // A second pass starts from a copy of the main rendering's state; while
        // its kind stays the same it keeps its own.
        if (kind != fm::FmPassMarks::none && kind != f.passKind)
        {
            o.waveState[OscillatorUnit::secondPass] = o.waveState[OscillatorUnit::mainPass];
            chorus[secondPreEqChorus][(size_t) k].copyStateFrom (chorus[preEqTapChorus][(size_t) k]);
            chorus[secondPostEqChorus][(size_t) k].copyStateFrom (chorus[postEqTapChorus][(size_t) k]);
            chorus[secondMixChorus][(size_t) k].copyStateFrom (chorus[mixChorus][(size_t) k]);
            f.secondEvenState = f.evenState;
            f.lastExtraOffset[0] = o.lastPhaseOffset;
            f.passKind = kind;
        }

        // Entering "AX FM" starts its offset at 0.
        if (o.settings.fmmode == fm::axMode && f.lastMode != fm::axMode)
            f.axOffset = 0.0;
        f.lastMode = o.settings.fmmode;
    }

    // "AX FM" routing: which taps its targets read; a tap whose routing
    // changes measures afresh.
    std::array<std::array<bool, fm::numAxTaps>, numOscillators> marked {};
    st.axInUse = false;
    for (int t = 0; t < numOscillators && ! unrouted; ++t)
    {
        const auto& s = oscillators[(size_t) t].settings;
        if (s.fmmode != fm::axMode || ! (s.fmamt > 0.0f))
            continue;

        st.axInUse = true;
        for (int k = 0; k < numOscillators; ++k)
            if (k != t && fm::hasBit (s.fmsrc, k))
                marked[(size_t) k][(size_t) fm::axTapIndex (s.fmPostEqOn, fm::isFoldOrEven (oscillators[(size_t) k].settings))] = true;
    }

    // No tap marked now or in the last span (the mask holds the marks): nothing to restart.
    const bool marksMove = st.axInUse || st.axMarkedTaps != 0 || setupAlwaysFresh;
    st.axMarkedTaps = 0;
    for (int k = 0; k < numOscillators && marksMove; ++k)
        for (int tap = 0; tap < fm::numAxTaps; ++tap)
        {
            auto& e = st.oscillators[(size_t) k].dc[(size_t) tap];
            if (e.marked != marked[(size_t) k][(size_t) tap])
            {
                e.restart();
                e.marked = marked[(size_t) k][(size_t) tap];
            }
            if (e.marked)
                st.axMarkedTaps |= 1u << (k * fm::numAxTaps + tap);
        }

    if (st.seedDriveEstimates)
        seedDriveEstimates();

    fixedPhaseOffsetsKnown = false;
    st.quietSettled = false;
    st.quietWithoutEven = true;
    for (const auto& o : oscillators)
        st.quietWithoutEven = st.quietWithoutEven && ! o.settings.fmPostEqEven && o.evenRamp == 0.0f;
    // Unrouted, no oscillator has an FM amount, ring partners or marks.
    bool unread = ! st.axInUse && st.ringPartnerPasses == 0;
    bool pulsing = false;
    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        const auto& f = st.oscillators[(size_t) k];
        unread = unread && o.fmDepth == 0.0 && ! (f.dx.blend > 0.0f) && ! f.dx.running
                 && f.passKind == fm::FmPassMarks::none && o.secondPassFade == 0.0f
                 && (unrouted
                     || (! (o.settings.fmamt > 0.0f) && st.ringPartners[(size_t) k].count == 0
                         && st.marks.kind[(size_t) k] == fm::FmPassMarks::none));
        pulsing = pulsing || o.settings.digOn || o.digLevel != 0.0f;
    }
    st.onlyLastTaps = unread && ! withoutShortcuts;
    st.quiet = unread && ! pulsing;
    st.onePass = st.quiet || st.onlyLastTaps;

    // "Even" targets under "Drive": the sources they shape; the others stop.
    uint32_t evenSet = 0;
    if (settings.preamp == 2)
        for (const auto& o : oscillators)
            if (o.settings.fmPostEqEven || o.evenRamp > 0.0f)
                evenSet |= (uint32_t) o.settings.fmsrc;
    st.evenSet = evenSet & 7u;

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& f = st.oscillators[(size_t) k];
        if ((st.evenSet & (1u << k)) != 0 || ! f.evenSourceRunning)
            continue;

        f.evenSourceTracker.clear();
        for (auto& s : f.evenSourceEq)
            s.clear();
        f.evenSourceValue = f.previousEvenSourceValue = 0.0f;
        f.evenSourceRunning = false;
    }
}

double SynthVoice::superPwmOffset() const noexcept
{
    std::array<double, numOscillators> offsets {}, steps {}, weights {};

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        const double x = fmState.superPwm.source[(size_t) k];
        if (o.settings.bypass || ! (x > 0.0))
            continue;

        offsets[(size_t) k] = fmState.oscillators[(size_t) k].phaseOffset;
        steps[(size_t) k] = o.currentPhaseStep;
        weights[(size_t) k] = (1.0 - o.digLevel) * o.settings.level * x;
    }

    return fm::superPwmMean (offsets, steps, weights);
}

//==============================================================================
namespace
{
// The mean of an oscillator's tap as the shape, mix and offsets predict it.
double expectedTapMean (OscillatorUnit& o, const StaggeredStart& stagger, bool driven, bool dcAdjustPre,
                        bool post, double preDcGain) noexcept
{
    const auto& s = o.settings;
    double mean = 0.0;

    if (s.wave != waveShapeNoise && ! dcAdjustPre)
    {
        UnisonSampleContext c;
        c.shape = oscillatorShapeAmount (s, o.lfo[0].output * o.lfo[0].gain);
        c.detuneBlend = o.detVoicesRamp;
        c.staggerGains = stagger.active ? stagger.gain.data() : nullptr;
        mean = o.unison.dcOffset (s, c);
    }

    if (s.invert)
        mean = -mean;
    if (! driven)
        mean += s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
    if (s.det > 0.0f)
        mean *= detunedTapGain;
    if (post)
        mean *= preDcGain;
    return mean;
}
} // namespace

// A note under "Drive" or "Magma" that uses FM: before a whole cycle has been
// measured, a driven tap's mean is that of the driven shape, not of the shape.
void SynthVoice::seedDriveEstimates() noexcept
{
    auto& st = fmState;
    st.seedDriveEstimates = false;

    if (settings.preamp != 2)
        return;

    bool usesFm = false;
    for (const auto& o : oscillators)
        usesFm = usesFm || (o.settings.fmamt > 0.0f && o.settings.fmsrc != 0);
    if (! usesFm)
        return;

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& o = oscillators[(size_t) k];
        const auto& s = o.settings;
        const double shape = oscillatorShapeAmount (s, o.lfo[0].output * o.lfo[0].gain);
        const double offset = s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
        const double shift = settings.dcAdjustPre ? (double) waveMean (s.wave, shape) : 0.0;
        double driven = fm::drivenShapeMean (s.wave, shape, s.invert ? -1.0 : 1.0, shift, offset);
        if (s.det > 0.0f)
            driven *= detunedTapGain;

        for (int tap = 0; tap < fm::numAxTaps; ++tap)
        {
            const bool post = (tap & 1) != 0;
            const double dcGain = post ? eq.preDcGain (k) : 1.0;
            const double expected = expectedTapMean (o, stagger, true, settings.dcAdjustPre, post, dcGain);
            st.oscillators[(size_t) k].dc[(size_t) tap].measured = driven * dcGain - expected;
        }
    }
}

// The weights are those of the levels and directions alone: while those keep
// their bits (their ramps have settled) the weights stay as they are.
VANTREL_ALWAYS_INLINE void SynthVoice::updateSuperPwmWeights() noexcept
{
    auto& st = fmState;
    const auto bitsOf = [] (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };

    // One or-ed difference: no early exit, the nine compares are cheaper than the branches.
    uint32_t moved = st.superPwmKnown && ! withoutShortcuts ? 0u : 1u;
    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        const auto* kept = &st.superPwmInputs[(size_t) (3 * k)];
        moved |= (bitsOf (o.digLevel) ^ kept[0]) | (bitsOf (o.digRightGain) ^ kept[1]) | (bitsOf (o.digLeftGain) ^ kept[2]);
    }
    if (moved == 0)
        return;

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        auto* kept = &st.superPwmInputs[(size_t) (3 * k)];
        kept[0] = bitsOf (o.digLevel);
        kept[1] = bitsOf (o.digRightGain);
        kept[2] = bitsOf (o.digLeftGain);
    }
    st.superPwmKnown = true;

    // Without a pulsing oscillator the weights are the inactive ones.
    if (oscillators[0].digLevel > 0.0f || oscillators[1].digLevel > 0.0f || oscillators[2].digLevel > 0.0f)
    {
        std::array<double, numOscillators> level {}, right {}, left {};
        for (int k = 0; k < numOscillators; ++k)
        {
            const auto& o = oscillators[(size_t) k];
            level[(size_t) k] = o.digLevel;
            right[(size_t) k] = o.digRightGain;
            left[(size_t) k] = o.digLeftGain;
        }
        st.superPwm = fm::superPwmWeights (level, right, left);
    }
    else
    {
        st.superPwm = {};
    }
}

// "SUPER PWM": each pulsing oscillator's phase follows the FM of the
// oscillators it takes its width from.
VANTREL_ALWAYS_INLINE void SynthVoice::beginSuperPwmSample() noexcept
{
    auto& st = fmState;
    updateSuperPwmWeights();

    if (st.superPwm.active)
    {
        const double offset = superPwmOffset();
        for (int k = 0; k < numOscillators; ++k)
        {
            auto& o = oscillators[(size_t) k];
            if (o.digLevel > 0.0f && offset != 0.0 && ! o.settings.bypass)
                st.oscillators[(size_t) k].superPwmTerm = o.digLevel * offset * o.currentPhaseStep;
        }

        // With "fm_last" the pulsing oscillators' delay displacements are pulled
        // towards the weighted mean of the others.
        if (settings.fm_last && ! settings.magma)
        {
            double sum = 0.0, weights = 0.0;
            for (int k = 0; k < numOscillators; ++k)
            {
                const auto& o = oscillators[(size_t) k];
                if (o.settings.bypass || ! (o.settings.level > 0.0f) || envelopes[(size_t) k].isIdle())
                    continue;
                const double w = (1.0 - o.digLevel) * o.settings.level * st.superPwm.keep[(size_t) k];
                sum += w * mix.delayModulation[(size_t) k];
                weights += w;
            }

            if (weights > 0.0 && sum != 0.0)
            {
                const double mean = sum / weights;
                for (int k = 0; k < numOscillators; ++k)
                {
                    const double d = oscillators[(size_t) k].digLevel;
                    if (d > 0.0)
                        mix.delayModulation[(size_t) k] = (float) std::clamp (d * mean + mix.delayModulation[(size_t) k],
                                                                              -(double) fmLastLimit, (double) fmLastLimit);
                }
            }
        }
    }

    // Requests are rare: the array is cleared only after one was left.
    if (st.foldRequested)
    {
        st.foldRequests = {};
        st.foldRequested = false;
    }
}

void SynthVoice::beginFmSample() noexcept
{
    const auto& span = currentSpan;
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    ++st.sampleClock;

    if (st.quiet)
    {
        beginQuietFmSample();
        return;
    }

    if (st.onlyLastTaps)
    {
        beginUnreadFmSample();
        return;
    }

    fillFmSourceViews (st.views);
    const auto& views = st.views;

    // "AX FM": the other sources move the frequency (the offset integrates them).
    axExpectedKnown = 0;
    if (st.axInUse)
    {
        for (int m = 0; m < numOscillators; ++m)
        {
            auto& o = oscillators[(size_t) m];
            const auto& s = o.settings;
            if (s.fmmode != fm::axMode)
                continue;

            const bool post = s.fmPostEqOn;
            double sum = 0.0;
            for (int k = 0; k < numOscillators; ++k)
            {
                if (k == m || ! fm::hasBit (s.fmsrc, k) || views[(size_t) k].bypassed)
                    continue;

                auto& src = oscillators[(size_t) k];
                const double tap = post ? views[(size_t) k].postTap : views[(size_t) k].preTap;
                const double expected = expectedTapMean (src, stagger, driven, settings.dcAdjustPre, post,
                                                         post ? eq.preDcGain (k) : 1.0);
                const int index = fm::axTapIndex (post, fm::isFoldOrEven (src.settings));
                axExpectedMeans[(size_t) (k * fm::numAxTaps + index)] = expected;
                axExpectedKnown |= 1u << (k * fm::numAxTaps + index);
                const double estimate = st.oscillators[(size_t) k].dc[(size_t) index].value (expected);
                double term = (tap - estimate) * views[(size_t) k].heardGain;
                if (settings.squeeze)
                    term = fm::quantiseTerm (term);
                sum += term;
            }

            auto& f = st.oscillators[(size_t) m];
            f.axOffset += fm::axOffsetIncrement (s, s.bypass, sum, span.fs);

            // Whole cycles do not move the phase: keep the integral small so it
            // keeps its precision over a long note.
            if (f.axOffset >= 1.0 || f.axOffset < 0.0)
            {
                const double whole = std::floor (f.axOffset);
                f.axOffset -= whole;
                o.lastPhaseOffset -= whole;
                for (auto& last : f.lastExtraOffset)
                    last -= whole;
            }
        }
    }

    // FM inputs, phase offsets, the "DX7" path and the "fm_last" displacement.
    for (int m = 0; m < numOscillators; ++m)
    {
        auto& o = oscillators[(size_t) m];
        const auto& s = o.settings;
        auto& f = st.oscillators[(size_t) m];
        f.heardGain = views[(size_t) m].heardGain;
        f.superPwmTerm = 0.0;

        // Bypassed, or no FM into this oscillator and no "DX7" left to fade: what
        // the full path below leaves for an fmamt of 0, without reading the sources.
        if (s.bypass || (! (s.fmamt > 0.0f) && ! (f.dx.blend > 0.0f) && ! f.dx.running))
        {
            setWithoutFm (m);
            continue;
        }

        const bool foldOrEven = fm::isFoldOrEven (s);
        const uint32_t readMask = secondPassSources (st, m);

        // An "AX FM" target's phase reads its own tap and the integrated offset:
        // only a fold or a "DX7" path fading out reads its FM input (which is
        // left as it was otherwise).
        if (s.fmmode != fm::axMode || foldOrEven || f.dx.blend > 0.0f || f.dx.running || withoutShortcuts)
            f.input = fmInput (m, readMask, false);

        if (s.fmmode == fm::axMode)
        {
            double own = (s.fmPostEqOn ? views[(size_t) m].selfPostTap : views[(size_t) m].selfPreTap) * f.heardGain;
            if (settings.squeeze)
                own = fm::quantiseTerm (own);
            f.phaseOffset = fm::axPhaseOffset (s, m, s.bypass, own, f.axOffset);
        }
        else
        {
            f.phaseOffset = fm::fmPhaseOffset (s, f.input);
        }

        f.oscillatorOffset = (foldOrEven || (settings.fm_last && s.fmmode != fm::axMode)) ? 0.0 : f.phaseOffset;

        // "DX7": self-feedback through two sub-steps, crossfaded in and out.
        const bool dxWanted = s.fmmode == fm::dx7Mode && anyActiveSource (oscillators, s) && ! settings.fm_last
                              && s.wave != waveShapeNoise && ! foldOrEven;
        f.dx.blend = moveTowards (f.dx.blend, dxWanted ? 1.0f : 0.0f, span.rampStep);
        f.dxActive = f.dx.blend > 0.0f;
        if (f.dxActive && ! f.dx.running)
            f.dx.start (f.lastUnisonSum);
        else if (! f.dxActive && f.dx.running)
            f.dx.stop();

        if (f.dxActive)
        {
            DxFeedbackInput d;
            d.ownBit = fm::hasBit (s.fmsrc, m);
            d.fmamt = s.fmamt;
            d.postEqOff = ! s.fmPostEqOn;
            d.preampOff = settings.preamp == 0;
            d.magma = settings.magma;
            d.preClipInOscillators = preClipInOscillators;
            d.squeeze = settings.squeeze;
            d.heardGain = envelopes[(size_t) m].output * o.lfoVolumeGain();
            d.detuned = s.det > 0.0f;
            d.invert = s.invert;
            d.combActive = phaseShiftCombRuns (s)
                           && phaseShiftDelay (s, o.unison.currentStep(), span.fs) > 1.0e-4;
            f.dxFeedback = dxFeedbackGain (d);
        }

        // "fm_last": the FM moves the read position of the oscillator's delay line instead.
        if (settings.fm_last)
        {
            double dm = 0.0;
            if (! foldOrEven && s.fmmode != fm::axMode && s.fmamt > 0.0f)
            {
                const double x = settings.magma && fm::hasBit (s.fmsrc, m) ? fmInput (m, readMask, true) : f.input;
                dm = fm::fmLastDisplacement ((double) s.fmamt / 100.0 * x * fm::cyclesPerUnit,
                                             o.currentPhaseStep, (double) fmLastLimit);
            }
            mix.delayModulation[(size_t) m] = (float) dm;
        }
    }

    beginSuperPwmSample();
}

// What beginFmSample leaves when nothing reads the sources and only "SUPER PWM"
// runs: no views, and the path of an oscillator without FM, which once taken
// stays put through the span. Out of line: the full way keeps its frame.
VANTREL_NOINLINE void SynthVoice::beginUnreadFmSample() noexcept
{
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    for (int m = 0; m < numOscillators; ++m)
    {
        auto& f = st.oscillators[(size_t) m];
        f.heardGain = driven ? 1.0 : envelopes[(size_t) m].output * oscillators[(size_t) m].lfoVolumeGain();
        f.superPwmTerm = 0.0;
        if (! st.quietSettled)
            setWithoutFm (m);
    }
    st.quietSettled = true;

    beginSuperPwmSample();
}

// An oscillator's FM values for a sample without FM into it (or bypassed).
void SynthVoice::setWithoutFm (int m) noexcept
{
    const auto& s = oscillators[(size_t) m].settings;
    auto& f = fmState.oscillators[(size_t) m];

    if (s.bypass)
    {
        f.input = f.phaseOffset = f.oscillatorOffset = 0.0;
        f.dxActive = false;
        f.dx.blend = 0.0f;
        f.dx.stop();
        return;
    }

    f.input = 0.0;
    f.phaseOffset = s.fmmode == fm::axMode ? f.axOffset : 0.0;
    const bool foldOrEven = fm::isFoldOrEven (s);
    f.oscillatorOffset = (foldOrEven || (settings.fm_last && s.fmmode != fm::axMode)) ? 0.0 : f.phaseOffset;
    f.dx.blend = moveTowards (f.dx.blend, 0.0f, currentSpan.rampStep);
    f.dxActive = false;
    if (settings.fm_last)
        mix.delayModulation[(size_t) m] = 0.0f;
}

// What beginFmSample leaves when nothing reads the sources: the path of an
// oscillator without FM, no "SUPER PWM", and no views (nobody reads them).
// Only the heard gains move from sample to sample; the rest is set once a span.
void SynthVoice::beginQuietFmSample() noexcept
{
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    if (st.quietSettled)
    {
        // Only the post taps' statistics read the heard gains here, for an "Even" target.
        if (! st.quietWithoutEven)
            for (int m = 0; m < numOscillators; ++m)
                st.oscillators[(size_t) m].heardGain = driven ? 1.0 : envelopes[(size_t) m].output * oscillators[(size_t) m].lfoVolumeGain();
        return;
    }

    st.quietSettled = true;
    // The quiet way leaves the routing as it was: the span's settings are found afresh.
    fixedPhaseOffsetsKnown = false;
    for (int m = 0; m < numOscillators; ++m)
    {
        auto& f = st.oscillators[(size_t) m];
        // Unread through the span without an "Even" target; every other way sets them afresh.
        if (! st.quietWithoutEven)
            f.heardGain = driven ? 1.0 : envelopes[(size_t) m].output * oscillators[(size_t) m].lfoVolumeGain();
        f.superPwmTerm = 0.0;
        setWithoutFm (m);
    }

    st.superPwm = {};
    st.superPwmKnown = false;
    // As in beginFmSample: cleared only after a request was left.
    if (st.foldRequested)
    {
        st.foldRequests = {};
        st.foldRequested = false;
    }
}

double SynthVoice::fmUnisonSum (OscillatorUnit& o, int index, UnisonSampleContext& context) noexcept
{
    auto& f = fmState.oscillators[(size_t) index];
    const auto& s = o.settings;

    if (! f.dxActive)
    {
        const double sum = o.unison.unisonSum (s, context);
        f.lastUnisonSum = sum;
        return sum;
    }

    // The sub-steps read the same shapes as the plain path (the analytic low
    // pass's tables serve every rendering of a sample).
    const double base = context.phaseOffset - f.oscillatorOffset;
    const double plain = f.dx.blend < 1.0f ? (double) o.unison.unisonSum (s, context) : 0.0;

    const double dx = f.dx.process (f.input, f.dxFeedback, s.fmamt, [&] (double ahead, double offset)
    {
        UnisonSampleContext c = context;
        c.stepsAhead = ahead;
        c.phaseOffset = base + offset;
        c.phaseOffsetChange = 0.0;
        return (double) o.unison.unisonSum (s, c);
    });

    const double sum = f.dx.blend >= 1.0f ? dx : plain + (dx - plain) * (double) f.dx.blend;
    f.lastUnisonSum = sum;
    return sum;
}

//==============================================================================
namespace
{
std::array<fm::FoldSourceInput, 3> foldSourceInputs (const OscillatorSettings& target,
                                                     const fm::FmSourceViews& views,
                                                     const std::array<OscillatorFmState, 3>& states,
                                                     bool driven) noexcept
{
    std::array<fm::FoldSourceInput, 3> in {};
    for (int k = 0; k < 3; ++k)
    {
        auto& src = in[(size_t) k];
        src.active = fm::hasBit (target.fmsrc, k) && ! views[(size_t) k].bypassed;
        src.gain = views[(size_t) k].heardGain;
        const auto& tracker = driven ? states[(size_t) k].evenSourceTracker : states[(size_t) k].postTracker;
        src.amplitude = tracker.amplitude (src.gain);
    }
    return in;
}
} // namespace

double SynthVoice::foldDepthFor (int index, double input) const noexcept
{
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0))
        return 0.0;
    return fm::fmDepth (s.fmamt, s.fmmode == fm::dx7Mode, eqFmCompensation (index), input);
}

bool SynthVoice::foldsThisSample (int index) const noexcept
{
    const auto& o = oscillators[(size_t) index];
    if (! fm::isFoldOrEven (o.settings) || ! (o.fmDepth > 0.0))
        return false;

    // Under "Drive" a full "Even" target has shaped itself inside the oscillator.
    return ! (settings.preamp == 2 && fmState.evenSet != 0 && o.evenRamp >= 1.0f);
}

void SynthVoice::stepEvenSource (int index, double preShaperValue) noexcept
{
    auto& f = fmState.oscillators[(size_t) index];
    if ((fmState.evenSet & (1u << index)) == 0)
        return;

    const auto& s = oscillators[(size_t) index].settings;
    const auto r = eq.processOscEq (index, preShaperValue, f.evenSourceEq);
    const float value = tapLimiter ((float) (r.signal * r.gain) * tapGainOf (s));
    f.evenSourceValue = value;
    f.evenSourceRunning = true;
    f.evenSourceTracker.step (value, 1.0, currentSpan.coefficient2Hz, currentSpan.decay150ms);
}

double SynthVoice::evenFoldInOscillator (int index, double y) noexcept
{
    const auto& span = currentSpan;
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0) || ! (o.evenRamp > 0.0f) || fmState.evenSet == 0)
        return y;

    // Its FM input: the sources' "Even" values (their signals before the
    // shaper), heard at full level as everything is under "Drive".
    double input = 0.0;
    if (s.fmamt > 0.0f)
        for (int k = 0; k < numOscillators; ++k)
        {
            if (! fm::hasBit (s.fmsrc, k) || oscillators[(size_t) k].settings.bypass)
                continue;
            double term = fmState.oscillators[(size_t) k].previousEvenSourceValue;
            if (settings.squeeze)
                term = fm::quantiseTerm (term);
            input += term;
        }

    const double comp = eqFmCompensation (index);
    const double depth = fm::fmDepth (s.fmamt, s.fmmode == fm::dx7Mode, comp, input);
    const auto terms = fm::foldSources (index, s, comp, foldSourceInputs (s, fmState.views, fmState.oscillators, true));
    const double expected = fm::foldExpectedEven (terms, f.ownTracker, 1.0, 0.0);
    const double r = fm::evenFold (y, 0.0, depth, expected, f.innerEvenState, span.coefficient10Hz);
    f.ownTracker.step (y, 1.0, span.coefficient2Hz, span.decay150ms);

    const double weight = o.fmDepth * (double) o.evenRamp;
    return weight >= 1.0 ? r : y + (r - y) * weight;
}

void SynthVoice::foldRendering (int index, OscillatorRendering& r, double q, fm::EvenFoldState& evenState, bool main) noexcept
{
    const auto& span = currentSpan;
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];
    const bool driven = settings.preamp == 2;
    const double h = r.gain;

    double p = driven ? 0.0 : f.lfoOffset * fm::pi;
    if (settings.magmaPostDcLevel > 0.0f)
        p *= 1.0 - settings.magmaPostDcLevel;

    const bool dx7 = s.fmmode == fm::dx7Mode;
    const bool useEven = o.evenRamp > 0.0f && ! driven;
    const double comp = eqFmCompensation (index);

    // Under "Drive" the "Even" shaper has run inside the oscillator: the fold
    // takes the signal as it is, and holds no state.
    const auto fold = [&] (double signal)
    {
        return fm::foldOrSine ((double) o.evenRamp, p + q, signal, [&]
        {
            if (driven)
                return signal;

            const auto terms = fm::foldSources (index, s, comp, foldSourceInputs (s, fmState.views, fmState.oscillators, false));
            const double expected = fm::foldExpectedEven (terms, f.ownTracker, f.heardGain, p);
            return fm::evenFold (signal, p, q, expected, evenState, span.coefficient10Hz);
        });
    };

    const double depth = o.fmDepth;
    const auto blend = [depth, h] (double plain, double folded)
    {
        return depth >= 1.0 ? folded * h : plain + (folded * h - plain) * depth;
    };

    const double plainMain = r.equalised * h;
    const double out = blend (plainMain, fold (r.equalised));
    if (main && ! driven)
        f.ownTracker.step (r.equalised, f.heardGain, span.coefficient2Hz, span.decay150ms);

    // The "Drive" correction path takes the same fold; what it changes is
    // heard by the ring partners, not in the mix.
    double difference = 0.0;
    if (driven)
    {
        const double all = r.equalised + r.correction;
        difference = blend (all * h, fold (all)) - out;
    }

    if (main)
        f.foldedOutput = out + difference;

    // "Magma" folds the oscillator's share of the mix itself.
    if (main && settings.magma && s.dig == 0 && ! useEven)
    {
        auto& request = fmState.foldRequests[(size_t) index];
        fmState.foldRequested = true;
        request.weight = std::min (depth, 1.0);
        request.phase = p;
        request.input = f.input;
        request.levelLimit = s.level;
        request.self = fm::hasBit (s.fmsrc, index);
        request.dx7 = dx7;
        request.fmamt = s.fmamt;
        request.eqCompensation = comp;
        return;
    }

    r.output = out;
    r.difference = difference;
}

void SynthVoice::claimThirdState (int index) noexcept
{
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    const bool fmFree = smoothedFmMix < 1.0f && (! settings.fm_last || s.fmmode == fm::axMode)
                        && ! fm::isFoldOrEven (s) && anyActiveSource (oscillators, s);
    const bool ringPartner = (fmState.ringPartnerPasses & (1u << index)) != 0;
    const int32_t use = fmFree ? OscillatorFmState::thirdFmFree
                               : (ringPartner ? OscillatorFmState::thirdRingPartner : OscillatorFmState::thirdUnused);

    if (use != OscillatorFmState::thirdUnused && use != f.thirdStateUse)
    {
        o.waveState[OscillatorUnit::fmFreePass] = o.waveState[OscillatorUnit::mainPass];
        f.lastExtraOffset[1] = o.lastPhaseOffset;
    }

    f.thirdStateUse = use;
}

double SynthVoice::fmFreeCopy (int index, double output, double& difference) noexcept
{
    auto& f = fmState.oscillators[(size_t) index];
    if (f.thirdStateUse != OscillatorFmState::thirdFmFree)
        return output;

    OscillatorRenderRequest request;
    request.pass = OscillatorUnit::fmFreePass;
    request.phaseOffset = f.superPwmTerm;
    request.evenState = &f.evenState;
    const auto copy = renderOscillatorPass (index, request).output;

    const double blended = copy + (output - copy) * (double) smoothedFmMix;
    difference += output - blended;
    return blended;
}

double SynthVoice::ringModulate (int index, double x) noexcept
{
    return ringModulateReading (index, x, false);
}

double SynthVoice::ringModulateSecondPass (int index, double x) noexcept
{
    return ringModulateReading (index, x, true);
}

double SynthVoice::ringModulateReading (int index, double x, bool secondPass) noexcept
{
    const auto& partners = fmState.ringPartners[(size_t) index];
    if (partners.count == 0)
        return x;

    double sum = 0.0;
    for (int i = 0; i < partners.count; ++i)
    {
        const int p = partners.oscillator[(size_t) i];
        const bool second = secondPass && (fmState.marks.readMask[(size_t) index] & (1u << p)) != 0;
        const double out = second ? fmState.oscillators[(size_t) p].previousSecondFullOutput : mix.previousFullOutput[(size_t) p];
        sum += partners.weight[(size_t) i] * out * fmState.views[(size_t) p].heardGain;
    }

    return fm::ringModulate (x, sum);
}

bool SynthVoice::runSecondPass (int index, const OscillatorRendering& main, double& partnerValue) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    const int mark = fmState.marks.kind[(size_t) index];
    o.secondPassFade = moveTowards (o.secondPassFade, mark != fm::FmPassMarks::none ? 1.0f : 0.0f, span.ramp80msStep);
    if (o.secondPassFade <= 0.0f)
        f.passKind = fm::FmPassMarks::none;

    const auto firstPre = mix.preEqTap[(size_t) index];
    const auto firstPost = mix.postEqTap[(size_t) index];

    if (f.passKind == fm::FmPassMarks::none)
    {
        f.secondPreTap = firstPre;
        f.secondPostTap = firstPost;
        return false;
    }

    double pre = main.preTap;
    double post = main.full();

    if (f.passKind == fm::FmPassMarks::fmLastKind)
    {
        // "fm_last" keeps the FM out of the main rendering's phase; the
        // oscillators it modulates hear it with its FM.
        OscillatorRenderRequest request;
        request.pass = OscillatorUnit::secondPass;
        request.phaseOffset = f.phaseOffset + f.superPwmTerm;
        request.foldDepth = foldDepthFor (index, f.input);
        request.evenState = &f.secondEvenState;
        const auto r = renderOscillatorPass (index, request);
        pre = r.preTap;
        post = r.full();
    }
    else if (f.passKind == fm::FmPassMarks::foldKind)
    {
        // The fold again, with the sources it is tied to in an FM cycle read
        // from their second passes. Up to the fold the rendering is the main
        // one: its state is a copy of the main state fed the same input.
        const uint32_t readMask = fmState.marks.readMask[(size_t) index] | secondPassSources (fmState, index);
        OscillatorRendering r = main;
        r.output = (r.equalised + r.correction) * r.gain;
        r.difference = 0.0;
        if (foldsThisSample (index))
            foldRendering (index, r, foldDepthFor (index, fmInput (index, readMask, false)), f.secondEvenState, false);
        if (preClipInOscillators)
            shapeRendering (o, index, OscillatorUnit::secondPass, r);
        pre = r.preTap;
        post = r.full();
    }

    // Ring modulation, the tap limiter and the second pass's own chorus units.
    pre = ringModulateSecondPass (index, pre);
    post = ringModulateSecondPass (index, post);

    const float gain = tapGainOf (s);
    const bool source = span.fmSource[(size_t) index];
    float secondPre, secondPost;
    ChorusUnit::mixWetPair (chorus[secondPreEqChorus][(size_t) index], tapLimiter ((float) (pre * gain)), secondPre,
                            chorus[secondPostEqChorus][(size_t) index], tapLimiter ((float) (post * gain)), secondPost,
                            source);

    // The fold's pass comes in with the fold itself.
    if (f.passKind == fm::FmPassMarks::foldKind)
        secondPre = firstPre + (secondPre - firstPre) * (float) std::min (o.fmDepth, 1.0);

    const float weight = std::min (o.secondPassFade / secondPassFullLevel, 1.0f);
    if (weight < 1.0f)
    {
        secondPre = firstPre + (secondPre - firstPre) * weight;
        secondPost = firstPost + (secondPost - firstPost) * weight;
    }

    f.secondPreTap = secondPre;
    f.secondPostTap = secondPost;
    partnerValue = (float) post;
    return true;
}

void SynthVoice::runRingPartnerPass (int index) noexcept
{
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    // The third sample state serves the FM-free copy first; while that runs the
    // partner hears the main rendering.
    if (f.thirdStateUse != OscillatorFmState::thirdRingPartner)
        return;

    uint32_t mask = 0;
    for (int k = 0; k < numOscillators; ++k)
        if (k != index && fmState.oscillators[(size_t) k].passKind != fm::FmPassMarks::none)
            mask |= 1u << k;

    const double input = fmInput (index, mask, false);
    double offset = f.phaseOffset;
    if (s.fmmode != fm::axMode)
        offset = (fm::isFoldOrEven (s) || settings.fm_last) ? 0.0 : fm::fmPhaseOffset (s, input);

    OscillatorRenderRequest request;
    request.pass = OscillatorUnit::fmFreePass;
    request.phaseOffset = offset + f.superPwmTerm;
    request.foldDepth = foldDepthFor (index, input);
    request.evenState = &f.secondEvenState;
    const auto r = renderOscillatorPass (index, request);
    f.secondFullOutput = (float) ringModulateSecondPass (index, r.full());
}

void SynthVoice::shrinkOscillatorTaps (const std::array<double, numOscillators>& keep, double amount) noexcept
{
    const bool driven = settings.preamp == 2;
    const auto a = (float) amount;

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        if (o.settings.bypass)
            continue;

        const auto weight = (float) ((1.0 - o.digLevel) * keep[(size_t) k]);
        if (! (weight > 0.0f))
            continue;

        auto& f = fmState.oscillators[(size_t) k];
        const auto scale = (float) (driven ? 1.0 : f.heard);
        float* const values[] = { &mix.preEqTap[(size_t) k], &mix.postEqTap[(size_t) k], &f.secondPreTap,
                                  &f.secondPostTap, &mix.fullOutput[(size_t) k], &f.secondFullOutput };
        shrinkStoredValues (values, scale, a, weight);
    }
}

void SynthVoice::endFmSample() noexcept
{
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& f = st.oscillators[(size_t) k];
        f.previousSecondPreTap = f.secondPreTap;
        f.previousSecondPostTap = f.secondPostTap;
        f.previousSecondFullOutput = f.secondFullOutput;
        f.previousEvenSourceValue = f.evenSourceValue;
    }

    // Only the estimates marked this span measure (none without "AX FM").
    for (uint32_t taps = st.axMarkedTaps; taps != 0; taps &= taps - 1)
    {
        const int bit = lowestSetBit (taps);
        const int k = bit / fm::numAxTaps;
        const int tap = bit % fm::numAxTaps;
        auto& o = oscillators[(size_t) k];
        auto& e = st.oscillators[(size_t) k].dc[(size_t) tap];
        const double phase = o.unison.phases.phase[0];
        const double step = o.currentPhaseStep;

        const bool post = (tap & 1) != 0;
        const double value = post ? mix.postEqTap[(size_t) k] : mix.preEqTap[(size_t) k];
        if (tap >= fm::axFoldPreTap)
        {
            e.measure (fm::softLimitCompression (value), phase, step);
            continue;
        }

        // Nothing it is worked out from has moved since beginFmSample.
        const double expected = (axExpectedKnown & (1u << bit)) != 0 && ! withoutShortcuts
                                    ? axExpectedMeans[(size_t) bit]
                                    : expectedTapMean (o, stagger, driven, settings.dcAdjustPre, post,
                                                       post ? eq.preDcGain (k) : 1.0);
        e.measure (value - expected, phase, step);
    }
}

//==============================================================================
void SynthVoice::processMagmaStage (double& mid, double& side) noexcept
{
    if (! settings.magma)
        return;

    const auto& span = currentSpan;
    const bool mono = ! span.stereo;

    // Every field the stage reads is set here; its own fold list stays empty.
    auto& in = fmState.magmaInput;
    in.mid = mid;
    in.side = side;
    in.mono = mono;
    in.contribution = fmState.mixContribution;
    in.sideContribution = fmState.mixSideContribution;
    in.foldSource = &fmState.foldRequests;

    // The "magma_postdc" share of the oscillators' offsets comes back here,
    // after the stage's post bands; the shaper tracks the loudest envelope.
    double offset = 0.0;
    float level = 0.0f;
    std::array<MagmaDisplacementSource, numOscillators> displacement {};
    const auto gather = [&] (auto displaced)
    {
        for (int k = 0; k < numOscillators; ++k)
        {
            const auto& o = oscillators[(size_t) k];
            const auto& env = envelopes[(size_t) k];
            if (o.settings.bypass)
                continue;

            offset += o.settings.level * settings.magmaPostDcLevel * fmState.oscillators[(size_t) k].lfoOffset
                      * env.output * o.lfoVolumeGain();
            level = std::max (level, env.output);

            if constexpr (decltype (displaced)::value)
            {
                auto& d = displacement[(size_t) k];
                d.sounding = ! env.isIdle();
                d.displacement = mix.delayModulation[(size_t) k];
                d.weight = (1.0 - o.digLevel) * o.settings.level;
            }
        }
    };

    // Only the "fm_last" delay reads the displacement sources.
    if (settings.fm_last || withoutShortcuts)
        gather (std::true_type {});
    else
        gather (std::false_type {});
    in.dcOffset = offset;
    in.preClipLevel = level;

    MagmaStageSettings st;
    st.preClipGain = settings.preClipGainCurrent;
    st.levelScale = std::max (velocityGain * (voiceStackSize >= 2 ? stackGainSmoothed : 1.0), 1.0e-6);
    st.trackerCoefficient = span.coefficient10ms;
    st.squeeze = settings.squeeze;
    st.preClip = preClipInMagma ? &preClipShaper : nullptr;
    if (settings.fm_last)
    {
        st.delayLine = &delayLines[magmaDelayLine];
        st.displacement = (float) magmaDisplacement (displacement);
        st.baseDelay = fmLastDepth;
        st.wet = smoothedFmMix;
    }

    fmState.magma.process (in, st, eq);

    mid = in.mid;
    side = mono ? 0.0 : in.side;
}

double SynthVoice::fmPhaseOffset (int oscillator) noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return 0.0;
    const auto& f = fmState.oscillators[(size_t) oscillator];
    return f.oscillatorOffset + f.superPwmTerm;
}
