// Modulation between the oscillators of a voice, in the renderer's order: the
// routing of a span, the FM inputs and phase offsets worked out before the
// oscillators render (from the previous sample's taps, so the order 1, 2, 3 does
// not colour the sound), the "DX7" sub-steps, the folds after the equaliser, the
// FM-free copy that "fm_mix" blends in, ring modulation, second passes, the
// "AX FM" estimates, the "SUPER PWM" offsets and the "Magma" stage.

#include "engine/voice/SynthVoiceFmSteps.h"
#include "engine/support/Simd.h"

#include "engine/shapers/Saturation.h"
#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>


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
