/*
 * Turns a saved chunk into a checked tree and reads and writes its parts. parseChunk unwraps the
 * binary chunk and hands the text to the framework's XML parser only after the header, the length,
 * UTF-8 and isCompleteAndSafe accept it. readNumber is the one strict number reader; readInt,
 * readBool, paramValueOr and numberOr all rest on it, and savedNumber is its writing side.
 * dropDuplicateAndInvalidParams settles which "PARAM" child and which value count, and migrate
 * then rewrites older versions in place through findParamChild and setParamChildValue. Kick memory
 * and the editor view each have a reader and a writer that use the same entry names.
 */
#include "StateDocument.h"

#include "ParameterLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace StateDocument
{
const char* const rootType = "PARAMETERS";
const char* const paramType = "PARAM";
const char* const idAttribute = "id";
const char* const valueAttribute = "value";
const char* const versionAttribute = "vantrelStateVersion";
const char* const programAttribute = "vantrelProgram";
const char* const kickMemoryType = "KICK_MEMORY";
const char* const editorViewType = "EDITOR_VIEW";

namespace
{
// The first four bytes, read little-endian, must equal this or the chunk is refused.
constexpr juce::uint32 chunkMagic = 0x21324356; // "VC2!", the framework's binary XML wrapper
// Four bytes of magic, then four bytes of stored text length; the text starts right after them.
constexpr int headerBytes = 8;

// A saved document nests two levels deep. The framework's parser recurses once per
// level, so a crafted chunk could exhaust the stack long before it runs out of data.
constexpr int maxNestingDepth = 32;

// True when the text holds whole elements, closed in the end, nesting no deeper than
// maxNestingDepth, and declares nothing (no DOCTYPE or ENTITY: the parser expands
// entities recursively and without limit). The parser itself takes a document cut
// short for a complete one, which would load half a state.
bool isCompleteAndSafe (const char* text, size_t length)
{
    // Counts open elements: an opening tag adds one at its '<', a closing tag takes one away at
    // its "</", and a self-closing tag takes its one back at "/>", so "<A><B/></A>" goes 1, 2, 1,
    // 0.
    int depth = 0;
    bool anyElement = false;
    bool inTag = false;
    // The quote character of an attribute value in progress, or 0; a '>' inside quotes does not
    // end the tag.
    char quote = 0;
    // The last character looked at, so that a '>' right after '/' marks a self-closing tag.
    char previous = 0;

    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];

        if (inTag)
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                inTag = false;
                if (previous == '/')
                    --depth;
            }
        }
        else if (c == '<')
        {
            // Becomes 0 past the end, so a '<' as the last character opens a tag that never
            // closes, which the final check refuses.
            const char next = i + 1 < length ? text[i + 1] : 0;

            if (next == '!')
            {
                // Comments are harmless; any other declaration is refused.
                if (length - i < 4 || std::memcmp (text + i, "<!--", 4) != 0)
                    return false;

                bool closed = false;
                // j + 2 < length keeps all three bytes of "-->" inside the text; a comment without
                // its end refuses the whole text.
                for (size_t j = i + 4; j + 2 < length; ++j)
                {
                    if (std::memcmp (text + j, "-->", 3) == 0)
                    {
                        // Points i at the comment's '>', so the loop's increment resumes just
                        // after it.
                        i = j + 2;
                        closed = true;
                        break;
                    }
                }

                if (! closed)
                    return false;

                previous = '>';
                continue;
            }

            inTag = true;

            // "</": more closing tags than opening ones refuses the text at once.
            if (next == '/')
            {
                if (--depth < 0)
                    return false;
            }
            else if (next != '?')
            {
                // Anything but "</" and "<?" opens an element; "<?" instructions such as the XML
                // declaration enter tag mode without counting, and their "?>" leaves depth alone
                // because the character before '>' is not '/'.
                anyElement = true;
                if (++depth > maxNestingDepth)
                    return false;
            }
        }

        previous = c;
    }

    // Text with no element at all, an element left open or a tag cut off mid-way is refused.
    return anyElement && depth == 0 && ! inTag;
}

juce::Identifier id (const char* name) { return juce::Identifier (name); }

// entryName ("nrm", 3) gives "nrm3".
juce::String entryName (const char* prefix, int index) { return prefix + juce::String (index); }

// Limits to the float range before the cast, because converting a finite double beyond it, such as
// 1e300, to float is undefined; such a value becomes the largest float of its sign.
float toFloat (double v)
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, v);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseChunk (const void* data, int sizeInBytes)
{
    // At least one byte of text must follow the eight-byte header.
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != chunkMagic)
        return {};

    // A stored length beyond the int range turns negative in the cast and is refused below, as is
    // zero.
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (storedLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerBytes;
    // The text ends at the stored length, the end of the data or a zero byte, whichever comes first.
    const auto available = (size_t) juce::jmin (sizeInBytes - headerBytes, storedLength);
    // E.g. 20 bytes of data and a stored length of 100 leave 12 bytes available; a zero byte at
    // offset 5 of the text then makes the length 5.
    const auto length = (size_t) (std::find (text, text + available, '\0') - text);

    // Text that is not valid UTF-8 or fails the structure check gives nothing, so a bad chunk
    // loads no part of a state.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) length) || ! isCompleteAndSafe (text, length))
        return {};

    // The parser itself may still give nothing for text the checks let through.
    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

std::optional<double> readNumber (const juce::var& value)
{
    // Numbers and bools are taken as they are, a bool reading as 0 or 1; text must be a number and
    // nothing else once trimmed; any other kind of value gives nothing.
    double result = 0.0;

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        result = (double) value;
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim().toStdString();
        const char* begin = text.data();
        const char* end = begin + text.size();

        // from_chars takes a leading '-' but not '+', so '+' is skipped here; a lone "+" leaves
        // nothing and fails below.
        if (begin != end && *begin == '+')
            ++begin;

        // from_chars reads the C locale's form whatever locale the host has set.
        const auto parsed = std::from_chars (begin, end, result);

        // The whole text must be read: "3.5x" or "1 2" stop early and give nothing.
        if (begin == end || parsed.ec != std::errc() || parsed.ptr != end)
            return std::nullopt;
    }
    else
    {
        return std::nullopt;
    }

    // Catches the infinities and NaN, whether stored as numbers or read from text such as "inf".
    if (! std::isfinite (result))
        return std::nullopt;

    return result;
}

int readInt (const juce::var& value, int fallback, int lo, int hi)
{
    // E.g. "-3.7" becomes -3 by truncation and is then limited to lo..hi; NaN cannot reach jlimit
    // because readNumber refuses it.
    if (const auto number = readNumber (value))
        return (int) juce::jlimit ((double) lo, (double) hi, std::trunc (*number));

    return fallback;
}

bool readBool (const juce::var& value)
{
    // "0.0" reads false, " TRUE " reads true, and "false" or any other word reads false.
    if (const auto number = readNumber (value))
        return *number != 0.0;

    return value.isString() && value.toString().trim().equalsIgnoreCase ("true");
}

juce::var savedNumber (float value)
{
    // NaN and the infinities are saved as 0.
    if (! std::isfinite (value))
        return 0.0;

    // The shortest text that reads back as the same float, as a double, so that the
    // saved text is "3.901" and not the float's full binary expansion.
    char buffer[64];
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value);
    double shortest = 0.0;
    // Reads back exactly the characters to_chars just wrote; 64 characters hold any float's
    // shortest form.
    std::from_chars (buffer, written.ptr, shortest);
    return shortest;
}

int versionOf (const juce::ValueTree& tree)
{
    // A version attribute that is present but unreadable gives 0, which migrate treats as older
    // than every version, so all its steps run.
    constexpr int lowest = std::numeric_limits<int>::min() / 2, highest = std::numeric_limits<int>::max() / 2;
    return tree.hasProperty (id (versionAttribute)) ? readInt (tree[id (versionAttribute)], 0, lowest, highest) : 1;
}

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& paramId)
{
    const auto idKey = id (idAttribute);

    // Only "PARAM" children count, and the id must match character for character.
    for (const auto& child : tree)
        if (child.hasType (id (paramType)) && child[idKey].toString() == paramId)
            return child;

    return {};
}

void setParamChildValue (juce::ValueTree& tree, const juce::String& paramId, float value)
{
    auto child = findParamChild (tree, paramId);

    if (! child.isValid())
    {
        child = juce::ValueTree (id (paramType));
        child.setProperty (id (idAttribute), paramId, nullptr);
        tree.appendChild (child, nullptr);
    }

    // Goes through savedNumber, so a non-finite value is stored as 0.
    child.setProperty (id (valueAttribute), savedNumber (value), nullptr);
}

void dropDuplicateAndInvalidParams (juce::ValueTree& tree)
{
    const auto idKey = id (idAttribute);
    const auto valueKey = id (valueAttribute);
    std::set<juce::String> seen;

    // i advances only when no child was removed, because a removal shifts the next child into
    // index i.
    for (int i = 0; i < tree.getNumChildren();)
    {
        auto child = tree.getChild (i);

        if (child.hasType (id (paramType)))
        {
            // A later child whose id was already seen is removed whole, so the first one wins.
            if (! seen.insert (child[idKey].toString()).second)
            {
                tree.removeChild (i, nullptr);
                continue;
            }

            // An unreadable value is removed so that readers fall back as if it were absent; a
            // child with no value at all is kept as it is.
            if (child.hasProperty (valueKey) && ! readNumber (child[valueKey]).has_value())
                child.removeProperty (valueKey, nullptr);
        }

        ++i;
    }
}

namespace
{
// The child's value as a float, or fallback when the child is invalid or its value is absent or
// unreadable.
float paramValueOr (const juce::ValueTree& child, float fallback)
{
    if (! child.isValid())
        return fallback;

    if (const auto number = readNumber (child[id (valueAttribute)]))
        return toFloat (*number);

    return fallback;
}

float numberOr (const juce::ValueTree& element, const juce::String& name, float fallback)
{
    if (const auto number = readNumber (element[juce::Identifier (name)]))
        return toFloat (*number);

    return fallback;
}

// Version 2 kept one decay per oscillator; version 3 split it into the decay and the
// hold-decay. A decay at the top of its range meant "hold", and kick mode had none.
constexpr float holdingDecay = 59.95f;

// E.g. a decay of 12 stays 12; 59.95 or above, or any decay in kick mode, becomes 0.
float migratedDecay (float decay, bool kick)
{
    return (kick || decay >= holdingDecay) ? 0.0f : decay;
}
} // namespace

void migrate (juce::ValueTree& tree, int version)
{
    // The steps build on each other: a version-1 document gets both the Q step and the decay step,
    // a version-2 one only the decay step.
    if (version < 2)
    {
        // Version 1 stored the equaliser Q at half its present scale.
        static const char* const qIds[] = { "eq1_q", "eq2_q", "eq3_q", "geq_q" };

        // Each child is a handle onto the tree's own child, so setProperty below changes the
        // document itself.
        for (auto child : tree)
        {
            if (! child.hasType (id (paramType)))
                continue;

            const auto paramId = child[id (idAttribute)].toString();

            for (const auto* qId : qIds)
            {
                if (paramId == qId)
                {
                    // E.g. a saved Q of 3 becomes 6, 15 becomes 30 and is limited to 20, and a
                    // missing value counts as 1 and becomes 2.
                    const float q = paramValueOr (child, 1.0f);
                    child.setProperty (id (valueAttribute), savedNumber (juce::jlimit (0.1f, 20.0f, 2.0f * q)), nullptr);
                    break;
                }
            }
        }
    }

    if (version < 3)
    {
        const auto kickChild = findParamChild (tree, "kick_mode");
        // Kick mode counts as on from 0.5 upward; an absent or unreadable "kick_mode" counts as
        // off.
        const bool kick = kickChild.isValid() && paramValueOr (kickChild, 0.0f) >= 0.5f;

        for (int osc = 0; osc < numOscillators; ++osc)
        {
            // The old decay, 5 when missing, is read before env_d is overwritten; it becomes the
            // hold-decay unchanged, while env_d goes through migratedDecay.
            const float decay = paramValueOr (findParamChild (tree, makeOscParamId (osc, "env_d")), 5.0f);
            setParamChildValue (tree, makeOscParamId (osc, "env_hd"), decay);
            setParamChildValue (tree, makeOscParamId (osc, "env_d"), migratedDecay (decay, kick));
        }

        auto memory = tree.getChildWithName (id (kickMemoryType));

        if (memory.isValid())
        {
            for (int osc = 0; osc < numOscillators; ++osc)
            {
                // env_d is entry 3 of each oscillator's six, so oscillator 1 uses entry 9; the
                // env_hd entries are 18..20, one per oscillator, as kickMemoryParameterId lays
                // them out.
                const int decayIndex = KickMemory::numOscillatorValues * osc + 3;
                const int holdDecayIndex = 18 + osc;
                const float normalDecay = numberOr (memory, entryName ("nrm", decayIndex), 5.0f);
                const float kickDecay = numberOr (memory, entryName ("kck", decayIndex), 5.0f);

                memory.setProperty (entryName ("nrm", holdDecayIndex), savedNumber (normalDecay), nullptr);
                memory.setProperty (entryName ("kck", holdDecayIndex), savedNumber (kickDecay), nullptr);
                memory.setProperty (entryName ("nrm", decayIndex), savedNumber (migratedDecay (normalDecay, false)), nullptr);
                // The kick set's old decay moves to its hold-decay and its decay becomes 0, since
                // kick mode had none.
                memory.setProperty (entryName ("kck", decayIndex), savedNumber (0.0f), nullptr);
            }
        }
    }
}

juce::String kickMemoryParameterId (int index)
{
    static const char* const perOscillator[KickMemory::numOscillatorValues] = { "env_dl", "env_a", "env_h", "env_d", "env_s", "env_r" };
    static const char* const trailing[3] = { "env_hd", "env_ac", "env_rc" };

    // Indices outside 0..26 give an empty identifier.
    if (! juce::isPositiveAndBelow (index, KickMemory::numValues))
        return {};

    // The first 18 entries go six per oscillator: entry 9 is oscillator 1's env_d.
    if (index < 18)
        return makeOscParamId (index / KickMemory::numOscillatorValues, perOscillator[index % KickMemory::numOscillatorValues]);

    // The last nine go by parameter, three oscillators each: 18..20 env_hd, 21..23 env_ac, 24..26
    // env_rc, so entry 22 is oscillator 1's env_ac.
    return makeOscParamId ((index - 18) % 3, trailing[(index - 18) / 3]);
}

void readKickMemory (const juce::ValueTree& element, KickMemory& memory)
{
    // An absent or unreadable "initialized" reads false.
    memory.initialized = readBool (element[id ("initialized")]);

    for (int i = 0; i < KickMemory::numValues; ++i)
    {
        memory.normal[(size_t) i] = numberOr (element, entryName ("nrm", i), 0.0f);
        memory.kick[(size_t) i] = numberOr (element, entryName ("kck", i), 0.0f);
    }
}

juce::ValueTree writeKickMemory (const KickMemory& memory)
{
    juce::ValueTree element (id (kickMemoryType));
    // Saved as 1 or 0, which readBool reads back.
    element.setProperty ("initialized", memory.initialized ? 1 : 0, nullptr);

    for (int i = 0; i < KickMemory::numValues; ++i)
    {
        element.setProperty (entryName ("nrm", i), savedNumber (memory.normal[(size_t) i]), nullptr);
        element.setProperty (entryName ("kck", i), savedNumber (memory.kick[(size_t) i]), nullptr);
    }

    return element;
}

EditorViewState readEditorViewState (const juce::ValueTree& element)
{
    EditorViewState view;

    // E.g. an eq entry of 5 reads 2, "1.9" reads 1 and an absent one 0.
    for (int i = 0; i < (int) view.eq.size(); ++i)
        view.eq[(size_t) i] = readInt (element[juce::Identifier (entryName ("eq", i))], 0, 0, 2);

    for (int i = 0; i < (int) view.lfo.size(); ++i)
        view.lfo[(size_t) i] = readInt (element[juce::Identifier (entryName ("lfo", i))], 0, 0, 1);

    view.back = readBool (element[id ("back")]);

    for (int i = 0; i < (int) view.fm.size(); ++i)
        view.fm[(size_t) i] = readInt (element[juce::Identifier (entryName ("fm", i))], 0, 0, 1);

    return view;
}

juce::ValueTree writeEditorViewState (const EditorViewState& view)
{
    juce::ValueTree element (id (editorViewType));

    // Values are written as they stand; the limits apply only when reading.
    for (int i = 0; i < (int) view.eq.size(); ++i)
        element.setProperty (entryName ("eq", i), view.eq[(size_t) i], nullptr);

    for (int i = 0; i < (int) view.lfo.size(); ++i)
        element.setProperty (entryName ("lfo", i), view.lfo[(size_t) i], nullptr);

    element.setProperty ("back", view.back ? 1 : 0, nullptr);

    for (int i = 0; i < (int) view.fm.size(); ++i)
        element.setProperty (entryName ("fm", i), view.fm[(size_t) i], nullptr);

    return element;
}
} // namespace StateDocument
