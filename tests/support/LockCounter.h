#pragma once

#include <cstdint>

// Counts what the calling thread does with locks, for tests of code that must not
// block (the audio thread): every mutex it takes, those it had to wait for because
// another thread held them, read-write locks, and yields and sleeps (how the
// framework's spin locks wait). Works by interposing the C library's lock calls;
// elsewhere (no glibc, or under the address sanitizer) nothing is seen and seesLocks() says so.
namespace LockCounter
{
struct Counts
{
    std::int64_t mutexLocks = 0;    // every pthread mutex taken
    std::int64_t otherMutexLocks = 0; // mutexes other than the one allowed (see ScopedLockCount)
    std::int64_t contended = 0;     // mutexes and read-write locks that were held by another thread
    std::int64_t readWriteLocks = 0;
    std::int64_t yieldsAndSleeps = 0;

    // Every way of waiting for another thread.
    std::int64_t waits() const noexcept { return contended + yieldsAndSleeps; }
};

Counts countsOnThisThread() noexcept;
bool seesLocks() noexcept;

// The one mutex whose acquisitions this thread does not count as "other"
// (the address of the pthread mutex, or of a juce::CriticalSection, which holds only that).
void setAllowedMutexOnThisThread (const void* mutex) noexcept;
} // namespace LockCounter

// Lock activity of this thread since construction.
class ScopedLockCount
{
public:
    explicit ScopedLockCount (const void* allowedMutex = nullptr) noexcept
        : start (LockCounter::countsOnThisThread())
    {
        LockCounter::setAllowedMutexOnThisThread (allowedMutex);
    }

    ~ScopedLockCount() { LockCounter::setAllowedMutexOnThisThread (nullptr); }

    LockCounter::Counts counts() const noexcept
    {
        const auto now = LockCounter::countsOnThisThread();
        LockCounter::Counts c;
        c.mutexLocks = now.mutexLocks - start.mutexLocks;
        c.otherMutexLocks = now.otherMutexLocks - start.otherMutexLocks;
        c.contended = now.contended - start.contended;
        c.readWriteLocks = now.readWriteLocks - start.readWriteLocks;
        c.yieldsAndSleeps = now.yieldsAndSleeps - start.yieldsAndSleeps;
        return c;
    }

private:
    LockCounter::Counts start;
};
