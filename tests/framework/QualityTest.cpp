// The user's quality choices: read from the settings file as a processor is created, shared by
// every instance in the process, and passed to the engine at the start of a block when the quality
// in force changes (the offline choice while the host renders offline).
#include "TestProduct.h"

#include "qvr_base_processor/QVRQualityPreference.h"
#include "qvr_base_processor/QVRSettingsFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace TestProduct;
using QVR::Quality;
using Qualities = std::vector<Quality>;

// The default path, which a processor reads when it is created without an editor.
juce::File settingsFile()
{
    return juce::File (QVR::defaultSettingsPath());
}

class QualityTest : public ::testing::Test
{
protected:
    // Clearing before as well as after keeps a test independent of what ran earlier in the
    // process.
    void SetUp() override { forgetChoices(); }
    void TearDown() override { forgetChoices(); }

    /** The process-wide choices and the file back at their defaults: other tests share both. */
    static void forgetChoices()
    {
        // The whole directory goes, so a test starts without the folder as well as without the
        // file.
        settingsFile().getParentDirectory().deleteRecursively();
        preference.setRealTime (Quality::standard);
        preference.setOffline (std::nullopt);
    }

    static inline QVR::QualityPreference& preference = QVR::QualityPreference::get();
};

// One settings file and the qualities it should put in force. The offline field holds the
// resulting quality, not the file's entry: with only "quality": "high" in the file, both fields
// are high.
struct FileCase
{
    const char* name;
    const char* content; // nullptr: no file
    Quality realTime, offline;
};

TEST_F (QualityTest, AProcessorCreatedWithNoEditorTakesTheChoicesFromTheSettingsFile)
{
    const auto standard = Quality::standard, high = Quality::high, highest = Quality::highest;
    // A missing, unknown or wrongly typed entry is no error and ends at the defaults. Names are
    // matched by case, so "High" counts as unknown while "high" is accepted.
    const FileCase cases[] = {
        {"no file", nullptr, standard, standard},
        {"an older file", R"({"knob_mode": "circular", "gui_size": "l"})", standard, standard},
        {"real time only", R"({"quality": "high"})", high, high},
        {"offline the same", R"({"quality": "highest", "offline_quality": "same_as_real_time"})", highest, highest},
        {"both", R"({"quality": "standard", "offline_quality": "highest"})", standard, highest},
        {"offline lower", R"({"quality": "highest", "offline_quality": "high"})", highest, high},
        {"unknown values", R"({"quality": "ultra", "offline_quality": "best"})", standard, standard},
        {"names as shown", R"({"quality": "High", "offline_quality": "Highest"})", standard, standard},
        {"wrong types", R"({"quality": 2, "offline_quality": ["high"]})", standard, standard},
        {"not JSON", "quality=high", standard, standard},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        if (c.content != nullptr)
        {
            // The directory was deleted just above, so it has to be created again before the file
            // can be written.
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (settingsFile().replaceWithText (c.content));
        }
        preference.setRealTime (Quality::highest); // what an earlier instance left: the file decides
        preference.setOffline (Quality::standard);

        // Created only now, because the file is read during construction; a unit made before the
        // file was written would miss it.
        Unit unit;
        unit.processor.prepareToPlay (48000.0, 64);
        unit.processBlock();
        unit.processor.setNonRealtime (true);
        unit.processBlock();

        // The engine hears of changes only, so equal qualities leave one entry: "offline the same"
        // expects {highest}, while "offline lower" expects {highest, high}.
        auto expected = Qualities{c.realTime};
        if (c.offline != c.realTime)
            expected.push_back (c.offline);
        EXPECT_EQ (unit.engine.qualities, expected);
    }
}

TEST_F (QualityTest, TheHostsOfflineFlagPicksTheChoiceAndOnlyChangesArePassedOn)
{
    Unit unit;
    auto& engine = unit.engine;
    auto& processor = unit.processor;
    // Set after the unit is created, since its construction takes the choices from the settings
    // file and would replace this one.
    preference.setRealTime (Quality::high);
    processor.prepareToPlay (48000.0, 64);
    unit.processBlock();
    EXPECT_EQ (engine.qualities, Qualities{Quality::high});
    // Each entry is the number of qualities the engine had received when it settled. A 1 means the
    // quality had already arrived; a 0 would mean it came too late.
    EXPECT_EQ (engine.qualitiesAtSettle, std::vector<size_t>{1}) << "the quality comes before the settling";

    processor.setNonRealtime (true);
    unit.processBlock();
    EXPECT_EQ (engine.qualities.size(), 1u) << "offline the same as real time";

    preference.setOffline (Quality::highest);
    // Two blocks for one change: the first passes highest on, and the second must add nothing.
    unit.processBlock();
    unit.processBlock();
    EXPECT_EQ (engine.qualities, (Qualities{Quality::high, Quality::highest}));

    // Leaving offline rendering brings high back, although the real-time choice itself has not
    // changed since the start.
    processor.setNonRealtime (false);
    unit.processBlock();
    preference.setRealTime (Quality::standard);
    unit.processBlock();
    unit.processBlock();
    EXPECT_EQ (engine.qualities, (Qualities{Quality::high, Quality::highest, Quality::high, Quality::standard}));

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // A change is now waiting, so a bypassed block that passed qualities on would raise the count
    // from 4 to 5.
    preference.setRealTime (Quality::high);
    processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (engine.qualities.size(), 4u) << "bypassed blocks leave the engine's quality alone";

    // A preparation may start the engine afresh: the next block passes the quality again.
    preference.setRealTime (Quality::standard);
    processor.prepareToPlay (96000.0, 64);
    unit.processBlock();
    EXPECT_EQ (engine.qualities.back(), Quality::standard);
    // Standard was already the last quality passed, so without the new preparation the count would
    // stay at 4.
    EXPECT_EQ (engine.qualities.size(), 5u);
    // The settling after the second preparation saw all five entries, so here too the quality came
    // first.
    EXPECT_EQ (engine.qualitiesAtSettle.back(), 5u);
}

TEST_F (QualityTest, EveryInstanceFollowsAChangeAtItsNextBlock)
{
    Unit first, second;
    for (auto* unit : {&first, &second})
    {
        unit->processor.prepareToPlay (44100.0, 32);
        unit->processBlock();
    }
    preference.setRealTime (Quality::highest);
    // With no offline choice set, the offline unit follows the real-time quality, so both units
    // must receive the same sequence.
    second.processor.setNonRealtime (true);
    for (auto* unit : {&first, &second})
        unit->processBlock();
    for (auto* unit : {&first, &second})
        EXPECT_EQ (unit->engine.qualities, (Qualities{Quality::standard, Quality::highest}));
}

} // namespace
