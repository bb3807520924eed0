#pragma once

#include <cstddef>

namespace QVR::Test
{

/** Counts every heap allocation (operator new and the C allocation functions) made on any
    thread while an instance is alive. The test program replaces the allocators to do so. */
class HeapCounter
{
public:
    HeapCounter() noexcept;
    ~HeapCounter();

    HeapCounter (const HeapCounter&) = delete;
    HeapCounter& operator= (const HeapCounter&) = delete;

    std::size_t allocations() const noexcept;

    /** False in sanitizer builds, whose allocator cannot be replaced: nothing is counted there. */
    static bool counts() noexcept;
};

} // namespace QVR::Test
