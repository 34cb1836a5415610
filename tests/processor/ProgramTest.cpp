// The ten factory programs: names, selection rules and what each program holds.

#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "processor/FactoryPrograms.h"
#include "processor/StateDocument.h"

#include <set>

using namespace StateTest;

namespace
{
// Checks the ten factory programs: their names and how bad indexes are reported, that each stored
// document is a full current state, what selecting a program resets or keeps, when a repeated or
// early selection is ignored, and the settings and kick memory each program leaves behind. Helpers
// count parameters away from their defaults, select a program after clearing the guard that blocks
// changes right after a state load, and build the two fixed envelope sets the kick memory is
// compared with. programNames holds the names in program order and is indexed by program number.
const char* const programNames[] = {
    "INIT", "Default HOOVER", "Default HOOVER short", "THE VANTREL's 909 Clap", "THE VANTREL's 909 Kick",
    "THE VANTREL's 909 Rim", "THE VANTREL's 909 Snare", "THE VANTREL's Hihat", "THE VANTREL's Splash", "THE VANTREL's Tom",
};

int parametersAwayFromDefault (QuillfenAudioProcessor& p)
{
    // Counting goes by raw value, so a parameter moved and set back counts as default;
    // TellingSettings compares the count with each program's expected number.
    int n = 0;
    for (auto* param : p.getParameters())
        if (raw (p, paramId (param)) != defaultOf (p, paramId (param)))
            ++n;
    return n;
}

void select (QuillfenAudioProcessor& p, int program)
{
    // Without clearing the guard, a selection made soon after a state load would be ignored, as
    // ChangesRightAfterAStateLoadAreIgnored shows.
    leaveProgramGuard (p);
    p.setCurrentProgram (program);
}

// The envelope values of a set, for a program's own envelopes or the fixed sets.
KickMemory::Values defaultEnvelopes()
{
    // Each oscillator has six slots starting at 6 * osc, with hold-decay at 18 + osc and attack
    // curve at 21 + osc; every slot not set here stays zero. For example, oscillator 2's decay is
    // slot 15.
    KickMemory::Values v {};
    for (int osc = 0; osc < 3; ++osc)
    {
        v[(size_t) (6 * osc + 3)] = 5.0f; // decay
        v[(size_t) (6 * osc + 4)] = 1.0f; // sustain
        v[(size_t) (18 + osc)] = 5.0f;    // hold-decay
    }
    return v;
}

KickMemory::Values seedEnvelopes()
{
    // Unlike the default set, decay stays zero here and release, hold-decay and attack curve are
    // set; for oscillator 0 these are slots 5, 18 and 21.
    KickMemory::Values v {};
    for (int osc = 0; osc < 3; ++osc)
    {
        v[(size_t) (6 * osc + 4)] = 1.0f;  // sustain
        v[(size_t) (6 * osc + 5)] = 0.1f;  // release
        v[(size_t) (18 + osc)] = 60.0f;    // hold-decay
        v[(size_t) (21 + osc)] = 17.3f;    // attack curve
    }
    return v;
}

void expectSet (const KickMemory::Values& actual, const KickMemory::Values& expected, const juce::String& what)
{
    // The tolerance is absolute 1e-4 below magnitude 1 and relative above it, so an expected 60
    // allows 0.006. A failure names the slot by its parameter id.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f * std::max (1.0f, std::abs (expected[i])))
            << what << " " << StateDocument::kickMemoryParameterId ((int) i);
}
} // namespace

TEST (Program, NamesAndIndexes)
{
    QuillfenAudioProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), programNames[i]) << i;

    // A negative index, one past the end, a large index and the most negative int all give an
    // empty name.
    for (int bad : { -1, 10, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (p.getProgramName (bad), "") << bad;

    // Whatever the stored index, the host hears one of the ten.
    for (const auto& [stored, reported] : std::vector<std::pair<int, int>> { { 42, 9 }, { -5, 0 }, { 7, 7 } })
    {
        p.currentProgram.store (stored);
        EXPECT_EQ (p.getCurrentProgram(), reported) << stored;
    }

    // Renaming is not offered.
    p.changeProgramName (3, "Mine");
    // changeProgramName leaves the name untouched, so the factory name is still reported.
    EXPECT_EQ (p.getProgramName (3), "THE VANTREL's 909 Clap");
}

TEST (Program, EveryDocumentIsACompleteCurrentState)
{
    QuillfenAudioProcessor p;
    std::set<juce::String> allIds;
    for (auto* param : p.getParameters())
        allIds.insert (paramId (param));

    // Each document must parse as a PARAMETERS element at state version 3, without an XML
    // declaration or a vantrelProgram attribute. It must hold one PARAM with a value for every
    // parameter the processor has and for no other id, plus KICK_MEMORY and EDITOR_VIEW children,
    // where none of fm0 to fm2 may be stored.
    for (int i = 0; i < 10; ++i)
    {
        const auto& program = factoryPrograms()[(size_t) i];
        EXPECT_STREQ (program.name, programNames[i]);

        auto xml = juce::parseXML (juce::String::fromUTF8 (program.document));
        ASSERT_NE (xml, nullptr) << program.name;
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
        EXPECT_EQ (xml->getStringAttribute ("vantrelStateVersion"), "3") << program.name;
        EXPECT_FALSE (xml->hasAttribute ("vantrelProgram")) << program.name;
        EXPECT_FALSE (juce::String (program.document).startsWith ("<?xml")) << program.name;

        std::set<juce::String> ids;
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            EXPECT_TRUE (child->hasAttribute ("value")) << program.name;
            ids.insert (child->getStringAttribute ("id"));
        }
        EXPECT_EQ (ids, allIds) << program.name;

        ASSERT_NE (xml->getChildByName ("KICK_MEMORY"), nullptr) << program.name;
        const auto* view = xml->getChildByName ("EDITOR_VIEW");
        ASSERT_NE (view, nullptr) << program.name;
        EXPECT_FALSE (view->hasAttribute ("fm0") || view->hasAttribute ("fm1") || view->hasAttribute ("fm2")) << program.name;
    }
}

TEST (Program, InitResetsEverythingButOversampling)
{
    QuillfenAudioProcessor p;
    juce::Random random (3);
    scramble (p, random);
    // Oversampling is set after scrambling so that its value is known; INIT must leave it while
    // every other parameter returns to its default.
    setRaw (p, "oversampling", 3.0f); // "8x"
    // Marking the kick memory initialized shows that INIT clears the flag and resets the normal
    // set to the defaults and the kick set to zeros.
    p.kickMemory.initialized = true;

    select (p, 0);

    for (auto* param : p.getParameters())
    {
        const auto id = paramId (param);
        EXPECT_EQ (raw (p, id), id == "oversampling" ? 3.0f : defaultOf (p, id)) << id;
    }
    EXPECT_FALSE (p.kickMemory.initialized);
    expectSet (p.kickMemory.normal, defaultEnvelopes(), "INIT normal");
    expectSet (p.kickMemory.kick, {}, "INIT kick");
    EXPECT_EQ (p.getEditorViewState(), EditorViewState {});
}

TEST (Program, AProgramKeepsTheCurrentOversampling)
{
    // After program 4 is selected, which turns kick_mode on, each of these oversampling values
    // must survive unchanged.
    for (const float factor : { 0.0f, 3.0f, 4.0f })
    {
        QuillfenAudioProcessor p;
        setRaw (p, "oversampling", factor);
        select (p, 4);
        EXPECT_EQ (p.getCurrentProgram(), 4);
        EXPECT_EQ (raw (p, "oversampling"), factor);
        EXPECT_EQ (raw (p, "kick_mode"), 1.0f);
    }
}

TEST (Program, ChangesRightAfterAStateLoadAreIgnored)
{
    QuillfenAudioProcessor source;
    select (source, 7);
    const auto chunk = save (source);

    QuillfenAudioProcessor p;
    // No state load has happened on a fresh processor, so this change is not blocked.
    p.setCurrentProgram (4); // the first change after construction goes through
    EXPECT_EQ (p.getCurrentProgram(), 4);

    // Loading the state also restores the saved program index 7 and opens the window in which
    // selections are ignored.
    load (p, chunk);
    EXPECT_EQ (p.getCurrentProgram(), 7);
    const auto restored = plainValues (p);

    // A host that restores a project and then selects a program keeps the restored state.
    for (int program : { 4, 7, 0 })
    {
        p.setCurrentProgram (program);
        EXPECT_EQ (p.getCurrentProgram(), 7) << program;
        EXPECT_EQ (plainValues (p), restored) << program;
    }

    // Moving the recorded restore time back simulates elapsed time: 1500 ms ago is still inside
    // the window, while 2001 ms ago is past it.
    p.lastStateRestoreMs.store (juce::Time::getMillisecondCounterHiRes() - 1500.0);
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 7) << "still inside the window";

    p.lastStateRestoreMs.store (juce::Time::getMillisecondCounterHiRes() - 2001.0);
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 4);

    // Program changes do not move the window: changes in quick succession all take effect.
    p.setCurrentProgram (5);
    p.setCurrentProgram (6);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    // Program 6 sets master_volume to -2.2, so this value shows that its document was loaded and
    // not just its index stored.
    EXPECT_FLOAT_EQ (raw (p, "master_volume"), -2.2f);
}

TEST (Program, ReselectingReloadsOnlyAfterAChange)
{
    QuillfenAudioProcessor p;
    select (p, 4);
    // getStateLoadCount counts documents actually loaded, so the checks below tell a reload apart
    // from a selection that changes nothing.
    const int loads = p.getStateLoadCount();

    p.setCurrentProgram (4);
    EXPECT_EQ (p.getStateLoadCount(), loads) << "nothing changed: nothing reloaded";

    // Moved and moved back to the very same value counts as unchanged.
    const float release = raw (p, "osc1_env_r");
    setRaw (p, "osc1_env_r", 0.3f);
    setRaw (p, "osc1_env_r", release);
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getStateLoadCount(), loads);

    setRaw (p, "osc1_env_r", 0.3f);
    p.setCurrentProgram (4);
    // A real difference makes reselection reload the program, which also puts osc1_env_r back to
    // the program's value.
    EXPECT_EQ (p.getStateLoadCount(), loads + 1);
    EXPECT_FLOAT_EQ (raw (p, "osc1_env_r"), release);

    // A snapshot that is no number never matches.
    p.programValues[10] = std::nanf ("");
    EXPECT_TRUE (p.parametersDifferFromProgram());
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getStateLoadCount(), loads + 2);
    EXPECT_FALSE (p.parametersDifferFromProgram());

    // Another program always loads; an index outside 0..9 never does.
    p.setCurrentProgram (9);
    EXPECT_EQ (p.getStateLoadCount(), loads + 3);
    // Rejected indexes leave both the current program and the load count untouched.
    for (int bad : { -1, 10 })
    {
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.getCurrentProgram(), 9);
        EXPECT_EQ (p.getStateLoadCount(), loads + 3);
    }
}

TEST (Program, ALoadRaisesRestoringStateUntilTheMessageThreadRuns)
{
    QuillfenAudioProcessor p;
    select (p, 3);
    // Selecting alone leaves restoringState set, and it clears only once the pending messages have
    // been handled.
    EXPECT_TRUE (p.restoringState.load());
    runPendingMessages();
    EXPECT_FALSE (p.restoringState.load());
}

TEST (Program, TellingSettings)
{
    struct Setting { const char* id; float value; };
    struct Case
    {
        int program;
        int differing;
        std::vector<Setting> settings;
        EditorViewState view;
    };

    // "osc*_x" entries apply to all three oscillators.
    const std::vector<Setting> hoover = {
        { "portamento_mode", 1 }, { "auto_glide", 1 }, { "clipper_mode", 3 }, { "dcadjust", 3 }, { "hoover_mode", 24 },
        { "hoover_curve", -40 }, { "fm_last", 1 }, { "fm_mix", 25 }, { "kt_hoover", 1 }, { "kt_hoover_amt", 273 }, { "eqswap", 1 },
        { "osc*_fmsrc", 7 }, { "osc*_fmamt", 100 }, { "osc*_fmposteq", 2 }, { "osc*_chorus", 1 }, { "osc*_chorusrate", 68 },
        { "osc2_wave", 2 }, { "osc3_wave", 2 }, { "osc1_level", 0.3f }, { "osc2_level", 0.2f }, { "osc3_level", 0.1f },
        { "osc*_env_h", 5 }, { "geq_bp", 5 }, { "geq_offset", 117 }, { "geq_q", 0.38f }, { "geq_slope", 2 },
        { "geq_2_bp", 2 }, { "geq_2_gain", 3.6f }, { "geq_2_offset", 17 }, { "geq_2_post", 1 },
    };
    // with copies the shared hoover list and appends a program's own settings, so programs 1 and 2
    // share one base.
    auto with = [] (std::vector<Setting> base, std::initializer_list<Setting> more)
    {
        base.insert (base.end(), more);
        return base;
    };
    // view builds an editor view state with only eq[3] and lfo[1] set and every other entry left
    // at its default.
    auto view = [] (int eq3, int lfo1)
    {
        EditorViewState v;
        v.eq[3] = eq3;
        v.lfo[1] = lfo1;
        return v;
    };

    // Each case gives the program, how many parameters differ from their defaults, the values to
    // check and the expected view. For example, program 1 checks the hoover base plus four
    // envelope settings, expects 79 parameters away from default and has eq[3] at 2.
    const Case cases[] = {
        { 1, 79, with (hoover, { { "osc*_env_a", 2.8f }, { "osc*_env_d", 3.901f }, { "osc*_env_r", 5 }, { "osc*_env_hd", 6.5f } }), view (2, 0) },
        { 2, 85, with (hoover, { { "portamento_time", 225 }, { "osc*_env_a", 0.025f }, { "osc*_env_d", 0.05f }, { "osc*_env_s", 0.1f },
                                 { "osc*_env_r", 2 }, { "osc*_env_hd", 0.2f }, { "osc*_env_rc", -100 }, { "osc1_env_ac", 0 } }), view (0, 0) },
        { 3, 65, { { "portamento_mode", 1 }, { "auto_glide", 1 }, { "kick_mode", 1 }, { "retrig", 0 }, { "preclip_gain", 1.7f },
                   { "osc*_wave", 6 }, { "osc*_coarse", 72 }, { "osc1_level", 0.04f }, { "osc2_level", 0.2f }, { "osc3_level", 0.13f },
                   { "eq1_gain", 15.7f }, { "eq1_offset", 60 }, { "eq2_gain", 18 }, { "eq2_offset", 60 },
                   { "geq_gain", 15 }, { "geq_offset", 47 }, { "geq_post", 1 } }, view (0, 0) },
        { 4, 56, { { "portamento_mode", 1 }, { "auto_glide", 1 }, { "kick_mode", 1 }, { "kt_kick", 1 }, { "pitch_env_amount", 23.6f },
                   { "pitch_env_time", 170 }, { "pitch_env_curve", 46.3f }, { "preclip_gain", 2.01f }, { "osc*_wave", 4 },
                   { "osc*_coarse", -4 }, { "osc*_fine", 25 }, { "osc*_phase", 149 }, { "osc*_truephase", 1 }, { "osc*_lfo1pitch", 6.27f },
                   { "osc*_lfo1decay", 0.079f }, { "osc*_env_dl", 0.002f }, { "osc*_env_h", 0.058f }, { "osc*_env_d", 0 },
                   { "osc*_env_r", 1.482f }, { "osc*_env_hd", 60 }, { "osc*_env_rc", -98.9f } }, view (0, 0) },
        { 5, 48, { { "kick_mode", 1 }, { "preclip_gain", 16 }, { "geq_gain", 24 }, { "geq_offset", 90 }, { "geq_post", 1 },
                   { "osc1_wave", 4 }, { "osc1_coarse", 21 }, { "osc2_wave", 4 }, { "osc2_coarse", 34 }, { "osc2_level", 1 },
                   { "osc3_wave", 2 }, { "osc3_coarse", -72 }, { "osc3_level", 0.02f }, { "osc*_truephase", 1 } }, view (2, 0) },
        { 6, 81, { { "master_volume", -2.2f }, { "kick_mode", 1 }, { "pitch_env_amount", 10.2f }, { "pitch_env_time", 18 },
                   { "pitch_env_curve", -5.5f }, { "osc1_wave", 4 }, { "osc2_wave", 4 }, { "osc1_fmmode", 1 }, { "osc2_fmmode", 1 },
                   { "osc1_detvoices", 1 }, { "osc2_detvoices", 1 }, { "osc3_wave", 6 }, { "osc3_fmposteq", 1 }, { "osc3_lfo1pitch", 32.61f },
                   { "uni_post", 1 }, { "uni_invert", 1 }, { "uni_hflip", 1 }, { "uni_pitch", 7 }, { "uni_mode", 1 } }, view (0, 0) },
        { 7, 85, { { "clipper_mode", 3 }, { "preclip_gain", 2.25f }, { "kick_mode", 1 }, { "uni_enable", 1 }, { "uni_detune", 14.9f },
                   { "uni_pitch", -1 }, { "uni_phase", 134 }, { "uni_volume", 69 }, { "uni_mode", 1 }, { "osc1_wave", 2 },
                   { "osc1_ring", 1 }, { "osc1_ringamt", 51 }, { "osc1_fmsrc", 2 }, { "osc2_wave", 4 }, { "osc2_coarse", 72 },
                   { "osc3_wave", 4 }, { "osc3_coarse", 56 }, { "eq*_bp", 4 } }, view (0, 0) },
        { 8, 91, { { "clipper_mode", 3 }, { "preclip_gain", 7.34f }, { "kick_mode", 1 }, { "uni_enable", 1 }, { "uni_post", 1 },
                   { "uni_voices", 4 }, { "uni_delay", 1 }, { "uni_delaytime", 55.3f }, { "uni_bypass1", 1 }, { "uni_bypass3", 1 },
                   { "osc1_wave", 6 }, { "osc1_level", 0.98f }, { "osc2_wave", 2 }, { "osc2_fmsrc", 4 }, { "osc2_fmamt", 79 },
                   { "osc2_ring", 1 }, { "eq*_bp", 4 } }, view (0, 1) },
        { 9, 56, { { "clipper_mode", 3 }, { "preclip_gain", 2.43f }, { "kick_mode", 1 }, { "pitch_env_amount", 4.4f },
                   { "pitch_env_time", 395 }, { "pitch_env_curve", 48.2f }, { "osc1_wave", 4 }, { "osc1_coarse", 20 },
                   { "osc2_wave", 4 }, { "osc2_coarse", 13 }, { "osc3_wave", 6 }, { "eq*_bp", 4 } }, view (0, 0) },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        select (p, c.program);
        const auto name = p.getProgramName (c.program);
        ASSERT_EQ (p.getCurrentProgram(), c.program);

        for (const auto& s : c.settings)
        {
            const juce::String id (s.id);
            // A starred id is checked as three ids with 1, 2 and 3 in place of the star, so
            // osc*_env_a becomes osc1_env_a, osc2_env_a and osc3_env_a.
            const auto ids = id.contains ("*") ? juce::StringArray { id.replace ("*", "1"), id.replace ("*", "2"), id.replace ("*", "3") }
                                               : juce::StringArray { id };
            for (const auto& one : ids)
                EXPECT_NEAR (raw (p, one), s.value, 1.0e-4f * std::max (1.0f, std::abs (s.value))) << name << ": " << one;
        }

        EXPECT_EQ (parametersAwayFromDefault (p), c.differing) << name;
        EXPECT_EQ (p.getEditorViewState(), c.view) << name;
    }

    // The clap's envelopes run from a few milliseconds to 0.63 s; the splash's LFOs up to 965.5 Hz.
    {
        QuillfenAudioProcessor p;
        select (p, 3);
        // This takes the longest of the delay, attack, hold, decay and release times over the
        // three oscillators of program 3.
        float longest = 0.0f;
        for (int osc = 0; osc < 3; ++osc)
            for (const auto* suffix : { "env_dl", "env_a", "env_h", "env_d", "env_r" })
                longest = std::max (longest, raw (p, makeOscParamId (osc, suffix)));
        EXPECT_NEAR (longest, 0.63f, 1.0e-4f);

        select (p, 8);
        // The same maximum is taken over both LFO rates of program 8, selected on the same
        // processor right after program 3.
        float fastest = 0.0f;
        for (int osc = 0; osc < 3; ++osc)
            for (const auto* suffix : { "lforate", "lforate2" })
                fastest = std::max (fastest, raw (p, makeOscParamId (osc, suffix)));
        EXPECT_NEAR (fastest, 965.5f, 1.0e-3f);
    }
}

TEST (Program, KickMemoryOfThePrograms)
{
    for (int program = 0; program < 10; ++program)
    {
        QuillfenAudioProcessor p;
        // Selecting a different program first makes the target a real change, so it always loads;
        // program 0 is preceded by program 1 instead.
        select (p, program == 0 ? 1 : 0); // so that the program itself is not the current one
        select (p, program);
        const auto name = p.getProgramName (program);
        // own is the envelope set captured from the processor after the load, and it is compared
        // below with the stored sets.
        const auto own = p.captureKickMemory();

        // INIT clears everything. Program 1 stores its own set in both slots without setting
        // initialized, program 2 keeps its own set as normal and the seed set as kick, and every
        // later program keeps the default set as normal and its own set as kick.
        if (program == 0)
        {
            EXPECT_FALSE (p.kickMemory.initialized);
            expectSet (p.kickMemory.normal, defaultEnvelopes(), name);
            expectSet (p.kickMemory.kick, {}, name);
        }
        else if (program == 1)
        {
            EXPECT_FALSE (p.kickMemory.initialized);
            expectSet (p.kickMemory.normal, own, name);
            expectSet (p.kickMemory.kick, own, name);
        }
        else if (program == 2)
        {
            EXPECT_TRUE (p.kickMemory.initialized);
            expectSet (p.kickMemory.normal, own, name);
            expectSet (p.kickMemory.kick, seedEnvelopes(), name);
        }
        else
        {
            EXPECT_TRUE (p.kickMemory.initialized) << name;
            expectSet (p.kickMemory.normal, defaultEnvelopes(), name);
            expectSet (p.kickMemory.kick, own, name);
        }
    }
}
