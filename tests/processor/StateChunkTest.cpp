// The saved state: what a chunk holds, how it reads back, and the state that travels
// with it (kick memory, editor view, program name).

#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "processor/StateDocument.h"

#include <set>
#include <thread>

using namespace StateTest;

namespace
{
// Gives start, start + 0.01, start + 0.02 and so on for each entry. rampValues (0.5f), for
// example, ends at 0.76 in entry 26.
KickMemory::Values rampValues (float start)
{
    KickMemory::Values v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + 0.01f * (float) i;
    return v;
}

float relativeDifference (float a, float b)
{
    // The difference is divided by the larger magnitude, but never by less than 1, so values near
    // zero are compared absolutely. For example, 1000 against 1000.001 gives 1e-6, and 0.001
    // against 0.002 gives 0.001.
    return std::abs (a - b) / std::max (1.0f, std::max (std::abs (a), std::abs (b)));
}
} // namespace

TEST (StateChunk, RoundTripGivesBackEveryParameterTheKickMemoryAndTheView)
{
    juce::Random random (1234);
    QuillfenAudioProcessor p;
    scramble (p, random);
    setRaw (p, "kick_mode", 0.0f);
    for (int osc = 0; osc < 3; ++osc)
        setRaw (p, makeOscParamId (osc, "fmmode"), 2.0f); // "AX FM": the stored FM memory stands

    p.kickMemory.initialized = true;
    p.kickMemory.kick = rampValues (0.5f);
    EditorViewState view;
    view.eq = { 2, 1, 0, 2 };
    view.lfo = { 1, 0, 1 };
    view.back = true;
    view.fm = { 1, 0, 1 };
    p.setEditorViewState (view);

    const auto before = plainValues (p);
    // Captured before the save, because the save writes these envelopes into the normal set.
    const auto envelopes = p.captureKickMemory();
    const auto chunk = save (p);

    // Change everything, then load the chunk back into the same instance.
    scramble (p, random);
    p.kickMemory = KickMemory {};
    p.setEditorViewState ({});
    load (p, chunk);

    const auto after = plainValues (p);
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_LE (relativeDifference (after[i], before[i]), 1.0e-6f) << paramId (p.getParameters()[(int) i]);

    // The kick set is stored as set, while the normal set holds the envelopes that the save
    // captured.
    EXPECT_TRUE (p.kickMemory.initialized);
    EXPECT_EQ (p.kickMemory.kick, rampValues (0.5f));
    EXPECT_EQ (p.kickMemory.normal, envelopes); // "kick_mode" off: saving kept the envelopes as the normal set
    EXPECT_EQ (p.getEditorViewState(), view);

    // A fresh instance reads the same.
    QuillfenAudioProcessor q;
    // A fresh instance must read the same values, so the round trip does not depend on state left
    // in p.
    load (q, chunk);
    const auto fresh = plainValues (q);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_LE (relativeDifference (fresh[i], before[i]), 1.0e-6f) << paramId (q.getParameters()[(int) i]);
    EXPECT_EQ (q.getEditorViewState(), view);
}

TEST (StateChunk, SavingTwiceGivesIdenticalChunks)
{
    juce::Random random (99);
    QuillfenAudioProcessor p;
    scramble (p, random);
    const auto first = save (p);
    const auto second = save (p);
    // Chunks are compared byte for byte; nothing in them may vary between two saves of the same
    // state.
    EXPECT_EQ (first, second);

    // And a reloaded state saves to the same bytes again.
    QuillfenAudioProcessor q;
    load (q, first);
    // Loading and saving again must give the same bytes, so the load drops, reorders and rounds
    // nothing.
    EXPECT_EQ (save (q), first);
}

TEST (StateChunk, BytesAndLayout)
{
    QuillfenAudioProcessor p;
    // A value away from the default, to show that the value written is the one held.
    setRaw (p, "master_volume", -12.5f);
    const auto chunk = save (p);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    const auto size = chunk.getSize();

    // The chunk is larger than the 8-byte header plus the zero byte.
    ASSERT_GT (size, (size_t) 9);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The stored length, read as little-endian, counts only the text: the size less the header and
    // the zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    // The text starts at offset 8 and is read up to the zero byte.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = documentOf (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("vantrelStateVersion"), "3");
    // A default processor saves the name "INIT" as its program.
    EXPECT_EQ (xml->getStringAttribute ("vantrelProgram"), "INIT");

    // One "PARAM" per parameter, each with its value (defaults included), then the two
    // state children last.
    const int n = xml->getNumChildElements();
    ASSERT_EQ (n, 329 + 2);
    std::set<juce::String> ids;
    for (int i = 0; i < 329; ++i)
    {
        const auto* child = xml->getChildElement (i);
        ASSERT_TRUE (child->hasTagName ("PARAM"));
        const auto id = child->getStringAttribute ("id");
        ids.insert (id);
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        // The value written is the one raw reads.
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), raw (p, id)) << id;
    }
    // 329 distinct ids, so no parameter is written twice.
    EXPECT_EQ (ids.size(), (size_t) 329);

    const auto* memory = xml->getChildElement (329);
    ASSERT_TRUE (memory->hasTagName ("KICK_MEMORY"));
    // 55 attributes: "initialized", then nrm i and kck i interleaved for each of the 27 entries.
    ASSERT_EQ (memory->getNumAttributes(), 1 + 2 * 27);
    EXPECT_EQ (memory->getAttributeName (0), "initialized");
    for (int i = 0; i < 27; ++i)
    {
        EXPECT_EQ (memory->getAttributeName (1 + 2 * i), "nrm" + juce::String (i));
        EXPECT_EQ (memory->getAttributeName (2 + 2 * i), "kck" + juce::String (i));
    }

    const auto* view = xml->getChildElement (330);
    ASSERT_TRUE (view->hasTagName ("EDITOR_VIEW"));
    const char* viewOrder[] = { "eq0", "eq1", "eq2", "eq3", "lfo0", "lfo1", "lfo2", "back", "fm0", "fm1", "fm2" };
    // Eleven attributes in a fixed order: four EQ pages, three LFO pages, the back flag and three
    // FM entries.
    ASSERT_EQ (view->getNumAttributes(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (view->getAttributeName (i), viewOrder[i]);
}

TEST (StateChunk, KickMemoryEntriesFollowTheEnvelopeOrder)
{
    // Entry i of the kick memory is always the same parameter, in saved chunks, in
    // capture and in apply.
    const char* expected[] = {
        "osc1_env_dl", "osc1_env_a", "osc1_env_h", "osc1_env_d", "osc1_env_s", "osc1_env_r",
        "osc2_env_dl", "osc2_env_a", "osc2_env_h", "osc2_env_d", "osc2_env_s", "osc2_env_r",
        "osc3_env_dl", "osc3_env_a", "osc3_env_h", "osc3_env_d", "osc3_env_s", "osc3_env_r",
        "osc1_env_hd", "osc2_env_hd", "osc3_env_hd", "osc1_env_ac", "osc2_env_ac", "osc3_env_ac",
        "osc1_env_rc", "osc2_env_rc", "osc3_env_rc",
    };
    // Each entry maps to the same parameter. The first eighteen entries go oscillator by
    // oscillator, six per oscillator; the last nine group hd, ac and rc across the oscillators.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ (StateDocument::kickMemoryParameterId (i), expected[i]) << i;
    // An index outside 0..26 gives an empty id.
    EXPECT_EQ (StateDocument::kickMemoryParameterId (27), "");
    EXPECT_EQ (StateDocument::kickMemoryParameterId (-1), "");
}

TEST (StateChunk, SavingKeepsTheCurrentEnvelopesInTheSetOfTheCurrentMode)
{
    for (const bool kickOn : { false, true })
    {
        QuillfenAudioProcessor p;
        setRaw (p, "kick_mode", kickOn ? 1.0f : 0.0f);
        // osc2_env_r is entry 11: the sixth entry of the second group of six.
        setRaw (p, "osc2_env_r", 0.75f);
        const auto untouched = rampValues (3.0f);
        p.kickMemory.normal = untouched;
        p.kickMemory.kick = untouched;

        // The chunk is discarded; only the side effect of the save on the kick memory is checked.
        save (p);

        const auto& current = kickOn ? p.kickMemory.kick : p.kickMemory.normal;
        const auto& other = kickOn ? p.kickMemory.normal : p.kickMemory.kick;
        EXPECT_EQ (current, p.captureKickMemory()) << "kick " << kickOn;
        EXPECT_FLOAT_EQ (current[11], 0.75f);
        // The set of the other mode keeps its values.
        EXPECT_EQ (other, untouched) << "kick " << kickOn;
    }
}

TEST (StateChunk, TheSavedFmMemoryFollowsTheFmModeExceptAxFm)
{
    struct Case { int stored; float mode; int saved; };
    // Mode 0 saves 0 and mode 1 saves 1, whatever is stored. Mode 2, the "AX FM" mode, saves the
    // stored value.
    const Case cases[] = { { 1, 0.0f, 0 }, { 0, 1.0f, 1 }, { 1, 2.0f, 1 }, { 0, 2.0f, 0 } };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        EditorViewState view;
        view.fm = { c.stored, c.stored, c.stored };
        p.setEditorViewState (view);
        // Only oscillator 2 changes mode, so fm1 is the entry under test.
        setRaw (p, "osc2_fmmode", c.mode);

        auto xml = documentOf (save (p));
        const auto* saved = xml->getChildByName ("EDITOR_VIEW");
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getIntAttribute ("fm1"), c.saved) << "stored " << c.stored << " mode " << c.mode;
        EXPECT_EQ (saved->getIntAttribute ("fm0"), 0); // oscillator 1 is at "Normal"
        // Saving writes the FM memory into the chunk, not into the view the processor holds.
        EXPECT_EQ (p.getEditorViewState(), view) << "saving leaves the processor's own view alone";
    }
}

TEST (StateChunk, ProgramNameSelectsTheCurrentProgram)
{
    struct Case { const char* attribute; int program; };
    // Only an exact name match selects a program; the same name in lower case, an empty name or a
    // missing attribute gives program 0.
    const Case cases[] = {
        { "vantrelProgram=\"THE VANTREL's Tom\"", 9 },
        { "vantrelProgram=\"Default HOOVER\"", 1 },
        { "vantrelProgram=\"Default HOOVER short\"", 2 },
        { "vantrelProgram=\"the vantrel's tom\"", 0 },
        { "vantrelProgram=\"INIT\"", 0 },
        { "vantrelProgram=\"\"", 0 },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        // Starting from program 5 shows that a load selects a program even when it falls back to
        // 0.
        p.currentProgram.store (5);
        load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\" " + juce::String (c.attribute) + "/>"));
        EXPECT_EQ (p.getCurrentProgram(), c.program) << c.attribute;
        // The program name is not kept as a property of the parameters' state tree.
        EXPECT_FALSE (p.parameters.state.hasProperty ("vantrelProgram")) << c.attribute;
        // The next save writes the name of the program that was selected.
        EXPECT_EQ (documentOf (save (p))->getStringAttribute ("vantrelProgram"), p.getProgramName (c.program));
    }
}

TEST (StateChunk, ParametersWithoutEntryOrValue)
{
    QuillfenAudioProcessor p;
    setRaw (p, "tilt_eq", 6.0f);        // no "PARAM" in the chunk: keeps its value
    setRaw (p, "master_volume", -20.0f); // "PARAM" without value: default
    setRaw (p, "osc1_fine", 40.0f);     // already at the chunk's value
    // Out-of-range values are limited to the range: 5000 gives 2000 for portamento_time and -1000
    // gives -96 for osc2_coarse. The unknown id is passed over.
    load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\">"
                      "<PARAM id=\"master_volume\"/>"
                      "<PARAM id=\"uni_voices\"/>"
                      "<PARAM id=\"osc1_fine\" value=\"40.0\"/>"
                      "<PARAM id=\"portamento_time\" value=\"5000\"/>"
                      "<PARAM id=\"osc2_coarse\" value=\"-1000\"/>"
                      "<PARAM id=\"no_such_parameter\" value=\"1\"/>"
                      "</PARAMETERS>"));

    EXPECT_FLOAT_EQ (raw (p, "tilt_eq"), 6.0f);
    EXPECT_FLOAT_EQ (raw (p, "master_volume"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "uni_voices"), 1.0f);
    EXPECT_FLOAT_EQ (raw (p, "osc1_fine"), 40.0f);
    EXPECT_FLOAT_EQ (raw (p, "portamento_time"), 2000.0f); // limited to the range
    EXPECT_FLOAT_EQ (raw (p, "osc2_coarse"), -96.0f);

    // The next save carries every parameter with the value it holds.
    auto xml = documentOf (save (p));
    for (const auto* id : { "tilt_eq", "master_volume", "uni_voices", "osc1_fine", "portamento_time", "osc2_coarse" })
    {
        // Finds the PARAM child with this id, or null if there is none.
        const auto* child = [&]() -> const juce::XmlElement*
        {
            for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
                if (e->getStringAttribute ("id") == id)
                    return e;
            return nullptr;
        }();
        ASSERT_NE (child, nullptr) << id;
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), raw (p, id)) << id;
    }
}

TEST (StateChunk, EditorViewIsReadLimitedAndCounted)
{
    QuillfenAudioProcessor p;
    const int count = p.getStateLoadCount();

    load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\"><EDITOR_VIEW eq0=\"7\" eq1=\"1\" lfo1=\"-1\" lfo2=\"1\" fm2=\"5\"/></PARAMETERS>"));
    const auto view = p.getEditorViewState();
    // Values are limited to their ranges and missing attributes read 0: eq0 7 gives 2, lfo1 -1
    // gives 0 and fm2 5 gives 1.
    EXPECT_EQ (view.eq, (std::array<int, 4> { 2, 1, 0, 0 }));
    EXPECT_EQ (view.lfo, (std::array<int, 3> { 0, 0, 1 }));
    EXPECT_FALSE (view.back);
    EXPECT_EQ (view.fm, (std::array<int, 3> { 0, 0, 1 }));
    // A load that carries a view adds one to the count.
    EXPECT_EQ (p.getStateLoadCount(), count + 1);

    // Equal views still count, every load. (Saving writes the FM memory of the
    // oscillators' current FM modes, all "Normal" here.)
    const auto chunk = save (p);
    load (p, chunk);
    load (p, chunk);
    EXPECT_EQ (p.getStateLoadCount(), count + 3);

    // A state without a view changes neither the view nor the count.
    load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\"/>"));
    // The two loads of chunk set fm to all 0, the FM memory that the save wrote for "Normal"
    // modes.
    auto saved = view;
    saved.fm = { 0, 0, 0 };
    EXPECT_EQ (p.getStateLoadCount(), count + 3);
    EXPECT_EQ (p.getEditorViewState(), saved);
}

TEST (StateChunk, MissingKickMemoryKeepsBothSets)
{
    for (const bool kickOn : { false, true })
    {
        QuillfenAudioProcessor p;
        // initialized starts opposite to kick_mode. Without KICK_MEMORY it ends equal to
        // kick_mode's state, while both sets keep their values.
        p.kickMemory.initialized = ! kickOn;
        p.kickMemory.normal = rampValues (1.0f);
        p.kickMemory.kick = rampValues (2.0f);

        load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"kick_mode\" value=\""
                          + juce::String (kickOn ? "1.0" : "0.0") + "\"/></PARAMETERS>"));

        EXPECT_EQ (p.kickMemory.initialized, kickOn);
        EXPECT_EQ (p.kickMemory.normal, rampValues (1.0f));
        EXPECT_EQ (p.kickMemory.kick, rampValues (2.0f));
    }

    // With the child, missing entries read 0.
    QuillfenAudioProcessor p;
    p.kickMemory.normal = rampValues (1.0f);
    // With the child present, initialized is read and every entry not given reads 0, even where
    // the normal set held a ramp before.
    load (p, chunkOf ("<PARAMETERS vantrelStateVersion=\"3\"><KICK_MEMORY initialized=\"1\" nrm4=\"0.5\" kck26=\"-12.5\"/></PARAMETERS>"));
    EXPECT_TRUE (p.kickMemory.initialized);
    for (int i = 0; i < 27; ++i)
    {
        EXPECT_EQ (p.kickMemory.normal[(size_t) i], i == 4 ? 0.5f : 0.0f) << i;
        EXPECT_EQ (p.kickMemory.kick[(size_t) i], i == 26 ? -12.5f : 0.0f) << i;
    }
}

TEST (StateChunk, RestoringStateIsClearedOnTheMessageThread)
{
    QuillfenAudioProcessor p;
    const auto chunk = save (p);

    load (p, chunk);
    // The load raises the flag, and it stays raised until the message thread runs the callback
    // that clears it.
    EXPECT_TRUE (p.restoringState.load()) << "raised until the message thread has run";
    runPendingMessages();
    EXPECT_FALSE (p.restoringState.load());

    // A processor gone before its callback runs leaves the callback with nothing to do.
    auto doomed = std::make_unique<QuillfenAudioProcessor>();
    // The processor is destroyed while its callback is still pending. Running the messages
    // afterwards must not fail.
    load (*doomed, chunk);
    EXPECT_TRUE (doomed->restoringState.load());
    doomed.reset();
    runPendingMessages();
}

TEST (StateChunk, ApplyAndCaptureKickMemory)
{
    QuillfenAudioProcessor p;

    // Values on the parameters' ranges and steps come back unchanged.
    KickMemory::Values onGrid {};
    for (int osc = 0; osc < 3; ++osc)
    {
        const float base = 0.1f * (float) (osc + 1);
        // Six envelope values for each oscillator. The hd, ac and rc entries are filled in below.
        const float row[6] = { base * 0.01f, base, 2.0f * base, 10.0f * base, 0.5f, base * 5.0f };
        for (int k = 0; k < 6; ++k)
            onGrid[(size_t) (6 * osc + k)] = row[k];
        onGrid[(size_t) (18 + osc)] = 20.0f + (float) osc;
        onGrid[(size_t) (21 + osc)] = -50.0f + (float) osc;
        onGrid[(size_t) (24 + osc)] = 33.3f;
    }

    p.applyKickMemory (onGrid);
    const auto captured = p.captureKickMemory();
    for (size_t i = 0; i < onGrid.size(); ++i)
        EXPECT_NEAR (captured[i], onGrid[i], 1.0e-5f * std::max (1.0f, onGrid[i])) << StateDocument::kickMemoryParameterId ((int) i);

    // Values outside a range come back limited to it; a value that is no number gives the default.
    auto outside = onGrid;
    outside[0] = 100.0f;  // delay 0..5 s
    outside[4] = -3.0f;   // sustain 0..1
    outside[19] = 1.0e9f; // hold-decay 0..60 s
    outside[26] = -500.0f;
    outside[5] = std::nanf ("");
    p.applyKickMemory (outside);
    const auto limited = p.captureKickMemory();
    EXPECT_FLOAT_EQ (limited[0], 5.0f);
    EXPECT_FLOAT_EQ (limited[4], 0.0f);
    EXPECT_FLOAT_EQ (limited[19], 60.0f);
    // Entry 26, osc3_env_rc, is limited to -100 at the bottom.
    EXPECT_FLOAT_EQ (limited[26], -100.0f);
    EXPECT_FLOAT_EQ (limited[5], 0.0f);
}

TEST (StateChunk, ApplyKickMemoryWritesEachValueAsOneGestureInEnvelopeOrder)
{
    struct GestureLog : juce::AudioProcessorListener
    {
        juce::StringArray events;
        juce::AudioProcessor* processor = nullptr;
        // Maps the index a callback receives to its parameter id.
        juce::String id (int index) { return StateTest::paramId (processor->getParameters()[index]); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("set " + id (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + id (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + id (index)); }
    };

    QuillfenAudioProcessor p;
    GestureLog log;
    log.processor = &p;
    p.addListener (&log);
    p.applyKickMemory (rampValues (0.2f));
    p.removeListener (&log);

    juce::StringArray expected;
    // The expected order goes oscillator by oscillator, nine suffixes each, and not in kick memory
    // entry order: 27 begin, set, end triples.
    for (int osc = 0; osc < 3; ++osc)
    {
        for (const auto* suffix : { "env_dl", "env_a", "env_h", "env_d", "env_s", "env_r", "env_hd", "env_ac", "env_rc" })
        {
            const auto id = makeOscParamId (osc, suffix);
            expected.addArray ({ "begin " + id, "set " + id, "end " + id });
        }
    }
    EXPECT_EQ (log.events, expected);
}

TEST (StateChunk, EditorViewIsNeverSeenHalfWritten)
{
    QuillfenAudioProcessor p;
    EditorViewState a, b;
    // b differs from a in every field, so a view mixed from the two would match neither.
    b.eq = { 2, 2, 2, 2 };
    b.lfo = { 1, 1, 1 };
    b.back = true;
    b.fm = { 1, 1, 1 };

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        // The writer alternates a and b until stopped, while this thread reads 200000 times.
        for (int i = 0; ! stop.load(); ++i)
            p.setEditorViewState ((i & 1) != 0 ? a : b);
    });

    int torn = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const auto seen = p.getEditorViewState();
        // Any read that is neither a nor b counts as torn.
        if (seen != a && seen != b)
            ++torn;
    }

    stop.store (true);
    writer.join();
    EXPECT_EQ (torn, 0);
}
