#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The parameter values the audio thread plays with. A state load or a program change
// sets hundreds of parameters one by one on the host's thread, while the audio thread
// may be in the middle of a block; the audio thread must see all of them or none. It
// works on a copy of every raw value, taken at the start of a block and only when no
// load is being applied and none began while it copied; otherwise it plays on with
// the copy it has. Neither thread ever waits for the other.
class BlockValues
{
public:
    explicit BlockValues (juce::AudioProcessorValueTreeState& state);

    // The copy of the raw value behind `live` (a pointer of the parameter tree).
    std::atomic<float>* copyOf (const std::atomic<float>* live) const;

    // Around a change of many parameters at once, on the thread that makes it.
    void beginLoad() noexcept;
    void endLoad() noexcept;

    struct ScopedLoad
    {
        explicit ScopedLoad (BlockValues& v) noexcept : values (v) { values.beginLoad(); }
        ~ScopedLoad() { values.endLoad(); }
        BlockValues& values;
    };

    // Audio thread: reads every raw value of the tree. Not taken while a load is being
    // applied, or when one began while it read; `fromLoad` when a load has finished
    // since the last commit and the values read differ from the copy in use.
    struct Fetched
    {
        bool taken = false;
        bool fromLoad = false;
    };
    Fetched fetch() noexcept;

    // The values last fetched become the copy in use.
    void commit() noexcept;

private:
    std::vector<std::atomic<float>*> live;
    std::unique_ptr<std::atomic<float>[]> copy;
    std::vector<float> fetched;
    std::map<const std::atomic<float>*, size_t> indexOfLive;

    std::atomic<uint32_t> loadsInProgress { 0 };
    std::atomic<uint32_t> loadsFinished { 0 };
    std::atomic<uint32_t> sequence { 0 }; // moves when a load begins and when it ends
    uint32_t fetchedLoads = 0;
    uint32_t committedLoads = 0;
};
