#pragma once

// What the editor tests share: an open editor on a fresh processor, state loads as a
// host makes them, a count of host gestures, and a mouse that acts through the
// window's own event path, as a musician's would.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"
#include "processor/StateTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace juce
{
// The framework's own message pump step (juce_events, Linux); the tests run no loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
// Runs what has been posted to the message thread so far.
inline void runPendingMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

struct OpenEditor
{
    std::unique_ptr<QuillfenAudioProcessor> processor = std::make_unique<QuillfenAudioProcessor>();
    std::unique_ptr<QuillfenAudioProcessorEditor> editor;

    OpenEditor() { open(); }
    ~OpenEditor() { editor.reset(); }

    void open() { editor.reset (static_cast<QuillfenAudioProcessorEditor*> (processor->createEditor())); }
    void tick() { editor->timerCallback(); }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // A host write of a plain value.
    void set (const juce::String& id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }
};

// The status line as the readout shows it after its next poll.
inline juce::String statusLine (QuillfenAudioProcessorEditor& ed)
{
    ed.statusReadout.timerCallback();
    return ed.statusReadout.text;
}

// Loads, through the host's state call, the current state with the given view (or
// with none).
inline void loadStateWithView (QuillfenAudioProcessor& p, const EditorViewState* view)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    xml->deleteAllChildElementsWithTagName (StateDocument::editorViewType);
    if (view != nullptr)
        xml->addChildElement (StateDocument::writeEditorViewState (*view).createXml().release());
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    p.setStateInformation (edited.getData(), (int) edited.getSize());
}

inline void loadStateWithView (QuillfenAudioProcessor& p, const EditorViewState& view) { loadStateWithView (p, &view); }

// Counts the host gestures per parameter index.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (QuillfenAudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~GestureCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { (starting ? begun : ended)[index]++; }

    int begins (const juce::String& id) { return begun[indexOf (id)]; }
    int ends (const juce::String& id) { return ended[indexOf (id)]; }
    // Every parameter's gestures ended as often as they began (a parameter only asked
    // about counts as none begun and none ended).
    bool balanced() const
    {
        const auto count = [] (const std::map<int, int>& m, int index) { const auto it = m.find (index); return it != m.end() ? it->second : 0; };
        for (const auto& [index, n] : begun)
            if (count (ended, index) != n)
                return false;
        for (const auto& [index, n] : ended)
            if (count (begun, index) != n)
                return false;
        return true;
    }

    int indexOf (const juce::String& id)
    {
        return dynamic_cast<juce::AudioProcessorParameter*> (processor.parameters.getParameter (id))->getParameterIndex();
    }

    QuillfenAudioProcessor& processor;
    std::map<int, int> begun, ended;
};

// Puts the editor on the desktop and moves a mouse over it through the window's own
// event handling: hit tests, mouse listeners, drags and clicks as the framework runs them.
struct WindowMouse
{
    explicit WindowMouse (juce::Component& c) : comp (c)
    {
        comp.addToDesktop (0);
        comp.setVisible (true);
        peer = comp.getPeer();
    }
    ~WindowMouse()
    {
        if (comp.isOnDesktop())
        {
            up();
            comp.removeFromDesktop();
        }
    }

    void move (juce::Point<int> p) { send (p, buttons); }
    void down (juce::Point<int> p, bool right = false)
    {
        move (p);
        buttons = juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
        send (p, buttons);
    }
    void drag (juce::Point<int> p) { send (p, buttons); }
    void up()
    {
        if (buttons.isAnyMouseButtonDown())
        {
            buttons = {};
            send (last, buttons);
        }
    }
    void click (juce::Point<int> p, bool right = false)
    {
        down (p, right);
        up();
        time += 1000; // never a double click
    }
    // Centre of a control in editor coordinates.
    static juce::Point<int> centreOf (const juce::Component& c) { return c.getBounds().getCentre(); }

    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        last = p;
        time += 20;
        // The editor may be zoomed: the peer works in the transformed size.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                p.toFloat().transformedBy (comp.getTransform()), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    juce::Component& comp;
    juce::ComponentPeer* peer = nullptr;
    juce::ModifierKeys buttons;
    juce::Point<int> last;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace editortest
