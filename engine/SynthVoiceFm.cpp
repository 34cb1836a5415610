// Modulation between the oscillators of a voice, in the renderer's order: the
// routing of a span, the FM inputs and phase offsets worked out before the
// oscillators render (from the previous sample's taps, so the order 1, 2, 3 does
// not colour the sound), the "DX7" sub-steps, the folds after the equaliser, the
// FM-free copy that "fm_mix" blends in, ring modulation, second passes, the
// "SUPER PWM" offsets and the "Magma" stage.

#include "SynthVoice.h"

#include "Saturation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Tap gain for a detuned oscillator: secondPassTaps applies it once det exceeds
// detuneTapThreshold, and expectedTapMean scales its predicted mean by it whenever det is above 0.
constexpr float detunedTapGain = 1.15f;
constexpr float detuneTapThreshold = 0.01f;
// The blend weight of a second pass reaches 1 at this fade level.
constexpr float secondPassFullLevel = 0.375f;

// Moves value by at most step per call and snaps to target once within step. For example, value
// 0.2, target 1 and step 0.3 give 0.5, while value 0.9 gives exactly 1. This makes every crossfade
// and fade here end on its target exactly.
float moveTowards (float value, float target, float step) noexcept
{
    if (std::abs (target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

// True only when fmamt is positive and at least one oscillator named in fmsrc is not bypassed. The
// oscillator's own bit counts, so self-feedback alone is enough.
bool anyActiveSource (const std::array<OscillatorUnit, 3>& oscillators, const OscillatorSettings& s) noexcept
{
    // Written as a negated comparison so that a NaN amount also counts as no FM.
    if (! (s.fmamt > 0.0f))
        return false;
    for (int k = 0; k < 3; ++k)
        if (fm::hasBit (s.fmsrc, k) && ! oscillators[(size_t) k].settings.bypass)
            return true;
    return false;
}
} // namespace

// An out-of-range index gets a neutral factor of 1 instead of reaching the equaliser.
double SynthVoice::eqFmCompensation (int oscillator) const noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return 1.0;
    return eq.fmCompensation (oscillator);
}

// Returns 0 for an out-of-range target. Otherwise it passes the target's settings, the per-sample
// snapshot in fmState.views, the read mask of taps to take from second passes, and the Magma
// stage's stored output to fm::fmInput.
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

// Snapshots every oscillator's taps from the previous sample, so no oscillator sees a source that
// has already rendered this sample. Under "Drive" (preamp 2) the heard gain is 1. Otherwise it is
// the envelope times the LFO volume gain.
fm::FmSourceViews SynthVoice::fmSourceViews() const noexcept
{
    const bool driven = settings.preamp == 2;
    fm::FmSourceViews views;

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

    return views;
}

//==============================================================================
void SynthVoice::computeFmOrder() noexcept
{
    // Builds the routing of a span: it resets the Magma stage when toggled, computes pass marks,
    // seeds second passes, resets "AX FM" offsets and measurement taps, and collects the "Even"
    // source set.
    auto& st = fmState;

    // "Magma" switched: its stage starts from silence.
    if (settings.magma != st.lastMagma)
    {
        st.magma.clear();
        st.lastMagma = settings.magma;
    }

    fm::FmRoutingInput in;
    in.fmLast = settings.fm_last;
    for (int k = 0; k < numOscillators; ++k)
    {
        in.settings[(size_t) k] = &oscillators[(size_t) k].settings;
        // Uses the larger of the current and target depth, so a routing stays in place both while
        // a depth ramps up and while it fades down to 0.
        in.foldWeight[(size_t) k] = std::max (oscillators[(size_t) k].fmDepth, fmDepthTarget (k));
    }

    // The marks hold each oscillator's pass kind and read mask. beginFmSample, ringModulate and
    // secondPassTaps read them.
    st.marks = fm::computeFmOrder (in);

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
            // Records the kind so the copy happens only on a change. secondPassTaps sets passKind
            // back to none once the fade reaches 0, so a pass that returns after fading out is
            // seeded again.
            f.passKind = kind;
        }

        // Entering "AX FM" starts its offset at 0.
        if (o.settings.fmmode == fm::axMode && f.lastMode != fm::axMode)
            f.axOffset = 0.0;
        // Updated on every routing pass, so the AX offset is reset only at the moment of entry and
        // not on every span.
        f.lastMode = o.settings.fmmode;
    }

    // "AX FM" routing: which taps its targets read; a tap whose routing
    // changes measures afresh.
    std::array<std::array<bool, 2>, numOscillators> marked {};
    // Only AX targets with a positive amount set this flag. beginFmSample skips integration and
    // endFmSample skips DC measurement when it is false.
    st.axInUse = false;
    for (int t = 0; t < numOscillators; ++t)
    {
        const auto& s = oscillators[(size_t) t].settings;
        if (s.fmmode != fm::axMode || ! (s.fmamt > 0.0f))
            continue;

        st.axInUse = true;
        for (int k = 0; k < numOscillators; ++k)
            if (k != t && fm::hasBit (s.fmsrc, k))
                marked[(size_t) k][s.fmPostEqOn ? 1 : 0] = true;
    }

    for (int k = 0; k < numOscillators; ++k)
        for (int tap = 0; tap < 2; ++tap)
        {
            auto& e = st.oscillators[(size_t) k].dc[(size_t) tap];
            // A tap whose marked state flips in either direction restarts its DC estimate, so an
            // old measurement never leaks into a new routing.
            if (e.marked != marked[(size_t) k][(size_t) tap])
            {
                e.restart();
                e.marked = marked[(size_t) k][(size_t) tap];
            }
        }

    // "Even" targets under "Drive": the sources they shape.
    uint32_t evenSet = 0;
    // Only under "Drive". The set is the union of the fmsrc bits of every target with "Even" on or
    // still ramping out.
    if (settings.preamp == 2)
        for (const auto& o : oscillators)
            if (o.settings.fmPostEqEven || o.evenRamp > 0.0f)
                evenSet |= (uint32_t) o.settings.fmsrc;

    // Sources that left the set lose their tracker statistics and start afresh if they rejoin.
    for (int k = 0; k < numOscillators; ++k)
        if ((evenSet & (1u << k)) == 0)
            st.oscillators[(size_t) k].evenSourceTracker.clear();
    // Keeps only the bits of the three oscillators.
    st.evenSet = evenSet & 7u;
}

// Gathers the phase offset, phase step and weight of each unbypassed oscillator with a positive
// SUPER PWM source share. All others stay zero and so do not count. The weight is (1 − digLevel) ×
// level × share. For example, digLevel 0.25, level 0.8 and share 1 give 0.6.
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
    // Shape DC comes from the unison only for non-noise waves when dcAdjustPre is off. After that
    // come inversion, the LFO and dcoffset terms (not under "Drive"), the detune gain, and for the
    // post tap the equaliser's pre-DC gain.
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

// Runs once per sample before the oscillators render. In order, it snapshots the views, integrates
// "AX FM", works out each oscillator's input, phase offset, DX7 state and fm_last displacement,
// then applies SUPER PWM, and finally clears the Magma fold requests.
void SynthVoice::beginFmSample() noexcept
{
    const auto& span = currentSpan;
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    // Stored in fmState so that fmInput, the fold paths and ringModulate later in this sample all
    // read the same snapshot.
    st.views = fmSourceViews();
    const auto& views = st.views;

    // "AX FM": the other sources move the frequency (the offset integrates them).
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
                // The tap's DC estimate, helped by the predicted mean, is subtracted so that only
                // the AC part of a source moves the frequency.
                const double estimate = st.oscillators[(size_t) k].dc[post ? 1 : 0].value (expected);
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
                // Example: an offset of 2.3 becomes 0.3 and −0.4 becomes 0.6. lastPhaseOffset is
                // shifted by the same whole number so it stays aligned with the wrapped value.
                const double whole = std::floor (f.axOffset);
                f.axOffset -= whole;
                o.lastPhaseOffset -= whole;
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
        // Cleared every sample and set below only while SUPER PWM is active, so a stale term never
        // persists.
        f.superPwmTerm = 0.0;

        if (s.bypass)
        {
            // A bypassed oscillator contributes no offset, and its DX7 sub-steps are stopped so
            // that a later re-enable starts from a fresh seed.
            f.input = f.phaseOffset = f.oscillatorOffset = 0.0;
            f.dxActive = false;
            f.dx.blend = 0.0f;
            f.dx.stop();
            continue;
        }

        uint32_t readMask = st.marks.readMask[(size_t) m];
        // Sources whose fm_last or ring pass is still fading out are read from their second pass.
        // passKind stays set until the fade reaches 0, even after marks.kind has dropped to none.
        for (int k = 0; k < numOscillators; ++k)
            if (k != m && (st.oscillators[(size_t) k].passKind == fm::FmPassMarks::fmLastKind
                           || st.oscillators[(size_t) k].passKind == fm::FmPassMarks::ringKind))
                readMask |= 1u << k;

        f.input = fmInput (m, readMask, false);

        if (s.fmmode == fm::axMode)
        {
            // AX self-modulation uses this oscillator's own self tap instead of fmInput.
            double own = (s.fmPostEqOn ? views[(size_t) m].selfPostTap : views[(size_t) m].selfPreTap) * f.heardGain;
            if (settings.squeeze)
                own = fm::quantiseTerm (own);
            f.phaseOffset = fm::axPhaseOffset (s, m, s.bypass, own, f.axOffset);
        }
        else
        {
            f.phaseOffset = fm::fmPhaseOffset (s, f.input);
        }

        const bool foldOrEven = fm::isFoldOrEven (s);
        // oscillatorOffset is the offset actually applied to the oscillator's phase. It is 0 for
        // "Fold"/"Even", whose FM is applied after the equaliser in foldAfterEq. It is also 0
        // under fm_last outside AX, where the FM moves the delay line instead.
        f.oscillatorOffset = (foldOrEven || (settings.fm_last && s.fmmode != fm::axMode)) ? 0.0 : f.phaseOffset;

        // "DX7": self-feedback through two sub-steps, crossfaded in and out.
        const bool dxWanted = s.fmmode == fm::dx7Mode && anyActiveSource (oscillators, s) && ! settings.fm_last
                              && s.wave != waveShapeNoise && ! foldOrEven;
        // The DX7 path fades in and out at rampStep per sample instead of switching. Sub-steps
        // keep running while the blend is above 0.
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
            d.combActive = s.det <= 0.0f && ! s.truephase
                           && phaseShiftDelay (s, o.unison.currentStep(), span.fs) > 1.0e-4;
            // The feedback gain is worked out here once per sample and used by fmUnisonSum during
            // rendering.
            f.dxFeedback = dxFeedbackGain (d);
        }

        // "fm_last": the FM moves the read position of the oscillator's delay line instead.
        if (settings.fm_last)
        {
            double dm = 0.0;
            if (! foldOrEven && s.fmmode != fm::axMode && s.fmamt > 0.0f)
            {
                const double x = settings.magma && fm::hasBit (s.fmsrc, m) ? fmInput (m, readMask, true) : f.input;
                // For example, fmamt 50 and input 0.4 ask for 0.2 × cyclesPerUnit cycles.
                // fm::fmLastDisplacement then relates that to the phase step, bounded by
                // fmLastLimit.
                dm = fm::fmLastDisplacement ((double) s.fmamt / 100.0 * x * fm::cyclesPerUnit,
                                             o.currentPhaseStep, (double) fmLastLimit);
            }
            // Written on every fm_last sample, 0 included, so a displacement from an earlier
            // routing never lingers.
            mix.delayModulation[(size_t) m] = (float) dm;
        }
    }

    // "SUPER PWM": each pulsing oscillator's phase follows the FM of the
    // oscillators it takes its width from.
    std::array<double, numOscillators> level {}, right {}, left {};
    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        level[(size_t) k] = o.digLevel;
        right[(size_t) k] = o.digRightGain;
        left[(size_t) k] = o.digLeftGain;
    }
    st.superPwm = fm::superPwmWeights (level, right, left);

    if (st.superPwm.active)
    {
        const double offset = superPwmOffset();
        for (int k = 0; k < numOscillators; ++k)
        {
            auto& o = oscillators[(size_t) k];
            // The term is digLevel × offset × phase step. fmPhaseOffset returns it, and the
            // fm-free and fm_last passes add it to their phase.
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
                // Non-pulsing share, scaled by level and by the keep weight of SUPER PWM.
                const double w = (1.0 - o.digLevel) * o.settings.level * st.superPwm.keep[(size_t) k];
                sum += w * mix.delayModulation[(size_t) k];
                weights += w;
            }

            // Skipped when nothing sounds or nothing is displaced, which also avoids dividing by
            // zero.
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

    // foldAfterEq fills these requests during the sample, and processMagmaStage reads them.
    st.foldRequests = {};
}

// Without DX7 this is the plain unison sum, remembered as the seed for a later dx.start. With DX7
// the sub-steps replace it or crossfade with it.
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

    // The sub-steps run on the plain shapes; the FM low-pass then runs after them.
    context.analyticLowpass = false;
    // Removes the oscillator's own FM offset from the context's phase offset, so each sub-step's
    // offset takes its place while the rest of the offset stays.
    const double base = context.phaseOffset - f.oscillatorOffset;
    // The plain sum is only needed while the crossfade is incomplete.
    const double plain = f.dx.blend < 1.0f ? (double) o.unison.unisonSum (s, context) : 0.0;

    const double dx = f.dx.process (f.input, f.dxFeedback, s.fmamt, [&] (double ahead, double offset)
    {
        // Each sub-step works on a copy, so the caller's context is left unchanged.
        UnisonSampleContext c = context;
        c.stepsAhead = ahead;
        c.phaseOffset = base + offset;
        return (double) o.unison.unisonSum (s, c);
    });

    // Example: blend 0.25, plain 0.8 and dx 0.4 give 0.8 − 0.4 × 0.25 = 0.7.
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
        // Under "Drive" the amplitude comes from the limited post tap fed only for sources in the
        // Even set. Otherwise it comes from the post tracker.
        const auto& tracker = driven ? states[(size_t) k].evenSourceTracker : states[(size_t) k].postTracker;
        src.amplitude = tracker.amplitude (src.gain);
    }
    return in;
}
} // namespace

// Runs inside the oscillator under "Drive". It returns y unchanged unless the oscillator folds,
// has depth, is ramping "Even" in, and some source is in the Even set.
double SynthVoice::evenFoldInOscillator (int index, double y) noexcept
{
    const auto& span = currentSpan;
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0) || ! (o.evenRamp > 0.0f) || fmState.evenSet == 0)
        return y;

    const double comp = eqFmCompensation (index);
    const double depth = fm::fmDepth (s.fmamt, s.fmmode == fm::dx7Mode, comp, f.input);
    const auto terms = fm::foldSources (index, s, comp, foldSourceInputs (s, fmState.views, fmState.oscillators, true));
    const double expected = fm::foldExpectedEven (terms, f.ownTracker, 1.0, 0.0);
    const double r = fm::evenFold (y, 0.0, depth, expected, f.innerEvenState, span.coefficient10Hz);
    // The own tracker is stepped after use, so the expected value rests on the statistics up to
    // the previous sample.
    f.ownTracker.step (y, 1.0, span.coefficient2Hz, span.decay150ms);

    const double weight = o.fmDepth * (double) o.evenRamp;
    // The weight is depth × evenRamp. For example, 0.5 × 0.5 = 0.25 gives y + 0.25 × (r − y).
    return weight >= 1.0 ? r : y + (r - y) * weight;
}

double SynthVoice::foldAfterEq (int index, double value, double lfoOffset, double gain) noexcept
{
    const auto& span = currentSpan;
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];
    const bool driven = settings.preamp == 2;
    const double plain = value * gain;

    // Cleared before any early return, so secondPassTaps sees the plain output whenever no fold
    // ran this sample.
    f.folded = false;
    f.foldedOutput = plain;

    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0))
        return plain;

    // Under "Drive" the "Even" shaper has run inside the oscillator.
    if (driven && fmState.evenSet != 0 && o.evenRamp >= 1.0f)
        return plain;

    double p = driven ? 0.0 : lfoOffset * fm::pi;
    if (settings.magmaPostDcLevel > 0.0f)
        p *= 1.0 - settings.magmaPostDcLevel;

    const bool dx7 = s.fmmode == fm::dx7Mode;
    const double comp = eqFmCompensation (index);
    const double q = fm::fmDepth (s.fmamt, dx7, comp, f.input);
    const bool useEven = o.evenRamp > 0.0f && ! driven;

    // fm::foldOrSine weighs the plain fold against the "Even" path by evenRamp. The lambda
    // supplies only the Even result.
    const double folded = fm::foldOrSine ((double) o.evenRamp, p + q, value, [&]
    {
        if (driven)
            return value; // already shaped inside the oscillator

        const auto terms = fm::foldSources (index, s, comp, foldSourceInputs (s, fmState.views, fmState.oscillators, false));
        const double expected = fm::foldExpectedEven (terms, f.ownTracker, f.heardGain, p);
        return fm::evenFold (value, p, q, expected, f.evenState, span.coefficient10Hz);
    });

    if (! driven)
        f.ownTracker.step (value, f.heardGain, span.coefficient2Hz, span.decay150ms);

    const double depth = o.fmDepth;
    // Crossfades by depth, so depth 0.5 gives halfway between the plain and folded outputs.
    const double out = depth >= 1.0 ? folded * gain : plain + (folded * gain - plain) * depth;
    f.folded = true;
    f.foldedOutput = out;

    // "Magma" folds the oscillator's share of the mix itself.
    if (settings.magma && s.dig == 0 && ! useEven)
    {
        auto& r = fmState.foldRequests[(size_t) index];
        r.weight = std::min (depth, 1.0);
        r.phase = p;
        r.input = f.input;
        r.levelLimit = s.level;
        r.self = fm::hasBit (s.fmsrc, index);
        r.dx7 = dx7;
        r.fmamt = s.fmamt;
        r.eqCompensation = comp;
        return plain;
    }

    return out;
}

// While fm_mix is below 1, this renders an extra FM-free pass through the same preamp and
// equaliser and blends it in. The difference from the FM output is added to differenceTerm.
double SynthVoice::fmFreeCopy (int index, double output, double lfoOffset, double heard) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    const bool wanted = smoothedFmMix < 1.0f && (! settings.fm_last || s.fmmode == fm::axMode)
                        && ! fm::isFoldOrEven (s) && anyActiveSource (oscillators, s);
    if (! wanted)
    {
        // Clearing the flag makes the next start copy the main pass state again, instead of
        // resuming from an old copy.
        f.fmFreeCopyRunning = false;
        return output;
    }

    auto& state = o.waveState[OscillatorUnit::fmFreePass];
    if (! f.fmFreeCopyRunning)
    {
        state = o.waveState[OscillatorUnit::mainPass];
        f.fmFreeCopyRunning = true;
    }

    // Only the SUPER PWM term moves this pass's phase, not the FM offset.
    double y = renderOscillatorSample (o, index, OscillatorUnit::fmFreePass, f.superPwmTerm);

    if (settings.preamp == 2)
        y = state.drive.process (y * heard, lfoOffset * heard, settings.magmaPostDcLevel, s.levelSquared, span.decay150ms).sample;
    else
    {
        if (! preClipInOscillators)
            y += lfoOffset;
        if (settings.preamp == 1)
            y = state.movement.process ((float) y);
    }

    const auto r = eq.processOscEq (index, y, state.eqStates);
    const double copy = r.signal * r.gain;
    // Example: fm_mix 0.75, output 1 and copy 0.2 give 0.8, and differenceTerm gains 0.2.
    const double blended = copy + (output - copy) * (double) smoothedFmMix;
    mix.differenceTerm[(size_t) index] += (float) (output - blended);
    return blended;
}

// With no partners the input is returned unchanged. Otherwise each partner's output, taken from
// its second pass when the read mask names it and from the previous sample otherwise, is weighted
// by its heard gain.
double SynthVoice::ringModulate (int index, double x) noexcept
{
    std::array<const OscillatorSettings*, numOscillators> all {};
    for (int k = 0; k < numOscillators; ++k)
        all[(size_t) k] = &oscillators[(size_t) k].settings;

    const auto partners = fm::ringSources (index, all);
    if (partners.count == 0)
        return x;

    double sum = 0.0;
    for (int i = 0; i < partners.count; ++i)
    {
        const int p = partners.oscillator[(size_t) i];
        const bool second = (fmState.marks.readMask[(size_t) index] & (1u << p)) != 0;
        const double out = second ? fmState.oscillators[(size_t) p].secondFullOutput : mix.previousFullOutput[(size_t) p];
        sum += partners.weight[(size_t) i] * out * fmState.views[(size_t) p].heardGain;
    }

    return fm::ringModulate (x, sum);
}

// Feeds the fold trackers, advances the second-pass fade, and produces this sample's second-pass
// taps. Without a pass those taps mirror the main taps.
void SynthVoice::secondPassTaps (int index, double preValue, double postValue, double lfoOffset, double heard) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];
    const bool driven = settings.preamp == 2;
    const float tapGain = s.det > detuneTapThreshold ? detunedTapGain : 1.0f;

    // Statistics of the "Fold" and "Even" paths.
    if (driven && (fmState.evenSet & (1u << index)) != 0)
        f.evenSourceTracker.step (softLimitAbove2 ((float) (postValue * tapGain)), 1.0, span.coefficient2Hz, span.decay150ms);

    bool anyEven = false;
    for (const auto& other : oscillators)
        anyEven = anyEven || other.settings.fmPostEqEven || other.evenRamp > 0.0f;
    if (anyEven)
        f.postTracker.step (postValue, f.heardGain, span.coefficient2Hz, span.decay150ms);

    const int kind = fmState.marks.kind[(size_t) index];
    // The fade moves at ramp80msStep per sample, towards 1 while a pass is marked and towards 0
    // otherwise.
    o.secondPassFade = moveTowards (o.secondPassFade, kind != fm::FmPassMarks::none ? 1.0f : 0.0f, span.ramp80msStep);
    if (o.secondPassFade <= 0.0f)
        f.passKind = fm::FmPassMarks::none;

    const auto firstPre = mix.preEqTap[(size_t) index];
    const auto firstPost = mix.postEqTap[(size_t) index];

    // With no pass, readers of the second-pass taps get the main taps unchanged.
    if (f.passKind == fm::FmPassMarks::none)
    {
        f.secondPreTap = firstPre;
        f.secondPostTap = firstPost;
        f.secondFullOutput = (float) postValue;
        return;
    }

    double pre = preValue;
    double post = postValue;

    if (f.passKind == fm::FmPassMarks::fmLastKind)
    {
        // The oscillator with its FM in its phase, for the oscillators it modulates.
        auto& state = o.waveState[OscillatorUnit::secondPass];
        // Renders with the full FM phase offset, which the main pass leaves out under fm_last.
        double y = renderOscillatorSample (o, index, OscillatorUnit::secondPass, f.phaseOffset + f.superPwmTerm);
        if (driven)
            y = state.drive.process (y * heard, lfoOffset * heard, settings.magmaPostDcLevel, s.levelSquared, span.decay150ms).sample;
        else if (! preClipInOscillators)
            y += lfoOffset;

        const auto r = eq.processOscEq (index, y, state.eqStates);
        pre = y;
        post = r.signal * r.gain;
    }
    else if (f.passKind == fm::FmPassMarks::foldKind)
    {
        // A fold pass uses the folded output from foldAfterEq, and its pre tap stays unfolded.
        post = f.foldedOutput;
    }

    pre = ringModulate (index, pre);
    post = ringModulate (index, post);

    const float preTap = softLimitAbove2 ((float) (pre * tapGain));
    const float postTap = softLimitAbove2 ((float) (post * tapGain));
    const bool source = span.fmSource[(size_t) index];
    float secondPre = chorus[secondPreEqChorus][(size_t) index].mixWet (preTap, source);
    float secondPost = chorus[secondPostEqChorus][(size_t) index].mixWet (postTap, source);

    // Example: a fade of 0.15 gives a weight of 0.4. Any fade of 0.375 or more gives full weight.
    const float weight = std::min (o.secondPassFade / secondPassFullLevel, 1.0f);
    if (weight < 1.0f)
    {
        secondPre = firstPre + (secondPre - firstPre) * weight;
        secondPost = firstPost + (secondPost - firstPost) * weight;
    }

    f.secondPreTap = secondPre;
    f.secondPostTap = secondPost;
    f.secondFullOutput = (float) post;
}

// Shifts this sample's second-pass taps into the previous slots read by the next beginFmSample. It
// then measures the DC of every marked AX tap against its predicted mean.
void SynthVoice::endFmSample() noexcept
{
    auto& st = fmState;
    const bool driven = settings.preamp == 2;

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& f = st.oscillators[(size_t) k];
        f.previousSecondPreTap = f.secondPreTap;
        f.previousSecondPostTap = f.secondPostTap;
    }

    if (! st.axInUse)
        return;

    for (int k = 0; k < numOscillators; ++k)
    {
        auto& o = oscillators[(size_t) k];
        auto& f = st.oscillators[(size_t) k];
        const double phase = o.unison.voices[0].phase;
        const double step = o.currentPhaseStep;

        for (int tap = 0; tap < 2; ++tap)
        {
            auto& e = f.dc[(size_t) tap];
            if (! e.marked)
                continue;

            const bool post = tap == 1;
            const double value = post ? mix.postEqTap[(size_t) k] : mix.preEqTap[(size_t) k];
            const double expected = expectedTapMean (o, stagger, driven, settings.dcAdjustPre, post,
                                                     post ? eq.preDcGain (k) : 1.0);
            // The residual is measured with unison voice 0's phase and the phase step.
            e.measure (value - expected, phase, step);
        }
    }
}

//==============================================================================
void SynthVoice::processMagmaStage (double& mid, double& side) noexcept
{
    // Without "Magma" mid and side pass through unchanged.
    if (! settings.magma)
        return;

    const auto& span = currentSpan;
    const bool mono = ! span.stereo;

    MagmaStageInput in;
    in.mid = mid;
    in.side = side;
    in.mono = mono;
    in.contribution = fmState.mixContribution;
    in.sideContribution = fmState.mixSideContribution;
    in.fold = fmState.foldRequests;

    // The "magma_postdc" share of the oscillators' offsets comes back here,
    // after the stage's post bands; the shaper tracks the loudest envelope.
    double offset = 0.0;
    float level = 0.0f;
    std::array<MagmaDisplacementSource, numOscillators> displacement {};
    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& o = oscillators[(size_t) k];
        const auto& env = envelopes[(size_t) k];
        if (o.settings.bypass)
            continue;

        offset += o.settings.level * settings.magmaPostDcLevel * fmState.oscillators[(size_t) k].lfoOffset
                  * env.output * o.lfoVolumeGain();
        // The shaper's level follows the loudest envelope among the unbypassed oscillators.
        level = std::max (level, env.output);

        auto& d = displacement[(size_t) k];
        d.sounding = ! env.isIdle();
        d.displacement = mix.delayModulation[(size_t) k];
        // Only the non-pulsing share weighs a displacement.
        d.weight = (1.0 - o.digLevel) * o.settings.level;
    }
    in.dcOffset = offset;
    in.preClipLevel = level;

    MagmaStageSettings st;
    st.preClipGain = settings.preClipGainCurrent;
    // Floored at 1e-6 so the stage never gets a zero scale. The stack gain only applies when two
    // or more voices are stacked.
    st.levelScale = std::max (velocityGain * (voiceStackSize >= 2 ? stackGainSmoothed : 1.0), 1.0e-6);
    st.trackerCoefficient = span.coefficient10ms;
    st.squeeze = settings.squeeze;
    st.preClip = preClipInMagma ? &preClipShaper : nullptr;
    // Under fm_last the stage also reads through the Magma delay line, with fm_mix as its wet
    // level.
    if (settings.fm_last)
    {
        st.delayLine = &delayLines[magmaDelayLine];
        st.displacement = (float) magmaDisplacement (displacement);
        st.baseDelay = fmLastDepth;
        st.wet = smoothedFmMix;
    }

    fmState.magma.process (
        in, st,
        [this] (int k, double x, int channel)
        { return eq.processPostEq (k, x, channel != 0 ? EqBandSlot::magmaChannel1 : EqBandSlot::magmaChannel0); },
        [this] (double x, int channel) { return eq.processGlobalEqMagma (x, channel); });

    mid = in.mid;
    // In mono the side channel is forced to 0.
    side = mono ? 0.0 : in.side;
}

// The phase offset applied to the oscillator's main rendering: its own FM offset plus the SUPER
// PWM term. It is 0 for an out-of-range index.
double SynthVoice::fmPhaseOffset (int oscillator) noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return 0.0;
    const auto& f = fmState.oscillators[(size_t) oscillator];
    return f.oscillatorOffset + f.superPwmTerm;
}
