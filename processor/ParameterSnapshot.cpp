/*
 * Connects the host parameters that the snapshot carries to fixed slots. Three constexpr tables
 * pair each global, band and oscillator field with its identifier suffix, and static_asserts check
 * that each table lists its enum in order and that the counts add up to numParameters.
 * identifiers() flattens the tables into one list: globals, then the twelve equaliser bands, then
 * the three oscillators. The constructor builds one reader per identifier in that order, and
 * read() walks the snapshot's arrays in the same order, so the n-th reader fills the n-th slot.
 */
#include "ParameterSnapshot.h"

#include "BlockParameters.h"
#include "ParameterLayout.h"

namespace
{
// Each identifier beside its snapshot index; the order is checked at compile time.
template <typename Id>
struct Entry
{
    Id id;
    const char* name;
};

// Returns false at the first entry whose enum value differs from its position, so a swapped or
// missing line fails the static_asserts below at compile time.
template <typename Id, size_t n>
constexpr bool inSnapshotOrder (const std::array<Entry<Id>, n>& entries)
{
    for (size_t i = 0; i < n; ++i)
        if ((size_t) entries[i].id != i)
            return false;
    return true;
}

// These names are the layout's full identifiers, with no prefix added.
constexpr std::array<Entry<GlobalParam::Id>, GlobalParam::count> globalEntries { {
    { GlobalParam::clipperMode, "clipper_mode" },
    { GlobalParam::preclipGain, "preclip_gain" },
    { GlobalParam::preamp, "preamp" },
    { GlobalParam::dcadjust, "dcadjust" },
    { GlobalParam::squeeze, "squeeze" },
    { GlobalParam::retrig, "retrig" },
    { GlobalParam::lforetrig, "lforetrig" },
    { GlobalParam::portamentoMode, "portamento_mode" },
    { GlobalParam::autoGlide, "auto_glide" },
    { GlobalParam::portamentoTime, "portamento_time" },
    { GlobalParam::pitchEnvAmount, "pitch_env_amount" },
    { GlobalParam::pitchEnvTime, "pitch_env_time" },
    { GlobalParam::pitchEnvCurve, "pitch_env_curve" },
    { GlobalParam::kickMode, "kick_mode" },
    { GlobalParam::hooverMode, "hoover_mode" },
    { GlobalParam::hooverCurve, "hoover_curve" },
    { GlobalParam::ktHoover, "kt_hoover" },
    { GlobalParam::ktKick, "kt_kick" },
    { GlobalParam::ktHooverAmt, "kt_hoover_amt" },
    { GlobalParam::fmLast, "fm_last" },
    { GlobalParam::fmMix, "fm_mix" },
    { GlobalParam::magmaPostdc, "magma_postdc" },
    { GlobalParam::eqswap, "eqswap" },
    { GlobalParam::uniEnable, "uni_enable" },
    { GlobalParam::uniInvert, "uni_invert" },
    { GlobalParam::uniHflip, "uni_hflip" },
    { GlobalParam::uniVoices, "uni_voices" },
    { GlobalParam::uniDetune, "uni_detune" },
    { GlobalParam::uniPitch, "uni_pitch" },
    { GlobalParam::uniPhase, "uni_phase" },
    { GlobalParam::uniVolume, "uni_volume" },
    { GlobalParam::uniMode, "uni_mode" },
    { GlobalParam::uniDelay, "uni_delay" },
    { GlobalParam::uniDelaytime, "uni_delaytime" },
    { GlobalParam::uniBypass1, "uni_bypass1" },
    { GlobalParam::uniBypass2, "uni_bypass2" },
    { GlobalParam::uniBypass3, "uni_bypass3" },
    { GlobalParam::uniLast, "uni_last" },
} };

// Behind the band's prefix.
constexpr std::array<Entry<BandParam::Id>, BandParam::count> bandEntries { {
    { BandParam::offset, "offset" },
    { BandParam::gain, "gain" },
    { BandParam::q, "q" },
    { BandParam::bp, "bp" },
    { BandParam::bypass, "bypass" },
    { BandParam::post, "post" },
    { BandParam::slope, "slope" },
} };

// Behind "osc" + number + "_".
constexpr std::array<Entry<OscParam::Id>, OscParam::count> oscEntries { {
    { OscParam::wave, "wave" },
    { OscParam::coarse, "coarse" },
    { OscParam::fine, "fine" },
    { OscParam::pwm, "pwm" },
    { OscParam::lfopwm, "lfopwm" },
    { OscParam::det, "det" },
    { OscParam::detvoices, "detvoices" },
    { OscParam::fmsrc, "fmsrc" },
    { OscParam::fmamt, "fmamt" },
    { OscParam::ringamt, "ringamt" },
    { OscParam::fmmode, "fmmode" },
    { OscParam::fmposteq, "fmposteq" },
    { OscParam::phase, "phase" },
    { OscParam::truephase, "truephase" },
    { OscParam::level, "level" },
    { OscParam::noise, "noise" },
    { OscParam::fmlp, "fmlp" },
    { OscParam::lfophase, "lfophase" },
    { OscParam::lforate, "lforate" },
    { OscParam::lfostart, "lfostart" },
    { OscParam::lfoWave, "lfo_wave" },
    { OscParam::lfophase2, "lfophase2" },
    { OscParam::lforate2, "lforate2" },
    { OscParam::lfostart2, "lfostart2" },
    { OscParam::lfoWave2, "lfo_wave2" },
    { OscParam::lfo1sync, "lfo1sync" },
    { OscParam::lfo2sync, "lfo2sync" },
    { OscParam::lfo1flip, "lfo1flip" },
    { OscParam::lfo2flip, "lfo2flip" },
    { OscParam::lfo1kt, "lfo1kt" },
    { OscParam::lfo2kt, "lfo2kt" },
    { OscParam::lfo1freq, "lfo1freq" },
    { OscParam::lfo2freq, "lfo2freq" },
    { OscParam::lfo1gain, "lfo1gain" },
    { OscParam::lfo2gain, "lfo2gain" },
    { OscParam::lfo1q, "lfo1q" },
    { OscParam::lfo2q, "lfo2q" },
    { OscParam::dcoffset, "dcoffset" },
    { OscParam::lfo2dc, "lfo2dc" },
    { OscParam::lfo1pitch, "lfo1pitch" },
    { OscParam::lfo2pitch, "lfo2pitch" },
    { OscParam::lfo1eqgain, "lfo1eqgain" },
    { OscParam::lfo2eqgain, "lfo2eqgain" },
    { OscParam::lfo1ratemod, "lfo1ratemod" },
    { OscParam::lfo2ratemod, "lfo2ratemod" },
    { OscParam::lfo1decay, "lfo1decay" },
    { OscParam::lfo2decay, "lfo2decay" },
    { OscParam::lfo1att, "lfo1att" },
    { OscParam::lfo2att, "lfo2att" },
    { OscParam::bypass, "bypass" },
    { OscParam::ring, "ring" },
    { OscParam::invert, "invert" },
    { OscParam::hflip, "hflip" },
    { OscParam::dig, "dig" },
    { OscParam::chorus, "chorus" },
    { OscParam::chorusrate, "chorusrate" },
    { OscParam::choruskt, "choruskt" },
    { OscParam::envDl, "env_dl" },
    { OscParam::envA, "env_a" },
    { OscParam::envH, "env_h" },
    { OscParam::envD, "env_d" },
    { OscParam::envHd, "env_hd" },
    { OscParam::envS, "env_s" },
    { OscParam::envR, "env_r" },
    { OscParam::envAc, "env_ac" },
    { OscParam::envRc, "env_rc" },
} };

static_assert (inSnapshotOrder (globalEntries));
static_assert (inSnapshotOrder (bandEntries));
static_assert (inSnapshotOrder (oscEntries));

// 38 globals + 12 band slots × 7 + 3 oscillators × 66 gives 320 readers. The six left over are the
// layout's globals absent from globalEntries: oversampling, master_volume, clipper_on, mono_out,
// tilt_eq and uni_post.
constexpr int numReaders = GlobalParam::count
                         + ParameterSnapshot::numEqSlots * BandParam::count
                         + ParameterSnapshot::numOscillators * OscParam::count;

// 329 parameters: the ones above, "choruslfo" of each oscillator and the six
// globals that block processing and the output chain read.
static_assert (numReaders + 3 + 6 == numParameters, "every parameter is either transferred or read elsewhere");
static_assert (ParameterSnapshot::numEqSlots == numEqualisers * numEqBands);
static_assert (ParameterSnapshot::numOscillators == numOscillators);
} // namespace

// Band identifiers take the full prefix, so the list runs "eq1_offset".."eq1_slope", then
// "eq1_2_offset", and the bands end with "geq_3_slope". Equaliser-outer, band-inner order puts
// equaliser e band b at slot e * 3 + b. Oscillator identifiers then run from "osc1_wave" to
// "osc3_env_rc".
juce::StringArray TransferParameters::identifiers()
{
    juce::StringArray ids;

    for (const auto& entry : globalEntries)
        ids.add (entry.name);

    for (int e = 0; e < numEqualisers; ++e)
        for (int b = 0; b < numEqBands; ++b)
            for (const auto& entry : bandEntries)
                ids.add (makeEqParamPrefix (e, b) + entry.name);

    for (int o = 0; o < numOscillators; ++o)
        for (const auto& entry : oscEntries)
            ids.add (makeOscParamId (o, entry.name));

    return ids;
}

// Builds one reader per identifier in identifiers() order, passing the state and `copies` to each.
// The jassert checks, in debug builds, that the list length matches the snapshot's slot count.
TransferParameters::TransferParameters (juce::AudioProcessorValueTreeState& state, const BlockValues* copies)
{
    const auto ids = identifiers();
    jassert (ids.size() == numReaders);

    readers.reserve ((size_t) ids.size());
    for (const auto& id : ids)
        readers.emplace_back (state, id, copies);
}

TransferParameters::~TransferParameters() = default;

// Consumes readers with one running index, in the same global, band, oscillator order as
// identifiers(). Changing either walk without the other sends values to the wrong slots, and the
// final jassert catches that only when the total count differs.
void TransferParameters::read (ParameterSnapshot& snapshot) const noexcept
{
    size_t next = 0;

    for (auto& value : snapshot.global)
        value = readers[next++].value();

    for (auto& band : snapshot.bands)
        for (auto& value : band)
            value = readers[next++].value();

    for (auto& oscillator : snapshot.oscillators)
        for (auto& value : oscillator)
            value = readers[next++].value();

    jassert (next == readers.size());
}
