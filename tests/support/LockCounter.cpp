/*
 * Puts this program's own versions of four pthread lock functions ahead of the C library's, so
 * that calls are noted while a counter object lives and then passed on. Each wrapper looks up the
 * library's function on its first call, keeps the pointer and returns that function's result
 * unchanged. LockCounter switches the counting on and off through two shared atomics.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

// ThreadSanitizer replaces these functions itself; sanitizer builds count nothing, as HeapCounter.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVR_SANITIZER_OWNS_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVR_SANITIZER_OWNS_LOCKS 1
#endif
#endif

namespace
{
std::atomic<int> activeCounters{0};
std::atomic<std::size_t> counted{0};

// In sanitizer builds the wrappers are left out and nothing calls this, hence maybe_unused.
[[maybe_unused]] void noteLock() noexcept
{
    if (activeCounters.load (std::memory_order_relaxed) > 0)
        counted.fetch_add (1, std::memory_order_relaxed);
}

/** The C library's own function of that name, found once. */
template <typename Function> [[maybe_unused]] Function* next (const char* name)
{
    // RTLD_NEXT searches only the objects after this one; a plain lookup could find the wrapper
    // itself and recurse without end.
    return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
}
} // namespace

#ifndef QVR_SANITIZER_OWNS_LOCKS
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        static auto* const original = next<int (pthread_mutex_t*)> ("pthread_mutex_lock");
        return original (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Noted before the attempt, so a trylock that finds the mutex busy counts as well.
        noteLock();
        static auto* const original = next<int (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return original (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        static auto* const original = next<int (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        return original (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        static auto* const original = next<int (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        return original (lock);
    }
}

#endif

namespace QVR::Test
{

LockCounter::LockCounter() noexcept
{
    counted.store (0);
    activeCounters.fetch_add (1);
}

LockCounter::~LockCounter()
{
    activeCounters.fetch_sub (1);
}

std::size_t LockCounter::locks() const noexcept
{
    return counted.load();
}

} // namespace QVR::Test
