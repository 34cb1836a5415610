#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "StateTypes.h"

#include <memory>
#include <optional>

// The saved-state document: a "PARAMETERS" tree with one "PARAM" child per
// parameter, the format version, the program name, "KICK_MEMORY" and
// "EDITOR_VIEW". Everything here treats the document as outside input: numbers
// are parsed strictly, nothing trusts a type, a count or a range.
namespace StateDocument
{
constexpr int currentVersion = 3;

// Element and attribute names, as saved.
extern const char* const rootType;         // "PARAMETERS"
extern const char* const paramType;        // "PARAM"
extern const char* const idAttribute;      // "id"
extern const char* const valueAttribute;   // "value"
extern const char* const versionAttribute; // "vantrelStateVersion"
extern const char* const programAttribute; // "vantrelProgram"
extern const char* const kickMemoryType;   // "KICK_MEMORY"
extern const char* const editorViewType;   // "EDITOR_VIEW"

// The XML of a chunk in the framework's binary wrapper ("VC2!", 32-bit length,
// UTF-8 text, zero byte), or nothing. Besides the wrapper's own checks it refuses
// text the parser would recurse on without bound (deep nesting, DTD entities).
std::unique_ptr<juce::XmlElement> parseChunk (const void* data, int sizeInBytes);

// A finite decimal number, from a number or from text that holds nothing else;
// nothing for anything else (empty, words, "nan", "inf", binary data).
std::optional<double> readNumber (const juce::var& value);

// readNumber truncated toward zero and limited to lo..hi; fallback when it is no number.
int readInt (const juce::var& value, int fallback, int lo, int hi);

// A number other than 0, or the word "true" in any case.
bool readBool (const juce::var& value);

// The value a float gets saved as: the shortest decimal that reads back as the same float.
juce::var savedNumber (float value);

// "vantrelStateVersion" as an integer; 1 when absent.
int versionOf (const juce::ValueTree& tree);

// The first "PARAM" child whose "id" equals `id` exactly, or an invalid tree.
juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id);

// Sets that child's "value", appending a new "PARAM" child first when there is none.
void setParamChildValue (juce::ValueTree& tree, const juce::String& id, float value);

// Keeps the first "PARAM" child of each "id" and drops a "value" that is no finite number,
// so that every reader after this agrees on which child and which value count.
void dropDuplicateAndInvalidParams (juce::ValueTree& tree);

// Converts a document of versions 1 and 2 in place; "vantrelStateVersion" stays as it was.
void migrate (juce::ValueTree& tree, int version);

// Parameter identifier of kick-memory entry 0..26.
juce::String kickMemoryParameterId (int index);

// "KICK_MEMORY": "initialized", then "nrm<i>" and "kck<i>" for i = 0..26; absent
// or unreadable entries read 0.
void readKickMemory (const juce::ValueTree& element, KickMemory& memory);
juce::ValueTree writeKickMemory (const KickMemory& memory);

// "EDITOR_VIEW": eq0..eq3, lfo0..lfo2, back, fm0..fm2; absent entries read 0,
// out-of-range ones are limited.
EditorViewState readEditorViewState (const juce::ValueTree& element);
juce::ValueTree writeEditorViewState (const EditorViewState& view);
} // namespace StateDocument
