// Section copy and paste: each kind round-trips its values into the section clicked,
// also in another plug-in instance, and nothing in a buffer can put a parameter out
// of its range.

#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "editor/SectionClipboard.h"

#include <cmath>

using namespace SectionClipboard;
using ProcessorRig::raw;
using ProcessorRig::setPlain;

namespace
{
// Every clipboard kind, so the fixture can empty each buffer, which outlives any one processor.
constexpr Kind allKinds[] { Kind::kick, Kind::unison, Kind::osc, Kind::lfo, Kind::eq };

// The source instance copies and the target pastes. Because the buffers are shared between tests,
// they are emptied both before and after each one, so a copy made by an earlier test cannot change
// the result of a later one.
class Clipboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto kind : allKinds)
            buffer (kind) = {};

        // Both instances start from defaults at 48000 Hz with no tempo or scope note.
        ProcessorRig::resetAll (source);
        ProcessorRig::resetAll (target);
    }

    void TearDown() override
    {
        // Leaves the buffers empty for tests in other files that expect no copy.
        for (auto kind : allKinds)
            buffer (kind) = {};
    }

    // A legal value of each parameter other than its default, different per seed.
    static void scramble (QuillfenAudioProcessor& p, const juce::StringArray& ids, int seed)
    {
        for (int i = 0; i < ids.size(); ++i)
        {
            auto* parameter = p.parameters.getParameter (ids[i]);
            ASSERT_NE (parameter, nullptr) << ids[i];
            // Spreads values by 0.29 per step: seed 1, i 0 gives 0.66, and seed 2, i 0 gives 0.95.
            const float position = std::fmod (0.37f + 0.29f * (float) (i + seed), 1.0f);
            // A position within 0.2 of the default is mirrored: 0.66 beside a default of 0.5
            // becomes 0.34.
            const float other = std::abs (position - parameter->getDefaultValue()) < 0.2f ? 1.0f - position : position;
            // Going through the plain value and back makes the normalised value one the
            // parameter's range yields, steps included.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->convertFrom0to1 (other)));
        }
    }

    // Keeps valueNames order, so the i-th ID of a source list and of a target list name the same
    // value.
    static juce::StringArray idsOf (Kind kind, const std::function<juce::String (const juce::String&)>& makeId)
    {
        juce::StringArray ids;
        for (const auto& name : valueNames (kind))
            ids.add (makeId (name));
        return ids;
    }

    static void expectSameValues (const QuillfenAudioProcessor& a, const juce::StringArray& aIds,
                                  const QuillfenAudioProcessor& b, const juce::StringArray& bIds)
    {
        // Unequal lists end the comparison before any index goes out of bounds.
        ASSERT_EQ (aIds.size(), bIds.size());
        for (int i = 0; i < aIds.size(); ++i)
            EXPECT_EQ (raw (a, aIds[i]), raw (b, bIds[i])) << aIds[i] << " > " << bIds[i];
    }

    QuillfenAudioProcessor source, target;
};

// Kick and unison names are already full parameter IDs.
auto global = [] (const juce::String& name) { return name; };
// The oscillator index is zero-based, as makeOscParamId takes it.
auto oscOf (int osc) { return [osc] (const juce::String& name) { return makeOscParamId (osc, name); }; }
// The band's ID is its section and band prefix followed by the value name.
auto eqOf (int section, int band) { return [=] (const juce::String& name) { return makeEqParamPrefix (section, band) + name; }; }
} // namespace

TEST_F (Clipboard, NothingCopiedYetChangesNothing)
{
    const auto before = ProcessorRig::snapshot (target);

    // With empty buffers each paste returns nothingCopiedText and writes nothing, as the snapshot
    // compare shows.
    EXPECT_EQ (pasteKick (target), nothingCopiedText);
    EXPECT_EQ (pasteUnison (target), nothingCopiedText);
    EXPECT_EQ (pasteOsc (target, 0), nothingCopiedText);
    EXPECT_EQ (pasteLfo (target, 1), nothingCopiedText);
    EXPECT_EQ (pasteEq (target, 3, 0), nothingCopiedText);
    EXPECT_EQ (ProcessorRig::snapshot (target), before);

    EXPECT_EQ (pasteButtonText (Kind::kick, "KICK"), "PASTE: NOTHING COPIED YET");
    // The hover text ignores the label passed when nothing has been copied.
    EXPECT_EQ (pasteFromToButtonText (Kind::osc, "OSC2"), "PASTE: NOTHING COPIED YET");
    EXPECT_EQ (copyButtonText ("KICK"), "COPY KICK");
}

TEST_F (Clipboard, GlobalSectionsRoundTripIntoAnotherInstance)
{
    struct Case
    {
        Kind kind;
        std::function<juce::String (const QuillfenAudioProcessor&)> copy;
        std::function<juce::String (QuillfenAudioProcessor&)> paste;
        const char *word, *copied, *pasted, *hover;
    };

    // The copy and paste functions are wrapped in std::function so both global kinds share one
    // loop.
    const Case cases[] {
        { Kind::kick, copyKick, pasteKick, "KICK", "KICK COPIED", "KICK PASTED", "PASTE KICK" },
        { Kind::unison, copyUnison, pasteUnison, "UNISON", "UNISON COPIED", "UNISON PASTED", "PASTE UNISON" },
    };

    for (const auto& c : cases)
    {
        const auto ids = idsOf (c.kind, global);
        scramble (source, ids, 1);
        // Different seeds make the target differ from the source, so a missing write would show.
        scramble (target, ids, 2);

        EXPECT_EQ (c.copy (source), c.copied);
        EXPECT_EQ (pasteButtonText (c.kind, c.word), c.hover);
        EXPECT_EQ (c.paste (target), c.pasted);
        expectSameValues (source, ids, target, ids);
    }
}

TEST_F (Clipboard, UnisonModeAndDetuneVoicesKeepBothChoices)
{
    for (const float choice : { 0.0f, 1.0f })
    {
        // Choice parameters are tried at both ends, with the target held at the other end, so a
        // paste must move it either way.
        setPlain (source, "uni_mode", choice);
        setPlain (source, "osc2_detvoices", choice);
        setPlain (target, "uni_mode", 1.0f - choice);
        setPlain (target, "osc3_detvoices", 1.0f - choice);

        copyUnison (source);
        pasteUnison (target);
        // Copied from the second oscillator and pasted into the third, so detune voices must cross
        // oscillators.
        copyOsc (source, 1);
        pasteOsc (target, 2);

        EXPECT_EQ (raw (target, "uni_mode"), choice);
        EXPECT_EQ (raw (target, "osc3_detvoices"), choice);
    }
}

TEST_F (Clipboard, OscillatorPastesIntoAnyOscillatorAndLeavesTheRest)
{
    const auto sourceIds = idsOf (Kind::osc, oscOf (0));
    const auto targetIds = idsOf (Kind::osc, oscOf (2));
    scramble (source, sourceIds, 3);
    scramble (target, targetIds, 4);

    // Not carried: the oscillator's own bypass and noise, its LFOs and its equaliser.
    const juce::StringArray kept { "osc3_bypass", "osc3_noise", "osc3_lforate", "osc3_lfo_wave2", "eq3_offset", "eq3_2_bp", "uni_bypass3" };
    // Each value an oscillator paste must not carry is put at its range end, so any write into it
    // would show.
    for (const auto& id : kept)
        setPlain (target, id, target.parameters.getParameter (id)->getNormalisableRange().end);
    const auto targetBefore = ProcessorRig::snapshot (target);

    EXPECT_EQ (copyOsc (source, 0), "OSC1 COPIED");
    EXPECT_EQ (pasteFromToButtonText (Kind::osc, "OSC3"), "PASTE OSC1 > OSC3");

    juce::StringArray refreshed;
    // The callback is handed each pasted value name, which lets the caller refresh the matching
    // controls.
    EXPECT_EQ (pasteOsc (target, 2, [&] (const juce::String& name) { refreshed.add (name); }), "OSC1 > OSC3 PASTED");

    expectSameValues (source, sourceIds, target, targetIds);
    // One call per name in valueNames order, 33 in all.
    EXPECT_EQ (refreshed, valueNames (Kind::osc));
    EXPECT_EQ (refreshed.size(), 33);

    auto targetAfter = ProcessorRig::snapshot (target);
    const auto& params = target.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID();
        // Every parameter outside the third oscillator's pasted IDs must be exactly as before the
        // paste.
        if (! targetIds.contains (id))
        {
            EXPECT_EQ (targetAfter[(size_t) i], targetBefore[(size_t) i]) << id;
        }
    }

    // Into the same oscillator: the same values again.
    const auto sourceBefore = ProcessorRig::snapshot (source);
    // Pasting back into the oscillator copied from writes the same values and leaves the snapshot
    // unchanged.
    EXPECT_EQ (pasteOsc (source, 0), "OSC1 > OSC1 PASTED");
    EXPECT_EQ (ProcessorRig::snapshot (source), sourceBefore);
}

TEST_F (Clipboard, LfoCarriesBothLfosWhicheverPageShows)
{
    const auto sourceIds = idsOf (Kind::lfo, oscOf (0));
    const auto targetIds = idsOf (Kind::lfo, oscOf (1));
    // 32 values, covering both LFOs.
    ASSERT_EQ (sourceIds.size(), 32);
    scramble (source, sourceIds, 5);
    scramble (target, targetIds, 6);

    EXPECT_EQ (copyLfo (source, 0), "OSC1 LFO COPIED");
    // The button text is built from the label given, whichever oscillator is then pasted into.
    EXPECT_EQ (pasteFromToButtonText (Kind::lfo, "OSC3 LFO"), "PASTE OSC1 LFO > OSC3 LFO");
    EXPECT_EQ (pasteLfo (target, 1), "OSC1 LFO > OSC2 LFO PASTED");
    expectSameValues (source, sourceIds, target, targetIds);
}

TEST_F (Clipboard, EqualiserBandPastesIntoThePageTheTargetShowsNow)
{
    const auto globalBand1 = idsOf (Kind::eq, eqOf (3, 0));
    scramble (source, globalBand1, 7);
    // Section 3 is the global equaliser; band index 0 is shown as EQ1.
    EXPECT_EQ (copyEq (source, 3, 0), "GLOBAL EQ1 COPIED");
    EXPECT_EQ (pasteFromToButtonText (Kind::eq, "OSC2 EQ3"), "PASTE GLOBAL EQ1 > OSC2 EQ3");

    // Oscillator 2's equaliser showing band 3, then band 1.
    const auto before = ProcessorRig::snapshot (target);
    // Section 1, band 2 is shown as OSC2 EQ3.
    EXPECT_EQ (pasteEq (target, 1, 2), "GLOBAL EQ1 > OSC2 EQ3 PASTED");
    expectSameValues (source, globalBand1, target, idsOf (Kind::eq, eqOf (1, 2)));
    // The section-wide offset is no part of a band copy, so it keeps the value resetAll gave it.
    EXPECT_EQ (raw (target, "eq2_offset"), 50.0f);

    EXPECT_EQ (pasteEq (target, 1, 0), "GLOBAL EQ1 > OSC2 EQ1 PASTED");
    expectSameValues (source, globalBand1, target, idsOf (Kind::eq, eqOf (1, 0)));

    // The band's bypass is no part of the copy.
    EXPECT_EQ (raw (target, "eq2_bypass"), 0.0f);
    // The band's bypass keeps the value resetAll gave it.
    EXPECT_EQ (raw (target, "eq2_3_bypass"), 0.0f);

    // Sections beyond the global one do nothing at all.
    const auto copied = buffer (Kind::eq).values;
    // Copying from section 4 returns an empty text and leaves the buffer's values and its source
    // section 3 as they were.
    EXPECT_EQ (copyEq (target, 4, 0), "");
    EXPECT_EQ (buffer (Kind::eq).values, copied);
    EXPECT_EQ (buffer (Kind::eq).source, 3);
    const auto now = ProcessorRig::snapshot (target);
    EXPECT_EQ (pasteEq (target, 4, 0), "");
    EXPECT_EQ (pasteEq (target, -1, 0), "");
    EXPECT_EQ (ProcessorRig::snapshot (target), now);
    // The two earlier pastes did change the target, so the unchanged snapshot above comes from the
    // out-of-range calls alone.
    EXPECT_NE (now, before);
}

TEST_F (Clipboard, PastesWriteNoGesture)
{
    ProcessorRig::GestureCounter counter;
    auto* wave = target.parameters.getParameter ("osc2_wave");
    wave->addListener (&counter);

    // Sets a plain value that reaches the second oscillator only through the paste.
    setPlain (source, "osc1_wave", 5.0f);
    copyOsc (source, 0);
    pasteOsc (target, 1);
    wave->removeListener (&counter);

    EXPECT_EQ (raw (target, "osc2_wave"), 5.0f);
    EXPECT_EQ (counter.gestures, 0);
    // At least one change, but no gesture begin or end.
    EXPECT_GE (counter.changes, 1);
}

TEST_F (Clipboard, AnyBufferContentLandsSnappedInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        Kind kind;
        const char* name;
        float stored;
        const char* id;  // the target's
        float expected;  // NaN: the target keeps its value
    };

    // NaN leaves the target's value; infinities and huge values clamp to the range ends, as -inf
    // gives -96 for coarse; others snap to the nearest step: coarse 3.7 gives 4, level 0.503 gives
    // 0.5 and gain 12.34 gives 12.3.
    const Case cases[] {
        { Kind::osc, "fine", 1.0e9f, "osc2_fine", 100.0f },
        { Kind::osc, "coarse", -inf, "osc2_coarse", -96.0f },
        { Kind::osc, "coarse", 3.7f, "osc2_coarse", 4.0f },
        { Kind::osc, "level", 0.503f, "osc2_level", 0.5f },
        { Kind::osc, "wave", 42.0f, "osc2_wave", 7.0f },
        { Kind::osc, "dig", -3.0f, "osc2_dig", 0.0f },
        { Kind::osc, "chorus", 7.0f, "osc2_chorus", 1.0f },
        { Kind::osc, "chorusrate", inf, "osc2_chorusrate", 127.0f },
        { Kind::osc, "env_d", -5.0f, "osc2_env_d", 0.0f },
        { Kind::osc, "fmamt", nan, "osc2_fmamt", nan },
        { Kind::lfo, "lforate", 1.0e30f, "osc2_lforate", 5000.0f },
        { Kind::lfo, "lforate2", 0.003f, "osc2_lforate2", 0.0f },
        { Kind::lfo, "lfo1freq", -inf, "osc2_lfo1freq", -96.0f },
        { Kind::eq, "offset", 1000.0f, "eq2_offset", 120.0f },
        { Kind::eq, "q", 0.0f, "eq2_q", 0.1f },
        { Kind::eq, "gain", 12.34f, "eq2_gain", 12.3f },
        { Kind::eq, "bp", nan, "eq2_bp", nan },
        { Kind::kick, "pitch_env_time", 80.4f, "pitch_env_time", 80.0f },
        { Kind::kick, "pitch_env_time", -inf, "pitch_env_time", 1.0f },
        { Kind::unison, "uni_voices", 1.0e6f, "uni_voices", 8.0f },
    };

    for (const auto& c : cases)
    {
        // Every buffer is refilled from the unchanged source each round, so the entry the previous
        // case overwrote is replaced.
        copyKick (source);
        copyUnison (source);
        copyOsc (source, 0);
        copyLfo (source, 0);
        copyEq (source, 0, 0);
        ProcessorRig::resetAll (target);
        // The target is reset and the tested parameter moved to its range end, so keeping its
        // value is told from writing the default.
        setPlain (target, c.id, target.parameters.getParameter (c.id)->getNormalisableRange().end);
        const float before = raw (target, c.id);

        auto& stored = buffer (c.kind);
        const int index = valueNames (c.kind).indexOf (c.name);
        ASSERT_GE (index, 0) << c.name;
        // Overwrites one stored value with content no copy would produce.
        stored.values[(size_t) index] = c.stored;

        // Each kind pastes into the second oscillator, or band 1 of the second equaliser section,
        // matching the osc2 and eq2 IDs in the table.
        switch (c.kind)
        {
            case Kind::kick: pasteKick (target); break;
            case Kind::unison: pasteUnison (target); break;
            case Kind::osc: pasteOsc (target, 1); break;
            case Kind::lfo: pasteLfo (target, 1); break;
            case Kind::eq: pasteEq (target, 1, 0); break;
        }

        // A NaN expectation means the value from before the paste.
        EXPECT_FLOAT_EQ (raw (target, c.id), std::isnan (c.expected) ? before : c.expected) << c.id << " from " << c.stored;

        for (auto* parameter : target.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const float value = raw (target, ranged->getParameterID());
            const auto& range = ranged->getNormalisableRange();
            // After every case each parameter of the target must be finite and within its range.
            ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end) << ranged->getParameterID();
        }
    }
}

TEST_F (Clipboard, PlainValueWritesOnlyExistingParameters)
{
    // An unknown ID returns false, as only three oscillators exist.
    EXPECT_FALSE (setParameterPlainValue (target.parameters, "osc4_wave", 1.0f));
    EXPECT_TRUE (setParameterPlainValue (target.parameters, "osc1_wave", 3.0f));
    EXPECT_EQ (raw (target, "osc1_wave"), 3.0f);
}
