// A voice skips its chorus design check while nothing the check reads has changed
// since it last passed. Whatever changes between spans (any one unit's LFO rate, a
// unit's design or signal touched directly) must leave every unit, heard or not,
// designed as in a voice that checks every span, and the output the same bits.

#include "SameBits.h"
#include "VoiceTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The voice is built and prepared at this rate. The "another key" change designs at this same rate
// so that only its key differs, unlike the 44100 change.
constexpr double fs = 48000.0;

// Each change is applied to the voice mid-note, between two renders, and named in failures.
struct Change
{
    std::string name;
    std::function<void (SynthVoice&)> apply;
};

// The list starts with one change per chorus unit, each a one-ulp nudge to that unit's LFO rate.
// This is the smallest edit the check can see. Then come direct edits to single units: a redesign
// with other arguments, a cleared signal, a reset and a copied state. Last come voice-level
// inputs: the pitch bend ratio, and the key tracking and key-tracked rate of oscillator 2, whose
// units renderThrough leaves disabled.
std::vector<Change> changes()
{
    std::vector<Change> list;

    // Every unit's place in the check, one ulp at a time.
    for (int set = 0; set < SynthVoice::numChorusSets; ++set)
        for (int o = 0; o < SynthVoice::numOscillators; ++o)
            list.push_back ({ "the LFO rate of set " + std::to_string (set) + ", oscillator " + std::to_string (o),
                              [set, o] (SynthVoice& v)
                              {
                                  auto& rate = v.chorus[(size_t) set][(size_t) o].lfoRate;
                                  // Rates start at 0.6 and rise by 0.05 per unit, all far below
                                  // 100, so nextafter toward 100 always steps each rate up by one
                                  // float.
                                  rate = std::nextafter (rate, 100.0f);
                              } });

    list.push_back ({ "a unit designed directly for another key", [] (SynthVoice& v)
                      { v.chorus[SynthVoice::secondPostEqChorus][1].updateCoefficients (fs, 2.5, true, 0.0); } });
    list.push_back ({ "a unit designed directly at another rate", [] (SynthVoice& v)
                      { v.chorus[SynthVoice::secondMixChorus][2].updateCoefficients (44100.0, 1.0, false, 0.0); } });
    list.push_back ({ "a unit designed directly with a key-tracked LFO", [] (SynthVoice& v)
                      { v.chorus[SynthVoice::mixChorus][0].updateCoefficients (fs, 1.0, false, 0.7); } });
    list.push_back ({ "one unit's signal cleared", [] (SynthVoice& v)
                      { v.chorus[SynthVoice::postEqTapChorus][0].clearSignal(); } });
    list.push_back ({ "one unit reset", [] (SynthVoice& v) { v.chorus[SynthVoice::preEqTapChorus][2].reset(); } });
    list.push_back ({ "one unit takes another's state", [] (SynthVoice& v)
                      { v.chorus[SynthVoice::secondPreEqChorus][0].copyStateFrom (v.chorus[SynthVoice::preEqTapChorus][0]); } });
    list.push_back ({ "the pitch wheel under key tracking", [] (SynthVoice& v) { v.pitchBendRatio = 1.12; } });
    list.push_back ({ "the key tracking of an unheard oscillator", [] (SynthVoice& v)
                      { v.oscillators[2].settings.choruskt = true; } });
    list.push_back ({ "the key-tracked LFO rate of an unheard oscillator", [] (SynthVoice& v)
                      { v.chorusKeytrackRate[2] = 0.45f; } });
    return list;
}

// What a unit's design left, as doubles (the floats widened exactly).
std::vector<double> designOf (const SynthVoice& v)
{
    // Values go in a fixed order, so index i is the same field of the same unit in both runs.
    // First come each unit's three filter sections, then each unit's LFO, scale and design-key
    // values, with `fresh` as 1 or 0.
    std::vector<double> d;
    for (const auto& set : v.chorus)
        for (const auto& u : set)
            for (const auto& s : { u.highPass, u.lowPass1, u.lowPass2 })
                d.insert (d.end(), { s.a1, s.a2, s.a3, s.k });
    for (const auto& set : v.chorus)
        for (const auto& u : set)
            d.insert (d.end(), { u.lfoStep, (double) u.delayOffset, (double) u.depth, (double) u.lfoSmoothing, u.scale,
                                 u.scaleTarget, u.scaleSmoothing, u.designRate, u.keyRatio, u.coefficientKeyedRate,
                                 (double) u.coefficientLfoRate, u.fresh ? 1.0 : 0.0 });
    return d;
}

struct Run
{
    std::vector<float> out;
    std::vector<double> design;
};

// With fresh set, the voice rebuilds its set-up every span; without it, the voice may skip the
// chorus check. The note renders for 700 samples before the change and 300 after it. The design is
// then read, and 300 more samples make sure the output also carries whatever design was left.
Run renderThrough (const Change& c, int blockSize, bool fresh)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    v.prepareBuffers (fs);
    v.setupAlwaysFresh = fresh;

    // Chorus heard on oscillators 0 and 1; every unit at an LFO rate of its own.
    v.oscillators[1].settings.level = 0.5f;
    // The squared level is written by hand to match the level (0.5² = 0.25), since the settings
    // are set directly.
    v.oscillators[1].settings.levelSquared = 0.25f;
    v.oscillators[0].settings.choruskt = true;
    v.chorusKeytrackRate[1] = 1.2f;
    for (int set = 0; set < SynthVoice::numChorusSets; ++set)
        for (int o = 0; o < SynthVoice::numOscillators; ++o)
        {
            auto& unit = v.chorus[(size_t) set][(size_t) o];
            unit.enabled = o < 2;
            // The rates are 0.6 plus 0.05 times each unit's flat index, so each unit has its own
            // rate. A unit designed from another's inputs would then show as a different value.
            unit.lfoRate = 0.6f + 0.05f * (float) (set * SynthVoice::numOscillators + o);
        }

    Run run;
    rig.synth.noteOn (1, 57, 1.0f);
    rig.renderBothInto (run.out, 700, blockSize);
    c.apply (v);
    rig.renderBothInto (run.out, 300, blockSize);
    run.design = designOf (v);
    rig.renderBothInto (run.out, 300, blockSize);
    return run;
}
} // namespace

TEST (ChorusDesignMemo, SkippedChecksLeaveEveryUnitAsACheckEverySpan)
{
    // Block size 1 makes every sample its own block. Block size 37 leaves partial last blocks in
    // each render.
    for (const auto& c : changes())
        for (const int blockSize : { 64, 37, 1 })
        {
            const auto kept = renderThrough (c, blockSize, false);
            const auto checked = renderThrough (c, blockSize, true);
            ASSERT_EQ (kept.design.size(), checked.design.size());
            for (size_t i = 0; i < kept.design.size(); ++i)
                ASSERT_TRUE (sameBits (kept.design[i], checked.design[i]))
                    << c.name << ", blocks of " << blockSize << ", design value " << i;
            ASSERT_EQ (kept.out.size(), checked.out.size());
            for (size_t i = 0; i < kept.out.size(); ++i)
                ASSERT_TRUE (sameBits (kept.out[i], checked.out[i])) << c.name << ", blocks of " << blockSize << ", sample " << i;
        }
}
