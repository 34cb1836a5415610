// The parameter transfer: every parameter that shapes a voice, converted and
// limited once per transfer, then written into each of the 128 voices, with
// the side effects of a change done only where the value changed. Also the
// chorus-LFO rates that the transfer, block processing and the editor share.

#include "PluginProcessor.h"
#include "TransferTargets.h"

#include "../engine/support/MappingFunctions.h"
#include "../engine/voice/SynthVoice.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float defaultChorusKnob = 64.0f; // "chorusrate"'s default: about 1.444 Hz
constexpr float maximumChorusLfoRate = 20.0f;
constexpr int legatoMode = 2;

static_assert (SynthVoice::numOscillators == TransferTargets::numOscillators);
static_assert (SynthVoice::numEqBands == TransferTargets::numEqSlots);

// A missing pointer and a NaN both read as off, the default of every switch read here.
bool switchOn (const std::atomic<float>* raw) noexcept
{
    return raw != nullptr && raw->load (std::memory_order_relaxed) >= 0.5f;
}

// LFO 2's rate in Hz: 1 without its pointer, the parameter's default when the value is not finite.
float lfoRate2Of (const ChorusLfoParams& c) noexcept
{
    if (c.lfoRate2 == nullptr)
        return 1.0f;

    const auto v = c.lfoRate2->load (std::memory_order_relaxed);
    if (std::isfinite (v))
        return v;

    return c.lfoRate2Parameter != nullptr ? c.lfoRate2Parameter->convertFrom0to1 (c.lfoRate2Parameter->getDefaultValue())
                                          : 1.0f;
}

float chorusKnobOf (const ChorusLfoParams& c) noexcept
{
    const auto v = c.chorusRate->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : defaultChorusKnob;
}

// chorusRateFromKnob for a finite knob, remembering an oscillator's last knob and its
// rate: every block asks for all three oscillators' rates, and the knobs nearly always
// stand still (the mapping costs a powf). Knob and rate are packed in one atomic word,
// so that the editor's thread, asking too, only ever sees a matching pair; a miss
// computes again.
float chorusRateOfKnob (float knob, std::atomic<uint64_t>& last) noexcept
{
    uint32_t knobBits = 0;
    std::memcpy (&knobBits, &knob, sizeof knobBits);
    const uint64_t pair = last.load (std::memory_order_relaxed);
    float rate = 0.0f;
    if ((uint32_t) (pair >> 32) == knobBits)
    {
        const auto rateBits = (uint32_t) pair;
        std::memcpy (&rate, &rateBits, sizeof rate);
        return rate;
    }

    rate = chorusRateFromKnob (knob);
    uint32_t rateBits = 0;
    std::memcpy (&rateBits, &rate, sizeof rateBits);
    last.store ((uint64_t) knobBits << 32 | rateBits, std::memory_order_relaxed);
    return rate;
}

//==============================================================================
// One voice

void transferEqBands (SynthVoice& voice, const TransferTargets& t) noexcept
{
    const double rate = voice.getSampleRate();

    for (int slot = 0; slot < SynthVoice::numEqBands; ++slot)
        if (storeEqBandSettings (voice.eqBands[(size_t) slot], t.eqBands[(size_t) slot], rate))
            voice.refreshEqBand (slot);

    // "eqswap" moves which bands the oscillators' LFOs own: the bands they moved
    // go back to their own settings.
    if (t.voice.eqswap != voice.settings.eqswap)
        voice.setEqSwap (t.voice.eqswap);
}

void transferPitchAndHoover (SynthVoice& voice, const TransferTargets& t) noexcept
{
    auto& s = voice.settings;
    const auto& n = t.voice;
    const double rate = voice.getSampleRate();

    s.pitch_env_amount = n.pitch_env_amount;
    s.pitch_env_time = n.pitch_env_time;
    s.pitchEnvStep = rate > 0.0 ? 1.0 / (s.pitch_env_time * rate) : 1.0;

    // A straight curve keeps the constants it had: only its amount says it is straight.
    if (n.pitchEnvCurve.amount == 0.0)
        s.pitchEnvCurve.amount = 0.0;
    else
        s.pitchEnvCurve = n.pitchEnvCurve;

    s.hoover_mode = n.hoover_mode;
    if (n.hooverCurve.amount != s.hooverCurve.amount)
    {
        if (n.hooverCurve.amount == 0.0)
            s.hooverCurve.amount = 0.0;
        else
            s.hooverCurve = n.hooverCurve;
    }

    s.kt_hoover = n.kt_hoover;
    s.kt_kick = n.kt_kick;
    s.kt_hoover_amt = n.kt_hoover_amt;
    s.magma_postdc = n.magma_postdc;
}

void transferShaping (SynthVoice& voice, const TransferTargets& t) noexcept
{
    auto& s = voice.settings;
    const auto& n = t.voice;

    s.preamp = n.preamp;
    if (n.magma != s.magma)
    {
        s.magma = n.magma;
        voice.clearMagmaSwitchStates();
        s.preClipGainCurrent = s.preclip_gain;
        s.magmaPostDcLevel = s.magma && s.magma_postdc ? 1.0f : 0.0f;
        if (s.fm_last)
            voice.clearDelayLines();
        voice.syncPreClipState();
    }

    s.dcAdjustPost = n.dcAdjustPost;
    s.dcAdjustPre = n.dcAdjustPre;

    // "squeeze" on a plain voice: the pre-clip gain is there at once instead of gliding in.
    if (n.squeeze && ! s.squeeze && ! voice.preClipInOscillators && ! s.magma)
        s.preClipGainCurrent = s.preclip_gain;
    s.squeeze = n.squeeze;

    // Whatever the delay lines held from before "fm_last" was last on is stale.
    if (n.fm_last && ! s.fm_last)
    {
        voice.clearDelayLines();
        voice.tail.fmLastTail = 0;
    }
    else if (! n.fm_last)
    {
        voice.tail.fmLastTail = 0;
    }
    s.fm_last = n.fm_last;

    s.fm_mix = n.fm_mix;
    s.preClipActive = n.preClipActive;
    s.preclip_gain = n.preclip_gain;

    if (n.clipShaperKind != s.clipShaperKind)
    {
        s.clipShaperKind = n.clipShaperKind;
        s.clipShaper = n.clipShaper;
    }

    voice.syncPreClipState();
}

void transferChorus (SynthVoice& voice, int oscillator, const TransferTargets& t) noexcept
{
    const auto o = (size_t) oscillator;
    const bool on = t.chorusOn[o];
    const bool switchingOn = on && ! voice.chorus[SynthVoice::mixChorus][o].enabled;

    for (auto& set : voice.chorus)
        set[o].enabled = on;

    if (switchingOn)
    {
        for (auto& set : voice.chorus)
            set[o].reset();

        // The voice turns stereo: its side states start from silence.
        bool othersOn = false;
        for (size_t k = 0; k < (size_t) SynthVoice::numOscillators; ++k)
            othersOn = othersOn || (k != o && voice.chorus[SynthVoice::mixChorus][k].enabled);

        if (! othersOn)
            voice.clearEqStates();
    }

    for (auto& set : voice.chorus)
        set[o].lfoRate = t.chorusRate[o];
}

void transferOscillators (SynthVoice& voice, const TransferTargets& t) noexcept
{
    for (int i = 0; i < SynthVoice::numOscillators; ++i)
    {
        auto& settings = voice.oscillators[(size_t) i].settings;
        const auto& target = t.oscillators[(size_t) i];

        if (target.fmmode == 2 && settings.fmmode != 2) // into "AX FM"
            voice.enterAxFm (i);

        // Clearing the low pass on every transfer would click; a new cutoff needs it.
        const bool cutoffChanged = target.fmlp != settings.fmlp;

        settings = target;
        settings.unisonActive = target.unisonActive && ! voice.stackedVoice;

        transferChorus (voice, i, t);

        if (cutoffChanged)
            voice.updateFmLowpass (i);

        voice.envelopeSettings[(size_t) i] = t.envelopes[(size_t) i];
    }
}

void transferIntoVoice (SynthVoice& voice, const TransferTargets& t) noexcept
{
    auto& s = voice.settings;
    const auto& n = t.voice;

    s.portamento_time = n.portamento_time;
    s.polyMode = n.polyMode;
    s.glideEnabled = n.glideEnabled;
    if (t.noteMode != legatoMode) // in "Legato" the voice keeps its own
        s.keepEqReference = false;

    transferEqBands (voice, t);
    transferPitchAndHoover (voice, t);
    transferShaping (voice, t);

    s.lforetrig = n.lforetrig;
    s.uni_delaytime = n.uni_delaytime;
    s.uni_last = n.uni_last;

    transferOscillators (voice, t);
}
} // namespace

//==============================================================================
void QuillfenAudioProcessor::applyParameters()
{
    takePresentValues();
    transferIntoVoices();
}

void QuillfenAudioProcessor::transferIntoVoices()
{
    ParameterSnapshot snapshot;
    transferParameters.read (snapshot);
    snapshot.preClipActive = preClipActive (blockParameters);
    for (int k = 0; k < numOscillators; ++k)
        if (chorusLfoOn (blockChorusLfo, k))
            snapshot.chorusLfoRate[(size_t) k] = chorusLfoRate (blockChorusLfo, k);

    const auto targets = makeTransferTargets (snapshot);

    // Every voice, also the silent and disabled ones, so that a voice that starts
    // later already plays the current settings.
    for (auto* voice : synth.listVoices())
        if (voice != nullptr)
            transferIntoVoice (*voice, targets);
}

bool QuillfenAudioProcessor::isChorusLfoOn (int oscIndex) const noexcept { return chorusLfoOn (chorusLfo, oscIndex); }
double QuillfenAudioProcessor::getChorusLfoRate (int oscIndex) const noexcept { return chorusLfoRate (chorusLfo, oscIndex); }

double QuillfenAudioProcessor::getChorusLfoKeytrackRate (int oscIndex) const noexcept
{
    return chorusLfoKeytrackRate (chorusLfo, oscIndex);
}

bool QuillfenAudioProcessor::chorusLfoOn (const ChorusLfoSet& set, int oscIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (oscIndex, numOscillators))
        return false;

    const auto& c = set[(size_t) oscIndex];
    return switchOn (c.chorus) && switchOn (c.chorusLfoOn);
}

double QuillfenAudioProcessor::chorusLfoRate (const ChorusLfoSet& set, int oscIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (oscIndex, numOscillators))
        return chorusRateFromKnob (defaultChorusKnob);

    const auto& c = set[(size_t) oscIndex];

    if (chorusLfoOn (set, oscIndex))
    {
        float rate = lfoRate2Of (c);
        const double bpm = hostBpm.load();
        if (bpm > 0.0 && switchOn (c.lfoSync2))
            rate = tempoSyncRate (normaliseLfoRate (rate), bpm);

        // The chorus sweeps a third as fast as LFO 2.
        return juce::jlimit (0.0f, maximumChorusLfoRate, rate / 3.0f);
    }

    return chorusRateOfKnob (c.chorusRate != nullptr ? chorusKnobOf (c) : defaultChorusKnob, c.rateMemo);
}

double QuillfenAudioProcessor::chorusLfoKeytrackRate (const ChorusLfoSet& set, int oscIndex) const noexcept
{
    if (! chorusLfoOn (set, oscIndex))
        return 0.0;

    const auto& c = set[(size_t) oscIndex];
    if (! switchOn (c.lfoKeytrack2) || c.lfoRate2 == nullptr)
        return 0.0;

    // A tempo-synced LFO follows the host, not the key.
    if (switchOn (c.lfoSync2) && hostBpm.load() > 0.0)
        return 0.0;

    return (double) lfoRate2Of (c) / 3.0;
}
