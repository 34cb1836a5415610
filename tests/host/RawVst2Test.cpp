// Drives the built plug-in through its raw VST 2 entry point and dispatcher, with
// the interface's standard numbers, as a host that knows nothing of our headers.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct RawEffect;
using HostCallback = intptr_t (*) (RawEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Dispatcher = intptr_t (*) (RawEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Process = void (*) (RawEffect*, float** inputs, float** outputs, int32_t frames);
using SetParameter = void (*) (RawEffect*, int32_t index, float value);
using GetParameter = float (*) (RawEffect*, int32_t index);

// The plug-in's half of the interface, as every VST 2 host lays it out.
struct RawEffect
{
    int32_t magic;
    Dispatcher dispatcher;
    Process process;
    SetParameter setParameter;
    GetParameter getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs;
    int32_t flags;
    intptr_t reserved1, reserved2;
    int32_t initialDelay;
    int32_t realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    Process processReplacing;
    void* processDoubleReplacing;
    char future[56];
};

static_assert (offsetof (RawEffect, initialDelay) == 80, "ABI layout");
static_assert (offsetof (RawEffect, uniqueID) == 112, "ABI layout");

struct RawPinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

// Standard numbers of the interface.
enum : int32_t
{
    audioMasterVersion = 1,
    audioMasterIOChanged = 13,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,

    effOpen = 0,
    effClose = 1,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditIdle = 19,
    effGetOutputProperties = 34,
    effSetBypass = 44,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effKeysRequired = 57,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,

    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,

    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kSpeakerArrStereo = 1,

    fmLastParameterIndex = 207,
};

std::mutex callbackLock;
std::vector<int32_t> receivedOpcodes;

intptr_t hostCallback (RawEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    {
        std::lock_guard<std::mutex> lock (callbackLock);
        receivedOpcodes.push_back (opcode);
    }

    switch (opcode)
    {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return 48000;
        case audioMasterGetBlockSize: return 256;
        case audioMasterGetCurrentProcessLevel: return 4; // offline
        default: return 0;
    }
}

bool received (int32_t opcode)
{
    std::lock_guard<std::mutex> lock (callbackLock);
    return std::find (receivedOpcodes.begin(), receivedOpcodes.end(), opcode) != receivedOpcodes.end();
}

class RawPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = dlopen (VANTREL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        auto entry = reinterpret_cast<RawEffect* (*) (HostCallback)> (dlsym (library, "VSTPluginMain"));
        ASSERT_NE (entry, nullptr);

        {
            std::lock_guard<std::mutex> lock (callbackLock);
            receivedOpcodes.clear();
        }

        effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (effect->magic, ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P');

        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, 256);
        dispatch (effMainsChanged, 0, 1);
    }

    void TearDown() override
    {
        if (effect != nullptr)
        {
            dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }
        // The library stays loaded: the framework keeps threads of its own alive
        // for the life of the process, as hosts expect.
    }

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    void processBlock (int frames = 256)
    {
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        float* outputs[] = { left.data(), right.data() };
        effect->processReplacing (effect, nullptr, outputs, frames);
    }

    void* library = nullptr;
    RawEffect* effect = nullptr;
};
} // namespace

TEST_F (RawPlugin, PublishesItsIdentity)
{
    EXPECT_EQ (effect->uniqueID, ('p' << 24) | ('V' << 16) | ('n' << 8) | 't');
    EXPECT_EQ (effect->version, 0x10200);
    EXPECT_EQ (effect->numInputs, 0);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numParams, 329);
    EXPECT_EQ (effect->numPrograms, 10);
    EXPECT_NE (effect->flags & effFlagsIsSynth, 0);
    EXPECT_NE (effect->flags & effFlagsHasEditor, 0);
    EXPECT_NE (effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE (effect->flags & effFlagsProgramChunks, 0);
}

TEST_F (RawPlugin, AnswersTheOpcodesTheFreeHeadersLeaveOpen)
{
    EXPECT_EQ (dispatch (effGetTailSize), 0); // no tail is reported, voices' releases included
    EXPECT_EQ (dispatch (effSetBypass, 0, 1), 1);
    EXPECT_EQ (dispatch (effSetBypass, 0, 0), 1);
    EXPECT_EQ (dispatch (effGetNumMidiInputChannels), 16);
    EXPECT_EQ (dispatch (effGetNumMidiOutputChannels), 0);
    EXPECT_EQ (dispatch (effKeysRequired), 1);

    char bypass[] = "bypass";
    EXPECT_EQ (dispatch (effCanDo, 0, 0, bypass), 1);
}

TEST_F (RawPlugin, OutputPinsAreOneActiveStereoPair)
{
    RawPinProperties pins[3];
    std::memset (pins, 0x55, sizeof (pins));

    ASSERT_EQ (dispatch (effGetOutputProperties, 0, 0, &pins[0]), 1);
    ASSERT_EQ (dispatch (effGetOutputProperties, 1, 0, &pins[1]), 1);
    EXPECT_EQ (dispatch (effGetOutputProperties, 2, 0, &pins[2]), 0);

    EXPECT_NE (pins[0].flags & kVstPinIsActive, 0);
    EXPECT_NE (pins[0].flags & kVstPinIsStereo, 0); // first pin of the pair
    EXPECT_NE (pins[1].flags & kVstPinIsActive, 0);
    EXPECT_EQ (pins[0].arrangementType, kSpeakerArrStereo);
    EXPECT_EQ (pins[1].arrangementType, kSpeakerArrStereo);
}

TEST_F (RawPlugin, TellsTheHostWhenItsLatencyChanges)
{
    processBlock();
    EXPECT_EQ (effect->initialDelay, 0);

    effect->setParameter (effect, fmLastParameterIndex, 1.0f);
    processBlock();

    // The notification goes out from the plug-in's message thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! received (audioMasterIOChanged) && std::chrono::steady_clock::now() < deadline)
    {
        dispatch (effEditIdle);
        dispatch (effIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_TRUE (received (audioMasterIOChanged));
    EXPECT_EQ (effect->initialDelay, 960); // 20 ms at 48 kHz
}
