// The audio thread neither allocates nor waits for another thread. Each test plays a
// scenario of bench/Scenarios.h on a thread of its own, the "audio thread", while the
// test's thread plays the message thread: it moves parameters, reads and writes the
// editor's view and saves the state, as an editor and a host would. Every block is
// counted on its own; the only allocations allowed are those of a new oversampler on
// a change of the oversampling factor, of preparing it again for a block longer than
// any before, and of reading MIDI messages longer than 8 bytes. The only lock the
// audio thread may take is the synthesiser's, and it never has to wait for it.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "bench/Scenarios.h"
#include "editor/PluginEditor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
// The synthesiser's own lock, the one the audio thread may take (the framework keeps it protected).
struct SynthLockAccess : VantrelSynthesiser
{
    static const void* of (const VantrelSynthesiser& synth) { return &(synth.*(&SynthLockAccess::lock)); }
};

const void* synthLock (const QuillfenAudioProcessor& p) { return SynthLockAccess::of (p.synth); }

struct BlockCounts
{
    int64_t allocations = 0;
    LockCounter::Counts locks;
};

// One block of the plug-in's part, counted on the calling thread.
BlockCounts countedBlock (scenarios::Player& player, int numSamples)
{
    player.prepareBlock (numSamples); // the host's part: not counted

    const ScopedLockCount locks (synthLock (player.processor));
    const ScopedAllocationCount allocations;
    player.processBlock (numSamples);
    return { allocations.count(), locks.counts() };
}

// What a new oversampler costs in allocations, made as the processor makes one.
int64_t allocationsOfNewOversampler (int factor, int blockSize)
{
    int stages = 0;
    while ((1 << stages) < factor)
        ++stages;

    using Oversampler = juce::dsp::Oversampling<float>;
    const ScopedAllocationCount allocations;
    auto fresh = std::make_unique<Oversampler> (2, (size_t) stages, Oversampler::filterHalfBandPolyphaseIIR, true, false);
    fresh->initProcessing ((size_t) blockSize);
    return allocations.count();
}

// What preparing an oversampler again for a longer block costs.
int64_t allocationsOfLongerBlock (int factor, int before, int after)
{
    int stages = 0;
    while ((1 << stages) < factor)
        ++stages;

    using Oversampler = juce::dsp::Oversampling<float>;
    Oversampler oversampler (2, (size_t) stages, Oversampler::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing ((size_t) before);
    const ScopedAllocationCount allocations;
    oversampler.initProcessing ((size_t) after);
    return allocations.count();
}

// Stands in for the message thread while the audio thread plays: parameter moves
// (which only raise the transfer flag), the editor's view under its spin lock, state saves.
class MessageThreadTraffic
{
public:
    explicit MessageThreadTraffic (QuillfenAudioProcessor& p) : processor (p) {}

    // Runs until `stop` is set; returns how many rounds it made.
    int run (const std::atomic<bool>& stop)
    {
        const char* moved[] = { "osc1_fine", "eq2_gain", "osc3_lforate", "uni_detune", "geq_q", "tilt_eq", "master_volume" };
        int round = 0;
        while (! stop.load())
        {
            for (auto* id : moved)
                if (auto* parameter = processor.parameters.getParameter (id))
                    parameter->setValueNotifyingHost ((float) ((round * 7 + (int) std::strlen (id)) % 100) / 100.0f);

            auto view = processor.getEditorViewState();
            view.back = ! view.back;
            processor.setEditorViewState (view);

            if (round % 8 == 0)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
            }
            ++round;
        }
        return round;
    }

private:
    QuillfenAudioProcessor& processor;
};

// Plays `blocks` on an audio thread of its own while this thread makes message-thread traffic.
template <typename AudioWork>
void playAgainstTraffic (QuillfenAudioProcessor& processor, AudioWork&& audioWork)
{
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        audioWork();
        stop.store (true);
    });
    MessageThreadTraffic traffic (processor);
    traffic.run (stop);
    audio.join();
}

std::string describe (int block, int samples, const BlockCounts& c)
{
    return "block " + std::to_string (block) + " (" + std::to_string (samples) + " samples): "
         + std::to_string (c.allocations) + " allocations, "
         + std::to_string (c.locks.otherMutexLocks) + " locks other than the synthesiser's, "
         + std::to_string (c.locks.contended) + " contended locks, "
         + std::to_string (c.locks.yieldsAndSleeps) + " yields or sleeps, "
         + std::to_string (c.locks.readWriteLocks) + " read-write locks";
}

bool clean (const BlockCounts& c)
{
    return c.allocations == 0 && c.locks.otherMutexLocks == 0 && c.locks.waits() == 0 && c.locks.readWriteLocks == 0;
}
} // namespace

//==============================================================================
// At the host rate nothing may allocate or lock beyond the synthesiser's lock: not the
// first notes, not stealing, odd, tiny, empty or over-long blocks, the pedal, the wheel,
// all-notes-off, a panic, nor a transfer of parameters moved by the other thread.
TEST (RealTimeSafety, HostRateNeitherAllocatesNorWaits)
{
    for (const auto& scenario : { scenarios::richUnison(), scenarios::stacksStealing(), scenarios::monoBend() })
    {
        SCOPED_TRACE (scenario.name);
        scenarios::Player player (scenario, 48000.0, 512);
        player.buffer.setSize (2, 2048); // the host's buffer: room for the over-long block below

        const int sizes[] = { 512, 64, 333, 1, 0, 512, 2048, 17, 480, 512 };
        std::vector<std::string> faults;
        faults.reserve (64);

        playAgainstTraffic (player.processor, [&]
        {
            int block = 0;
            for (int round = 0; round < 6; ++round)
            {
                for (const int n : sizes)
                {
                    const auto c = countedBlock (player, n);
                    if (! clean (c) && faults.size() < faults.capacity())
                        faults.push_back (describe (block, n, c));
                    ++block;
                }

                // Events the scenario itself does not make, each in a block of its own.
                juce::MidiBuffer extra;
                extra.ensureSize (256);
                extra.addEvent (juce::MidiMessage::controllerEvent (1, 64, round % 2 == 0 ? 127 : 0), 3);
                extra.addEvent (juce::MidiMessage::pitchWheel (1, 1000 * round), 10);
                extra.addEvent (juce::MidiMessage::noteOff (1, scenarios::chordNotes[round]), 20);
                if (round == 3)
                    extra.addEvent (juce::MidiMessage::allNotesOff (1), 30);
                if (round == 4)
                    player.processor.panicRequested.exchange (true);
                if (round == 5)
                    for (const auto note : scenarios::chordNotes)
                        extra.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 40);

                player.midi.swapWith (extra);
                const ScopedLockCount locks (synthLock (player.processor));
                const ScopedAllocationCount allocations;
                player.processBlock (256);
                const BlockCounts c { allocations.count(), locks.counts() };
                if (! clean (c) && faults.size() < faults.capacity())
                    faults.push_back ("extra events, " + describe (block, 256, c));
                player.midi.swapWith (extra);
                ++block;
            }
        });

        for (const auto& fault : faults)
            ADD_FAILURE() << fault;
    }
}

//==============================================================================
// With the editor open: its refresh timer ticks, it repaints, pages turn and the host
// loads states, all on the message thread; the audio thread stays as clean as without it.
TEST (RealTimeSafety, AnOpenEditorAddsNoAllocationOrWaitToTheAudioThread)
{
    scenarios::Player player (scenarios::richUnison(), 48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> base (player.processor.createEditor());
    auto& editor = dynamic_cast<QuillfenAudioProcessorEditor&> (*base);
    juce::Image canvas (juce::Image::RGB, 780, 535, true);

    juce::MemoryBlock state;
    player.processor.getStateInformation (state);

    std::vector<std::string> faults;
    faults.reserve (64);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        for (int block = 0; block < 400; ++block)
        {
            const auto c = countedBlock (player, 256);
            if (! clean (c) && faults.size() < faults.capacity())
                faults.push_back (describe (block, 256, c));
        }
        stop.store (true);
    });

    int round = 0;
    while (! stop.load())
    {
        for (auto* id : { "osc1_fine", "uni_delay", "osc2_bypass", "preamp" })
            if (auto* parameter = player.processor.parameters.getParameter (id))
                parameter->setValueNotifyingHost ((float) ((round * 7) % 100) / 100.0f);
        editor.timerCallback();
        if (round % 4 == 0)
        {
            juce::Graphics g (canvas);
            editor.paintEntireComponent (g, true);
        }
        editor.stepEqPage (round % 4, 1);
        editor.lfoPageClicked (round % 3);
        if (round % 16 == 0)
            player.processor.setStateInformation (state.getData(), (int) state.getSize());
        ++round;
    }
    audio.join();
    EXPECT_GT (round, 0);

    for (const auto& fault : faults)
        ADD_FAILURE() << fault;
}

//==============================================================================
// Oversampled, with every costly path on: steady blocks stay clean; a change of the
// factor allocates exactly a new oversampler, a block longer than any before exactly its
// preparation, and long MIDI messages at most one copy each. No block ever waits.
TEST (RealTimeSafety, OversampledAllocatesOnlyWhatTheFactorAndBlockLengthNeed)
{
    struct Case
    {
        scenarios::Scenario scenario;
        int secondFactor;
    };
    const Case cases[] = {
        { scenarios::costly (scenarios::richUnison(), 2), 16 },
        { scenarios::costly (scenarios::stacksStealing(), 2), 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scenario.name);
        constexpr int blockSize = 256;
        scenarios::Player player (c.scenario, 48000.0, blockSize);
        player.buffer.setSize (2, 4 * blockSize);

        const auto expectedNewOversampler = allocationsOfNewOversampler (c.secondFactor, blockSize);
        const auto expectedLongerBlock = allocationsOfLongerBlock (c.secondFactor, blockSize, 4 * blockSize);

        std::vector<std::string> faults;
        faults.reserve (64);
        int64_t waits = 0;
        BlockCounts factorChange, longerBlock, longMessages;
        constexpr int longMessageCount = 3;

        playAgainstTraffic (player.processor, [&]
        {
            auto steady = [&] (int blocks, int samples)
            {
                for (int b = 0; b < blocks; ++b)
                {
                    const auto counts = countedBlock (player, samples);
                    waits += counts.locks.waits();
                    if (! clean (counts) && faults.size() < faults.capacity())
                        faults.push_back (describe ((int) player.blockIndex - 1, samples, counts));
                }
            };

            steady (6, blockSize);
            steady (2, 100);

            scenarios::setPlainValue (player.processor, "oversampling", c.secondFactor == 16 ? 4.0f : 2.0f);
            factorChange = countedBlock (player, blockSize);
            waits += factorChange.locks.waits();
            steady (2, blockSize);

            longerBlock = countedBlock (player, 4 * blockSize);
            waits += longerBlock.locks.waits();
            steady (2, 4 * blockSize);
            steady (2, 33);

            player.prepareBlock (blockSize);
            const juce::uint8 sysex[] = { 0xf0, 0x7d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xf7 };
            for (int k = 0; k < longMessageCount; ++k)
                player.midi.addEvent (sysex, (int) sizeof sysex, 10 + 50 * k);
            const ScopedLockCount locks (synthLock (player.processor));
            const ScopedAllocationCount allocations;
            player.processBlock (blockSize);
            longMessages = { allocations.count(), locks.counts() };
            waits += longMessages.locks.waits();

            steady (2, blockSize);
        });

        for (const auto& fault : faults)
            ADD_FAILURE() << fault;
        EXPECT_EQ (waits, 0);
        EXPECT_EQ (player.processor.oversamplingFactor, c.secondFactor);
        EXPECT_EQ (factorChange.allocations, expectedNewOversampler) << "the block that changed the factor";
        EXPECT_EQ (longerBlock.allocations, expectedLongerBlock) << "the first block longer than any before";
        EXPECT_EQ (longerBlock.locks.otherMutexLocks, 0);
        EXPECT_LE (longMessages.allocations, longMessageCount) << "a block with MIDI messages longer than 8 bytes";
        EXPECT_EQ (longMessages.locks.otherMutexLocks, 0);
    }
}

//==============================================================================
// The counter itself: it sees a lock taken, one held by another thread, and a yield.
TEST (RealTimeSafety, LockCounterSeesLocksWaitsAndYields)
{
    if (! LockCounter::seesLocks())
        GTEST_SKIP() << "no lock counting on this platform";

    juce::CriticalSection allowed, other;
    {
        const ScopedLockCount counts (&allowed);
        { const juce::ScopedLock a (allowed); }
        EXPECT_EQ (counts.counts().mutexLocks, 1);
        EXPECT_EQ (counts.counts().otherMutexLocks, 0);
        { const juce::ScopedLock b (other); }
        EXPECT_EQ (counts.counts().otherMutexLocks, 1);
        std::this_thread::yield();
        EXPECT_EQ (counts.counts().yieldsAndSleeps, 1);
        EXPECT_EQ (counts.counts().contended, 0);
    }

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (other);
        held.store (true);
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    while (! held.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const ScopedLockCount counts;
    std::thread releaser ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        release.store (true);
    });
    { const juce::ScopedLock lock (other); } // waits for the holder
    EXPECT_EQ (counts.counts().contended, 1);
    releaser.join();
    holder.join();
}
