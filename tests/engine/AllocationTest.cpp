// The audio thread must never touch the heap: allocations are counted while the engine
// processes and takes parameter changes and changes of quality.

#include "EngineTestSupport.h"
#include "HeapCounter.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{

// Sends 40 blocks at each of three sample rates through the double and float calls, processed and
// bypassed in turn. Preparing the engine and filling the buffers come before the counter is
// created, so only the calls inside the block loop are held to zero allocations.
TEST (EngineAllocation, ProcessingParameterAndQualityChangesNeverAllocate)
{
    if (!QVR::Test::HeapCounter::counts())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    for (const double rate : {44100.0, 96000.0, 192000.0})
    {
        Dsp dsp;
        dsp.prepareToPlay (rate, 256, 2, 2);
        auto doubles = pluck (2, 256, rate);
        std::vector<std::vector<float>> floats (2, std::vector<float> (256, 0.25f));
        double* dp[2] = {doubles[0].data(), doubles[1].data()};
        float* fp[2] = {floats[0].data(), floats[1].data()};

        QVR::Test::HeapCounter heap;
        for (int block = 0; block < 40; ++block)
        {
            for (int index = 0; index < 11; ++index)
            {
                const float choice = (float)((block + index) % 3);
                const float knob = (float)((block * 7 + index) % 11) / 10.0f;
                // Indices 0 to 2 switch between 0 and 1, 3 to 5 step through 0 to 2, and the rest
                // move in tenths from 0 to 1.
                dsp.parameterChanged (index, index <= 2 ? (float)(block % 2) : index <= 5 ? choice : knob);
            }
            // Changes fall on blocks 0, 5, 10 and 15, and so come before each of the four
            // processing calls in turn.
            if (block % 5 == 0)
                dsp.setQuality ((QVR::Quality) (block / 5 % QVR::numQualities));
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
        EXPECT_EQ (heap.allocations(), 0u) << "rate " << rate;
    }
}

} // namespace
