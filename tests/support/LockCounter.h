#pragma once

#include <cstddef>

namespace QVR::Test
{

/** Counts every mutex and read-write lock taken (pthread's lock and trylock calls, which
    std::mutex and JUCE's CriticalSection make) on any thread while an instance is alive. The
    test program replaces those functions to do so; a program that loads plug-ins exports them
    (ENABLE_EXPORTS) so that the plug-ins' calls reach it too. */
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    std::size_t locks() const noexcept;
};

} // namespace QVR::Test
