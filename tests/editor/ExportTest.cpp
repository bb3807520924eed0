// The text preset written by "Save Preset...": its exact bytes, number formatting and the
// single-step replacement of the file.
#include "EditorTestSupport.h"

namespace
{
using EditorTest::EditorFixture;

// Ends each entry with CR LF, the last one included, and turns an empty entry into a blank line.
juce::String lines (std::initializer_list<const char*> content)
{
    juce::String text;
    for (const auto* line : content)
        text << line << "\r\n";
    return text;
}

// Title and blank line are followed by five knobs, six toggles and three switches, which is the
// order of the control lists and not of the parameter indices. Power, Phase and Cab appear twice
// because lever and lamp are separate toggles on one parameter.
const juce::String defaultExport =
    lines ({"Preset for ZT-KR3", "", "Level: 0.5", "Treble: 0.705", "Bass: 0.705", "Drive: 0.5", "Mix: 1",
            "Power: 1 On", "Phase: 1 In", "Cab: 1 On", "Power: 1 On", "Phase: 1 In", "Cab: 1 On", "Mic: 0 Clasic",
            "Mod: 0 Clean", "Amp: 0 Tweed"});

using ExportTest = EditorFixture;

TEST_F (ExportTest, DefaultSettingsGiveTheSixteenLines)
{
    auto& e = openEditor();
    EXPECT_EQ (e.createPresetText(), defaultExport);

    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("preset.h");
    ASSERT_TRUE (QVR::writePresetText (file, e.createPresetText()));
    // Raw bytes are compared because loading the file as a string would hide a byte-order mark.
    // The expected length leaves out the terminating null.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (defaultExport.toRawUTF8(), defaultExport.getNumBytesAsUTF8()))
        << "UTF-8, no byte-order mark";
}

TEST_F (ExportTest, ChangedControlsAppearOnEveryLineThatCarriesThem)
{
    auto& e = openEditor();
    processor.getParameters()[1]->setValueNotifyingHost (0.0f); // Phase Out
    processor.getParameters()[3]->setValueNotifyingHost (1.0f); // Mic Off Axis
    processor.getParameters()[5]->setValueNotifyingHost (0.5f); // Amp British
    // Index 6 is Level and 9 is Drive. Nine digits go in and the export rounds them to six, giving
    // 0.123457.
    processor.getParameters()[6]->setValueNotifyingHost (0.123456789f);
    processor.getParameters()[9]->setValueNotifyingHost (0.0f);

    // Phase has to change on both of its lines. Switches print the choice number and its name, so
    // Amp at 0.5 becomes "1 British".
    EXPECT_EQ (e.createPresetText(),
               lines ({"Preset for ZT-KR3", "", "Level: 0.123457", "Treble: 0.705", "Bass: 0.705", "Drive: 0", "Mix: 1",
                       "Power: 1 On", "Phase: 0 Out", "Cab: 1 On", "Power: 1 On", "Phase: 0 Out", "Cab: 1 On",
                       "Mic: 2 Off Axis", "Mod: 0 Clean", "Amp: 1 British"}));
}

TEST (PresetValueTest, SixSignificantDigitsLikePrintfG)
{
    // The rows sit on the edges of the %g rules: 0.0001 stays in plain notation while 0.00001
    // switches to an exponent, as does a number of seven digits before the point.
    // 0.70499998331069946 is the float nearest to 0.705 widened to double, and it must print as
    // 0.705.
    const std::pair<double, const char*> cases[] = {{0.123456789, "0.123457"},
                                                    {0.0, "0"},
                                                    {1.0, "1"},
                                                    {0.5, "0.5"},
                                                    {0.0001, "0.0001"},
                                                    {0.00001, "1e-05"},
                                                    {0.000123456789, "0.000123457"},
                                                    {123456.4, "123456"},
                                                    {1234567.0, "1.23457e+06"},
                                                    {0.70499998331069946, "0.705"},
                                                    {-0.25, "-0.25"},
                                                    {0.9999999, "1"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ (QVR::formatPresetValue (value), text) << value;
}

TEST_F (ExportTest, ExportReplacesTheWholeFileEachTime)
{
    auto& e = openEditor();
    const auto file =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("export twice/twice.h");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // The old content is more than twice as long as an export, so writing over it without cutting
    // it off would leave a tail that the comparison below catches.
    ASSERT_TRUE (file.replaceWithText (defaultExport + defaultExport + "a much longer earlier file\r\n"));

    // Index 10 is Mix. The two exports differ in this one line, so a trace of the first would show
    // as "Mix: 0.25".
    processor.getParameters()[10]->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (QVR::writePresetText (file, e.createPresetText()));
    processor.getParameters()[10]->setValueNotifyingHost (0.75f);
    ASSERT_TRUE (QVR::writePresetText (file, e.createPresetText()));

    const auto text = file.loadFileAsString();
    // createPresetText can be called again for the comparison because no parameter has moved since
    // the second export.
    EXPECT_EQ (text, e.createPresetText());
    EXPECT_TRUE (text.contains ("Mix: 0.75\r\n"));
    EXPECT_FALSE (text.contains ("Mix: 0.25"));
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1)
        << "no temporary file left";
}

TEST_F (ExportTest, AnUnwritableDestinationWritesNothing)
{
    auto& e = openEditor();
    const auto file =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("no such folder/preset.h");
    // The parent folder is missing. The call must report that by returning false, and must not
    // create the folder to make the write succeed.
    EXPECT_FALSE (QVR::writePresetText (file, e.createPresetText()));
    EXPECT_FALSE (file.getParentDirectory().exists());
}

} // namespace
