// A chunk is outside input: whatever a host hands back must neither crash the plug-in
// nor leave a parameter without a number.

#include <gtest/gtest.h>

#include "StateTestSupport.h"

using namespace StateTest;

namespace
{
// Everything a load can change, to show that an ignored chunk changed nothing.
struct Observed
{
    // Normalised values of all the parameters, as normalisedValues gives them, so that a change to
    // any one of them makes two Observed differ.
    std::vector<float> values;
    bool kickInitialised;
    KickMemory::Values normal, kick;
    EditorViewState view;
    // The state load count is compared as well, so a chunk that changes no value but is still
    // counted as a load fails the comparison.
    int loads;
    int program;

    // Everything is read once, at construction, so an Observed taken before a load and one taken
    // after it can be compared with a single ==.
    explicit Observed (QuillfenAudioProcessor& p)
        : values (normalisedValues (p)), kickInitialised (p.kickMemory.initialized), normal (p.kickMemory.normal),
          kick (p.kickMemory.kick), view (p.getEditorViewState()), loads (p.getStateLoadCount()), program (p.getCurrentProgram())
    {
    }

    // Every field must match; a change to any one of them, including the load count or the current
    // program, counts as a change.
    bool operator== (const Observed& o) const
    {
        return values == o.values && kickInitialised == o.kickInitialised && normal == o.normal && kick == o.kick
               && view == o.view && loads == o.loads && program == o.program;
    }
};

// Builds a chunk: the 4-byte magic, a 4-byte stored length, the UTF-8 text, then a zero byte. For
// example, "<PARAMETERS/>" is 13 bytes, which gives a 22-byte chunk with 13 stored. A storedLength
// of 0 or more is written in place of the true length, so that the two can disagree.
juce::MemoryBlock wrap (const juce::String& text, int storedLength = -1)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    const auto bytes = text.toRawUTF8();
    const auto length = (int) text.getNumBytesAsUTF8();
    out.writeInt (storedLength >= 0 ? storedLength : length);
    out.write (bytes, (size_t) length);
    // The zero byte is not counted in the stored length.
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Appends one byte for each int: the first byte of its in-memory form, which is the low byte on a
// little-endian machine.
juce::MemoryBlock bytes (std::initializer_list<int> list)
{
    juce::MemoryBlock block;
    for (int b : list)
        block.append (&b, 1);
    return block;
}

// A processor whose state differs from every chunk below, so that a load would show.
std::unique_ptr<QuillfenAudioProcessor> primedProcessor()
{
    // The fixed seed makes scramble give the same values on every run.
    auto p = std::make_unique<QuillfenAudioProcessor>();
    juce::Random random (5);
    scramble (*p, random);
    // Both kick sets are filled with values that no chunk below carries, and the set is marked as
    // initialised, so a KICK_MEMORY that was read would show.
    p->kickMemory.initialized = true;
    p->kickMemory.normal.fill (0.25f);
    p->kickMemory.kick.fill (0.75f);
    EditorViewState view;
    view.eq = { 1, 1, 1, 1 };
    p->setEditorViewState (view);
    // Program 3 is stored directly. A load that reads a program name moves the current program
    // (see ProgramNameSelectsTheCurrentProgram), so this value shows whether a load took place.
    p->currentProgram.store (3);
    return p;
}

// A failing ASSERT here returns only from this helper. Callers that must stop at the first bad
// value check HasFatalFailure afterwards.
void expectEveryParameterANumber (QuillfenAudioProcessor& p, const juce::String& what)
{
    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        // The normalised value must be finite and lie in 0..1, and the plain value read through
        // raw must be finite.
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << what << ": " << paramId (param) << " = " << v;
        ASSERT_TRUE (std::isfinite (raw (p, paramId (param)))) << what << ": " << paramId (param);
    }

    for (float v : p.kickMemory.normal)
        ASSERT_TRUE (std::isfinite (v)) << what;
    for (float v : p.kickMemory.kick)
        ASSERT_TRUE (std::isfinite (v)) << what;
}

// Each level adds "<a>" and "</a>", 7 bytes in all, so 200000 levels put 1,400,000 bytes between
// the root tags.
juce::String deepNesting (int levels)
{
    std::string text = "<PARAMETERS>";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return juce::String (text + "</PARAMETERS>");
}
} // namespace

TEST (StateBadChunk, ChunksThatAreIgnored)
{
    QuillfenAudioProcessor source;
    // A save of a default processor. The "cut before the root closes" case uses it.
    const auto valid = save (source);

    juce::MemoryBlock invalidUtf8 = wrap ("<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"X\"/></PARAMETERS>");
    // The 8-byte header puts text index 55 at chunk offset 63. In this text that index is the
    // space after id="tilt_eq", so the 0xC3 byte is followed by 'v', an ASCII byte.
    static_cast<char*> (invalidUtf8.getData())[8 + 55] = (char) 0xC3; // a lead byte with no continuation

    struct Case { const char* what; juce::MemoryBlock chunk; };
    // "header only" holds the magic and a stored length of zero, with no text and no zero byte. In
    // "negative stored length", byte 7 is the high byte of the little-endian length, so 13 becomes
    // 0x8000000D, which is negative as a signed int. The last case drops the zero byte and the
    // last five characters of the text.
    const Case cases[] = {
        { "empty", {} },
        { "header only", bytes ({ 'V', 'C', '2', '!', 0, 0, 0, 0 }) },
        { "wrong magic", [] { auto b = wrap ("<PARAMETERS/>"); static_cast<char*> (b.getData())[3] = '?'; return b; }() },
        { "stored length 0", wrap ("<PARAMETERS/>", 0) },
        { "negative stored length", [] { auto b = wrap ("<PARAMETERS/>"); static_cast<char*> (b.getData())[7] = (char) 0x80; return b; }() },
        { "not XML", wrap ("this is no document") },
        { "foreign root", wrap ("<STATE><PARAM id=\"tilt_eq\" value=\"3\"/></STATE>") },
        { "unclosed root", wrap ("<PARAMETERS><PARAM id=\"tilt_eq\" value=\"3\"/>") },
        { "deeply nested", wrap (deepNesting (200000)) },
        { "recursive entity", wrap ("<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&a;&a;\">]>"
                                    "<PARAMETERS vantrelProgram=\"&a;\"/>") },
        { "invalid UTF-8", invalidUtf8 },
        { "another plug-in's chunk", bytes ({ 'C', 'c', 'n', 'K', 0, 0, 1, 0, 'F', 'x', 'C', 'k', 1, 2, 3, 4 }) },
        { "cut before the root closes", [&] { juce::MemoryBlock b (valid.getData(), valid.getSize() - 6); return b; }() },
    };

    for (const auto& c : cases)
    {
        // A fresh primed processor for each case, so that the effect of one case cannot carry into
        // the next.
        auto p = primedProcessor();
        const Observed before (*p);
        p->setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        EXPECT_TRUE (Observed (*p) == before) << c.what;
    }

    auto p = primedProcessor();
    const Observed before (*p);
    // The first call passes null data with a positive size, the second valid data with a negative
    // size. Neither may change anything.
    p->setStateInformation (nullptr, 100);
    p->setStateInformation (valid.getData(), -5);
    EXPECT_TRUE (Observed (*p) == before) << "null data, negative size";
    // Runs any callbacks that loads posted to the message thread before the test ends.
    runPendingMessages();
}

TEST (StateBadChunk, ValuesThatAreNoNumbersTakeTheDefault)
{
    // The list covers the spellings of NaN and infinity, a value that overflows a float (1e400),
    // empty and blank text, trailing junk, hex and base64.
    const char* values[] = { "nan", "NaN", "inf", "-inf", "1e400", "abc", "", " ", "1.5x", "0x10", "base64:AAAA", "--1" };

    for (const auto* value : values)
    {
        auto p = primedProcessor();
        load (*p, wrap ("<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"" + juce::String (value)
                        + "\"/><PARAM id=\"osc1_lforate\" value=\"" + value + "\"/><PARAM id=\"uni_voices\" value=\"" + value
                        + "\"/><KICK_MEMORY nrm0=\"" + value + "\" kck5=\"" + value + "\"/></PARAMETERS>"));

        // These are the expected defaults: 0 for tilt_eq, 4 for osc1_lforate and 1 for uni_voices.
        // The kick entries nrm0 and kck5 read 0.
        EXPECT_EQ (raw (*p, "tilt_eq"), 0.0f) << value;
        EXPECT_EQ (raw (*p, "osc1_lforate"), 4.0f) << value;
        EXPECT_EQ (raw (*p, "uni_voices"), 1.0f) << value;
        EXPECT_EQ (p->kickMemory.normal[0], 0.0f) << value;
        EXPECT_EQ (p->kickMemory.kick[5], 0.0f) << value;
        expectEveryParameterANumber (*p, value);
    }

    // Numbers in any form a writer might use still read as numbers.
    struct Case { const char* text; float value; };
    // " 3.5 " checks surrounding blanks and "-1e1" reads -10. For "1e-05" the expected 0 lies
    // within the 1e-5 tolerance, so the value may be read either as 1e-5 or as 0.
    const Case numbers[] = { { " 3.5 ", 3.5f }, { "+2", 2.0f }, { "-1e1", -10.0f }, { "1E1", 10.0f }, { "1e-05", 0.0f }, { "7", 7.0f } };
    for (const auto& c : numbers)
    {
        // A default processor is enough here, because only tilt_eq is checked.
        QuillfenAudioProcessor p;
        load (p, wrap ("<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"" + juce::String (c.text) + "\"/></PARAMETERS>"));
        EXPECT_NEAR (raw (p, "tilt_eq"), c.value, 1.0e-5f) << c.text;
    }
    runPendingMessages();
}

TEST (StateBadChunk, OddStructureIsReadSafely)
{
    struct Case { const char* what; juce::String document; };
    // Each document sets tilt_eq to 2 and must be read as that. The root name in lower case is
    // accepted, only the first of two PARAMs with the same id counts, nested children and text are
    // passed over, and huge view numbers are limited.
    const Case cases[] = {
        { "lower-case root", "<parameters vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"2\"/></parameters>" },
        { "duplicate PARAM: the first counts", "<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"2\"/><PARAM id=\"tilt_eq\" value=\"9\"/></PARAMETERS>" },
        { "huge version", "<PARAMETERS vantrelStateVersion=\"99999999999999999999\"><PARAM id=\"tilt_eq\" value=\"2\"/></PARAMETERS>" },
        { "huge view numbers", "<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"2\"/><EDITOR_VIEW eq0=\"99999999999999999999\" lfo0=\"-99999999999999999999\" back=\"yes\"/></PARAMETERS>" },
        { "children in PARAM", "<PARAMETERS vantrelStateVersion=\"3\"><PARAM id=\"tilt_eq\" value=\"2\"><PARAM id=\"x\"/></PARAM></PARAMETERS>" },
        { "text content", "<PARAMETERS vantrelStateVersion=\"3\">noise<PARAM id=\"tilt_eq\" value=\"2\"/>&amp;</PARAMETERS>" },
        { "comment", "<PARAMETERS vantrelStateVersion=\"3\"><!-- a <note> --><PARAM id=\"tilt_eq\" value=\"2\"/></PARAMETERS>" },
    };

    for (const auto& c : cases)
    {
        auto p = primedProcessor();
        load (*p, wrap (c.document));
        EXPECT_NEAR (raw (*p, "tilt_eq"), 2.0f, 1.0e-5f) << c.what;
        expectEveryParameterANumber (*p, c.what);

        const auto view = p->getEditorViewState();
        // View values are kept in range: 0..2 for the EQ pages and 0..1 for the LFO pages, however
        // large the numbers read.
        for (int v : view.eq)
            EXPECT_TRUE (v >= 0 && v <= 2) << c.what;
        for (int v : view.lfo)
            EXPECT_TRUE (v >= 0 && v <= 1) << c.what;

        // Whatever was read saves as a well-formed current state.
        auto xml = documentOf (save (*p));
        ASSERT_NE (xml, nullptr) << c.what;
        EXPECT_EQ (xml->getTagName(), "PARAMETERS") << c.what;
        // 329 PARAM children plus KICK_MEMORY and EDITOR_VIEW, the layout that BytesAndLayout
        // checks.
        EXPECT_EQ (xml->getNumChildElements(), 329 + 2) << c.what;
    }
    runPendingMessages();
}

TEST (StateBadChunk, EveryTruncationOfAValidChunkIsIgnored)
{
    juce::Random random (77);
    QuillfenAudioProcessor source;
    scramble (source, random);
    const auto valid = save (source);
    // A chunk is an 8-byte header, the text and a zero byte, so textEnd is its size without the
    // zero.
    const int textEnd = (int) valid.getSize() - 1; // without the terminating zero

    auto p = primedProcessor();
    const Observed before (*p);

    // Every cut through the header and the closing tag, and a stride through the rest.
    std::vector<int> cuts;
    // Every cut from 0 to 63 covers the 8-byte header and the start of the XML declaration. A
    // stride of 53 samples the middle, and the last loop takes every cut through the final 64
    // bytes.
    for (int n = 0; n < 64; ++n)
        cuts.push_back (n);
    for (int n = 64; n < textEnd - 64; n += 53)
        cuts.push_back (n);
    for (int n = textEnd - 64; n < textEnd; ++n)
        cuts.push_back (n);

    for (int n : cuts)
    {
        // The same processor takes every cut. Since none may change anything, the Observed taken
        // once beforehand stays the reference, and ASSERT stops at the first cut that does.
        p->setStateInformation (valid.getData(), n);
        ASSERT_TRUE (Observed (*p) == before) << "cut at " << n << " of " << valid.getSize();
    }

    // The whole text, with or without its zero byte, loads.
    p->setStateInformation (valid.getData(), textEnd);
    // The plain values must match exactly, not just within a tolerance.
    EXPECT_EQ (plainValues (*p), plainValues (source));
    runPendingMessages();
}

TEST (StateBadChunk, RandomBytesAndMutationsNeverCrashOrLeaveANaN)
{
    // The fixed seed makes every run produce the same 400 chunks.
    juce::Random random (20240611);
    QuillfenAudioProcessor source;
    scramble (source, random);
    const auto valid = save (source);
    const auto* validBytes = static_cast<const char*> (valid.getData());
    // Bytes drawn from XML markup and number text, plus the zero byte and 0xff.
    const char interesting[] = { '<', '>', '/', '"', '=', '-', '.', 'e', 'n', 'a', 'i', 'f', '0', '9', ' ', '&', ';', '!', '\0', '\xff' };

    // p takes every mutated chunk in turn, so whatever it accepts carries into later rounds; q
    // only reloads p's saves.
    QuillfenAudioProcessor p, q;

    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock chunk;
        // The kind cycles 0, 1, 2, 3, giving 100 rounds of each.
        const int kind = round % 4;

        if (kind == 0)
        {
            // Pure noise, sometimes behind a valid header.
            chunk.setSize ((size_t) random.nextInt (4096), true);
            for (size_t i = 0; i < chunk.getSize(); ++i)
                static_cast<char*> (chunk.getData())[i] = (char) random.nextInt (256);
            if (chunk.getSize() > 8 && random.nextBool())
            {
                std::memcpy (chunk.getData(), "VC2!", 4);
                // The length is between 0 and twice the size less one, so it is often longer than
                // the data. memcpy writes it in the machine's byte order.
                const auto length = (juce::uint32) random.nextInt ((int) chunk.getSize() * 2);
                std::memcpy (static_cast<char*> (chunk.getData()) + 4, &length, 4);
            }
        }
        else
        {
            // A valid chunk with a few bytes of its text changed, removed or repeated.
            chunk = valid;
            auto* data = static_cast<char*> (chunk.getData());
            const int edits = 1 + random.nextInt (8);

            for (int e = 0; e < edits; ++e)
            {
                // nextInt (size - 9) gives 0..size - 10, so at lies in 8..size - 2. The edit never
                // touches the 8-byte header or the terminating zero.
                const int at = 8 + random.nextInt ((int) chunk.getSize() - 9);
                if (kind == 1)
                    data[at] = interesting[random.nextInt ((int) sizeof (interesting))];
                else if (kind == 2)
                    data[at] = (char) random.nextInt (256);
                else
                    std::memmove (data + at, validBytes + 8 + random.nextInt ((int) valid.getSize() - 9),
                                  (size_t) juce::jmin (16, (int) chunk.getSize() - 1 - at));
            }
        }

        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        expectEveryParameterANumber (p, "round " + juce::String (round));

        // The helper's ASSERT only left the helper; this ends the test at the first round that
        // leaves a value that is not a number.
        if (HasFatalFailure())
            return;

        // Whatever was accepted saves and loads again.
        load (q, save (p));
        // Whatever p holds must save and reload into the full 329 parameters.
        ASSERT_EQ (normalisedValues (q).size(), (size_t) 329);

        // Runs the posted message-thread callbacks every 50 rounds and once more at the end.
        if (round % 50 == 0)
            runPendingMessages();
    }
    runPendingMessages();
}
