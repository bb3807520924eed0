// The audio thread must never touch the heap: this program replaces the global allocator and
// counts allocations while the engine processes and takes parameter changes.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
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

using namespace EngineTest;

namespace
{

TEST (EngineAllocation, ProcessingAndParameterChangesNeverAllocate)
{
    for (const double rate : {44100.0, 96000.0, 192000.0})
    {
        Dsp dsp (nullptr);
        dsp.prepareToPlay (rate, 256, 2, 2);
        auto doubles = pluck (2, 256, rate);
        std::vector<std::vector<float>> floats (2, std::vector<float> (256, 0.25f));
        double* dp[2] = {doubles[0].data(), doubles[1].data()};
        float* fp[2] = {floats[0].data(), floats[1].data()};

        counting = true;
        for (int block = 0; block < 40; ++block)
        {
            for (int index = 0; index < 11; ++index)
            {
                const float choice = (float)((block + index) % 3);
                const float knob = (float)((block * 7 + index) % 11) / 10.0f;
                dsp.parameterChanged (index, index <= 2 ? (float)(block % 2) : index <= 5 ? choice : knob);
            }
            switch (block % 4)
            {
            case 0:
                dsp.processDouble (256, dp, dp);
                break;
            case 1:
                dsp.processFloat (256, fp, fp);
                break;
            case 2:
                dsp.processBypassedDouble (256, dp, dp);
                break;
            default:
                dsp.processBypassedFloat (256, fp, fp);
                break;
            }
        }
        counting = false;
        EXPECT_EQ (allocations.exchange (0), 0) << "rate " << rate;
    }
}

TEST (EngineAllocation, TheCounterSeesAllocations)
{
    counting = true;
    auto* p = new Dsp (nullptr);
    counting = false;
    EXPECT_GT (allocations.exchange (0), 0);
    delete p;
}

} // namespace
