#include "Vst2EntryGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Vst2
{
#include "vst2shim/pluginterfaces/vst2.x/aeffect.h"
#include "vst2shim/pluginterfaces/vst2.x/aeffectx.h"
} // namespace Vst2

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

static_assert (std::is_same_v<vst2entry::HostCallback, Vst2::audioMasterCallback>,
               "the host callback as the interface declares it");

namespace vst2entry
{
namespace
{
// Events as hosts lay them out. The framework's headers give a sysex dump's byte
// count the width of a pointer; hosts write 32 bits and leave the rest undefined.
struct EventHeader
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
};

struct SysexEvent
{
    EventHeader header;
    int32_t dumpBytes;
    intptr_t reserved1;
    const char* sysexDump;
    intptr_t reserved2;
};

struct EventList
{
    int32_t numEvents;
    intptr_t reserved;
    void* events[1]; // numEvents of them
};

// Room for the events of one list passed on at a time; built on the caller's stack,
// since events arrive on the audio thread.
struct EventBatch
{
    static constexpr int capacity = 64;

    int32_t numEvents = 0;
    intptr_t reserved = 0;
    void* events[capacity] {};
};

static_assert (offsetof (SysexEvent, dumpBytes) == 16 && offsetof (SysexEvent, sysexDump) == 32, "ABI layout");
static_assert (offsetof (EventList, events) == offsetof (EventBatch, events), "one layout for both lists");

bool hasSomethingToRead (const void* event) noexcept
{
    if (event == nullptr)
        return false;

    const auto* header = static_cast<const EventHeader*> (event);
    if (header->type != Vst2::kVstSysExType)
        return true;

    const auto* sysex = static_cast<const SysexEvent*> (event);
    return sysex->dumpBytes > 0 && sysex->sysexDump != nullptr;
}

constexpr uint32_t guardTag = 0x56746e47; // tells our guard apart in the framework's AEffect::user

struct Guard
{
    Vst2::AEffect outer {}; // the host's; its `object` leads back here
    uint32_t tag = guardTag;
    Vst2::AEffect* inner = nullptr; // the framework's; its `user` leads back here
    HostCallback host = nullptr;
    std::atomic<bool> switchedOff { false };
    std::vector<bool> switches; // by parameter index

    intptr_t forward (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        return inner->dispatcher (inner, opcode, index, value, ptr, opt);
    }

    // What the framework may change after it made its AEffect, as the host is to see it.
    void takeFrameworkFields() noexcept
    {
        const auto take = [] (auto& mine, const auto& theirs)
        {
            if (mine != theirs)
                mine = theirs;
        };

        take (outer.numPrograms, inner->numPrograms);
        take (outer.numParams, inner->numParams);
        take (outer.numInputs, inner->numInputs);
        take (outer.numOutputs, inner->numOutputs);
        take (outer.flags, inner->flags);
        take (outer.initialDelay, inner->initialDelay);
        take (outer.float1, inner->float1); // the I/O ratio, as the framework's headers name it
        take (outer.uniqueID, inner->uniqueID);
        take (outer.version, inner->version);

        // The real-time and off-line qualities, unnamed in the framework's headers.
        if (std::memcmp (outer._pad2, inner->_pad2, sizeof (outer._pad2)) != 0)
            std::memcpy (outer._pad2, inner->_pad2, sizeof (outer._pad2));
    }
};

Guard* guardOfHostEffect (Vst2::AEffect* effect) noexcept
{
    auto* guard = effect != nullptr ? static_cast<Guard*> (effect->object) : nullptr;
    return guard != nullptr && guard->tag == guardTag ? guard : nullptr;
}

Guard* guardOfFrameworkEffect (Vst2::AEffect* effect) noexcept
{
    auto* guard = effect != nullptr ? static_cast<Guard*> (effect->user) : nullptr;
    return guard != nullptr && guard->tag == guardTag ? guard : nullptr;
}

// While open() runs the framework's entry on this thread: the host to answer the
// framework's first calls, and where the new processor's switches go.
thread_local HostCallback openingHost = nullptr;
thread_local std::vector<bool>* openingSwitches = nullptr;

intptr_t toHost (Vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (auto* guard = guardOfFrameworkEffect (effect))
    {
        // The framework changes its fields first and then tells the host to read them.
        if (opcode == Vst2::audioMasterIOChanged || opcode == Vst2::audioMasterUpdateDisplay)
            guard->takeFrameworkFields();

        return guard->host (&guard->outer, opcode, index, value, ptr, opt);
    }

    // Before the guard stands: the host has never seen this AEffect.
    return openingHost != nullptr ? openingHost (nullptr, opcode, index, value, ptr, opt) : 0;
}

intptr_t passEvents (Guard& guard, void* ptr)
{
    const auto* list = static_cast<const EventList*> (ptr);
    if (list == nullptr)
        return 0;

    bool allReadable = true;
    for (int32_t i = 0; i < list->numEvents && allReadable; ++i)
        allReadable = hasSomethingToRead (list->events[i]);

    if (allReadable)
        return guard.forward (Vst2::effProcessEvents, 0, 0, ptr, 0.0f);

    EventBatch batch;
    const auto passOn = [&]
    {
        if (batch.numEvents > 0)
            guard.forward (Vst2::effProcessEvents, 0, 0, &batch, 0.0f);
        batch.numEvents = 0;
    };

    for (int32_t i = 0; i < list->numEvents; ++i)
    {
        if (! hasSomethingToRead (list->events[i]))
            continue;

        batch.events[batch.numEvents++] = list->events[i];
        if (batch.numEvents == EventBatch::capacity)
            passOn();
    }

    passOn();
    return 1;
}

intptr_t dispatchCallback (Vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* guard = guardOfHostEffect (effect);
    if (guard == nullptr)
        return 0;

    switch (opcode)
    {
        case Vst2::effProcessEvents:
            return passEvents (*guard, ptr);

        case Vst2::effMainsChanged:
        {
            // Switched off before the framework lets go of its buffers, on after it has them again.
            if (value == 0)
                guard->switchedOff.store (true);

            const auto result = guard->forward (opcode, index, value, ptr, opt);

            if (value != 0)
                guard->switchedOff.store (false);

            guard->takeFrameworkFields();
            return result;
        }

        case Vst2::effClose:
        {
            const auto result = guard->forward (opcode, index, value, ptr, opt); // the framework is gone after this
            delete guard;
            return result;
        }

        default:
        {
            const auto result = guard->forward (opcode, index, value, ptr, opt);
            guard->takeFrameworkFields();
            return result;
        }
    }
}

template <typename Sample>
void silence (const Vst2::AEffect& effect, Sample** outputs, int32_t frames) noexcept
{
    if (outputs == nullptr)
        return;

    for (int32_t channel = 0; channel < effect.numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            std::fill (outputs[channel], outputs[channel] + frames, Sample {});
}

// processReplacing and processDoubleReplacing, each passed on to the framework's own.
template <typename Sample, auto frameworkProcess>
void processCallback (Vst2::AEffect* effect, Sample** inputs, Sample** outputs, int32_t frames)
{
    auto* guard = guardOfHostEffect (effect);
    if (guard == nullptr || frames < 0)
        return;

    if (guard->switchedOff.load())
    {
        silence (guard->outer, outputs, frames);
        return;
    }

    (guard->inner->*frameworkProcess) (guard->inner, inputs, outputs, frames);
    guard->takeFrameworkFields(); // a block may change the latency, which the framework publishes at once
}

void setParameterCallback (Vst2::AEffect* effect, int32_t index, float value)
{
    auto* guard = guardOfHostEffect (effect);
    if (guard == nullptr || ! std::isfinite (value))
        return;

    value = juce::jlimit (0.0f, 1.0f, value);

    if (index >= 0 && (size_t) index < guard->switches.size() && guard->switches[(size_t) index])
        value = value >= 0.5f ? 1.0f : 0.0f;

    guard->inner->setParameter (guard->inner, index, value);
}

float getParameterCallback (Vst2::AEffect* effect, int32_t index)
{
    auto* guard = guardOfHostEffect (effect);
    return guard != nullptr ? guard->inner->getParameter (guard->inner, index) : 0.0f;
}
} // namespace

Vst2::AEffect* open (HostCallback host, FrameworkEntry frameworkEntry)
{
    if (host == nullptr || frameworkEntry == nullptr)
        return nullptr;

    auto guard = std::make_unique<Guard>();
    guard->host = host;

    Vst2::AEffect* inner = nullptr;
    {
        const juce::ScopedValueSetter<HostCallback> hostWhileOpening (openingHost, host);
        const juce::ScopedValueSetter<std::vector<bool>*> switchesWhileOpening (openingSwitches, &guard->switches);
        inner = frameworkEntry (&toHost);
    }

    if (inner == nullptr)
        return nullptr;

    guard->inner = inner;

    auto& outer = guard->outer;
    outer = *inner;
    outer.dispatcher = &dispatchCallback;
    outer.process = nullptr; // the accumulating call is long gone from the interface; the framework has none
    outer.setParameter = &setParameterCallback;
    outer.getParameter = &getParameterCallback;
    if (inner->processReplacing != nullptr)
        outer.processReplacing = &processCallback<float, &Vst2::AEffect::processReplacing>;
    if (inner->processDoubleReplacing != nullptr)
        outer.processDoubleReplacing = &processCallback<double, &Vst2::AEffect::processDoubleReplacing>;
    outer.object = guard.get();
    outer.user = nullptr;

    inner->user = guard.get();
    return &guard.release()->outer;
}

void processorCreated (const juce::AudioProcessor& processor)
{
    if (openingSwitches == nullptr)
        return;

    const auto& parameters = processor.getParameters();
    openingSwitches->assign ((size_t) parameters.size(), false);

    for (int i = 0; i < parameters.size(); ++i)
        (*openingSwitches)[(size_t) i] = parameters[i]->isBoolean();
}
} // namespace vst2entry
