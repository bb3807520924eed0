// A project saved with any combination of switch positions and knob values reopens in a new
// instance of the plug-in exactly as it was saved, down to the last bit of every value.
#include "StressSupport.h"

#include <cstring>

namespace
{
using namespace Stress;

/** Knob values a project can hold: the ends, the defaults, and values that need every digit. */
const std::vector<float> KNOB_VALUES{0.0f,         1.0f,        0.5f,    0.705f,   0.719496f, 1.0f / 3.0f,
                                     0.123456789f, 0.99999994f, 1.0e-7f, 1.0e-40f, 0.0001f,   0.9999f};

// Each call fills a fresh block, so the first save is still intact when the reopened processor is
// saved for comparison.
juce::MemoryBlock save (ZTKR3Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The XML text of a state block (after its 8-byte header, without the final zero). */
std::string blockText (const juce::MemoryBlock& block)
{
    // The 9 is the 8-byte header plus the final zero: a 209-byte block gives 200 characters. The
    // block must hold at least 9 bytes, since the unsigned subtraction would wrap below that.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

TEST (StateRoundTrip, EverySwitchCombinationWithATableOfKnobValues)
{
    int combination = 0;
    for (int power = 0; power < 2; ++power)
        for (int phase = 0; phase < 2; ++phase)
            for (int cab = 0; cab < 2; ++cab)
                for (int mic = 0; mic < 3; ++mic)
                    for (int mod = 0; mod < 3; ++mod)
                        for (int amp = 0; amp < 3; ++amp, ++combination)
                        {
                            Host original (2, 44100.0, 512);
                            // Three-way switches map 0, 1, 2 to 0, 0.5, 1. The knob offsets 0, 3,
                            // 5, 7 and 11 differ modulo the table's 12 entries, so the five knobs
                            // take five different entries in each pass. Combination 10 reads
                            // entries 10, 1, 3, 5 and 9: Level 0.0001, Treble 1, Bass 0.705, Drive
                            // 1/3, Mix 1e-40.
                            const float normalised[11] = {(float)power,
                                                          (float)phase,
                                                          (float)cab,
                                                          mic * 0.5f,
                                                          mod * 0.5f,
                                                          amp * 0.5f,
                                                          KNOB_VALUES[(size_t)combination % KNOB_VALUES.size()],
                                                          KNOB_VALUES[(size_t)(combination + 3) % KNOB_VALUES.size()],
                                                          KNOB_VALUES[(size_t)(combination + 5) % KNOB_VALUES.size()],
                                                          KNOB_VALUES[(size_t)(combination + 7) % KNOB_VALUES.size()],
                                                          KNOB_VALUES[(size_t)(combination + 11) % KNOB_VALUES.size()]};
                            for (int i = 0; i < 11; ++i)
                                original.setNormalised (parameterIds()[i], normalised[i]);
                            const auto block = save (original.processor);

                            // Restored without prepareToPlay, so the state has to load into an
                            // instance that is not yet prepared.
                            ZTKR3Processor reopened;
                            reopened.setStateInformation (block.getData(), (int)block.getSize());

                            // The number gives the switches back: 100 = 54 + 27 + 2 * 9 + 0 * 3 +
                            // 1 is Power 0, Phase 1, Cab 1, Mic 2, Mod 0, Amp 1.
                            SCOPED_TRACE ("combination " + std::to_string (combination));
                            for (int i = 0; i < 11; ++i)
                            {
                                const auto* restored = reopened.getParameterState().getParameter (parameterIds()[i]);
                                // Read back from the original instead of taken from the table, so
                                // rounding or snapping when the value was set does not count as a
                                // loss.
                                const float expected =
                                    original.processor.getParameterState().getParameter (parameterIds()[i])->getValue();
                                const float actual = restored->getValue();
                                // Compares bits, because == would accept -0.0 for 0.0.
                                ASSERT_EQ (std::memcmp (&expected, &actual, sizeof expected), 0)
                                    << parameterIds()[i] << ": saved " << expected << ", restored " << actual;
                                ASSERT_EQ (reopened.getRawParameterValue (i),
                                           original.processor.getRawParameterValue (i));
                            }
                            // Saving again catches a value that loads correctly but is written
                            // differently the second time.
                            ASSERT_EQ (blockText (save (reopened)), blockText (block))
                                << "the reopened project saves a different block";
                        }
    EXPECT_EQ (combination, 2 * 2 * 2 * 3 * 3 * 3);
}

} // namespace
