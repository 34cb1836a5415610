#include "LockCounter.h"

// The address sanitizer intercepts the same calls and loses its way when the
// executable defines them too: no counting under it.
#if defined(__SANITIZE_ADDRESS__)
 #define VANTREL_COUNT_LOCKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VANTREL_COUNT_LOCKS 0
 #endif
#endif
#ifndef VANTREL_COUNT_LOCKS
 #if defined(__GLIBC__) && defined(__x86_64__)
  #define VANTREL_COUNT_LOCKS 1
 #else
  #define VANTREL_COUNT_LOCKS 0
 #endif
#endif

namespace
{
// Plain thread-local storage of the executable: reachable without allocating or locking.
thread_local LockCounter::Counts counts;
thread_local const void* allowedMutex = nullptr;
} // namespace

LockCounter::Counts LockCounter::countsOnThisThread() noexcept { return counts; }
bool LockCounter::seesLocks() noexcept { return VANTREL_COUNT_LOCKS != 0; }
void LockCounter::setAllowedMutexOnThisThread (const void* mutex) noexcept { allowedMutex = mutex; }

#if VANTREL_COUNT_LOCKS
 #include <cerrno>
 #include <ctime>
 #include <pthread.h>
 #include <sched.h>
 #include <unistd.h>

// The C library's own entry points under their versioned internal names, so that the
// definitions below can take the public names and still reach the real calls.
extern "C"
{
__asm__ (".symver vantrel_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver vantrel_real_rwlock_rdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver vantrel_real_rwlock_wrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");
int vantrel_real_mutex_lock (pthread_mutex_t*);
int vantrel_real_rwlock_rdlock (pthread_rwlock_t*);
int vantrel_real_rwlock_wrlock (pthread_rwlock_t*);
int __sched_yield();
int __nanosleep (const struct timespec*, struct timespec*);

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    ++counts.mutexLocks;
    if (mutex != allowedMutex)
        ++counts.otherMutexLocks;

    // Taken at once unless another thread holds it (a recursive mutex held by this
    // thread is taken again at once too).
    const auto tried = pthread_mutex_trylock (mutex);
    if (tried == 0 || tried == EOWNERDEAD)
        return tried;
    if (tried == EBUSY)
        ++counts.contended;
    return vantrel_real_mutex_lock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    ++counts.readWriteLocks;
    if (pthread_rwlock_tryrdlock (lock) == 0)
        return 0;
    ++counts.contended;
    return vantrel_real_rwlock_rdlock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    ++counts.readWriteLocks;
    if (pthread_rwlock_trywrlock (lock) == 0)
        return 0;
    ++counts.contended;
    return vantrel_real_rwlock_wrlock (lock);
}

int sched_yield()
{
    ++counts.yieldsAndSleeps;
    return __sched_yield();
}

int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    ++counts.yieldsAndSleeps;
    return __nanosleep (duration, remaining);
}

int usleep (useconds_t microseconds)
{
    ++counts.yieldsAndSleeps;
    struct timespec duration { (time_t) (microseconds / 1000000), (long) (microseconds % 1000000) * 1000 };
    return __nanosleep (&duration, nullptr);
}
}
#endif
