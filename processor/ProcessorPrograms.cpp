#include "PluginProcessor.h"

#include "FactoryPrograms.h"
#include "StateDocument.h"

#include <set>

static_assert (QuillfenAudioProcessor::numFactoryPrograms == numFactoryProgramEntries);

namespace
{
// A host that restores a project often selects a program right after handing back the
// state; within this window after a state load such a change would undo the restore.
constexpr double programChangeGuardMs = 2000.0;
} // namespace

int QuillfenAudioProcessor::getNumPrograms() { return numFactoryPrograms; }

int QuillfenAudioProcessor::getCurrentProgram()
{
    return juce::jlimit (0, numFactoryPrograms - 1, currentProgram.load());
}

const juce::String QuillfenAudioProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, numFactoryPrograms))
        return {};

    return factoryPrograms()[(size_t) index].name;
}

void QuillfenAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuillfenAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numFactoryPrograms))
        return;

    if (juce::Time::getMillisecondCounterHiRes() - lastStateRestoreMs.load() < programChangeGuardMs)
        return;

    if (index == getCurrentProgram() && ! parametersDifferFromProgram())
        return;

    auto xml = juce::parseXML (juce::String::fromUTF8 (factoryPrograms()[(size_t) index].document));

    if (xml == nullptr || ! xml->hasTagName (StateDocument::rootType))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    std::set<juce::String> listed;
    for (const auto& child : tree)
        if (child.hasType (StateDocument::paramType))
            listed.insert (child[StateDocument::idAttribute].toString());

    // A program sets everything: what it does not list takes its default.
    for (auto* p : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (listed.count (ranged->getParameterID()) == 0)
            {
                const float plain = ranged->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getDefaultValue()));
                StateDocument::setParamChildValue (tree, ranged->getParameterID(), plain);
            }
        }
    }

    // The oversampling factor belongs to the machine, not to the sound.
    StateDocument::setParamChildValue (tree, "oversampling", parameters.getRawParameterValue ("oversampling")->load());
    tree.removeProperty (StateDocument::programAttribute, nullptr);

    currentProgram.exchange (index);
    loadState (tree);
    snapshotProgramValues();
}

void QuillfenAudioProcessor::snapshotProgramValues()
{
    const auto& params = getParameters();

    for (size_t i = 0; i < programValues.size() && i < (size_t) params.size(); ++i)
        programValues[i] = params[(int) i]->getValue();
}

bool QuillfenAudioProcessor::parametersDifferFromProgram() const
{
    const auto& params = getParameters();

    for (size_t i = 0; i < programValues.size() && i < (size_t) params.size(); ++i)
        if (! (params[(int) i]->getValue() == programValues[i])) // a NaN differs from everything
            return true;

    return false;
}
