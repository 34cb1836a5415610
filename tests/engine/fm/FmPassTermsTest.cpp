// The passes after an oscillator's main rendering in a sample (the "fm_last"
// second pass, the FM-free copy, a ring partner's pass) take the main pass's
// LFO phase offset and shape: with both moving every sample, the voice must
// render as one that works them out for every pass.

#include "VoiceTestRig.h"
#include "engine/fm/FmModulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
enum class Extra
{
    secondPass,
    fmFreeCopy,
    ringPartner
};

void setUp (SynthVoice& v, Extra extra)
{
    v.prepareBuffers (48000.0);
    const int waves[] = { waveShapeSaw2, waveShapeSquare, waveShapeSine };
    for (int k = 0; k < 3; ++k)
    {
        auto& s = v.oscillators[(size_t) k].settings;
        s.level = s.levelSquared = 1.0f;
        s.wave = waves[k];
        s.coarse = k * 7;
        s.pwm = 0.4f;
        s.lforate = 6.0f + (float) k;
        s.lforate2 = 2.5f;
        s.lfophase = 120.0f;
        s.lfophase2 = 45.0f;
        s.lfopwm = 0.5f;
        s.fmlp = 5000.0f;
        v.updateFmLowpass (k);
    }

    auto& a = v.oscillators[0].settings;
    auto& b = v.oscillators[1].settings;
    auto& c = v.oscillators[2].settings;
    // The pre-shaper DC adjustment reads the shape of every pass in full precision.
    v.settings.dcAdjustPre = true;
    a.fmsrc = 2;
    a.fmamt = 50.0f;
    b.fmsrc = 4;
    b.fmamt = 40.0f;

    switch (extra)
    {
        case Extra::secondPass:
            a.fmsrc = 6;
            b.fmsrc = 1;
            v.settings.fm_last = true;
            break;
        case Extra::fmFreeCopy:
            v.settings.fm_mix = 0.6f;
            break;
        case Extra::ringPartner:
            // A folding cycle between 1 and 2 with 3 ring-modulating 1.
            a.fmPostEqOn = a.fmPostEqFold = true;
            a.ring = 2;
            a.ringamt = 50.0f;
            b.fmsrc = 1;
            b.fmamt = 60.0f;
            b.fmPostEqOn = b.fmPostEqFold = true;
            c.fmsrc = 2;
            c.fmamt = 60.0f;
            c.fmPostEqOn = true;
            break;
    }
}

bool extraPassRan (const SynthVoice& v, Extra extra)
{
    for (const auto& f : v.fmState.oscillators)
    {
        if (extra == Extra::secondPass && f.passKind == fm::FmPassMarks::fmLastKind)
            return true;
        if (extra == Extra::fmFreeCopy && f.thirdStateUse == OscillatorFmState::thirdFmFree)
            return true;
        if (extra == Extra::ringPartner && f.thirdStateUse == OscillatorFmState::thirdRingPartner)
            return true;
    }
    return false;
}

// The doubles a pass leaves: its last phase offset and its low pass's state,
// where a last-bit change of either term shows before the output rounds it off.
void appendPassStates (std::vector<double>& states, const SynthVoice& v)
{
    for (size_t k = 0; k < v.oscillators.size(); ++k)
    {
        for (const double last : v.fmState.oscillators[k].lastExtraOffset)
            states.push_back (last);
        for (const auto& block : v.oscillators[k].waveState)
            states.push_back (block.lowpass.s1);
    }
}
} // namespace

TEST (FmPassTerms, ExtraPassesRenderAsWhenTheyWorkOutTheirOwnLfoTerms)
{
    struct Case
    {
        const char* name;
        Extra extra;
    };
    const Case cases[] = {
        { "fm_last second pass", Extra::secondPass },
        { "FM-free copy", Extra::fmFreeCopy },
        { "ring partner pass", Extra::ringPartner },
    };

    for (const auto& c : cases)
    {
        std::vector<float> reference;
        std::vector<double> referenceStates;
        for (const int blockSize : { 0, 512, 7 })
        {
            // 0: spans of 512 that work the terms out for every pass.
            VoiceRig rig (48000.0);
            auto& v = rig.voice();
            v.withoutShortcuts = blockSize == 0;
            setUp (v, c.extra);
            rig.synth.noteOn (1, 50, 1.0f);

            std::vector<float> out;
            std::vector<double> states;
            for (int chunk = 0; chunk < 9; ++chunk)
            {
                rig.renderBothInto (out, 448, blockSize > 0 ? blockSize : 512);
                appendPassStates (states, v);
            }
            ASSERT_TRUE (extraPassRan (v, c.extra)) << c.name;

            if (referenceStates.empty())
                referenceStates = states;

            ASSERT_EQ (states.size(), referenceStates.size()) << c.name;
            for (size_t i = 0; i < states.size(); ++i)
                ASSERT_EQ (states[i], referenceStates[i]) << c.name << ", blocks of " << blockSize << ", state " << i;

            ASSERT_NO_FATAL_FAILURE (
                takeOrMatchReference (reference, out, std::string (c.name) + ", blocks of " + std::to_string (blockSize)));
        }
    }
}
