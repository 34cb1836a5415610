/*
 * Turns a snapshot of raw parameter values into the limited, partly precomputed settings the
 * voice, its EQ bands and its oscillators run on. makeTransferTargets fills the voice-wide part,
 * then every EQ slot, then each oscillator's settings, envelope and chorus; every read passes
 * through the transferlimits helpers, so a value out of range, or NaN, lands on a limit instead of
 * reaching the engine. storeEqBandSettings then copies one target band onto a live band and tells
 * whether its filter has to be designed again, and clipShaperSettingsFor gives the fixed settings
 * of the two clip shapers.
 */
#include "TransferTargets.h"

#include "../engine/shapers/DcCompensationTable.h"
#include "../engine/support/MappingFunctions.h"
#include "../engine/shapers/Saturation.h"

#include <cmath>

namespace transferlimits
{
// Written as a negated comparison so that NaN, for which every comparison is false, returns lo:
// limit (NaN, 0, 1) is 0.
float limit (float value, float lo, float hi) noexcept
{
    if (! (value >= lo))
        return lo;
    return value > hi ? hi : value;
}

double limit (double value, double lo, double hi) noexcept
{
    if (! (value >= lo))
        return lo;
    return value > hi ? hi : value;
}

// NaN fails the comparison and gives lo.
float atLeast (float value, float lo) noexcept
{
    return value >= lo ? value : lo;
}

double atLeast (double value, double lo) noexcept
{
    return value >= lo ? value : lo;
}

// Limits before the cast so the float-to-int conversion stays in range, then truncates toward
// zero: 2.9 gives 2, -0.5 gives 0 and NaN gives lo.
int32_t truncated (float value, int32_t lo, int32_t hi) noexcept
{
    return (int32_t) limit (value, (float) lo, (float) hi);
}

// Half or more counts as on; NaN counts as off.
bool flag (float value) noexcept
{
    return value >= 0.5f;
}
} // namespace transferlimits

using namespace transferlimits;

namespace
{
// Amounts below this size give a straight curve.
constexpr double straightCurveAmount = 0.001;

// An index of a choice that may lie outside its choices: the out-of-range side
// shows as -1 or as the count, never as a valid index.
int32_t choiceIndex (float value, int32_t count) noexcept
{
    // E.g. with a count of 4, 7.0 gives 4, -3.0 gives -1 and 2.7 gives 2.
    return truncated (value, -1, count);
}

// 16 x |x| for x = percent / 100 limited to -1..1, with its exponentials.
CurveConstants pitchCurveFromPercent (float percent) noexcept
{
    // E.g. 50 percent gives x = 0.5 and a = 4, -50 gives -4, and 0.5 percent gives a = 0.0004,
    // which is below straightCurveAmount and becomes 0.
    const double x = limit ((double) percent / 100.0, -1.0, 1.0);
    double a = 16.0 * x * std::abs (x);
    if (std::abs (a) < straightCurveAmount)
        a = 0.0;
    return CurveConstants::make (a);
}

// The start phase of an LFO: 0..360 degrees to 0..1, where 360 is 0 again.
double lfoStartPhase (float degrees) noexcept
{
    // E.g. 90 degrees gives 0.25, and 360 gives 1, which the floor turns into 0; NaN gives 0.
    const double turns = limit ((double) degrees, 0.0, 360.0) / 360.0;
    return turns - std::floor (turns);
}

void convertVoice (const ParameterSnapshot& p, TransferTargets& t) noexcept
{
    auto& v = t.voice;

    // Out-of-range note modes count as the nearest one, as block processing reads them.
    t.noteMode = truncated (p[GlobalParam::portamentoMode], 0, 2);
    v.portamento_time = atLeast (p[GlobalParam::portamentoTime], 0.0f);
    // Only note mode 0 counts as poly.
    v.polyMode = t.noteMode == 0;
    // Glide needs a time above 0; in poly it also needs the auto-glide flag off, while the other
    // note modes glide whatever that flag says.
    v.glideEnabled = v.portamento_time > 0.0 && (! v.polyMode || ! flag (p[GlobalParam::autoGlide]));

    v.pitch_env_amount = atLeast (p[GlobalParam::pitchEnvAmount], 0.0f);
    // E.g. 250 ms gives 0.25 s; 0 ms or less gives 0.0001 s.
    v.pitch_env_time = atLeast ((double) p[GlobalParam::pitchEnvTime] * 0.001, 0.0001); // s, from ms
    v.pitchEnvCurve = pitchCurveFromPercent (p[GlobalParam::pitchEnvCurve]);

    v.hoover_mode = limit (p[GlobalParam::hooverMode], -48.0f, 48.0f);
    v.hooverCurve = CurveConstants::make (curveFromPercent (p[GlobalParam::hooverCurve]));
    v.kt_hoover = flag (p[GlobalParam::ktHoover]);
    v.kt_kick = flag (p[GlobalParam::ktKick]);
    // The percentage as a factor: 150 gives 1.5, limited to -4..4.
    v.kt_hoover_amt = limit ((double) p[GlobalParam::ktHooverAmt] / 100.0, -4.0, 4.0);

    const int32_t preamp = truncated (p[GlobalParam::preamp], 0, 3); // "Off", "Movement", "Drive", "Magma"
    v.magma = preamp == 3;
    // Index 3 sets magma and runs preamp path 2; indices 0..2 pass through unchanged.
    v.preamp = v.magma ? 2 : preamp; // "Magma" runs the "Drive" path
    v.magma_postdc = flag (p[GlobalParam::magmaPostdc]);

    const int32_t dc = choiceIndex (p[GlobalParam::dcadjust], 4); // "Off", "Post", "Pre+Post", "Pre"
    // Index 1 turns on post only, 2 both, 3 pre only, 0 neither.
    v.dcAdjustPost = dc == 1 || dc == 2;
    v.dcAdjustPre = dc >= 2;

    v.squeeze = flag (p[GlobalParam::squeeze]);
    v.fm_last = flag (p[GlobalParam::fmLast]);
    v.fm_mix = limit (p[GlobalParam::fmMix] / 100.0f, 0.0f, 1.0f);
    v.preClipActive = p.preClipActive;
    v.preclip_gain = atLeast (p[GlobalParam::preclipGain], 0.0f);

    // Only index 1 picks the hard clip; every other index, out-of-range ones included, picks kind
    // 2.
    v.clipShaperKind = choiceIndex (p[GlobalParam::clipperMode], 4) == 1 ? 1 : 2; // "PreClip", else "909"
    v.clipShaper = clipShaperSettingsFor (v.clipShaperKind);

    v.lforetrig = flag (p[GlobalParam::lforetrig]);
    v.uni_delaytime = limit (p[GlobalParam::uniDelaytime], 0.0f, 500.0f);
    v.uni_last = flag (p[GlobalParam::uniLast]);
    v.eqswap = flag (p[GlobalParam::eqswap]);
}

void convertEqBands (const ParameterSnapshot& p, TransferTargets& t) noexcept
{
    for (int slot = 0; slot < TransferTargets::numEqSlots; ++slot)
    {
        auto& b = t.eqBands[(size_t) slot];
        // Each slot's values are limited one by one; NaN lands at the low end of its range.
        b.offset = limit (p.band (slot, BandParam::offset), -48.0f, 120.0f);
        b.gain = limit (p.band (slot, BandParam::gain), -48.0f, 48.0f);
        b.q = limit (p.band (slot, BandParam::q), 0.1f, 20.0f);
        b.bp = truncated (p.band (slot, BandParam::bp), 0, 5);
        b.slope = truncated (p.band (slot, BandParam::slope), 0, 2);
        b.bypass = flag (p.band (slot, BandParam::bypass));
        b.post = flag (p.band (slot, BandParam::post));
        // The gain in dB as a linear factor, computed after limiting: 6 dB gives about 1.995, -48
        // dB about 0.004.
        b.linearGain = (float) std::pow (10.0, b.gain / 20.0);
    }
}

void convertOscillator (const ParameterSnapshot& p, int n, TransferTargets& t) noexcept
{
    auto at = [&p, n] (OscParam::Id id) { return p.osc (n, id); };
    auto& s = t.oscillators[(size_t) n];

    const int32_t wave = choiceIndex (at (OscParam::wave), 8);
    // An index outside 1..7, out-of-range ones included, falls back to wave 0.
    s.wave = wave >= 1 && wave <= 7 ? wave : 0;
    // The phase is kept when the global retrigger flag is off.
    s.keepPhase = ! flag (p[GlobalParam::retrig]);
    s.phase = limit ((double) at (OscParam::phase) / 360.0, 0.0, 1.0);
    s.truephase = flag (at (OscParam::truephase));
    s.level = limit (at (OscParam::level), 0.0f, 1.0f);
    // E.g. a level of 0.5 gives 0.25.
    s.levelSquared = s.level * s.level;
    s.coarse = truncated (at (OscParam::coarse), -96, 96);
    s.fine = limit (at (OscParam::fine), -100.0f, 100.0f);
    s.pwm = limit (at (OscParam::pwm), 0.0f, 1.0f);
    s.lfopwm = limit (at (OscParam::lfopwm), 0.0f, 1.0f);
    s.det = limit (at (OscParam::det), 0.0f, 100.0f);
    // True for choice 1, "3"; every other index means "7".
    s.detvoices = choiceIndex (at (OscParam::detvoices), 2) == 1; // "7", "3"
    s.fmsrc = truncated (at (OscParam::fmsrc), 0, 7);
    s.fmamt = limit (at (OscParam::fmamt), 0.0f, 100.0f);
    s.ringamt = limit (at (OscParam::ringamt), 0.0f, 100.0f);

    const int32_t fmmode = choiceIndex (at (OscParam::fmmode), 3); // "Normal", "DX7", "AX FM"
    // Only choices 1 and 2 are kept; anything else is mode 0.
    s.fmmode = fmmode == 1 || fmmode == 2 ? fmmode : 0;

    const int32_t postEq = choiceIndex (at (OscParam::fmposteq), 4); // "Off", "Post", "Fold", "Even"
    // The choices build on each other: "Post" sets on, "Fold" also sets fold, "Even" sets all
    // three.
    s.fmPostEqOn = postEq > 0;
    s.fmPostEqFold = postEq >= 2;
    s.fmPostEqEven = postEq >= 3;

    s.ring = truncated (at (OscParam::ring), 0, 3);
    s.noise = limit (at (OscParam::noise), 0.0f, 1.0f);
    s.fmlp = limit (at (OscParam::fmlp), 200.0f, 40000.0f);

    s.lfophase = limit (at (OscParam::lfophase), 0.0f, 720.0f);
    s.lfophase2 = limit (at (OscParam::lfophase2), 0.0f, 720.0f);
    s.lforate = limit (at (OscParam::lforate), 0.0f, 5000.0f);
    s.lforate2 = limit (at (OscParam::lforate2), 0.0f, 5000.0f);
    // Normalised from the knob's raw value, then limited to 0..1 in case the raw value was out of
    // range.
    s.lforateNormalised = limit (normaliseLfoRate (at (OscParam::lforate)), 0.0f, 1.0f);
    s.lforate2Normalised = limit (normaliseLfoRate (at (OscParam::lforate2)), 0.0f, 1.0f);
    s.lfostart = lfoStartPhase (at (OscParam::lfostart));
    s.lfostart2 = lfoStartPhase (at (OscParam::lfostart2));
    s.lfo_wave = truncated (at (OscParam::lfoWave), 0, 4);
    s.lfo_wave2 = truncated (at (OscParam::lfoWave2), 0, 4);
    s.lfo1sync = flag (at (OscParam::lfo1sync));
    s.lfo2sync = flag (at (OscParam::lfo2sync));
    s.lfo1flip = flag (at (OscParam::lfo1flip));
    s.lfo2flip = flag (at (OscParam::lfo2flip));
    s.lfo1kt = flag (at (OscParam::lfo1kt));
    s.lfo2kt = flag (at (OscParam::lfo2kt));
    s.lfo1freq = limit (at (OscParam::lfo1freq), -96.0f, 96.0f);
    s.lfo2freq = limit (at (OscParam::lfo2freq), -96.0f, 96.0f);
    s.lfo1gain = limit (at (OscParam::lfo1gain), -24.0f, 24.0f);
    s.lfo2gain = limit (at (OscParam::lfo2gain), -24.0f, 24.0f);
    s.lfo1q = limit (at (OscParam::lfo1q), -6.0f, 6.0f);
    s.lfo2q = limit (at (OscParam::lfo2q), -6.0f, 6.0f);
    s.dcoffset = limit (at (OscParam::dcoffset), -5.0f, 5.0f);
    s.lfo2dc = limit (at (OscParam::lfo2dc), -5.0f, 5.0f);
    s.lfo1pitch = limit (at (OscParam::lfo1pitch), -48.0f, 48.0f);
    s.lfo2pitch = limit (at (OscParam::lfo2pitch), -48.0f, 48.0f);
    s.lfo1eqgain = limit (at (OscParam::lfo1eqgain), -48.0f, 48.0f);
    s.lfo2eqgain = limit (at (OscParam::lfo2eqgain), -48.0f, 48.0f);
    s.lfo1ratemod = limit (at (OscParam::lfo1ratemod), -72.0f, 72.0f);
    s.lfo2ratemod = limit (at (OscParam::lfo2ratemod), -72.0f, 72.0f);
    s.lfo1decay = limit (at (OscParam::lfo1decay), 0.0f, 5.0f);
    s.lfo2decay = limit (at (OscParam::lfo2decay), 0.0f, 5.0f);
    s.lfo1att = limit (at (OscParam::lfo1att), 0.0f, 5.0f);
    s.lfo2att = limit (at (OscParam::lfo2att), 0.0f, 5.0f);

    s.bypass = flag (at (OscParam::bypass));
    s.invert = flag (at (OscParam::invert));
    s.hflip = flag (at (OscParam::hflip));
    // Rounded rather than truncated: 1.5 gives 2 and 0.4 gives 0.
    s.dig = (int32_t) std::lround (limit (at (OscParam::dig), 0.0f, 3.0f)); // "Off", "On", "Left", "Right"
    s.digOn = s.dig != 0;
    s.choruskt = flag (at (OscParam::choruskt));

    // Unison: global parameters, the same in every oscillator but its own bypass.
    static constexpr GlobalParam::Id bypassIds[] { GlobalParam::uniBypass1, GlobalParam::uniBypass2, GlobalParam::uniBypass3 };
    s.uni_enable = flag (p[GlobalParam::uniEnable]);
    s.uni_bypass = flag (p[bypassIds[n]]);
    // Unison runs in this oscillator only when it is enabled globally and not bypassed here.
    s.unisonActive = s.uni_enable && ! s.uni_bypass;
    s.uni_invert = flag (p[GlobalParam::uniInvert]);
    s.uni_hflip = flag (p[GlobalParam::uniHflip]);
    s.uni_delay = flag (p[GlobalParam::uniDelay]);
    // At least one unison voice, at most 8.
    s.uni_voices = truncated (p[GlobalParam::uniVoices], 1, 8);
    s.uni_detune = limit (p[GlobalParam::uniDetune], 0.0f, 100.0f);
    s.uni_pitch = limit (p[GlobalParam::uniPitch], -24.0f, 24.0f);
    s.uni_phase = limit (p[GlobalParam::uniPhase], 0.0f, 360.0f);
    s.uni_volume = limit (p[GlobalParam::uniVolume] / 100.0f, 0.0f, 1.0f);
    s.uniStepMode = choiceIndex (p[GlobalParam::uniMode], 2) == 1; // "Stack", "Step"

    auto& e = t.envelopes[(size_t) n];
    e.delayTime = limit (at (OscParam::envDl), 0.0f, 5.0f);
    e.attackTime = limit (at (OscParam::envA), 0.0f, 5.0f);
    e.holdTime = limit (at (OscParam::envH), 0.0f, 5.0f);
    e.decayTime = limit (at (OscParam::envD), 0.0f, 60.0f);
    e.hooverDecayTime = limit (at (OscParam::envHd), 0.0f, 60.0f);
    e.sustainLevel = limit (at (OscParam::envS), 0.0f, 1.0f);
    e.releaseTime = limit (at (OscParam::envR), 0.0f, 10.0f);
    e.attackCurve = curveFromPercent (at (OscParam::envAc));
    e.releaseCurve = curveFromPercent (-at (OscParam::envRc)); // the release falls the other way
    e.kickMode = flag (p[GlobalParam::kickMode]);

    // A chorus that does not follow its LFO 2 takes its rate from its knob.
    t.chorusOn[(size_t) n] = flag (at (OscParam::chorus));
    const double lfoRate = p.chorusLfoRate[(size_t) n];
    // A negative rate in the snapshot marks a chorus that does not follow its LFO 2; 0 and above
    // is used as it is.
    t.chorusRate[(size_t) n] = lfoRate >= 0.0 ? (float) lfoRate : chorusRateFromKnob (at (OscParam::chorusrate));
}
} // namespace

// Any kind other than 1 gives the "909" settings.
ClipShaperSettings clipShaperSettingsFor (int32_t kind) noexcept
{
    ClipShaperSettings s;

    if (kind == 1) // "PreClip": a hard clip at the pre-clip gain
    {
        s.drive = 1.0f;
        s.restingOutput = 0.0f;
        s.biasPerLevel = 0.0f;
        s.dcTable = nullptr;
        s.hardClip = true;
        s.softClipCurve = false;
    }
    else // "909": the biased soft clip with its mean taken away
    {
        s.drive = 2.0f;
        // The soft clip's output at zero input, kept as the level the shaper rests at.
        s.restingOutput = softClipPoly (0.0f);
        s.biasPerLevel = (float) nineOhNineBiasPerLevel;
        s.dcTable = &DcCompensationTable::get();
        s.hardClip = false;
        s.softClipCurve = true;
    }

    // Both kinds share these neutral values.
    s.biasOffset = 0.0f;
    s.curveGain = 1.0f;
    s.outputGain = 1.0f;
    return s;
}

bool storeEqBandSettings (EqBandSettings& band, const EqBandSettings& target, double voiceRate) noexcept
{
    // bypass and post are copied at once and never call for a redesign on their own.
    band.bypass = target.bypass;
    band.post = target.post;

    // The linear gain is taken over only when the dB gain changed; otherwise the band keeps the
    // value it holds.
    if (target.gain != band.gain)
        band.linearGain = target.linearGain;

    // A band never designed has nothing to tune from yet (the voice has played no
    // note); the note's start designs it at whatever rate the voice runs at then.
    const bool rateUnchanged = band.designRate == voiceRate || band.designRate == 0.0;
    // Computed before the fields below are overwritten: any change in offset, gain, Q, bp or
    // slope, or a nonzero design rate that differs from voiceRate, returns true. E.g. a band
    // designed at 48000 Hz with the voice now at 96000 Hz returns true even with the same values.
    const bool unchanged = target.offset == band.offset && target.gain == band.gain && target.q == band.q
                        && target.bp == band.bp && target.slope == band.slope && rateUnchanged;

    band.offset = target.offset;
    band.gain = target.gain;
    band.q = target.q;
    band.bp = target.bp;
    band.slope = target.slope;
    return ! unchanged;
}

// Fills a default-constructed TransferTargets in the order voice, EQ slots, oscillators, and
// returns it.
TransferTargets makeTransferTargets (const ParameterSnapshot& snapshot) noexcept
{
    TransferTargets t;
    convertVoice (snapshot, t);
    convertEqBands (snapshot, t);
    for (int n = 0; n < TransferTargets::numOscillators; ++n)
        convertOscillator (snapshot, n, t);
    return t;
}
