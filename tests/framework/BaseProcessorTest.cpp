// The maker's processor under a product of the tests' own: what reaches the engine and when,
// programs, the state block and what the processor tells its editor.
#include "TestProduct.h"

#include <gtest/gtest.h>

namespace
{
using namespace TestProduct;
using Changes = std::vector<std::pair<int, float>>;

// The unit's engine records each change it receives, and settledAfter holds how many changes had
// been recorded at each settling. Together they show what was forwarded and also that settling
// came after it.
TEST (BaseProcessor, ForwardsOnlyMovedParametersAndSettlesAfterEveryPreparation)
{
    Unit unit;
    auto& engine = unit.engine;
    unit.processor.prepareToPlay (48000.0, 64);
    unit.processBlock();
    EXPECT_EQ (engine.changes, Changes{}) << "the defaults are what the engine starts from";
    // One settling, with no changes before it: the preparation settles the engine even when there
    // is nothing to forward.
    EXPECT_EQ (engine.settledAfter, std::vector<size_t>{0});

    unit.setNormalised (tone, 0.3f);
    unit.setNormalised (mode, 1.0f);
    unit.processBlock();
    EXPECT_EQ (engine.changes, (Changes{{tone, 0.3f}, {mode, 2.0f}})) << "a switch forwards its choice number";

    unit.setNormalised (tone, 0.30005f); // below the smallest move worth forwarding
    unit.processBlock();
    EXPECT_EQ (engine.changes.size(), 2u);

    // A new rate re-designs the engine: every current value goes again, then settles.
    engine.changes.clear();
    // The list was cleared just before, so the counts below start again from zero. The settling
    // record was not cleared and keeps its first entry.
    unit.processor.prepareToPlay (96000.0, 64);
    unit.processBlock();
    // Values go in parameter order. Tone arrives as 0.30005, so the small move withheld above was
    // kept as the current value and not lost.
    EXPECT_EQ (engine.changes, (Changes{{gain, 0.5f}, {tone, 0.30005f}, {mode, 2.0f}, {bright, 1.0f}}));
    EXPECT_EQ (engine.settledAfter, (std::vector<size_t>{0, 4}));
    EXPECT_EQ (unit.processor.getForwardedValue (tone), 0.30005f);
}

TEST (BaseProcessor, TellsParametersByIndexAndTheLastPreparation)
{
    Unit unit;
    auto& processor = unit.processor;
    EXPECT_EQ (processor.getName(), "Test Unit");
    const char* const ids[] = {"Gain", "Tone", "Mode", "Bright"};
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (processor.getParameterId (i), ids[i]);
    // An index one past the end or below zero gives an empty id, and the raw value of such an
    // index reads as 0.
    EXPECT_EQ (processor.getParameterId (numParameters), "");
    EXPECT_EQ (processor.getParameterId (-1), "");

    unit.setNormalised (mode, 0.0f);
    EXPECT_EQ (processor.getRawParameterValue (mode), 0.0f);
    EXPECT_EQ (processor.getRawParameterValue (tone), 0.75f);
    EXPECT_EQ (processor.getRawParameterValue (numParameters), 0.0f);

    // Until the first prepareToPlay the sample rate reads 0, which tells an unprepared processor
    // from a prepared one.
    EXPECT_EQ (processor.getLastPreparation().sampleRate, 0.0);
    processor.prepareToPlay (44100.0, 128);
    const auto preparation = processor.getLastPreparation();
    EXPECT_EQ (preparation.sampleRate, 44100.0);
    EXPECT_EQ (preparation.blockSize, 128);
    EXPECT_EQ (preparation.numInputChannels, 2);
    EXPECT_EQ (preparation.numOutputChannels, 2);
    EXPECT_EQ (processor.getLatencySamples(), 32) << "the engine's latency, reported to the host";
}

TEST (BaseProcessor, AppliesProgramsOnlyAfterTheFirstBlock)
{
    Unit unit;
    auto& processor = unit.processor;
    ASSERT_EQ (processor.getNumPrograms(), 3);
    // An index outside the table is held to its nearest end: with three programs, -1 names the
    // first and 99 the last.
    EXPECT_EQ (processor.getProgramName (-1), "Program 0");
    EXPECT_EQ (processor.getProgramName (99), "Program 2");

    // A host's automatic program call at load must not overwrite the project it restores.
    processor.prepareToPlay (48000.0, 64);
    // No block has run since the preparation, so this call leaves both the program number and the
    // parameters as they were.
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getRawParameterValue (gain), 0.5f);

    // One processed block is what opens the way: the same call, repeated after it, takes effect.
    unit.processBlock();
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ (processor.getRawParameterValue (gain), 0.02f);
    EXPECT_EQ (processor.getRawParameterValue (tone), 0.25f);
    EXPECT_EQ (processor.getRawParameterValue (mode), 2.0f);
    EXPECT_EQ (processor.getRawParameterValue (bright), 0.0f);
}

TEST (BaseProcessor, AProductPastTheProgramTablesCapacityKeepsTheFirstPrograms)
{
    // Five programs more than the table holds. The surplus is dropped from the end, so program 31
    // still has its own name and its own gain, 0.31.
    Unit unit (QVR::BaseProcessor::maxPresets + 5);
    auto& processor = unit.processor;
    ASSERT_EQ (processor.getNumPrograms(), QVR::BaseProcessor::maxPresets);
    EXPECT_EQ (processor.getProgramName (31), "Program 31");
    processor.prepareToPlay (48000.0, 64);
    unit.processBlock();
    processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (processor.getRawParameterValue (gain), 0.31f);
    EXPECT_EQ (processor.getRawParameterValue (mode), 2.0f);
}

juce::MemoryBlock stateOf (const juce::String& xml)
{
    // Wraps the XML in the binary form that JUCE hosts store. The text must be well formed,
    // because parseXML returns null otherwise and the result is dereferenced at once.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

TEST (BaseProcessor, StateComesBackWholeAndABlockNamesOnlyWhatItChanges)
{
    Unit original;
    original.setNormalised (gain, 0.125f);
    original.setNormalised (mode, 0.0f);
    juce::MemoryBlock saved;
    original.processor.getStateInformation (saved);

    Unit reopened;
    // Tone was never moved in the original, so restoring must undo this 0.5. That proves the saved
    // block also carries parameters still at their defaults.
    reopened.setNormalised (tone, 0.5f);
    reopened.processor.setStateInformation (saved.getData(), (int)saved.getSize());
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (reopened.processor.getRawParameterValue (i), original.processor.getRawParameterValue (i)) << i;

    const struct
    {
        const char* why;
        const char* xml;
        float gain, tone;
    } cases[] = {
        {"a block without Tone keeps its current value", R"(<OK><PARAM id="Gain" value="0.25"/></OK>)", 0.25f, 0.6f},
        {"another product's block changes nothing", R"(<OTHER><PARAM id="Gain" value="0.25"/></OTHER>)", 0.5f, 0.6f},
        {"a value that is no number reads as 0", R"(<OK><PARAM id="Gain" value="nan"/></OK>)", 0.0f, 0.6f},
    };
    for (const auto& c : cases)
    {
        // A fresh unit for each case puts Gain back at 0.5. Tone is moved to 0.6, away from its
        // default of 0.75, so a reset to defaults would show up as a failure.
        Unit unit;
        unit.setNormalised (tone, 0.6f);
        const auto block = stateOf (c.xml);
        unit.processor.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (unit.processor.getRawParameterValue (gain), c.gain) << c.why;
        EXPECT_EQ (unit.processor.getRawParameterValue (tone), c.tone) << c.why;
    }
}

} // namespace
