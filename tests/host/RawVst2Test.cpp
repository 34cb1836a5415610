// Drives the built plug-in through its raw VST 2 entry point and dispatcher, with
// the interface's standard numbers, as a host that knows nothing of our headers.

#include <gtest/gtest.h>

#include "RawHost.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <thread>

using namespace rawhost;

namespace
{
constexpr int fmLastParameterIndex = 207;
constexpr int kickModeParameterIndex = 15; // a switch
constexpr int masterVolumeParameterIndex = 1;

class RawPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = Plugin::open (48000.0, 256);
        ASSERT_NE (plugin, nullptr) << dlerror();
        effect = plugin->effect;
        ASSERT_EQ (effect->magic, ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P');
        dispatch (effMainsChanged, 0, 1);
    }

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return plugin->dispatch (opcode, index, value, ptr, opt);
    }

    void processBlock (int frames = 256) { plugin->process (frames); }

    std::unique_ptr<Plugin> plugin;
    Effect* effect = nullptr;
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
    PinProperties pins[3];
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
    while (! plugin->received (audioMasterIOChanged) && std::chrono::steady_clock::now() < deadline)
    {
        dispatch (effEditIdle);
        dispatch (effIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_TRUE (plugin->received (audioMasterIOChanged));
    EXPECT_EQ (effect->initialDelay, 960); // 20 ms at 48 kHz
}

// Some hosts keep processing for a moment while they switch the plug-in off, during a
// change of audio device for instance. Nothing sounds until it is switched on again.
TEST_F (RawPlugin, ProcessingWhileSwitchedOffGivesSilence)
{
    plugin->sendMidi ({ noteOn (60, 100) });
    processBlock();
    ASSERT_GT (plugin->peak(), 0.0f);

    dispatch (effMainsChanged, 0, 0);
    for (int block = 0; block < 3; ++block)
    {
        plugin->left.assign (256, 0.5f);
        plugin->right.assign (256, 0.5f);
        float* outputs[] = { plugin->left.data(), plugin->right.data() };
        effect->processReplacing (effect, nullptr, outputs, 256);
        EXPECT_EQ (plugin->peak(), 0.0f) << "block " << block;
    }

    // A block of no samples, or of a negative count, writes nothing.
    effect->processReplacing (effect, nullptr, nullptr, 0);
    effect->processReplacing (effect, nullptr, nullptr, -5);

    dispatch (effMainsChanged, 0, 1);
    plugin->sendMidi ({ noteOn (64, 100) });
    processBlock();
    EXPECT_GT (plugin->peak(), 0.0f) << "switched on again, it plays";
}

// Event lists as careless hosts send them: a sysex dump without bytes or without data,
// a missing event among good ones. The readable events play; the rest are dropped.
TEST_F (RawPlugin, EventsWithNothingToReadAreDropped)
{
    static const char dump[] = { (char) 0xf0, 0x7d, 0x01, 0x02, (char) 0xf7 };
    SysexEvent empty { kVstSysExType, (int32_t) sizeof (SysexEvent), 0, 0, 0, 0, nullptr, 0 };
    SysexEvent noData { kVstSysExType, (int32_t) sizeof (SysexEvent), 0, 0, 5, 0, nullptr, 0 };
    SysexEvent noBytes { kVstSysExType, (int32_t) sizeof (SysexEvent), 0, 0, 0, 0, dump, 0 };
    SysexEvent negative { kVstSysExType, (int32_t) sizeof (SysexEvent), 0, 0, -3, 0, dump, 0 };
    SysexEvent good { kVstSysExType, (int32_t) sizeof (SysexEvent), 0, 0, (int32_t) sizeof (dump), 0, dump, 0 };
    auto note = noteOn (60, 100, 10);

    plugin->sendEvents ({ &empty });
    processBlock();
    EXPECT_EQ (plugin->peak(), 0.0f);

    // Many events, most of them unreadable: more than one batch of what is left passes on.
    std::vector<void*> events;
    for (int i = 0; i < 150; ++i)
        events.push_back (i % 3 == 0 ? (void*) &good : i % 3 == 1 ? (void*) &noData : nullptr);
    events.push_back (&noBytes);
    events.push_back (&negative);
    events.push_back (&note);
    plugin->sendEvents (events);
    processBlock();
    EXPECT_GT (plugin->peak(), 0.0f) << "the note among them plays";
    EXPECT_TRUE (plugin->allFinite());

    EXPECT_EQ (dispatch (effProcessEvents, 0, 0, nullptr), 0); // no list at all
}

// Values no host should send come back as values a host can show and store: the
// parameter keeps its value for one that is not a number, others are limited to
// 0..1, and a switch reads exactly 0 or 1.
TEST_F (RawPlugin, ParameterValuesReadBackInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        int index;
        float before, sent, readBack;
    };
    const Case cases[] = {
        { masterVolumeParameterIndex, 0.25f, nan, 0.25f },
        { masterVolumeParameterIndex, 0.25f, inf, 0.25f },
        { masterVolumeParameterIndex, 0.25f, -inf, 0.25f },
        { masterVolumeParameterIndex, 0.25f, 2.0f, 1.0f },
        { masterVolumeParameterIndex, 0.25f, -1.0e30f, 0.0f },
        { kickModeParameterIndex, 1.0f, nan, 1.0f },
        { kickModeParameterIndex, 0.0f, 0.479f, 0.0f },
        { kickModeParameterIndex, 0.0f, 0.872f, 1.0f },
        { kickModeParameterIndex, 0.0f, 1.0e30f, 1.0f },
        { kickModeParameterIndex, 1.0f, -1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        plugin->setParameter (c.index, c.before);
        plugin->setParameter (c.index, c.sent);
        EXPECT_EQ (plugin->getParameter (c.index), c.readBack) << "parameter " << c.index << " sent " << c.sent;
    }

    processBlock();
    EXPECT_TRUE (plugin->allFinite());
}

// Hosts of old look the entry up as "main".
TEST (RawPluginEntry, TheOldEntryNameLeadsToTheGuardedEntry)
{
    auto first = Plugin::open();
    ASSERT_NE (first, nullptr);
    void* library = dlopen (VANTREL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE (library, nullptr);
    EXPECT_EQ (dlsym (library, "main"), dlsym (library, "VSTPluginMain"));
    dlclose (library);
}
