/*
 * Builds a minimal VST 2 host over dlopen. Plugin::open loads the library once per process, calls
 * its VSTPluginMain with a static callback, stores the Plugin in the effect's user field, then
 * sends effOpen, the sample rate and the block size. A test then switches the plug-in on with
 * resume (or the same calls one by one), feeds MIDI through sendMidi, which packs events into the
 * interface's event list, and renders with process into the left and right buffers. Each block
 * advances a TimeInfo that the callback hands back for time queries, and the callback logs other
 * requests under a mutex for received(). Destroying a Plugin switches it off and closes it.
 */
#pragma once

// A VST 2 host that knows nothing of our headers or the framework's hosting: it
// loads the built library, calls VSTPluginMain and drives the plug-in with the
// interface's standard numbers and layouts, as hosts do.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <vector>

namespace rawhost
{
struct Effect;
using HostCallback = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Dispatcher = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Process = void (*) (Effect*, float** inputs, float** outputs, int32_t frames);
using SetParameter = void (*) (Effect*, int32_t index, float value);
using GetParameter = float (*) (Effect*, int32_t index);

// The plug-in's half of the interface, as every VST 2 host lays it out.
struct Effect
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

// With 8-byte pointers initialDelay lands at 80: magic at 0, four function pointers from 8 to 39,
// four counts from 40 to 55, flags at 56, padding to 64, then two reserved fields from 64 to 79.
// With 4-byte pointers it would be 48, so the header compiles only for 64-bit targets.
static_assert (offsetof (Effect, initialDelay) == 80, "ABI layout");
static_assert (offsetof (Effect, uniqueID) == 112, "ABI layout");

struct PinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct TimeInfo
{
    double samplePos, sampleRate, nanoSeconds, ppqPos, tempo, barStartPos, cycleStartPos, cycleEndPos;
    int32_t timeSigNumerator, timeSigDenominator, smpteOffset, smpteFrameRate, samplesToNextClock, flags;
};

// Eight doubles take 64 bytes and six 32-bit fields take 24 more, 88 in all, with no padding.
static_assert (sizeof (TimeInfo) == 88, "ABI layout");

struct MidiEvent
{
    int32_t type, byteSize, deltaFrames, flags, noteLength, noteOffset;
    uint8_t data[4];
    int8_t detune;
    uint8_t noteOffVelocity, reserved1, reserved2;
};

struct SysexEvent
{
    int32_t type, byteSize, deltaFrames, flags;
    int32_t dumpBytes;
    intptr_t reserved1;
    const char* sysexDump;
    intptr_t reserved2;
};

// A MIDI event is six 32-bit fields (24 bytes), four data bytes and four single bytes, 32 in all.
// In the sysex event dumpBytes ends at 20, and padding moves reserved1 to 24 and sysexDump to 32.
static_assert (sizeof (MidiEvent) == 32 && offsetof (SysexEvent, sysexDump) == 32, "ABI layout");

// Standard numbers of the interface.
enum : int32_t
{
    // Host requests, plug-in opcodes, flags and event types share one enum, so equal values such
    // as audioMasterAutomate and effOpen (both 0) coexist; each has meaning only in its own kind
    // of call.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,

    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effGetParamDisplay = 7,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effGetOutputProperties = 34,
    effSetBypass = 44,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effKeysRequired = 57,
    effStartProcess = 71,
    effStopProcess = 72,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,

    // Bits of Effect::flags, tested with a bitwise and.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,

    kVstMidiType = 1,
    kVstSysExType = 6,
    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kSpeakerArrStereo = 1,

    // Bits of TimeInfo::flags; the constructor sets all four, reporting that the transport plays
    // and that position, tempo and time signature are valid.
    kVstTransportPlaying = 1 << 1,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstTimeSigValid = 1 << 13,
};

// Builds a note-on on MIDI channel 1 (status 0x90) that sounds `frame` samples into the next
// processed block; byteSize carries the full struct size.
inline MidiEvent noteOn (int note, int velocity, int frame = 0)
{
    MidiEvent e {};
    e.type = kVstMidiType;
    e.byteSize = (int32_t) sizeof (MidiEvent);
    e.deltaFrames = frame;
    e.data[0] = 0x90;
    e.data[1] = (uint8_t) note;
    e.data[2] = (uint8_t) velocity;
    return e;
}

inline MidiEvent noteOff (int note, int frame = 0)
{
    // Starts from a note-on with velocity 0, so the release-velocity byte is 0 once the status
    // becomes note-off (0x80).
    auto e = noteOn (note, 0, frame);
    e.data[0] = 0x80;
    return e;
}

// One loaded plug-in instance, with a host of its own: the host callback finds
// it through the effect's `user` field, as hosts do.
class Plugin
{
public:
    // Entry, effOpen, rate and block size; not yet switched on.
    static std::unique_ptr<Plugin> open (double rate = 48000.0, int block = 512)
    {
        // Static, so the library is opened once per process and shared by all instances; a failed
        // load is kept too, and every later open returns null.
        static void* const library = dlopen (VANTREL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return {};

        // The library stays loaded: the framework keeps threads of its own alive for
        // the life of the process, as hosts expect.
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (dlsym (library, "VSTPluginMain"));
        if (entry == nullptr)
            return {};

        // The constructor is private, so open is the only way to make a Plugin.
        std::unique_ptr<Plugin> plugin (new Plugin (rate, block));
        // The callback is passed before the effect exists, so requests made during the entry call
        // find no Plugin and get the fallback answers in callback.
        plugin->effect = entry (&Plugin::callback);
        // Returning here destroys the Plugin with a null effect, which the destructor checks, so
        // nothing is dispatched.
        if (plugin->effect == nullptr)
            return {};

        // Set before effOpen so that callbacks made while opening already reach this Plugin's
        // rate, block size and time.
        plugin->effect->user = plugin.get();
        plugin->dispatch (effOpen);
        plugin->dispatch (effSetSampleRate, 0, 0, nullptr, (float) rate);
        plugin->dispatch (effSetBlockSize, 0, block);
        return plugin;
    }

    // Switches the plug-in off before closing it; the library itself stays loaded.
    ~Plugin()
    {
        if (effect != nullptr)
        {
            dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }
    }

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // Switches the plug-in on, then tells it that processing starts, in that order.
    void resume()
    {
        dispatch (effMainsChanged, 0, 1);
        dispatch (effStartProcess);
    }

    void sendEvents (const std::vector<void*>& events)
    {
        // Lays out the event list as a count, a reserved slot, one pointer per event and a
        // trailing null; for two events the list is {2, 0, p0, p1, 0}.
        std::vector<intptr_t> list (2 + events.size() + 1, 0); // count, reserved, then the pointers
        list[0] = (intptr_t) events.size();
        // Pointer bytes are copied into intptr_t slots, which have the same size as a pointer.
        std::memcpy (list.data() + 2, events.data(), events.size() * sizeof (void*));
        dispatch (effProcessEvents, 0, 0, list.data());
    }

    // Takes the events by value, so the pointers handed on refer to this copy, which lives until
    // dispatch returns.
    void sendMidi (std::vector<MidiEvent> events)
    {
        std::vector<void*> pointers;
        for (auto& e : events)
            pointers.push_back (&e);
        sendEvents (pointers);
    }

    // One block into `left` and `right`, which keep the last block's samples.
    void process (int frames)
    {
        // Both buffers are resized to `frames` and zeroed before each block, so peak and allFinite
        // only ever see the latest block.
        left.assign ((size_t) frames, 0.0f);
        right.assign ((size_t) frames, 0.0f);
        float* outputs[] = { left.data(), right.data() };
        // Inputs are null: the plug-in is driven as an instrument with no audio inputs.
        effect->processReplacing (effect, nullptr, outputs, frames);
        // Time advances after the block, so the next block's time query reports the position where
        // that block starts.
        advanceTime (frames);
    }

    // Largest magnitude over both channels of the last block; 0 before any block has been
    // processed.
    float peak() const
    {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            p = std::max ({ p, std::abs (left[i]), std::abs (right[i]) });
        return p;
    }

    bool allFinite() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                return false;
        return true;
    }

    std::vector<char> getChunk()
    {
        void* data = nullptr;
        // The plug-in writes a pointer to its own chunk into `data` and returns the size in bytes.
        const auto size = dispatch (effGetChunk, 0, 0, &data);
        const auto* bytes = static_cast<const char*> (data);
        // The bytes are copied out at once; a size of 0 or less, or a null pointer, gives an empty
        // vector.
        return size > 0 && bytes != nullptr ? std::vector<char> (bytes, bytes + size) : std::vector<char>();
    }

    void setChunk (const std::vector<char>& chunk)
    {
        // Passes the size in the value argument and the bytes in the pointer argument.
        dispatch (effSetChunk, 0, (intptr_t) chunk.size(), const_cast<char*> (chunk.data()));
    }

    float getParameter (int index) { return effect->getParameter (effect, index); }
    void setParameter (int index, float value) { effect->setParameter (effect, index, value); }

    // Tells whether the plug-in has made a given request of the host; the lock is needed because
    // the callback may run on threads other than the test's.
    bool received (int32_t opcode) const
    {
        const std::lock_guard<std::mutex> lock (receivedLock);
        return std::find (receivedOpcodes.begin(), receivedOpcodes.end(), opcode) != receivedOpcodes.end();
    }

    Effect* effect = nullptr;
    std::vector<float> left, right;
    // Handed to the plug-in by address on every time query, so it stays in place while advanceTime
    // updates it.
    TimeInfo time {};
    // When false, time queries return 0, as from a host that gives no time information.
    bool timeGiven = true;
    // Reported for process-level queries; 2 would report realtime.
    intptr_t processLevel = 4; // offline

private:
    Plugin (double rate, int block) : sampleRate (rate), blockSize (block)
    {
        time.sampleRate = rate;
        time.tempo = 120.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    }

    void advanceTime (int frames)
    {
        time.samplePos += frames;
        // Position in quarter notes: frames / rate gives seconds, and tempo / 60 converts seconds
        // to beats. A 512-frame block at 48000 Hz and 120 bpm adds 512/48000 × 2 ≈ 0.0213.
        time.ppqPos += frames / sampleRate * time.tempo / 60.0;
    }

    // Static so that it can be a plain function pointer. It finds the Plugin through effect->user,
    // answers the few requests listed below and returns 0 for all others.
    static intptr_t callback (Effect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
    {
        auto* plugin = effect != nullptr ? static_cast<Plugin*> (effect->user) : nullptr;

        // Time queries are left out of the record, so received() reflects only other requests.
        if (plugin != nullptr && opcode != audioMasterGetTime)
        {
            const std::lock_guard<std::mutex> lock (plugin->receivedLock);
            plugin->receivedOpcodes.push_back (opcode);
        }

        switch (opcode)
        {
            // Reports interface version 2400 to the plug-in.
            case audioMasterVersion: return 2400;
            case audioMasterGetTime: return plugin != nullptr && plugin->timeGiven ? (intptr_t) &plugin->time : 0;
            // The rate is truncated to an integer, so 44100.5 would report 44100.
            case audioMasterGetSampleRate: return plugin != nullptr ? (intptr_t) plugin->sampleRate : 48000;
            // Without a Plugin, as during the entry call, the answers fall back to 48000 Hz, 512
            // frames and offline.
            case audioMasterGetBlockSize: return plugin != nullptr ? plugin->blockSize : 512;
            case audioMasterGetCurrentProcessLevel: return plugin != nullptr ? plugin->processLevel : 4;
            default: return 0;
        }
    }

    double sampleRate;
    int blockSize;
    mutable std::mutex receivedLock;
    std::vector<int32_t> receivedOpcodes;
};
} // namespace rawhost
