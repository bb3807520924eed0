/*
 * Replaces the C allocation functions and the global operator new and delete, so that heap
 * requests are counted while a counter object lives. The operators go through malloc or
 * aligned_alloc, where the one count is made, and do not count themselves. The C functions note
 * the request and hand it to glibc's __libc_ names, because calling malloc there would come back
 * to the same wrapper. The wrappers and HeapCounter share two atomics: the number of live counters
 * and the count.
 */
#include "HeapCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// Eigen allocates with malloc, the standard library with operator new (which calls malloc).
// This program replaces both, forwarding to glibc's own allocator and counting while a
// HeapCounter is alive. glibc documents replacing malloc this way.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the allocator; replacing it
// as well crashes the program, so those builds count nothing (HeapCounter::counts()).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVR_SANITIZER_OWNS_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVR_SANITIZER_OWNS_ALLOCATOR 1
#endif
#endif

namespace
{
// Both are constant-initialised, so allocations made before main can already read them.
std::atomic<int> activeCounters{0};
std::atomic<std::size_t> counted{0};

#ifndef QVR_SANITIZER_OWNS_ALLOCATOR
void noteAllocation() noexcept
{
    // Takes no lock and allocates nothing, as it runs inside malloc itself. Relaxed order is
    // enough because the number guards no other data.
    if (activeCounters.load (std::memory_order_relaxed) > 0)
        counted.fetch_add (1, std::memory_order_relaxed);
}

void* allocateOrThrow (std::size_t size)
{
    // Asks for one byte when size is 0: malloc (0) may return null, which would be thrown as a
    // failure although operator new must give a pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = std::aligned_alloc ((std::size_t)alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

#ifndef QVR_SANITIZER_OWNS_ALLOCATOR
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Counts as one allocation even if the block shrinks or stays in place.
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        // The alignment must be a multiple of the pointer size and a power of two: with 8-byte
        // pointers, 4 fails the first test and 24 the second (24 & 23 = 16). A rejected call has
        // been counted by then.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        __libc_free (p);
    }
}

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAlignedOrThrow (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAlignedOrThrow (size, a);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}
// The delete forms all end in free, which releases blocks from malloc and aligned_alloc alike, so
// size and alignment are ignored.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

#endif

namespace QVR::Test
{

bool HeapCounter::counts() noexcept
{
#ifdef QVR_SANITIZER_OWNS_ALLOCATOR
    return false;
#else
    return true;
#endif
}

HeapCounter::HeapCounter() noexcept
{
    // Cleared before counting starts: in the other order, an allocation another thread made in
    // between would be lost. A second counter made while one lives clears the count for both.
    counted.store (0);
    activeCounters.fetch_add (1);
}

HeapCounter::~HeapCounter()
{
    activeCounters.fetch_sub (1);
}

std::size_t HeapCounter::allocations() const noexcept
{
    return counted.load();
}

} // namespace QVR::Test
