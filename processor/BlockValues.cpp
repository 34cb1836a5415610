/*
 * Keeps a copy of every raw value for the audio thread and refreshes it only from a snapshot that
 * no load touched. Loads move counters around their stores, fetch reads all live values and
 * rejects the snapshot if a load runs or the sequence moved, and commit stores the accepted
 * snapshot.
 */
#include "BlockValues.h"

#include <cstring>

BlockValues::BlockValues (juce::AudioProcessorValueTreeState& state)
{
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto* raw = state.getRawParameterValue (ranged->getParameterID()))
                live.push_back (raw);

    // Sized once here; fetch and commit index both arrays in the order of live, so nothing
    // allocates on the audio thread.
    copy = std::make_unique<std::atomic<float>[]> (live.size());
    fetched.resize (live.size());

    for (size_t i = 0; i < live.size(); ++i)
    {
        indexOfLive.emplace (live[i], i);
        copy[i].store (live[i]->load());
    }
}

std::atomic<float>* BlockValues::copyOf (const std::atomic<float>* raw) const
{
    const auto found = indexOfLive.find (raw);
    jassert (found != indexOfLive.end());
    return found != indexOfLive.end() ? &copy[found->second] : nullptr;
}

void BlockValues::beginLoad() noexcept
{
    loadsInProgress.fetch_add (1);
    sequence.fetch_add (1);
    // The parameters' stores that follow must not be seen before the count moved.
    std::atomic_thread_fence (std::memory_order_release);
}

void BlockValues::endLoad() noexcept
{
    loadsFinished.fetch_add (1);
    sequence.fetch_add (1);
    loadsInProgress.fetch_sub (1);
}

BlockValues::Fetched BlockValues::fetch() noexcept
{
    const auto before = sequence.load();
    if (loadsInProgress.load() != 0)
        return {};

    const auto finished = loadsFinished.load();

    for (size_t i = 0; i < live.size(); ++i)
        fetched[i] = live[i]->load (std::memory_order_relaxed);

    // A load that began while the values were read has moved the sequence.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (sequence.load (std::memory_order_relaxed) != before)
        return {};

    fetchedLoads = finished;

    Fetched result;
    result.taken = true;

    // The scan stops at the first value that differs bitwise from the copy; memcmp also tells
    // apart NaNs and 0 from -0.
    if (finished != committedLoads)
    {
        for (size_t i = 0; i < live.size() && ! result.fromLoad; ++i)
        {
            const float inUse = copy[i].load (std::memory_order_relaxed);
            result.fromLoad = std::memcmp (&inUse, &fetched[i], sizeof (float)) != 0;
        }
    }

    return result;
}

void BlockValues::commit() noexcept
{
    for (size_t i = 0; i < live.size(); ++i)
        copy[i].store (fetched[i], std::memory_order_relaxed);

    committedLoads = fetchedLoads;
}
