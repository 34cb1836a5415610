// The chorus-LFO rates of the processor and the shared chorus-LFO phases that
// block processing hands to the voices.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "engine/support/MappingFunctions.h"
#include "engine/voice/SynthVoice.h"

#include <cmath>
#include <limits>

using testsupport::setParameter;

namespace
{
// One oscillator's chorus-LFO parameters as a case sets them; bpm is not a parameter but is
// written straight into the processor's hostBpm, so no play head is needed for the synced cases.
struct ChorusLfoSetting
{
    bool chorus = false;
    bool lfo = false;
    float knob = 64.0f;
    float lfoRate2 = 30.0f;
    bool sync = false;
    bool keytrack = false;
    double bpm = 0.0;
};

// Every field is written on each call, so a setting applied over an earlier one leaves nothing of
// it behind on that oscillator; hostBpm is one value for the whole processor and keeps the last
// one written.
void apply (QuillfenAudioProcessor& p, int oscIndex, const ChorusLfoSetting& s)
{
    auto id = [oscIndex] (const char* suffix) { return makeOscParamId (oscIndex, suffix); };
    setParameter (p, id ("chorus"), s.chorus ? 1.0f : 0.0f);
    setParameter (p, id ("choruslfo"), s.lfo ? 1.0f : 0.0f);
    setParameter (p, id ("chorusrate"), s.knob);
    setParameter (p, id ("lforate2"), s.lfoRate2);
    setParameter (p, id ("lfo2sync"), s.sync ? 1.0f : 0.0f);
    setParameter (p, id ("lfo2kt"), s.keytrack ? 1.0f : 0.0f);
    p.hostBpm = s.bpm;
}

// Reports whatever position the test last put in info, so a test can stop or start the transport
// between blocks.
struct FixedPlayHead : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

SynthVoice& voiceAt (QuillfenAudioProcessor& p, int index)
{
    return *dynamic_cast<SynthVoice*> (p.synth.getVoice (index));
}

constexpr double knobDefaultRate = 1.4442; // 0.1 x 200^(64 / 127)
} // namespace

TEST (ChorusLfoRate, FromTheKnobOrFromLfo2)
{
    // LFO 2's knob at 30, synced at 120 BPM, then divided by 3 like the unsynced cases (30 there
    // gives 10 Hz).
    const double synced120 = tempoSyncRate (normaliseLfoRate (30.0f), 120.0) / 3.0;

    struct Case { const char* what; ChorusLfoSetting s; double rate; double keytrack; };
    // The rate follows LFO 2 (a third of it, capped at 20 Hz) only with both the chorus and its
    // LFO switch on, else the knob; the key-track rate is that third uncapped (90 gives 30) and is
    // 0 unless the LFO is on, key tracking is on and no host tempo syncs it.
    const Case cases[] = {
        { "knob at 0", { false, false, 0.0f }, 0.1, 0.0 },
        { "knob at its default", { false, false, 64.0f }, knobDefaultRate, 0.0 },
        { "knob at 127", { true, false, 127.0f }, 20.0, 0.0 },
        { "LFO switch without the chorus", { false, true, 0.0f, 30.0f }, 0.1, 0.0 },
        { "a third of LFO 2", { true, true, 0.0f, 30.0f }, 10.0, 0.0 },
        { "at most 20 Hz", { true, true, 0.0f, 90.0f }, 20.0, 0.0 },
        { "a stopped LFO 2", { true, true, 127.0f, 0.0f }, 0.0, 0.0 },
        { "sync without a host tempo", { true, true, 0.0f, 30.0f, true, false, 0.0 }, 10.0, 0.0 },
        { "synced to the host", { true, true, 0.0f, 30.0f, true, false, 120.0 }, synced120, 0.0 },
        { "key-tracked", { true, true, 0.0f, 30.0f, false, true }, 10.0, 10.0 },
        { "key-tracked past 20 Hz", { true, true, 0.0f, 90.0f, false, true }, 20.0, 30.0 },
        { "key tracking needs the LFO", { true, false, 0.0f, 30.0f, false, true }, 0.1, 0.0 },
        { "key tracking of a synced LFO with a tempo", { true, true, 0.0f, 30.0f, true, true, 120.0 }, synced120, 0.0 },
        { "key tracking of a synced LFO without a tempo", { true, true, 0.0f, 30.0f, true, true, 0.0 }, 10.0, 10.0 },
    };

    // One processor serves every case; apply rewrites all parameters of each oscillator, so no
    // case leans on the one before.
    QuillfenAudioProcessor p;
    for (const auto& c : cases)
    {
        for (int k = 0; k < 3; ++k)
        {
            apply (p, k, c.s);
            EXPECT_EQ (p.isChorusLfoOn (k), c.s.chorus && c.s.lfo) << c.what;
            // The 1e-3 tolerance covers knobDefaultRate being rounded to four places.
            EXPECT_NEAR (p.getChorusLfoRate (k), c.rate, 1.0e-3) << c.what << ", oscillator " << k + 1;
            EXPECT_NEAR (p.getChorusLfoKeytrackRate (k), c.keytrack, 1.0e-4) << c.what << ", oscillator " << k + 1;
        }
    }
}

TEST (ChorusLfoRate, OscillatorsOutOfRangeAndNonFiniteValues)
{
    QuillfenAudioProcessor p;
    // Indices below 0 and from 3 up read as an oscillator with the chorus LFO off, the default
    // knob and no key tracking.
    for (const int k : { -1, 3, 1000 })
    {
        EXPECT_FALSE (p.isChorusLfoOn (k));
        EXPECT_NEAR (p.getChorusLfoRate (k), knobDefaultRate, 1.0e-3);
        EXPECT_EQ (p.getChorusLfoKeytrackRate (k), 0.0);
    }

    // A value that is not a number reads as the parameter's default.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    apply (p, 0, { true, false, 127.0f });
    // Stored into the raw value, past setParameter, so the processor's own reading must handle the
    // NaN.
    p.parameters.getRawParameterValue ("osc1_chorusrate")->store (nan);
    EXPECT_NEAR (p.getChorusLfoRate (0), knobDefaultRate, 1.0e-3);

    // Chorus and LFO on, key-tracked and unsynced, LFO 2 at 90, before its rate is made NaN.
    apply (p, 1, { true, true, 0.0f, 90.0f, false, true });
    p.parameters.getRawParameterValue ("osc2_lforate2")->store (nan);
    EXPECT_NEAR (p.getChorusLfoRate (1), 4.0 / 3.0, 1.0e-4); // LFO 2's default: 4 Hz
    EXPECT_NEAR (p.getChorusLfoKeytrackRate (1), 4.0 / 3.0, 1.0e-4);

    // A NaN in the LFO switch leaves isChorusLfoOn false although the chorus is on.
    p.parameters.getRawParameterValue ("osc2_choruslfo")->store (nan);
    EXPECT_FALSE (p.isChorusLfoOn (1));
}

TEST (ChorusLfoRate, BlocksShareOnePhasePerOscillator)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;

    QuillfenAudioProcessor p;
    FixedPlayHead head;
    head.info.setBpm (120.0);
    head.info.setIsPlaying (false);
    p.setPlayHead (&head);
    // The play head is set before prepareToPlay and reports 120 BPM with the transport stopped, so
    // the first blocks take no phase from it.
    p.prepareToPlay (rate, block);

    apply (p, 1, { true, true, 0.0f, 30.0f, false, true, 0.0 }); // 10 Hz, key-tracked at 10 Hz
    apply (p, 2, { true, false, 127.0f });                       // the knob: 20 Hz

    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer none;
    p.processBlock (b, none);

    // 480 samples at 10 Hz and 48 kHz: a tenth of a cycle.
    EXPECT_NEAR (p.chorusLfoPhase[1], 0.1, 1.0e-9);
    EXPECT_NEAR (p.chorusLfoPhase[2], 0.2, 1.0e-9);
    // Oscillator 1 keeps the defaults: 480 samples are 0.01 s, times the default knob rate.
    EXPECT_NEAR (p.chorusLfoPhase[0], 0.01 * p.getChorusLfoRate (0), 1.0e-9) << "a chorus that is off moves along";

    // Voice 5 is free: it holds the block's values once the block uses it.
    auto& v = voiceAt (p, 5);
    // The checks on this voice read its fields after catchUpWithBlock has given it the last
    // block's values.
    v.catchUpWithBlock();
    // Oscillator 2's chorus runs at LFO 2's 10 Hz and key-tracks at 10 Hz; oscillator 3's follows
    // the knob, so its key-track rate is 0.
    EXPECT_FLOAT_EQ (v.chorus[4][1].lfoRate, 10.0f);
    EXPECT_FLOAT_EQ (v.chorusKeytrackRate[1], 10.0f);
    EXPECT_EQ (v.chorusKeytrackRate[2], 0.0f);

    // A key-tracked chorus keeps the phase its own notes gave it; the others
    // start every block at the shared phase.
    for (auto& set : v.chorus)
    {
        // Both phases are moved off the shared value, so the next block shows which of them is
        // kept.
        set[1].lfoPhase = 0.7;
        set[2].lfoPhase = 0.7;
    }
    p.processBlock (b, none);
    v.catchUpWithBlock();
    for (const auto& set : v.chorus)
    {
        EXPECT_EQ (set[1].lfoPhase, 0.7);
        // Oscillator 3 restarts at the shared phase the first block left, 0.2, while the processor
        // moves on another 0.2 to 0.4.
        EXPECT_NEAR (set[2].lfoPhase, 0.2, 1.0e-9);
    }
    EXPECT_NEAR (v.chorusLfoPhase[2], 0.2, 1.0e-9);
    EXPECT_NEAR (p.chorusLfoPhase[2], 0.4, 1.0e-9);

    // The transport starts at 1.05 s: the phase is where 20 Hz would be by then.
    head.info.setIsPlaying (true);
    head.info.setTimeInSeconds (1.05);
    p.processBlock (b, none);
    v.catchUpWithBlock();
    EXPECT_NEAR (v.chorusLfoPhase[2], 0.0, 1.0e-9); // 21 whole cycles
    // After the block the processor's phase has run 480 samples at 20 Hz from that 0, giving 0.2
    // instead of going on from 0.4.
    EXPECT_NEAR (p.chorusLfoPhase[2], 0.2, 1.0e-9);
}
