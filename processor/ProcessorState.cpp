#include "PluginProcessor.h"

#include "StateDocument.h"

#include <cmath>
#include <map>

namespace
{
juce::Identifier name (const char* text) { return juce::Identifier (text); }

bool rawSwitchOn (juce::AudioProcessorValueTreeState& parameters, const char* paramId)
{
    const auto* raw = parameters.getRawParameterValue (paramId);
    return raw != nullptr && raw->load() >= 0.5f;
}

void removeChildrenOfType (juce::ValueTree& tree, const char* type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (name (type)))
            tree.removeChild (i, nullptr);
}

// The plain value a parameter settles on for a requested plain value: limited to its
// range and snapped to its step, as setting it does.
float settledValue (const juce::RangedAudioParameter& p, float plain)
{
    return p.convertFrom0to1 (p.convertTo0to1 (plain));
}

float defaultValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getDefaultValue()));
}

// The tree becomes the parameters' state; `children` are its "PARAM" children by
// identifier, each holding the value its parameter settles on.
void replaceParameterValues (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& tree,
                             const std::map<juce::String, juce::ValueTree>& children)
{
    parameters.replaceState (tree);

    // The framework leaves a parameter alone when its plain value did not change, so a
    // switch set to 0.48 stays there under a state that holds 0; the host must read
    // back what the state holds.
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto found = ranged != nullptr ? children.find (ranged->getParameterID()) : children.end();

        if (found == children.end())
            continue;

        if (const auto stored = StateDocument::readNumber (found->second[name (StateDocument::valueAttribute)]))
        {
            const float position = ranged->convertTo0to1 ((float) *stored);
            if (ranged->getValue() != position)
                ranged->setValueNotifyingHost (position);
        }
    }
}
} // namespace

//==============================================================================
EditorViewState QuillfenAudioProcessor::getEditorViewState() const
{
    const juce::SpinLock::ScopedLockType lock (editorViewLock);
    return editorView;
}

EditorViewState QuillfenAudioProcessor::getEditorViewState (juce::uint32& writeCount) const
{
    const juce::SpinLock::ScopedLockType lock (editorViewLock);
    writeCount = editorViewWrites.load();
    return editorView;
}

void QuillfenAudioProcessor::setEditorViewState (const EditorViewState& view)
{
    const juce::SpinLock::ScopedLockType lock (editorViewLock);
    editorView = view;
    editorViewWrites.store (editorViewWrites.load() + 1);
}

KickMemory::Values QuillfenAudioProcessor::captureKickMemory() const
{
    KickMemory::Values values {};

    for (int i = 0; i < KickMemory::numValues; ++i)
        if (const auto* raw = parameters.getRawParameterValue (StateDocument::kickMemoryParameterId (i)))
            values[(size_t) i] = raw->load();

    return values;
}

void QuillfenAudioProcessor::applyKickMemory (const KickMemory::Values& values)
{
    // Per oscillator in the order delay, attack, hold, decay, sustain, release,
    // hold-decay, attack curve, release curve; each value reaches the host as one gesture.
    for (int osc = 0; osc < numOscillators; ++osc)
    {
        for (int k = 0; k < 9; ++k)
        {
            const int index = k < KickMemory::numOscillatorValues ? KickMemory::numOscillatorValues * osc + k
                                                                   : 18 + 3 * (k - KickMemory::numOscillatorValues) + osc;
            auto* p = parameters.getParameter (StateDocument::kickMemoryParameterId (index));

            if (p == nullptr)
                continue;

            const float value = values[(size_t) index];
            const float position = std::isfinite (value) ? p->convertTo0to1 (value) : p->getDefaultValue();

            p->beginChangeGesture();
            p->setValueNotifyingHost (position);
            p->endChangeGesture();
        }
    }
}

//==============================================================================
void QuillfenAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const bool kickOn = rawSwitchOn (parameters, "kick_mode");
    (kickOn ? kickMemory.kick : kickMemory.normal) = captureKickMemory();

    auto tree = parameters.copyState();

    // Every "PARAM" carries the value the parameter holds now: the framework leaves
    // out values it has not flushed and keeps out-of-range text it was handed.
    std::map<juce::String, juce::ValueTree> paramChildren;
    for (const auto& child : tree)
        if (child.hasType (name (StateDocument::paramType)))
            paramChildren.emplace (child[name (StateDocument::idAttribute)].toString(), child);

    for (auto* p : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto& paramId = ranged->getParameterID();
            const float value = parameters.getRawParameterValue (paramId)->load();
            auto found = paramChildren.find (paramId);

            if (found != paramChildren.end())
                found->second.setProperty (name (StateDocument::valueAttribute), StateDocument::savedNumber (value), nullptr);
            else
                StateDocument::setParamChildValue (tree, paramId, value);
        }
    }

    tree.setProperty (name (StateDocument::versionAttribute), StateDocument::currentVersion, nullptr);

    removeChildrenOfType (tree, StateDocument::kickMemoryType);
    tree.appendChild (StateDocument::writeKickMemory (kickMemory), nullptr);

    // The view remembers the FM mode chosen last; "AX FM" keeps the remembered one.
    auto view = getEditorViewState();
    for (int osc = 0; osc < numOscillators; ++osc)
    {
        const auto mode = juce::roundToInt (parameters.getRawParameterValue (makeOscParamId (osc, "fmmode"))->load());
        if (mode == 0 || mode == 1)
            view.fm[(size_t) osc] = mode;
    }

    removeChildrenOfType (tree, StateDocument::editorViewType);
    tree.appendChild (StateDocument::writeEditorViewState (view), nullptr);

    tree.setProperty (name (StateDocument::programAttribute), getProgramName (getCurrentProgram()), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillfenAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = StateDocument::parseChunk (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (StateDocument::rootType))
        return;

    auto loaded = juce::ValueTree::fromXml (*xml);

    if (! loaded.isValid())
        return;

    // The tag matched in any letter case; the tree keeps the canonical one.
    juce::ValueTree tree (name (StateDocument::rootType));
    tree.copyPropertiesAndChildrenFrom (loaded, nullptr);

    const auto programName = tree[name (StateDocument::programAttribute)];
    int index = 0;

    if (programName.isString())
        for (int i = 1; i < numFactoryPrograms; ++i)
            if (programName.toString() == getProgramName (i))
                index = i;

    tree.removeProperty (name (StateDocument::programAttribute), nullptr);
    currentProgram.exchange (index);

    loadState (tree);
    snapshotProgramValues();
    lastStateRestoreMs.exchange (juce::Time::getMillisecondCounterHiRes());
}

//==============================================================================
void QuillfenAudioProcessor::loadState (juce::ValueTree tree)
{
    using namespace StateDocument;

    const int version = versionOf (tree);

    dropDuplicateAndInvalidParams (tree);
    migrate (tree, version);

    // Every parameter gets a "PARAM" child holding the value it will settle on: its
    // default when the child has no usable value, its current value when there is no
    // child at all, and anything else limited to its range.
    const auto paramKey = name (paramType), idKey = name (idAttribute), valueKey = name (valueAttribute);
    std::map<juce::String, juce::ValueTree> paramChildren;
    for (const auto& child : tree)
        if (child.hasType (paramKey))
            paramChildren.emplace (child[idKey].toString(), child);

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        const auto& paramId = ranged->getParameterID();
        auto found = paramChildren.find (paramId);

        if (found == paramChildren.end())
        {
            setParamChildValue (tree, paramId, parameters.getRawParameterValue (paramId)->load());
            continue;
        }

        auto& child = found->second;
        const auto stored = readNumber (child[valueKey]);
        const float value = stored ? settledValue (*ranged, (float) juce::jlimit (-1.0e30, 1.0e30, *stored))
                                   : defaultValue (*ranged);
        child.setProperty (valueKey, savedNumber (value), nullptr);
    }

    const auto memoryElement = tree.getChildWithName (name (kickMemoryType));
    const auto viewElement = tree.getChildWithName (name (editorViewType));

    // Before any parameter moves: the editor's kick-mode handler must not swap the
    // envelope sets while a state is being applied.
    restoringState.exchange (true);

    {
        // The audio thread takes the new values only once all of them are in place.
        const BlockValues::ScopedLoad wholeLoad (blockValues);
        replaceParameterValues (parameters, tree, paramChildren);
    }

    if (memoryElement.isValid())
    {
        readKickMemory (memoryElement, kickMemory);
    }
    else
    {
        kickMemory.initialized = rawSwitchOn (parameters, "kick_mode");
    }

    if (viewElement.isValid())
    {
        setEditorViewState (readEditorViewState (viewElement));
        stateLoadCount.fetch_add (1);
    }

    clearRestoringStateLater();
}

void QuillfenAudioProcessor::clearRestoringStateLater()
{
    juce::WeakReference<QuillfenAudioProcessor> weakThis (this);

    const bool posted = juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* processor = weakThis.get())
            processor->restoringState.exchange (false);
    });

    // Without a message loop there is no editor either, so nothing is left to guard.
    if (! posted)
        restoringState.exchange (false);
}
