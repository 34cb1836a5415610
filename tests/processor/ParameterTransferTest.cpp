// The parameter transfer: which parameters reach the voices, when, converted how,
// and which side effects a change has on a voice, and only a change.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"
#include "processor/TransferTargets.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using testsupport::setParameter;

namespace
{
// Gives direct access to the voice at index, so a test can read its settings or overwrite its
// running state before a transfer. The cast is dereferenced at once, so every voice the
// synthesiser holds is expected to be a SynthVoice.
SynthVoice& voiceAt (QuillfenAudioProcessor& p, int index)
{
    return *dynamic_cast<SynthVoice*> (p.synth.getVoice (index));
}

// Runs one block through processBlock, which is where these tests expect a pending parameter
// change to reach the voices. The MIDI buffer is taken by value so that the default can be an
// empty buffer and processBlock can consume its own copy.
void process (QuillfenAudioProcessor& p, int samples = 64, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> b (2, samples);
    p.processBlock (b, midi);
}

// Puts a single note-on at sample 0, on channel 1 with velocity 0.8, so that the note starts at
// the very first sample of the block.
juce::MidiBuffer noteOn (int note)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    return m;
}

// A processor at 48 kHz that has taken its first transfer.
struct PreparedProcessor
{
    // Kept in a struct with helpers so that each test starts from a processor whose voices already
    // have a rate and a transferred state.
    QuillfenAudioProcessor p;

    // Prepares at 48 kHz with 64-sample blocks and renders one block. The voices then hold the
    // default transfer, so a later change can be compared against a settled state rather than an
    // unprepared one.
    PreparedProcessor()
    {
        p.prepareToPlay (48000.0, 64);
        process (p);
    }

    // Shorthand for voiceAt on the owned processor; it returns a reference, so writes reach the
    // live voice.
    SynthVoice& voice (int index) { return voiceAt (p, index); }

    // Sets a parameter and transfers at once, without rendering.
    void set (const juce::String& id, float plain)
    {
        // Calls applyParameters directly rather than rendering a block. The side effects of a
        // change can then be checked without audio also moving glides, envelopes or delay lines.
        setParameter (p, id, plain);
        p.applyParameters();
    }
};

// The default snapshot as the parameter tree gives it.
ParameterSnapshot defaultSnapshot()
{
    // A fresh processor that is never prepared. The snapshot it reads is the baseline that each
    // conversion case changes in exactly one slot.
    QuillfenAudioProcessor p;
    ParameterSnapshot s;
    p.transferParameters.read (s);
    return s;
}

// Every raw value of the processor's parameter tree.
void storeEverywhere (QuillfenAudioProcessor& p, float value)
{
    // Writes the raw atomic value behind each ranged parameter, which skips the range mapping.
    // This lets NaN, infinities and out-of-range numbers reach the transfer.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            p.parameters.getRawParameterValue (ranged->getParameterID())->store (value);
    // Marks a transfer as pending, so the stored values are picked up by the next processed block
    // without going through any parameter's setter.
    p.parametersDirty = true;
}

// The raw values of every parameter the transfer reads, and of the chorus-LFO switches.
void storeInTransferredValues (QuillfenAudioProcessor& p, float value)
{
    // Starts from exactly the identifiers the transfer reads, so output-chain parameters such as
    // master_volume or oversampling keep their defaults.
    auto ids = TransferParameters::identifiers();
    // The chorus-LFO switches are not among the transferred identifiers, but they pick each chorus
    // rate source, so they are stressed as well.
    ids.addArray ({ "osc1_choruslfo", "osc2_choruslfo", "osc3_choruslfo" });
    for (const auto& id : ids)
        p.parameters.getRawParameterValue (id)->store (value);
    p.parametersDirty = true;
}

// Renders blocks of blockSize samples and concatenates them, with note 60 starting in the first
// block only. For example, 8 blocks of 256 give one 2048-sample stereo buffer that can be compared
// sample by sample.
juce::AudioBuffer<float> renderNote (QuillfenAudioProcessor& p, int blocks, int blockSize)
{
    juce::AudioBuffer<float> out (2, blocks * blockSize);
    for (int n = 0; n < blocks; ++n)
    {
        juce::AudioBuffer<float> b (2, blockSize);
        auto midi = n == 0 ? noteOn (60) : juce::MidiBuffer();
        p.processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, n * blockSize, b, ch, 0, blockSize);
    }
    return out;
}
} // namespace

//==============================================================================
TEST (ParameterTransfer, ReadsEveryParameterBlockProcessingDoesNot)
{
    // Never prepared: this test only checks names, so no block needs to run.
    QuillfenAudioProcessor p;
    // The list the transfer reads. Each entry must name a real parameter and may appear only once;
    // a second insert into the set fails.
    const auto transferred = TransferParameters::identifiers();

    std::set<juce::String> seen;
    for (const auto& id : transferred)
    {
        EXPECT_NE (p.parameters.getParameter (id), nullptr) << id;
        EXPECT_TRUE (seen.insert (id).second) << id << " read twice";
    }

    // Read by block processing, the output chain or the chorus-LFO rates instead.
    const std::set<juce::String> elsewhere { "oversampling", "master_volume", "tilt_eq", "mono_out", "uni_post",
                                             "clipper_on", "osc1_choruslfo", "osc2_choruslfo", "osc3_choruslfo" };
    // Every parameter must reach something: either the transfer or one of the elsewhere readers.
    // No parameter may be claimed by both.
    for (auto* parameter : p.getParameters())
    {
        // Assumes every parameter of the processor is a RangedAudioParameter, because the cast
        // result is used without a check.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_NE (seen.count (id) + elsewhere.count (id), 0u) << id << " reaches nothing";
        EXPECT_FALSE (seen.count (id) != 0 && elsewhere.count (id) != 0) << id;
    }
}

// A change must stay out of the voices until a block is processed, and then reach every voice,
// already converted.
TEST (ParameterTransfer, AChangeReachesEveryVoiceAtTheNextBlockOnly)
{
    using Read = std::function<double (SynthVoice&)>;
    // Each case pairs a parameter id and its plain value with a reader on the voice and the
    // converted result. For example, osc1_level 0.5 reads 0.25 as levelSquared, osc2_lfostart 90
    // degrees reads 0.25 turns, and eq2_3_gain -48 dB reads 10^(-48/20), about 0.00398, as linear
    // gain.
    struct Case { const char* id; float plain; Read read; double expected; };

    // The reader also shows where a value lands: eq2_3 is band slot 5 and geq_2 is slot 10. retrig
    // 0 becomes keepPhase 1 on the third oscillator, and osc2_env_rc 50 becomes a release curve of
    // -4.
    const Case cases[] = {
        // voice-wide
        { "portamento_time", 250.0f, [] (SynthVoice& v) { return v.settings.portamento_time; }, 250.0 },
        { "pitch_env_time", 500.0f, [] (SynthVoice& v) { return v.settings.pitch_env_time; }, 0.5 },
        { "pitch_env_amount", 24.0f, [] (SynthVoice& v) { return v.settings.pitch_env_amount; }, 24.0 },
        { "hoover_mode", 12.0f, [] (SynthVoice& v) { return v.settings.hoover_mode; }, 12.0 },
        { "kt_hoover_amt", 400.0f, [] (SynthVoice& v) { return v.settings.kt_hoover_amt; }, 4.0 },
        { "dcadjust", 3.0f, [] (SynthVoice& v) { return (double) v.settings.dcAdjustPre; }, 1.0 },
        { "fm_mix", 50.0f, [] (SynthVoice& v) { return (double) v.settings.fm_mix; }, 0.5 },
        { "preclip_gain", 8.0f, [] (SynthVoice& v) { return (double) v.settings.preclip_gain; }, 8.0 },
        { "clipper_mode", 1.0f, [] (SynthVoice& v) { return (double) v.settings.clipShaperKind; }, 1.0 },
        { "uni_delaytime", 100.0f, [] (SynthVoice& v) { return (double) v.settings.uni_delaytime; }, 100.0 },
        { "lforetrig", 0.0f, [] (SynthVoice& v) { return (double) v.settings.lforetrig; }, 0.0 },
        { "eqswap", 1.0f, [] (SynthVoice& v) { return (double) v.settings.eqswap; }, 1.0 },
        { "retrig", 0.0f, [] (SynthVoice& v) { return (double) v.oscillators[2].settings.keepPhase; }, 1.0 },
        { "kick_mode", 1.0f, [] (SynthVoice& v) { return (double) v.envelopeSettings[1].kickMode; }, 1.0 },
        // equaliser bands
        { "eq2_3_gain", -48.0f, [] (SynthVoice& v) { return (double) v.eqBands[5].linearGain; }, std::pow (10.0, -2.4) },
        { "geq_2_offset", 100.0f, [] (SynthVoice& v) { return (double) v.eqBands[10].offset; }, 100.0 },
        { "eq1_slope", 2.0f, [] (SynthVoice& v) { return (double) v.eqBands[0].slope; }, 2.0 },
        { "eq3_bp", 5.0f, [] (SynthVoice& v) { return (double) v.eqBands[6].bp; }, 5.0 },
        { "geq_3_post", 1.0f, [] (SynthVoice& v) { return (double) v.eqBands[11].post; }, 1.0 },
        { "eq1_2_bypass", 1.0f, [] (SynthVoice& v) { return (double) v.eqBands[1].bypass; }, 1.0 },
        // oscillators
        { "osc2_wave", 3.0f, [] (SynthVoice& v) { return (double) v.oscillators[1].settings.wave; }, 3.0 },
        { "osc3_coarse", -12.0f, [] (SynthVoice& v) { return (double) v.oscillators[2].settings.coarse; }, -12.0 },
        { "osc1_level", 0.5f, [] (SynthVoice& v) { return (double) v.oscillators[0].settings.levelSquared; }, 0.25 },
        { "osc2_lfostart", 90.0f, [] (SynthVoice& v) { return v.oscillators[1].settings.lfostart; }, 0.25 },
        { "osc1_fmposteq", 2.0f, [] (SynthVoice& v) { return (double) v.oscillators[0].settings.fmPostEqFold; }, 1.0 },
        { "osc3_dig", 2.0f, [] (SynthVoice& v) { return (double) v.oscillators[2].settings.dig; }, 2.0 },
        { "osc2_lforate2", 100.0f, [] (SynthVoice& v) { return (double) v.oscillators[1].settings.lforate2; }, 100.0 },
        { "osc1_fmlp", 2000.0f, [] (SynthVoice& v) { return (double) v.oscillators[0].settings.fmlp; }, 2000.0 },
        { "osc3_choruskt", 1.0f, [] (SynthVoice& v) { return (double) v.oscillators[2].settings.choruskt; }, 1.0 },
        // unison, global but written into each oscillator
        { "uni_voices", 8.0f, [] (SynthVoice& v) { return (double) v.oscillators[0].settings.uni_voices; }, 8.0 },
        { "uni_volume", 50.0f, [] (SynthVoice& v) { return (double) v.oscillators[2].settings.uni_volume; }, 0.5 },
        { "uni_bypass2", 1.0f, [] (SynthVoice& v) { return (double) v.oscillators[1].settings.uni_bypass; }, 1.0 },
        // envelopes
        { "osc2_env_rc", 50.0f, [] (SynthVoice& v) { return v.envelopeSettings[1].releaseCurve; }, -4.0 },
        { "osc1_env_ac", 50.0f, [] (SynthVoice& v) { return v.envelopeSettings[0].attackCurve; }, 4.0 },
        { "osc3_env_d", 30.0f, [] (SynthVoice& v) { return (double) v.envelopeSettings[2].decayTime; }, 30.0 },
        // chorus units
        { "osc2_chorus", 1.0f, [] (SynthVoice& v) { return (double) v.chorus[5][1].enabled; }, 1.0 },
        { "osc1_chorusrate", 127.0f, [] (SynthVoice& v) { return (double) v.chorus[3][0].lfoRate; }, 20.0 },
    };

    // One rig serves all cases, so each case starts from whatever the earlier cases left in the
    // voices.
    PreparedProcessor rig;
    auto& p = rig.p;

    for (const auto& c : cases)
    {
        const double before = c.read (rig.voice (0));
        // Makes sure the target value differs from the current one, so a case cannot pass without
        // the transfer doing anything.
        ASSERT_GT (std::abs (before - c.expected), 1.0e-6) << c.id << ": the case changes nothing";

        setParameter (p, c.id, c.plain);
        // setParameter alone writes only the tree. Voices 0 and 127 must still hold the old value
        // until a block runs.
        EXPECT_EQ (c.read (rig.voice (0)), before) << c.id << " reached a voice before the block";
        EXPECT_EQ (c.read (rig.voice (127)), before) << c.id;

        // The block performs the transfer. Afterwards every voice, not just the sounding ones,
        // must hold the converted value.
        process (p);
        for (int i = 0; i < QuillfenAudioProcessor::numVoices; ++i)
            ASSERT_NEAR (c.read (rig.voice (i)), c.expected, 1.0e-6 * std::max (1.0, std::abs (c.expected)))
                << c.id << " in voice " << i;
    }
}

// The processor's constructor already transfers, at a point when the voices report a sample rate
// of 0, so any per-sample step must avoid dividing by that rate.
TEST (ParameterTransfer, NothingDividesByTheRateOfAVoiceNotYetPrepared)
{
    // The constructor transfers while the synthesiser has no rate.
    QuillfenAudioProcessor p;
    // Checks the voice right after construction, before prepareToPlay has given it a rate.
    auto& v = voiceAt (p, 0);
    ASSERT_EQ (v.getSampleRate(), 0.0);
    // With no rate, the pitch-envelope step falls back to 1.0 instead of dividing by zero.
    EXPECT_EQ (v.settings.pitchEnvStep, 1.0);

    p.prepareToPlay (48000.0, 64);
    process (p);
    // Once prepared at 48 kHz and given a block, the step becomes 1 / (0.08 × 48000), which is
    // 1/3840 or about 2.6e-4 per sample.
    EXPECT_DOUBLE_EQ (v.settings.pitchEnvStep, 1.0 / (0.08 * 48000.0));
}

//==============================================================================
// Values that no parameter range allows

TEST (ParameterTransfer, NonFiniteValuesPlayAsTheDefaults)
{
    // 8 blocks of 256 samples, so 2048 samples of one note are compared.
    constexpr int blocks = 8, blockSize = 256;
    const float kinds[] = { std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };

    // Renders with the default values only, giving the exact output that the non-finite runs must
    // reproduce.
    QuillfenAudioProcessor reference;
    reference.prepareToPlay (48000.0, blockSize);
    const auto expected = renderNote (reference, blocks, blockSize);
    // Makes sure the reference actually sounds; otherwise two silent renders would match
    // trivially.
    ASSERT_GT (testsupport::peak (expected), 0.1f);

    for (const float kind : kinds)
    {
        QuillfenAudioProcessor p;
        p.prepareToPlay (48000.0, blockSize);
        // Every raw value, including those of the output chain, is set to the same non-finite
        // kind. The comparison is exact, so each such value must be replaced by its default rather
        // than just be limited.
        storeEverywhere (p, kind);
        const auto got = renderNote (p, blocks, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << kind << " at " << i;
    }
}

// Values no parameter range can produce, written raw, must still leave voice settings inside the
// ranges the voices can play.
TEST (ParameterTransfer, ValuesBeyondEveryRangeAreLimited)
{
    // Straight into the stored values, past what the parameters themselves allow,
    // and halfway between two choices.
    for (const float value : { 1.0e30f, -1.0e30f, 2.5f, -0.5f })
    {
        // A fresh processor per value, so limits from one value cannot hide a failure of the next.
        QuillfenAudioProcessor p;
        p.prepareToPlay (48000.0, 128);
        // Only transferred values and chorus-LFO switches are overwritten, so output-chain
        // parameters stay at their defaults while the voice ranges are checked.
        storeInTransferredValues (p, value);
        juce::AudioBuffer<float> b (2, 128);
        for (int n = 0; n < 4; ++n)
        {
            auto midi = n == 0 ? noteOn (60) : juce::MidiBuffer();
            p.processBlock (b, midi);
            // Checked after every block, so a non-finite sample stops the test at the block where
            // it first appears.
            ASSERT_TRUE (testsupport::allFinite (b)) << value;
        }

        // The ranges are checked on two voices. Voice 127 never received the note, so limits must
        // hold for voices that did not play as well.
        for (int i : { 0, 127 })
        {
            const auto& v = voiceAt (p, i);
            const auto& s = v.settings;
            // Enumerated settings must land on a valid choice. clipShaperKind, for example, is
            // always 1 or 2, even for 2.5 or -0.5.
            EXPECT_TRUE (s.preamp >= 0 && s.preamp <= 2) << value;
            EXPECT_TRUE (s.clipShaperKind == 1 || s.clipShaperKind == 2) << value;
            EXPECT_TRUE (std::isfinite (s.pitchEnvStep) && s.pitchEnvStep > 0.0) << value;
            EXPECT_TRUE (s.fm_mix >= 0.0f && s.fm_mix <= 1.0f) << value;
            EXPECT_TRUE (std::abs (s.kt_hoover_amt) <= 4.0) << value;

            // Each oscillator is checked, because unison values are global but are written into
            // each oscillator.
            for (const auto& o : v.oscillators)
            {
                const auto& os = o.settings;
                EXPECT_TRUE (os.wave >= 0 && os.wave <= 7) << value;
                EXPECT_TRUE (os.coarse >= -96 && os.coarse <= 96) << value;
                EXPECT_TRUE (os.fmsrc >= 0 && os.fmsrc <= 7) << value;
                EXPECT_TRUE (os.uni_voices >= 1 && os.uni_voices <= 8) << value;
                EXPECT_TRUE (os.dig >= 0 && os.dig <= 3) << value;
                EXPECT_TRUE (os.fmlp >= 200.0f && os.fmlp <= 40000.0f) << value;
                EXPECT_TRUE (os.lforate2 >= 0.0f && os.lforate2 <= 5000.0f) << value;
                // The LFO start is in turns, so it is half-open: 360 degrees must wrap to 0
                // instead of reaching 1.
                EXPECT_TRUE (os.lfostart >= 0.0 && os.lfostart < 1.0) << value;
            }

            // Band types and slopes must stay valid choices, and Q must stay within 0.1 to 20, so
            // a band design never receives a degenerate value.
            for (const auto& band : v.eqBands)
            {
                EXPECT_TRUE (band.bp >= 0 && band.bp <= 5 && band.slope >= 0 && band.slope <= 2) << value;
                EXPECT_TRUE (band.q >= 0.1f && band.q <= 20.0f && std::isfinite (band.linearGain)) << value;
            }

            for (const auto& e : v.envelopeSettings)
            {
                EXPECT_TRUE (e.decayTime >= 0.0f && e.decayTime <= 60.0f) << value;
                EXPECT_TRUE (std::abs (e.attackCurve) <= 16.0 && std::abs (e.releaseCurve) <= 16.0) << value;
            }

            // Each chorus rate must stay within 0.1 to 20 Hz, whether it comes from its knob or
            // from the LFO.
            for (const auto& set : v.chorus)
                for (const auto& unit : set)
                    EXPECT_TRUE (unit.lfoRate >= 0.1f && unit.lfoRate <= 20.0f) << value;
        }
    }
}

// Works on makeTransferTargets directly, below the snapshot, so the conversion's own limits are
// tested apart from the snapshot's filtering.
TEST (ParameterTransfer, ConversionLimitsEvenValuesTheSnapshotNeverHolds)
{
    // The snapshot keeps non-finite values out; the conversion does not rely on it.
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), 3.0e38f, -3.0e38f })
    {
        ParameterSnapshot s;
        // Every global, band and oscillator slot receives the same extreme value: NaN or a value
        // near the float maximum.
        s.global.fill (value);
        for (auto& band : s.bands)
            band.fill (value);
        for (auto& o : s.oscillators)
            o.fill (value);

        // The conversion runs without a processor or voices; the targets it returns are then
        // checked against the voice ranges.
        const auto t = makeTransferTargets (s);
        EXPECT_TRUE (std::isfinite (t.voice.portamento_time) && std::isfinite (t.voice.pitch_env_time)) << value;
        // Even a NaN or negative time keeps the pitch-envelope time at 0.0001 seconds or more, so
        // a per-sample step derived from it stays finite.
        EXPECT_GE (t.voice.pitch_env_time, 0.0001) << value;
        EXPECT_TRUE (t.noteMode >= 0 && t.noteMode <= 2) << value;
        for (const auto& o : t.oscillators)
        {
            EXPECT_TRUE (o.uni_voices >= 1 && o.uni_voices <= 8) << value;
            EXPECT_TRUE (o.coarse >= -96 && o.coarse <= 96) << value;
            EXPECT_TRUE (o.dig >= 0 && o.dig <= 3) << value;
            EXPECT_TRUE (std::isfinite (o.lfostart) && std::isfinite (o.phase)) << value;
        }
        for (const auto& b : t.eqBands)
            EXPECT_TRUE (std::isfinite (b.linearGain) && b.linearGain > 0.0f) << value;
        for (const float rate : t.chorusRate)
            EXPECT_TRUE (rate >= 0.1f && rate <= 20.0f) << value;
    }
}

// Conversion cases checked on the targets alone, each from a default snapshot with one slot
// changed.
TEST (ParameterTransfer, ConvertsEachValueAsTheVoicesTakeIt)
{
    using Read = std::function<double (const TransferTargets&)>;
    struct Case { const char* what; std::function<void (ParameterSnapshot&)> set; Read read; double expected; };

    // Each helper returns a setter that writes one slot of the snapshot. The id and value are
    // captured by copy, so the table of cases can hold the setters.
    auto global = [] (GlobalParam::Id id, float v) { return [id, v] (ParameterSnapshot& s) { s.global[(size_t) id] = v; }; };
    auto osc = [] (int o, OscParam::Id id, float v) { return [o, id, v] (ParameterSnapshot& s) { s.oscillators[(size_t) o][(size_t) id] = v; }; };
    auto band = [] (int slot, BandParam::Id id, float v) { return [slot, id, v] (ParameterSnapshot& s) { s.bands[(size_t) slot][(size_t) id] = v; }; };

    // The cases show that choices are not all converted alike. A wave of 6.9 truncates to 6, a
    // wave of 8.5 passes the last choice and wraps to 0, while dig 2.6 rounds to 3. A band gain of
    // -48 dB becomes 10^(-2.4), about 0.0039811.
    const Case cases[] = {
        { "release curve of 50 % falls the other way", osc (1, OscParam::envRc, 50.0f),
          [] (const TransferTargets& t) { return t.envelopes[1].releaseCurve; }, -4.0 },
        { "release curve of -50 %", osc (1, OscParam::envRc, -50.0f),
          [] (const TransferTargets& t) { return t.envelopes[1].releaseCurve; }, 4.0 },
        { "attack curve of 50 %", osc (0, OscParam::envAc, 50.0f),
          [] (const TransferTargets& t) { return t.envelopes[0].attackCurve; }, 4.0 },
        { "LFO start at 360 degrees is 0", osc (2, OscParam::lfostart2, 360.0f),
          [] (const TransferTargets& t) { return t.oscillators[2].lfostart2; }, 0.0 },
        { "8 unison voices", global (GlobalParam::uniVoices, 8.0f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].uni_voices; }, 8.0 },
        { "0 unison voices give 1", global (GlobalParam::uniVoices, 0.0f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].uni_voices; }, 1.0 },
        { "hoover key tracking of 400 %", global (GlobalParam::ktHooverAmt, 400.0f),
          [] (const TransferTargets& t) { return t.voice.kt_hoover_amt; }, 4.0 },
        { "-48 dB band", band (4, BandParam::gain, -48.0f),
          [] (const TransferTargets& t) { return (double) t.eqBands[4].linearGain; }, 0.0039810717 },
        { "a choice between two is truncated", osc (0, OscParam::wave, 6.9f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].wave; }, 6.0 },
        { "a wave past the last is the first", osc (0, OscParam::wave, 8.5f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].wave; }, 0.0 },
        { "super PWM is rounded", osc (2, OscParam::dig, 2.6f),
          [] (const TransferTargets& t) { return (double) t.oscillators[2].dig; }, 3.0 },
        { "a negative post-EQ mode is off", osc (0, OscParam::fmposteq, -1.0f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].fmPostEqOn; }, 0.0 },
        { "\"Even\" is also a fold", osc (0, OscParam::fmposteq, 3.0f),
          [] (const TransferTargets& t) { return (double) t.oscillators[0].fmPostEqFold; }, 1.0 },
        { "\"Pre+Post\" adjusts after the voice too", global (GlobalParam::dcadjust, 2.0f),
          [] (const TransferTargets& t) { return (double) (t.voice.dcAdjustPost && t.voice.dcAdjustPre); }, 1.0 },
        { "a negative DC adjust is off", global (GlobalParam::dcadjust, -1.0f),
          [] (const TransferTargets& t) { return (double) (t.voice.dcAdjustPost || t.voice.dcAdjustPre); }, 0.0 },
        { "the kick pitch time is in seconds", global (GlobalParam::pitchEnvTime, 0.0f),
          [] (const TransferTargets& t) { return t.voice.pitch_env_time; }, 0.0001 },
        { "phase shift in turns", osc (1, OscParam::phase, 90.0f),
          [] (const TransferTargets& t) { return t.oscillators[1].phase; }, 0.25 },
        { "unison volume in hundredths", global (GlobalParam::uniVolume, 40.0f),
          [] (const TransferTargets& t) { return (double) t.oscillators[1].uni_volume; }, 0.4 },
    };

    // Defaults come from the parameter tree, so each case differs from a real default state in
    // only the slot it sets.
    const auto defaults = defaultSnapshot();
    for (const auto& c : cases)
    {
        // Copied for each case, so no case sees a value set by an earlier one.
        auto s = defaults;
        c.set (s);
        EXPECT_NEAR (c.read (makeTransferTargets (s)), c.expected, 1.0e-6) << c.what;
    }
}

//==============================================================================
// Edge cases of the rules

TEST (ParameterTransfer, GlideRules)
{
    // Each case is a portamento mode, the auto-glide switch and a glide time, together with the
    // expected glide and poly flags.
    struct Case { int mode; bool autoGlide; float time; bool glide; bool poly; };
    // A time of 0 turns glide off in every mode. Auto glide turns it off in mode 0 but not in
    // modes 1 and 2, and only mode 0 is polyphonic.
    const Case cases[] = {
        { 0, false, 0.0f, false, true },   // no time, no glide, in every mode
        { 1, false, 0.0f, false, false },
        { 2, true, 0.0f, false, false },
        { 0, false, 100.0f, true, true },
        { 0, true, 100.0f, false, true },  // auto glide belongs to the held-note logic
        { 1, true, 100.0f, true, false },
        { 2, false, 100.0f, true, false },
    };

    // Starts from the tree's defaults so that only the three glide values vary.
    const auto defaults = defaultSnapshot();
    for (const auto& c : cases)
    {
        auto s = defaults;
        s.global[GlobalParam::portamentoMode] = (float) c.mode;
        s.global[GlobalParam::autoGlide] = c.autoGlide ? 1.0f : 0.0f;
        s.global[GlobalParam::portamentoTime] = c.time;
        const auto t = makeTransferTargets (s);
        EXPECT_EQ (t.voice.glideEnabled, c.glide) << c.mode << " " << c.autoGlide << " " << c.time;
        EXPECT_EQ (t.voice.polyMode, c.poly) << c.mode;
    }
}

// Only portamento mode 2 may leave the voices' EQ reference flag set; modes 1 and 0 clear it.
TEST (ParameterTransfer, LegatoLeavesTheEqReferenceToTheVoice)
{
    PreparedProcessor rig;
    struct Step { float mode; bool kept; };
    for (const auto step : { Step { 1.0f, false }, Step { 2.0f, true }, Step { 0.0f, false } })
    {
        // Each step first sets the flag in every voice, so a step that expects false shows the
        // transfer clearing it rather than leaving an earlier state.
        for (int i = 0; i < QuillfenAudioProcessor::numVoices; ++i)
            rig.voice (i).settings.keepEqReference = true;

        // Transferred at once. Voices 0, 64 and 127 are sampled across the range of voice indices.
        rig.set ("portamento_mode", step.mode);
        for (int i : { 0, 64, 127 })
            EXPECT_EQ (rig.voice (i).settings.keepEqReference, step.kept) << step.mode;
    }
}

// The four preamp choices map to drive levels. Choice 3 keeps the drive of choice 2 and adds the
// Magma stage.
TEST (ParameterTransfer, MagmaIsDriveWithItsOwnStage)
{
    // Each case is a preamp choice, with the drive level and Magma flag it should give.
    struct Case { float choice; int32_t preamp; bool magma; };
    const Case cases[] = { { 0.0f, 0, false }, { 1.0f, 1, false }, { 2.0f, 2, false }, { 3.0f, 2, true } };

    const auto defaults = defaultSnapshot();
    for (const auto& c : cases)
    {
        auto s = defaults;
        s.global[GlobalParam::preamp] = c.choice;
        const auto t = makeTransferTargets (s);
        EXPECT_EQ (t.voice.preamp, c.preamp) << c.choice;
        EXPECT_EQ (t.voice.magma, c.magma) << c.choice;
    }
}

// Entering or leaving Magma resets selected running state. Any other change leaves that state
// alone.
TEST (ParameterTransfer, SwitchingMagmaStartsItsStatesAfresh)
{
    // fm_last and magma_postdc are switched on first, so the Magma switch below meets delay lines
    // that are already running.
    PreparedProcessor rig;
    rig.set ("fm_last", 1.0f);
    rig.set ("magma_postdc", 1.0f);

    auto& v = rig.voice (3);
    // Writes non-zero running state into four places that a Magma switch may reset: the glide of
    // the pre-clip gain, a delay-modulation value, the shaper peak and a post-EQ filter state.
    auto mark = [&v]
    {
        v.settings.preClipGainCurrent = 0.2f;
        v.mix.delayModulation[1] = 3.0f;
        v.preClipShaper.peak[0] = 0.7f;
        v.eq.slots[0].states[EqBandSlot::postChannel0].current[0] = 0.5;
    };

    mark();
    // A change that is not a Magma switch must leave all four marks as they were.
    rig.set ("hoover_mode", 5.0f); // no Magma change: nothing moves
    EXPECT_EQ (v.settings.preClipGainCurrent, 0.2f);
    EXPECT_EQ (v.mix.delayModulation[1], 3.0f);
    EXPECT_EQ (v.preClipShaper.peak[0], 0.7f);
    EXPECT_EQ (v.eq.slots[0].states[EqBandSlot::postChannel0].current[0], 0.5);

    // Preamp choice 3 turns Magma on. The pre-clip gain jumps to its target instead of gliding,
    // the post-DC level becomes 1 from magma_postdc, and the shaper and EQ states restart from
    // zero.
    rig.set ("preamp", 3.0f);
    EXPECT_TRUE (v.settings.magma);
    EXPECT_EQ (v.settings.preClipGainCurrent, v.settings.preclip_gain);
    EXPECT_EQ (v.settings.magmaPostDcLevel, 1.0f);
    EXPECT_EQ (v.mix.delayModulation[1], 0.0f) << "fm_last is on: the delay lines start empty";
    EXPECT_EQ (v.preClipShaper.peak[0], 0.0f);
    EXPECT_EQ (v.eq.slots[0].states[EqBandSlot::postChannel0].current[0], 0.0);

    // Back without "fm_last": the delay lines keep what they hold.
    rig.set ("fm_last", 0.0f);
    // Marks again after fm_last is switched off, so leaving Magma is tested without the delay-line
    // reset.
    mark();
    // Leaving Magma sets the post-DC level to 0, while the delay modulation keeps its marked
    // value.
    rig.set ("preamp", 2.0f);
    EXPECT_FALSE (v.settings.magma);
    EXPECT_EQ (v.settings.magmaPostDcLevel, 0.0f);
    EXPECT_EQ (v.mix.delayModulation[1], 3.0f);
}

// Turning fm_last on clears its delay modulation and its tail count. Later changes made while it
// stays on keep them.
TEST (ParameterTransfer, FmLastClearsItsDelayLinesWhenSwitchedOn)
{
    PreparedProcessor rig;
    auto& v = rig.voice (0);

    // Marks a non-zero modulation value and a tail count of 100 before the switch.
    v.mix.delayModulation[0] = 2.0f;
    v.tail.fmLastTail = 100;
    rig.set ("fm_last", 1.0f);
    EXPECT_EQ (v.mix.delayModulation[0], 0.0f);
    EXPECT_EQ (v.tail.fmLastTail, 0);

    v.mix.delayModulation[0] = 2.0f;
    v.tail.fmLastTail = 100;
    // fm_last is already on here, so this transfer must not restart the tail.
    rig.set ("fm_mix", 30.0f); // still on: the tail rings on
    EXPECT_EQ (v.mix.delayModulation[0], 2.0f);
    EXPECT_EQ (v.tail.fmLastTail, 100);

    // Switching fm_last off sets the tail count back to 0.
    rig.set ("fm_last", 0.0f);
    EXPECT_EQ (v.tail.fmLastTail, 0);
}

// Turning squeeze on makes the current pre-clip gain jump to its target.
TEST (ParameterTransfer, SqueezeSnapsThePreClipGainOfAPlainVoice)
{
    PreparedProcessor rig;
    auto& v = rig.voice (0);
    // The target gain of 4 that the snap should reach.
    rig.set ("preclip_gain", 4.0f);

    // A current value away from the target, so the snap is visible as a jump from 1.5 to 4.
    v.settings.preClipGainCurrent = 1.5f;
    rig.set ("squeeze", 1.0f);
    EXPECT_EQ (v.settings.preClipGainCurrent, 4.0f);

    v.settings.preClipGainCurrent = 1.5f;
    // A transfer with squeeze already on leaves the current gain where it is, so it keeps moving
    // from there instead of jumping.
    rig.set ("tilt_eq", 3.0f); // squeeze stays on: the gain glides as before
    EXPECT_EQ (v.settings.preClipGainCurrent, 1.5f);
}

// Only clipper mode 1 gives shaper kind 1, the hard clip without bias or DC table. Every other
// mode, out-of-range 3 included, gives kind 2.
TEST (ParameterTransfer, ClipShaperKindOnlyPreClipIsHard)
{
    PreparedProcessor rig;
    auto& v = rig.voice (9);

    struct Case { float mode; int32_t kind; };
    // The order matters: it moves between the kinds and back, so a shaper that is rewritten only
    // on a change of kind is still checked in both directions.
    for (const auto c : { Case { 1.0f, 1 }, Case { 2.0f, 2 }, Case { 1.0f, 1 }, Case { 0.0f, 2 }, Case { 3.0f, 2 } })
    {
        rig.set ("clipper_mode", c.mode);
        const auto& s = v.settings.clipShaper;
        EXPECT_EQ (v.settings.clipShaperKind, c.kind) << c.mode;
        EXPECT_EQ (s.hardClip, c.kind == 1) << c.mode;
        EXPECT_EQ (s.softClipCurve, c.kind == 2) << c.mode;
        EXPECT_EQ (s.drive, c.kind == 1 ? 1.0f : 2.0f) << c.mode;
        EXPECT_EQ (s.biasPerLevel, c.kind == 1 ? 0.0f : 0.309f) << c.mode;
        // Kind 2 points at the shared DC compensation table, compared by address, while kind 1 has
        // no table.
        EXPECT_EQ (s.dcTable, c.kind == 1 ? nullptr : &DcCompensationTable::get()) << c.mode;
    }

    // Written only when the kind changes ("Hard" and "Limit" are both kind 2).
    v.settings.clipShaper.outputGain = 0.5f;
    // Mode 3 was the last mode set, which is also kind 2, so switching to mode 0 changes no kind.
    // The marked outputGain must survive.
    rig.set ("clipper_mode", 0.0f);
    EXPECT_EQ (v.settings.clipShaper.outputGain, 0.5f);
}

// Turning an oscillator's chorus on restarts its units in every chorus set. The first chorus also
// clears the voice's side-channel EQ state.
TEST (ParameterTransfer, ChorusResetsOnlyWhenSwitchedOn)
{
    PreparedProcessor rig;
    auto& v = rig.voice (2);
    // Marks unit o of each chorus set with a write position and an LFO value; unitsReset reports
    // true only when all of them are zero again.
    auto markUnits = [&v] (int o)
    {
        for (auto& set : v.chorus)
        {
            set[(size_t) o].writeIndex = 5;
            set[(size_t) o].tapLfo[0] = 0.3f;
        }
    };
    auto unitsReset = [&v] (int o)
    {
        for (auto& set : v.chorus)
            if (set[(size_t) o].writeIndex != 0 || set[(size_t) o].tapLfo[0] != 0.0f)
                return false;
        return true;
    };
    // A side-channel state of the last EQ slot that stands in for the voice's stereo state. It is
    // cleared only when a voice first turns stereo.
    auto& sideState = v.eq.slots[9].states[EqBandSlot::postChannel1].current[0];

    // The first chorus makes the voice stereo: its side states start from silence.
    markUnits (0);
    // Marked before the first chorus is switched on; both the units and this state must then read
    // zero.
    sideState = 0.5;
    rig.set ("osc1_chorus", 1.0f);
    EXPECT_TRUE (unitsReset (0));
    EXPECT_EQ (sideState, 0.0);

    // Already on: a transfer leaves its running state alone.
    markUnits (0);
    // A rate change on a chorus that is already on must not restart its units.
    rig.set ("osc1_chorusrate", 30.0f);
    EXPECT_FALSE (unitsReset (0));

    // A second chorus starts its own units; the voice was stereo already.
    markUnits (1);
    // The voice is already stereo from oscillator 1's chorus, so this side state must keep its
    // mark while unit 1 restarts.
    sideState = 0.5;
    rig.set ("osc2_chorus", 1.0f);
    EXPECT_TRUE (unitsReset (1));
    EXPECT_FALSE (unitsReset (0));
    EXPECT_EQ (sideState, 0.5);

    // Switching oscillator 1's chorus off disables unit 0 in every set, while oscillator 2's units
    // stay enabled.
    rig.set ("osc1_chorus", 0.0f);
    for (const auto& set : v.chorus)
    {
        EXPECT_FALSE (set[0].enabled);
        EXPECT_TRUE (set[1].enabled);
    }
}

// A chorus rate comes either from its knob, mapped exponentially from 0.1 to 20 Hz, or from the
// oscillator's second LFO divided by 3 and limited to 20 Hz.
TEST (ParameterTransfer, ChorusRateFromItsKnobOrItsLfo)
{
    // Each case is a knob position, the LFO switch and the LFO 2 rate, together with the chorus
    // rate expected from them.
    struct Case { float knob; bool lfo; float lfoRate2; float expected; };
    const Case cases[] = {
        { 0.0f, false, 4.0f, 0.1f },
        { 64.0f, false, 4.0f, 1.4443f }, // 0.1 x 200^(64 / 127)
        { 127.0f, false, 4.0f, 20.0f },
        { 0.0f, true, 30.0f, 10.0f },    // LFO 2 / 3
        { 0.0f, true, 90.0f, 20.0f },    // limited to 20 Hz
    };

    for (const auto& c : cases)
    {
        // A fresh rig per case, so no earlier rate or switch state carries over.
        PreparedProcessor rig;
        // The chorus is switched on before its rate sources are set.
        rig.set ("osc3_chorus", 1.0f);
        rig.set ("osc3_chorusrate", c.knob);
        rig.set ("osc3_lforate2", c.lfoRate2);
        rig.set ("osc3_choruslfo", c.lfo ? 1.0f : 0.0f);

        // The third oscillator's chorus is unit 2 of each set. Voice 100 never played, so every
        // voice must receive the rate.
        for (const auto& set : rig.voice (100).chorus)
            EXPECT_NEAR (set[2].lfoRate, c.expected, 1.0e-3f) << c.knob << " " << c.lfo;
    }
}

// The exponentials of a curve are worked out again only when its amount changes, and a nearly
// straight curve keeps the constants it had.
TEST (ParameterTransfer, CurveConstantsAreKeptUntilTheAmountChanges)
{
    PreparedProcessor rig;
    auto& s = rig.voice (0).settings;

    // 50 % gives an amount of 16 × 0.5² = 4, so expNegA is e^-4 and inverseSpan is 1 / (1 - e^-4),
    // about 1.0187.
    rig.set ("hoover_curve", 50.0f);
    EXPECT_DOUBLE_EQ (s.hooverCurve.amount, 4.0);
    EXPECT_DOUBLE_EQ (s.hooverCurve.expNegA, std::exp (-4.0));
    EXPECT_DOUBLE_EQ (s.hooverCurve.inverseSpan, 1.0 / (1.0 - std::exp (-4.0)));

    // The exponentials are worked out only for a new amount.
    s.hooverCurve.expNegA = 0.125;
    // A change to another parameter leaves the overwritten 0.125 in place, which shows the
    // constants were not worked out again.
    rig.set ("hoover_mode", 7.0f);
    EXPECT_EQ (s.hooverCurve.expNegA, 0.125);
    // A negative percentage gives a negative amount, -4 here, so expNegA becomes e^4.
    rig.set ("hoover_curve", -50.0f);
    EXPECT_DOUBLE_EQ (s.hooverCurve.expNegA, std::exp (4.0));

    // A straight curve (amount below 0.001) keeps the constants it had.
    rig.set ("pitch_env_curve", 25.0f);
    // 25 % gives 16 × 0.25² = 1, which sets constants for a non-straight curve that can then be
    // kept.
    EXPECT_DOUBLE_EQ (s.pitchEnvCurve.amount, 1.0);
    const double kept = s.pitchEnvCurve.expNegA;
    rig.set ("pitch_env_curve", 0.5f); // 16 x 0.005^2 = 0.0004
    EXPECT_EQ (s.pitchEnvCurve.amount, 0.0);
    EXPECT_EQ (s.pitchEnvCurve.expNegA, kept);
}

// The FM lowpass state is cleared only when the cutoff changes, not on every transfer of the
// oscillator.
TEST (ParameterTransfer, FmLowpassIsClearedOnlyForANewCutoff)
{
    PreparedProcessor rig;
    auto& o = rig.voice (0).oscillators[1];
    // A running filter state that the check below expects to survive or be cleared.
    o.waveState[0].lowpass.s1 = 0.5;

    rig.set ("osc2_fmamt", 40.0f);
    EXPECT_EQ (o.waveState[0].lowpass.s1, 0.5) << "clearing it on any change would click";

    // A new cutoff clears the filter state and designs the filter. For example, g = tan(π × 1000 /
    // 48000), about 0.06554, gives b0 = g / (1 + g), about 0.06151.
    rig.set ("osc2_fmlp", 1000.0f);
    EXPECT_EQ (o.waveState[0].lowpass.s1, 0.0);
    EXPECT_FALSE (o.fmLowpass.bypassed);
    const double g = std::tan (juce::MathConstants<double>::pi * 1000.0 / 48000.0);
    EXPECT_NEAR (o.fmLowpass.b0, g / (1.0 + g), 1.0e-12);
}

// Unison is forced off for oscillators of a stacked voice, and the unison bypass switches turn it
// off for one oscillator each.
TEST (ParameterTransfer, StackedVoicesRunNoOscillatorUnison)
{
    PreparedProcessor rig;
    // Set by hand before unison is turned on; voice 19 is the unstacked neighbour that the check
    // compares against.
    rig.voice (20).stackedVoice = true;
    rig.set ("uni_enable", 1.0f);

    EXPECT_TRUE (rig.voice (19).oscillators[0].settings.unisonActive);
    EXPECT_FALSE (rig.voice (20).oscillators[0].settings.unisonActive);

    // uni_bypass3 affects only the third oscillator; the second one keeps unison active.
    rig.set ("uni_bypass3", 1.0f);
    EXPECT_TRUE (rig.voice (19).oscillators[1].settings.unisonActive);
    EXPECT_FALSE (rig.voice (19).oscillators[2].settings.unisonActive);
}

// A band filter is designed again only when its own values or the voice rate change.
TEST (ParameterTransfer, EqBandsAreDesignedOnlyWhenTheyChange)
{
    PreparedProcessor rig;
    // After the note, designRate is non-zero, which shows that a design has taken place.
    process (rig.p, 64, noteOn (60)); // a note gives the bands a frequency to be tuned from
    auto& v = rig.voice (0);
    ASSERT_GT (v.eq.slots[0].designRate, 0.0);

    // A sentinel written into a coefficient of each slot. Any design overwrites it, so a slot that
    // differs from the sentinel has been designed.
    constexpr double mark = 12345.0;
    auto markAll = [&v]
    {
        for (auto& slot : v.eq.slots)
            slot.design.section1.m1 = mark;
    };
    auto designed = [&v] (int slot) { return v.eq.slots[(size_t) slot].design.section1.m1 != mark; };

    markAll();
    // Neither an unrelated change nor a bypass switch may touch any design.
    rig.set ("hoover_mode", 3.0f);
    rig.set ("eq2_bypass", 1.0f); // bypass crossfades; it needs no design
    for (int slot = 0; slot < SynthVoice::numEqBands; ++slot)
        EXPECT_FALSE (designed (slot)) << slot;

    // geq_2 is band slot 10, so only that slot may be designed again.
    rig.set ("geq_2_gain", 6.0f);
    for (int slot = 0; slot < SynthVoice::numEqBands; ++slot)
        EXPECT_EQ (designed (slot), slot == 10) << slot;

    // A new voice rate (oversampling) designs every band at the next transfer.
    markAll();
    // Changes the voices' rate without changing any parameter. The next transfer must still design
    // every band for the new rate.
    rig.p.synth.setCurrentPlaybackSampleRate (96000.0);
    rig.p.applyParameters();
    for (int slot = 0; slot < SynthVoice::numEqBands; ++slot)
        EXPECT_TRUE (designed (slot)) << slot;
}

// Tests storeEqBandSettings alone. It copies the target into the stored band and returns whether a
// new filter design is needed.
TEST (ParameterTransfer, StoresBandSettingsAndAsksForADesignOnlyWhenNeeded)
{
    // Each case is a change to the band, the voice rate and whether a design is expected.
    struct Case { const char* what; std::function<void (EqBandSettings&)> change; double rate; bool design; };
    // Bypass and post are taken without a design. Shape values and a new rate need one, except
    // that a new rate alone does not need one for a band never designed.
    const Case cases[] = {
        { "nothing", [] (EqBandSettings&) {}, 48000.0, false },
        { "bypass", [] (EqBandSettings& b) { b.bypass = true; }, 48000.0, false },
        { "post", [] (EqBandSettings& b) { b.post = true; }, 48000.0, false },
        { "offset", [] (EqBandSettings& b) { b.offset = 20.0f; }, 48000.0, true },
        { "gain", [] (EqBandSettings& b) { b.gain = 6.0f; }, 48000.0, true },
        { "q", [] (EqBandSettings& b) { b.q = 3.0f; }, 48000.0, true },
        { "type", [] (EqBandSettings& b) { b.bp = 4; }, 48000.0, true },
        { "slope", [] (EqBandSettings& b) { b.slope = 2; }, 48000.0, true },
        { "rate", [] (EqBandSettings&) {}, 96000.0, true },
        { "rate of a band never designed", [] (EqBandSettings&) {}, 96000.0, false },
        { "gain of a band never designed", [] (EqBandSettings& b) { b.gain = 6.0f; }, 96000.0, true },
    };

    for (const auto& c : cases)
    {
        EqBandSettings stored;
        // A designRate of 0 marks a band that has never been designed; the other cases start as
        // designed at 48 kHz.
        stored.designRate = juce::String (c.what).contains ("never") ? 0.0 : 48000.0;
        // A sentinel level: it must still be there when the case leaves the target gain at 0.
        stored.linearGain = 0.75f; // a gain that is not new keeps its level

        auto target = stored;
        c.change (target);
        // Sets the linear gain of the target the way a conversion would: for example, a gain of 6
        // dB gives 10^(6/20), about 1.995.
        target.linearGain = (float) std::pow (10.0, target.gain / 20.0);

        EXPECT_EQ (storeEqBandSettings (stored, target, c.rate), c.design) << c.what;
        EXPECT_EQ (stored.offset, target.offset) << c.what;
        EXPECT_EQ (stored.bp, target.bp) << c.what;
        EXPECT_EQ (stored.bypass, target.bypass) << c.what;
        EXPECT_EQ (stored.post, target.post) << c.what;
        // The stored level takes the target's only when the target gain is non-zero. With a gain
        // of 0 it keeps the sentinel 0.75.
        EXPECT_EQ (stored.linearGain, target.gain != 0.0f ? target.linearGain : 0.75f) << c.what;
    }
}

//==============================================================================
TEST (ParameterTransfer, AllocatesNothing)
{
    // Two notes give the voices running state, so the side effects below have state to reset.
    PreparedProcessor rig;
    process (rig.p, 64, noteOn (60));
    process (rig.p, 64, noteOn (64));

    // Every switch with a side effect, both ways, and values of every kind.
    const std::pair<const char*, float> changes[] = {
        { "preamp", 3.0f }, { "fm_last", 1.0f }, { "osc2_chorus", 1.0f }, { "osc1_chorus", 1.0f },
        { "clipper_mode", 1.0f }, { "osc1_fmmode", 2.0f }, { "eqswap", 1.0f }, { "squeeze", 1.0f },
        { "hoover_curve", 30.0f }, { "osc3_fmlp", 900.0f }, { "eq1_2_bp", 3.0f }, { "geq_slope", 2.0f },
        { "osc2_choruslfo", 1.0f }, { "osc1_lfo1freq", 12.0f }, { "preamp", 0.0f }, { "fm_last", 0.0f },
        { "osc2_chorus", 0.0f }, { "clipper_mode", 2.0f }, { "eqswap", 0.0f }, { "portamento_mode", 2.0f },
    };

    // Summed over all changes, so a single allocation anywhere makes the test fail.
    int64_t total = 0;
    // The list turns each switch with a side effect on and back off, so both directions are
    // counted.
    for (const auto& [id, value] : changes)
    {
        setParameter (rig.p, id, value); // the host's side, which may allocate
        // Counting covers only applyParameters, which runs after the host-side write above.
        ScopedAllocationCount allocations;
        rig.p.applyParameters();
        total += allocations.count();
    }
    // The message notes when the counter sees only operator new, so a passing run cannot be taken
    // as proof that no malloc happened.
    EXPECT_EQ (total, 0) << (AllocationCounter::seesMalloc() ? "" : "(operator new only)");
}
