// Program changes and state loads arriving from the host's user-interface thread while
// the audio thread is inside processReplacing, through the raw VST 2 interface. A
// change must land whole at a block boundary and without a burst: no block may peak
// above the louder of the programs involved, as each sounds when the same changes are
// made between blocks on one thread, plus 1 dB.

#include <gtest/gtest.h>

#include "RawHost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace rawhost;

namespace
{
constexpr int numPrograms = 10;
constexpr int blockSize = 128;
constexpr int strikePeriod = 4; // blocks
constexpr int blocksBetweenChanges = 3; // blocks begun after a change before the host makes the next
constexpr std::array<int, 8> chord { 48, 52, 55, 60, 64, 67, 72, 76 };
const float oneDecibel = std::pow (10.0f, 1.0f / 20.0f);

// The chord, struck again every few blocks: a change silences what played, so held
// notes alone would leave nothing to hear after the first one.
void playBlock (Plugin& plugin, int block)
{
    if (block % strikePeriod == 0)
    {
        std::vector<MidiEvent> events;
        for (const int note : chord)
            events.push_back (noteOff (note, 0));
        for (const int note : chord)
            events.push_back (noteOn (note, 100, 1));
        plugin.sendMidi (events);
    }

    plugin.process (blockSize);
}

std::unique_ptr<Plugin> startedPlugin (int program)
{
    auto plugin = Plugin::open (48000.0, blockSize);
    if (plugin == nullptr)
        return {};
    plugin->processLevel = 2; // realtime
    plugin->dispatch (effSetProgram, 0, program);
    plugin->resume();
    return plugin;
}

// Every pair of programs by program change, then every pair by state chunk (a program
// change within two seconds of a state load is ignored, by design).
struct Changes
{
    Changes()
    {
        for (int byChunk = 0; byChunk < 2; ++byChunk)
        {
            for (int a = 0; a < numPrograms; ++a)
            {
                for (int b = a + 1; b < numPrograms; ++b)
                {
                    programs.push_back (a);
                    programs.push_back (b);
                }
            }
        }

        for (int p = 0; p < numPrograms; ++p)
        {
            auto plugin = startedPlugin (p);
            if (plugin == nullptr)
                continue;

            chunks[(size_t) p] = plugin->getChunk();
            for (int i = 0; i < plugin->effect->numParams; ++i)
                values[(size_t) p].push_back (plugin->getParameter (i));
        }
    }

    // Parameters that do not read back the program's values, right after the change.
    int misreadAfter (Plugin& plugin, size_t index) const
    {
        const auto& expected = values[(size_t) programs[index]];
        int misread = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            misread += plugin.getParameter ((int) i) != expected[i] ? 1 : 0;
        return misread;
    }

    void make (Plugin& plugin, size_t index) const
    {
        const auto program = programs[index];
        if (index >= programs.size() / 2)
            plugin.setChunk (chunks[(size_t) program]);
        else
            plugin.dispatch (effSetProgram, 0, program);
    }

    int programBefore (int index) const { return index < 0 ? 0 : programs[(size_t) index]; }

    std::vector<int> programs;
    std::array<std::vector<char>, numPrograms> chunks;
    std::array<std::vector<float>, numPrograms> values; // what the host reads back
};

// Each program's own peak: its loudest block when it plays on its own, and when the
// program changes are made between blocks on one thread (leaving out the blocks that
// still fade out the program before). A change lasts a block longer than the period
// of the strikes, so that they fall at every place after a change. Programs of noise
// peak differently at every strike, so each plays as many strikes alone as a short
// while allows.
std::array<float, numPrograms> ownPeaks (const Changes& changes)
{
    std::array<float, numPrograms> loudest {};

    for (int p = 0; p < numPrograms; ++p)
    {
        auto alone = startedPlugin (p);
        if (alone == nullptr)
            return loudest;

        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (150);
        for (int block = 0; block < 8 * strikePeriod || (block < 400 * strikePeriod && std::chrono::steady_clock::now() < until); ++block)
        {
            playBlock (*alone, block);
            loudest[(size_t) p] = std::max (loudest[(size_t) p], alone->peak());
        }
    }

    auto plugin = startedPlugin (0);
    if (plugin == nullptr)
        return loudest;

    int block = 0;
    for (size_t i = 0; i < changes.programs.size() / 2; ++i) // by program change: a chunk sounds the same
    {
        changes.make (*plugin, i);
        for (int k = 0; k < strikePeriod + 1; ++k, ++block)
        {
            playBlock (*plugin, block);
            if (k >= 2)
                loudest[(size_t) changes.programs[i]] = std::max (loudest[(size_t) changes.programs[i]], plugin->peak());
        }
    }

    return loudest;
}

struct Fault
{
    int block;
    float peak, bound;
};
} // namespace

TEST (ProgramSwitchRace, ChangesFromAnotherThreadLandWholeWithoutBursts)
{
    const Changes changes;
    for (int p = 0; p < numPrograms; ++p)
        ASSERT_FALSE (changes.chunks[(size_t) p].empty()) << "program " << p;

    const auto reference = ownPeaks (changes);

    auto plugin = startedPlugin (0);
    ASSERT_NE (plugin, nullptr);

    std::atomic<int> changesBegun { 0 }, changesMade { 0 };
    int misread = 0;
    std::atomic<int> blocksStarted { 0 };
    std::atomic<bool> stop { false };

    // Each change is made while the audio thread plays on; the next one waits until a
    // few blocks have begun since, as a user's clicks would, so that every change gets
    // its turn to be played.
    std::thread host ([&]
    {
        for (size_t i = 0; i < changes.programs.size() && ! stop.load(); ++i)
        {
            changesBegun.fetch_add (1);
            changes.make (*plugin, i);
            misread += changes.misreadAfter (*plugin, i);
            changesMade.fetch_add (1);

            const int seen = blocksStarted.load();
            while (blocksStarted.load() < seen + blocksBetweenChanges && ! stop.load())
                std::this_thread::yield();
        }
    });

    // A block holds the program in use and may still fade out the two before it: the
    // programs of every change from the last one made before the earlier block began to
    // the last one begun before this one ended.
    const auto allowedPeak = [&] (int firstChange, int lastChange)
    {
        float loudest = 0.0f;
        for (int i = firstChange; i <= lastChange; ++i)
            loudest = std::max (loudest, reference[(size_t) changes.programBefore (i)]);
        return loudest * oneDecibel;
    };

    std::vector<int> changesBefore;
    std::vector<Fault> faults;
    bool finite = true;
    int block = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);

    for (; changesMade.load() < (int) changes.programs.size() || block % strikePeriod != 0; ++block)
    {
        changesBefore.push_back (changesMade.load());
        blocksStarted.fetch_add (1);
        playBlock (*plugin, block);
        const int changesAfter = changesBegun.load();

        const float allowed = allowedPeak (changesBefore[(size_t) std::max (0, block - 2)] - 1, changesAfter - 1);
        finite = finite && plugin->allFinite();
        if (plugin->peak() > allowed && faults.size() < 10)
            faults.push_back ({ block, plugin->peak(), allowed });

        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "the changes did not finish";
            break;
        }
    }

    stop.store (true);
    host.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (misread, 0) << "parameters that did not read back the new program's values";
    for (const auto& f : faults)
        ADD_FAILURE() << "block " << f.block << " peaks at " << f.peak << ", above " << f.bound;
}
