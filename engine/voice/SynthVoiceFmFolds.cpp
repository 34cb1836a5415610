// The folds of the "Fold" and "Even" paths, the FM-free copy "fm_mix" blends in, ring
// modulation, second passes, the taps kept small, and the "Magma" stage.

#include "engine/voice/SynthVoiceFmSteps.h"
#include "engine/support/Simd.h"

#include "engine/shapers/Saturation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Builds one fold input for each of the first three oscillators. A source is active only when its
// bit is set in the target's fmsrc and its view is not bypassed. Its amplitude is read from the
// tracker at the source's heard gain. Under "Drive" that is evenSourceTracker, which
// stepEvenSource steps; otherwise it is postTracker.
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

// Gives zero unless the oscillator is on a "Fold" or "Even" path with a positive fmDepth; the
// negated comparison also turns away NaN. Otherwise fm::fmDepth scales the input by fmamt, the DX7
// flag and this oscillator's EQ compensation.
double SynthVoice::foldDepthFor (int index, double input) const noexcept
{
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0))
        return 0.0;
    return fm::fmDepth (s.fmamt, s.fmmode == fm::dx7Mode, eqFmCompensation (index), input);
}

// Uses the same gate as foldDepthFor. It also returns false under "Drive" when any "Even" bit is
// set and this oscillator's evenRamp has reached 1, because evenFoldInOscillator then did the
// shaping.
bool SynthVoice::foldsThisSample (int index) const noexcept
{
    const auto& o = oscillators[(size_t) index];
    if (! fm::isFoldOrEven (o.settings) || ! (o.fmDepth > 0.0))
        return false;

    // Under "Drive" a full "Even" target has shaped itself inside the oscillator.
    return ! (settings.preamp == 2 && fmState.evenSet != 0 && o.evenRamp >= 1.0f);
}

// Runs only for oscillators whose bit is set in evenSet. The pre-shaper value goes through this
// oscillator's EQ using its own evenSourceEq state, then the EQ gain, the tap gain and the tap
// limiter. The value is kept for endFmSample to hand on as next sample's previousEvenSourceValue,
// and the tracker is stepped at a fixed level of 1.0.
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

    // Any of these conditions, including an empty evenSet or a zero ramp, returns the shaped
    // signal untouched.
    if (! fm::isFoldOrEven (s) || ! (o.fmDepth > 0.0) || ! (o.evenRamp > 0.0f) || fmState.evenSet == 0)
        return y;

    // Its FM input: the sources' "Even" values (their signals before the
    // shaper), heard at full level as everything is under "Drive".
    double input = 0.0;
    // With fmamt at zero the input stays 0.0. Sources are read from the previous sample, so the
    // order in which oscillators run within a sample does not change what any of them hears.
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
    // The fold phase is 0.0 here, and the heard gain passed to foldExpectedEven is 1.0, matching
    // the full level under "Drive".
    const double r = fm::evenFold (y, 0.0, depth, expected, f.innerEvenState, span.coefficient10Hz);
    // Stepped after the fold, so the expected value above came from the tracker as it stood before
    // this sample.
    f.ownTracker.step (y, 1.0, span.coefficient2Hz, span.decay150ms);

    // The result is blended by depth times ramp: fmDepth 0.5 with evenRamp 0.5 gives weight 0.25,
    // so y + 0.25·(r − y). Only a product of 1 or more returns the fold unmixed.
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

    // The fold phase comes from the LFO offset in units of pi, and is zero under "Drive". With
    // magmaPostDcLevel at 0.25, three quarters of it is kept; processMagmaStage adds back a DC
    // term scaled by that same level and the lfoOffset.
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
        // foldOrSine is given the ramp, the total phase p + q and the signal. The lambda supplies
        // the "Even" fold value, which is computed only if foldOrSine calls it.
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
    // At depth 1 or more this gives the folded value times the gain. Below 1 it moves from the
    // plain signal toward that value: depth 0.4 gives plain + 0.4·(folded·h − plain).
    const auto blend = [depth, h] (double plain, double folded)
    {
        return depth >= 1.0 ? folded * h : plain + (folded * h - plain) * depth;
    };

    const double plainMain = r.equalised * h;
    const double out = blend (plainMain, fold (r.equalised));
    // Only the main rendering steps the tracker, so a second pass through this function (main
    // false) does not step it twice in a sample.
    if (main && ! driven)
        f.ownTracker.step (r.equalised, f.heardGain, span.coefficient2Hz, span.decay150ms);

    // The "Drive" correction path takes the same fold; what it changes is
    // heard by the ring partners, not in the mix.
    double difference = 0.0;
    if (driven)
    {
        const double all = r.equalised + r.correction;
        // Folds the corrected signal the same way and keeps only its excess over out. That excess
        // is written to foldedOutput and to r.difference.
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

    // The FM-free copy takes the third state before a ring partner does. It needs fm_mix below 1,
    // either fm_last off or AX mode, a path other than "Fold" or "Even", and at least one active
    // source.
    const bool fmFree = smoothedFmMix < 1.0f && (! settings.fm_last || s.fmmode == fm::axMode)
                        && ! fm::isFoldOrEven (s) && anyActiveSource (oscillators, s);
    const bool ringPartner = (fmState.ringPartnerPasses & (1u << index)) != 0;
    const int32_t use = fmFree ? OscillatorFmState::thirdFmFree
                               : (ringPartner ? OscillatorFmState::thirdRingPartner : OscillatorFmState::thirdUnused);

    // When the slot changes to a new use, the main pass's wave state and last phase offset are
    // copied in, so the new pass starts in step with the main oscillator and not from a stale
    // state. Returning to unused copies nothing.
    if (use != OscillatorFmState::thirdUnused && use != f.thirdStateUse)
    {
        o.waveState[OscillatorUnit::fmFreePass] = o.waveState[OscillatorUnit::mainPass];
        f.lastExtraOffset[1] = o.lastPhaseOffset;
    }

    f.thirdStateUse = use;
}

// Renders the fmFreePass with only the super-PWM term as its phase offset and blends it by the
// smoothed fm_mix. At 0.25 the result is copy + 0.25·(output − copy). The amount taken from output
// is added to difference, so the caller's difference grows by what the blend removed.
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

// Returns x unchanged when there are no partners. Otherwise it sums each partner's previous-sample
// output times its weight and heard gain. On a second pass, partners in this oscillator's read
// mask give their previous second full output instead of the main one.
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
    // The fade moves toward 1 while a mark is present and toward 0 when it is gone, one 80 ms ramp
    // step per sample. passKind is cleared only when the fade reaches zero, so an unmarked
    // oscillator keeps rendering its last kind while it fades out.
    o.secondPassFade = moveTowards (o.secondPassFade, mark != fm::FmPassMarks::none ? 1.0f : 0.0f, span.ramp80msStep);
    if (o.secondPassFade <= 0.0f)
        f.passKind = fm::FmPassMarks::none;

    const auto firstPre = mix.preEqTap[(size_t) index];
    const auto firstPost = mix.postEqTap[(size_t) index];

    // With no second pass running, its taps simply mirror the first pass and the caller is told
    // nothing ran.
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
        // The copy is rebuilt as the unfolded rendering, equalised plus correction at the
        // rendering gain. The fold is reapplied only when foldsThisSample allows it, so under a
        // full "Drive" "Even" target the copy stays unfolded.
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
    // Ring modulation is applied to both taps before the tap gain and the limiter, reading
    // partners' second passes where marked.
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

    // A fade above secondPassFullLevel is capped at full weight. Below it, both taps move from the
    // first-pass values toward the second-pass ones: a fade at half that level gives each first +
    // 0.5·(second − first).
    const float weight = std::min (o.secondPassFade / secondPassFullLevel, 1.0f);
    if (weight < 1.0f)
    {
        secondPre = firstPre + (secondPre - firstPre) * weight;
        secondPost = firstPost + (secondPost - firstPost) * weight;
    }

    f.secondPreTap = secondPre;
    f.secondPostTap = secondPost;
    // Partners receive the ring-modulated post value from before the tap gain, limiter and chorus,
    // rounded to float.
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

    // The mask holds every other oscillator that has a second pass of any kind, and it is passed
    // to fmInput as this pass's read mask.
    uint32_t mask = 0;
    for (int k = 0; k < numOscillators; ++k)
        if (k != index && fmState.oscillators[(size_t) k].passKind != fm::FmPassMarks::none)
            mask |= 1u << k;

    const double input = fmInput (index, mask, false);
    // AX mode keeps the oscillator's own phase offset. Other modes use no offset on "Fold" or
    // "Even" paths or under fm_last, and otherwise take it from fm::fmPhaseOffset for this input.
    double offset = f.phaseOffset;
    if (s.fmmode != fm::axMode)
        offset = (fm::isFoldOrEven (s) || settings.fm_last) ? 0.0 : fm::fmPhaseOffset (s, input);

    OscillatorRenderRequest request;
    request.pass = OscillatorUnit::fmFreePass;
    request.phaseOffset = offset + f.superPwmTerm;
    request.foldDepth = foldDepthFor (index, input);
    request.evenState = &f.secondEvenState;
    const auto r = renderOscillatorPass (index, request);
    // Stored as the second full output, which endFmSample turns into previousSecondFullOutput for
    // partners to read on the next sample.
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

        // The share to shrink leaves out the oscillator's dig part: digLevel 0.25 with keep 0.5
        // gives 0.375. A weight of zero, or NaN, skips the oscillator.
        const auto weight = (float) ((1.0 - o.digLevel) * keep[(size_t) k]);
        if (! (weight > 0.0f))
            continue;

        auto& f = fmState.oscillators[(size_t) k];
        // Outside "Drive" the stored values are scaled by how much of the oscillator is heard;
        // under "Drive" the scale is 1.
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
        // These copies give the next sample's readers this sample's values. Ring modulation,
        // second passes and evenFoldInOscillator all read the previous-sample fields.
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

        // Odd taps read the post-EQ value and even taps the pre-EQ value.
        const bool post = (tap & 1) != 0;
        const double value = post ? mix.postEqTap[(size_t) k] : mix.preEqTap[(size_t) k];
        // Taps from axFoldPreTap upward measure the soft-limited value directly, with no expected
        // mean taken off.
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

            // Each oscillator that is not bypassed adds level × magmaPostDcLevel × lfoOffset ×
            // envelope output × LFO volume gain. Level 0.5, post-DC 0.5, offset 0.2 and both gains
            // at 1 add 0.05.
            offset += o.settings.level * settings.magmaPostDcLevel * fmState.oscillators[(size_t) k].lfoOffset
                      * env.output * o.lfoVolumeGain();
            level = std::max (level, env.output);

            // The flag is a compile-time type, so the displacement fields are filled only in the
            // std::true_type instance. Otherwise they keep their zero initial values.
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
    // Stack gain applies only when two or more voices are stacked. The product is floored at 1e-6,
    // so a zero velocity still gives a positive scale.
    st.levelScale = std::max (velocityGain * (voiceStackSize >= 2 ? stackGainSmoothed : 1.0), 1.0e-6);
    st.trackerCoefficient = span.coefficient10ms;
    st.squeeze = settings.squeeze;
    // A null preClip pointer stands for no pre-clip in the stage, used when the shaper runs
    // elsewhere.
    st.preClip = preClipInMagma ? &preClipShaper : nullptr;
    // The delay line, displacement, base delay and wet amount are set only under fm_last.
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
    // Any index outside the oscillator range gives a zero offset. Otherwise the result is the
    // oscillator offset plus the super-PWM term.
    if (oscillator < 0 || oscillator >= numOscillators)
        return 0.0;
    const auto& f = fmState.oscillators[(size_t) oscillator];
    return f.oscillatorOffset + f.superPwmTerm;
}
