// The settings menu, its actions and the settings file it reads and writes.
#include "EditorTestSupport.h"

namespace
{
using EditorTest::EditorFixture;
using EditorTest::pumpMessages;
using EditorTest::settingsFile;
using M = QVR::Menu;

// Drives the editor's settings menu by handing item ids straight to menuItemChosen, so no popup
// has to be shown or clicked. Results are read back from a freshly built menu, the knobs, the
// desktop scale, the quality preference and the exact bytes of the settings file. Tests that
// prepare a file or folder do so before they open the editor, because the settings are expected to
// be read at that point. The desktop scale outlives an editor, so a test that opens several in
// turn has to put it back itself.
juce::String fileBytes (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data.toString();
}

/** The settings file as written: CR LF lines, no line end after the brace. */
juce::String expectedSettings (const char* mode, const char* sensitivity, const char* size,
                               const char* quality = "standard", const char* offline = "same_as_real_time")
{
    // The leading juce::String makes each + a concatenation instead of pointer arithmetic on the
    // literals. The key order is part of what is checked, since callers compare the whole text
    // byte for byte.
    return juce::String ("{\r\n  \"knob_mode\": \"") + mode + "\",\r\n  \"knob_sensitivity\": \"" + sensitivity +
           "\",\r\n  \"gui_size\": \"" + size + "\",\r\n  \"quality\": \"" + quality +
           "\",\r\n  \"offline_quality\": \"" + offline + "\"\r\n}";
}

// Returns void because a fatal gtest assertion needs that. Such a failure leaves only this helper,
// so the calling test carries on with the failure recorded.
void writeSettings (const juce::String& content)
{
    // The reading test deletes the whole folder between its cases, so the folder has to be made
    // again before the file can be written.
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().replaceWithText (content));
}

// A copy of what the checks need from a menu entry. A sub menu is noted only as a flag; its
// entries are reached through subMenu().
struct Item
{
    int id;
    juce::String text;
    bool ticked;
    bool separator;
    bool subMenu;
};

// Lists one level of the menu in order. Separators count as entries, so they take up positions:
// the main menu's ten items and two separators give twelve.
std::vector<Item> items (const juce::PopupMenu& menu)
{
    std::vector<Item> result;
    // The iterator starts before the first entry, so next() has to succeed once before getItem()
    // may be called.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        result.push_back ({item.itemID, item.text, item.isTicked, item.isSeparator, item.subMenu != nullptr});
    }
    return result;
}

// The returned reference points into the given menu, so that menu must outlive its use. The entry
// at the position must have a sub menu, because the pointer is dereferenced unchecked.
const juce::PopupMenu& subMenu (const juce::PopupMenu& menu, int position)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    // Takes position + 1 steps, as the iterator starts before the first entry: position 0 needs
    // one next(), position 4 needs five.
    for (int i = 0; i <= position; ++i)
        it.next();
    return *it.getItem().subMenu;
}

using MenuTest = EditorFixture;

TEST_F (MenuTest, MenuHasItsItemsSeparatorsAndTicks)
{
    auto& e = openEditor();
    const auto menu = e.getMenu().createPopupMenu();
    const auto main = items (menu);
    // Fatal on purpose: the loop below runs to main.size() and would read past the twelve expected
    // rows if the menu had grown.
    ASSERT_EQ (main.size(), 12u);
    // An id of 0 marks rows whose id is not compared, which are the sub menus and the separators.
    // Separators are expected to have an empty text.
    const std::pair<int, const char*> mainItems[] = {{0, "Knob Mode"},
                                                     {0, "Knob Sensitivity"},
                                                     {0, "GUI Size"},
                                                     {0, "Quality"},
                                                     {0, "Offline Quality"},
                                                     {0, ""},
                                                     {12, "Check for Updates..."},
                                                     {13, "Open Manual..."},
                                                     {14, "About..."},
                                                     {0, ""},
                                                     {15, "Plugin/DAW Info..."},
                                                     {16, "Save Preset..."}};
    for (size_t i = 0; i < main.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (main[i].text, mainItems[i].second);
        EXPECT_EQ (main[i].subMenu, i < 5);
        EXPECT_EQ (main[i].separator, i == 5 || i == 9);
        if (mainItems[i].first != 0)
        {
            EXPECT_EQ (main[i].id, mainItems[i].first);
        }
        EXPECT_FALSE (main[i].ticked);
    }

    // One row per sub menu, in main menu order. The separator in the last row is compared like any
    // other entry, with id 0 and no text, so the offline items start again at position 2.
    const std::vector<std::vector<std::pair<int, const char*>>> subItems{
        {{1, "Linear"}, {2, "Circular"}},
        {{3, "Normal"}, {4, "Medium"}, {5, "Low"}},
        {{6, "XS (80%)"}, {7, "S (90%)"}, {8, "M (100%)"}, {9, "L (110%)"}, {10, "XL (150%)"}, {11, "XXL (200%)"}},
        {{17, "Standard"}, {18, "High"}, {19, "Highest"}},
        {{20, "Same as Real Time"}, {0, ""}, {21, "Standard"}, {22, "High"}, {23, "Highest"}}};
    // The one id ticked in each sub menu while no settings file exists. A separator's id of 0
    // matches none of them, so it must be unticked too.
    const int tickedByDefault[] = {1, 3, 8, 17, 20};
    for (int s = 0; s < 5; ++s)
    {
        const auto sub = items (subMenu (menu, s));
        ASSERT_EQ (sub.size(), subItems[(size_t)s].size());
        for (size_t i = 0; i < sub.size(); ++i)
        {
            EXPECT_EQ (sub[i].id, subItems[(size_t)s][i].first);
            EXPECT_EQ (sub[i].text, subItems[(size_t)s][i].second);
            EXPECT_EQ (sub[i].ticked, sub[i].id == tickedByDefault[s]) << sub[i].text;
        }
    }

    // One choice from each sub menu, none of them the default, so all five ticks have to move.
    e.getMenu().menuItemChosen (M::knobCircular);
    e.getMenu().menuItemChosen (M::sensitivityLow);
    e.getMenu().menuItemChosen (M::sizeXL);
    e.getMenu().menuItemChosen (M::qualityHigh);
    e.getMenu().menuItemChosen (M::offlineHighest);
    // The ticks are checked on a menu built after the choices. Five ids are expected in sub menu
    // order, for example 10 for the XL size and 23 for the highest offline quality.
    const auto after = e.getMenu().createPopupMenu();
    const int tickedAfter[] = {2, 5, 10, 18, 23};
    for (int s = 0; s < 5; ++s)
        for (const auto& item : items (subMenu (after, s)))
            EXPECT_EQ (item.ticked, item.id == tickedAfter[s]) << item.text;
}

// The three strings and the values after them describe the whole state once the item is chosen,
// not just the setting that the item belongs to.
struct ChoiceCase
{
    int id;
    const char* mode;
    const char* sensitivity;
    const char* size;
    bool circular;
    int dragPixels;
    float scale;
};

TEST_F (MenuTest, EachPreferenceItemAppliesItselfAndRewritesTheWholeFile)
{
    // The cases run in order on one editor, so each starts from the state the one before left. Id
    // 1 comes twice to choose an item that is already ticked. The sensitivity cases end on 3 and
    // the size cases on 8, which brings back the defaults: the XS case can therefore expect 215
    // pixels rather than the 370 of the Low case.
    const ChoiceCase cases[] = {
        {2, "circular", "normal", "m", true, 215, 1.0f},   {1, "linear", "normal", "m", false, 215, 1.0f},
        {1, "linear", "normal", "m", false, 215, 1.0f},    {4, "linear", "medium", "m", false, 290, 1.0f},
        {5, "linear", "low", "m", false, 370, 1.0f},       {3, "linear", "normal", "m", false, 215, 1.0f},
        {6, "linear", "normal", "xs", false, 215, 0.8f},   {7, "linear", "normal", "s", false, 215, 0.9f},
        {9, "linear", "normal", "l", false, 215, 1.1f},    {10, "linear", "normal", "xl", false, 215, 1.5f},
        {11, "linear", "normal", "xxl", false, 215, 2.0f}, {8, "linear", "normal", "m", false, 215, 1.0f},
    };
    auto& e = openEditor();
    EXPECT_FALSE (settingsFile().exists()) << "opening the editor writes nothing";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        settingsFile().deleteFile(); // choosing the ticked item rewrites the file anyway
        e.getMenu().menuItemChosen (c.id);
        EXPECT_EQ (fileBytes (settingsFile()), expectedSettings (c.mode, c.sensitivity, c.size));
        for (auto* knob : e.getKnobs())
        {
            EXPECT_EQ (knob->getSliderStyle(),
                       c.circular ? juce::Slider::Rotary : juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ (knob->getMouseDragSensitivity(), c.dragPixels);
        }
        EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.scale);
    }
    // The first count skips hidden files and the second includes them, so a hidden temporary file
    // would show up only in the second. The 1 is the settings file itself.
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1)
        << "no temporary files are left behind";
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// The strings are what the file must say, while the last two fields are what qualityFor returns
// for false and for true. They differ in kind when the file says same_as_real_time, where the
// offline quality follows the other one.
struct QualityCase
{
    int id;
    const char* quality;
    const char* offline;
    QVR::Quality realTimeInForce, offlineInForce;
};

TEST_F (MenuTest, QualityItemsSetEveryInstancesQualityAndRewriteTheWholeFile)
{
    using Q = QVR::Quality;
    // These cases build on each other as well. Choosing High first gives High offline too; after
    // offlineHighest, going back to Standard leaves offline at Highest. The last case drops the
    // separate offline choice, so offline takes the Highest that is then in force.
    const QualityCase cases[] = {
        {M::qualityHigh, "high", "same_as_real_time", Q::high, Q::high},
        {M::offlineHighest, "high", "highest", Q::high, Q::highest},
        {M::qualityStandard, "standard", "highest", Q::standard, Q::highest},
        {M::offlineStandard, "standard", "standard", Q::standard, Q::standard},
        {M::qualityHighest, "highest", "standard", Q::highest, Q::standard},
        {M::offlineHigh, "highest", "high", Q::highest, Q::high},
        {M::offlineSameAsRealTime, "highest", "same_as_real_time", Q::highest, Q::highest},
    };
    auto& e = openEditor();
    // Bound once before any choice is made, so the checks in the loop also require later choices
    // to be visible through this same object.
    const auto& preference = QVR::QualityPreference::get();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        settingsFile().deleteFile();
        e.getMenu().menuItemChosen (c.id);
        EXPECT_EQ (fileBytes (settingsFile()), expectedSettings ("linear", "normal", "m", c.quality, c.offline));
        EXPECT_EQ (preference.qualityFor (false), c.realTimeInForce);
        EXPECT_EQ (preference.qualityFor (true), c.offlineInForce);
    }

    // Another window, of another instance, reads the file and ticks the same choices.
    writeSettings (R"({"quality": "high", "offline_quality": "standard"})");
    // The loop above ended on Highest with offline the same as real time. The ticks on High and on
    // the offline Standard can therefore come only from the file just written, not from a choice
    // left in memory.
    ZTKR3Processor otherProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditor());
    const auto menu = dynamic_cast<ZTKR3Editor&> (*other).getMenu().createPopupMenu();
    // Positions 3 and 4 are the Quality and Offline Quality sub menus of the main menu.
    for (const auto& [position, ticked] : {std::pair (3, M::qualityHigh), std::pair (4, M::offlineStandard)})
        for (const auto& item : items (subMenu (menu, position)))
            EXPECT_EQ (item.ticked, item.id == ticked) << item.text;
}

TEST_F (MenuTest, InterfaceSizeScalesEveryOpenWindowOfThePlugIn)
{
    // Needs an editor in a window of its own, because the checks below dereference getPeer(),
    // which is null for a component that is not on the desktop.
    auto& e = openEditorWindow();
    ZTKR3Processor otherProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditor());
    // Gives the second editor its own peer, so its size in screen pixels can be checked like the
    // first one's.
    other->addToDesktop (0);
    other->setVisible (true);

    // Each size differs from the scale in force before it, so a window that misses a change fails.
    // XS, for example, makes 1280 x 204 into 1024 x 163, with 163.2 rounded. Ending on M leaves
    // the desktop scale at 1.
    const std::pair<int, float> sizes[] = {{M::sizeXXL, 2.0f}, {M::sizeXS, 0.8f}, {M::sizeXL, 1.5f}, {M::sizeM, 1.0f}};
    for (const auto& [id, scale] : sizes)
    {
        SCOPED_TRACE (id);
        e.getMenu().menuItemChosen (id);
        // Lets pending window messages be handled before the bounds are read.
        pumpMessages (30);
        for (auto* window : {(juce::Component*)&e, (juce::Component*)other.get()})
        {
            // The origin is dropped because only the size matters here, not where the window was
            // placed.
            EXPECT_EQ (window->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 1280, 204))
                << "editor pixels stay";
            EXPECT_EQ (window->getPeer()->getBounds().getWidth(), juce::roundToInt (1280 * scale))
                << "screen pixels follow";
            EXPECT_EQ (window->getPeer()->getBounds().getHeight(), juce::roundToInt (204 * scale));
        }
    }
}

TEST_F (MenuTest, DismissingOrUnknownItemsDoNothing)
{
    auto& e = openEditor();
    // JUCE reports 0 when a menu is dismissed without a choice. 24 lies just past the highest id
    // in use, 23, and the other two are far outside the range.
    for (int id : {0, 24, -1, 1000})
        e.getMenu().menuItemChosen (id);
    pumpMessages (20);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (launcher.webPages.empty());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // Child 0 is the rearmost one, so the about panel is still behind all the others.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getAbout()), 0);
}

TEST_F (MenuTest, InformationAboutAndWebItems)
{
    auto& e = openEditorWindow();
    e.getMenu().menuItemChosen (M::checkForUpdates);
    ASSERT_EQ (launcher.webPages.size(), 1u);
    EXPECT_TRUE (launcher.webPages[0].startsWith ("https://quorvel.com/")) << launcher.webPages[0];

    e.getMenu().menuItemChosen (M::openManual);
    // The next checks expect the manual to open as a web page, so the test first makes sure that
    // no manual is installed on this machine.
    ASSERT_FALSE (
        QVR::localManualFile (juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory), "ZT-KR3")
            .exists());
    ASSERT_EQ (launcher.webPages.size(), 2u);
    EXPECT_TRUE (launcher.webPages[1].startsWith ("https://quorvel.com/"));
    EXPECT_TRUE (launcher.webPages[1].endsWith ("/Quorvel_ZT-KR3_Manual.pdf"));

    e.getMenu().menuItemChosen (M::showAbout);
    // The last child is drawn on top, so showing the panel means bringing it to the front rather
    // than adding it.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getAbout()), e.getNumChildComponents() - 1);

    e.getMenu().menuItemChosen (M::showInformation);
    // The box is looked for only after messages have run. A menu call that waited for the box to
    // be closed would never get this far.
    pumpMessages (50);
    // The cast gives null both when nothing is modal and when the modal component is of another
    // kind, so the assertion below covers both cases.
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr) << "the information box is open and does not block";
    EXPECT_EQ (box->getName(), "ZT-KR3");
    EXPECT_EQ (box->getNumButtons(), 1);
    EXPECT_TRUE (launcher.files.empty());
}

TEST_F (MenuTest, SavePresetAsksForAFileAndCancellingWritesNothing)
{
    auto& e = openEditorWindow();
    // Finding no files at the end means something only because the documents folder lies under the
    // temporary home that the editor tests run in.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    e.getMenu().menuItemChosen (M::savePresetFile);
    pumpMessages (100);
    // This matches JUCE's own chooser window. A native system dialog would not be a JUCE component
    // and could not be found this way.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Preset...");
    closeModalWindows();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (documents.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// What one settings file must lead to. The ticks are in the order knob mode, knob sensitivity,
// size, and are compared with the menu's fields of those names.
struct ReadCase
{
    const char* name;
    const char* content; // nullptr: no file
    juce::Slider::SliderStyle style;
    int dragPixels;
    float scale;
    M::MenuChoice ticks[3];
};

TEST_F (MenuTest, SettingsFileIsReadTolerantlyAndLeftUntouched)
{
    const auto linear = juce::Slider::RotaryHorizontalVerticalDrag, circular = juce::Slider::Rotary;
    // A value that is missing, of the wrong type or not spelt exactly as saved falls back to its
    // default on its own, without spoiling the others: the file with medium, xs and an unknown key
    // still gives 290 pixels and a scale of 0.8. Text that is not a JSON object gives all the
    // defaults.
    const ReadCase cases[] = {
        {"missing", nullptr, linear, 215, 1.0f, {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"empty", "", linear, 215, 1.0f, {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"not JSON", "knob_mode=circular", linear, 215, 1.0f, {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"not an object",
         "[\"circular\", \"low\", \"xl\"]",
         linear,
         215,
         1.0f,
         {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"capital C",
         "{\"knob_mode\": \"Circular\"}",
         linear,
         215,
         1.0f,
         {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"all three",
         "{\"knob_mode\": \"circular\", \"knob_sensitivity\": \"low\", \"gui_size\": \"s\"}",
         circular,
         370,
         0.9f,
         {M::knobCircular, M::sensitivityLow, M::sizeS}},
        {"only gui_size",
         "{\"gui_size\": \"xxl\"}",
         linear,
         215,
         2.0f,
         {M::knobLinear, M::sensitivityNormal, M::sizeXXL}},
        {"number size", "{\"gui_size\": 2}", linear, 215, 1.0f, {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"wrong types",
         "{\"knob_mode\": true, \"knob_sensitivity\": [\"low\"], \"gui_size\": {\"l\": 1}}",
         linear,
         215,
         1.0f,
         {M::knobLinear, M::sensitivityNormal, M::sizeM}},
        {"medium, xs, extra key",
         "{\"knob_sensitivity\": \"medium\", \"gui_size\": \"xs\", \"colour\": \"red\"}",
         linear,
         290,
         0.8f,
         {M::knobLinear, M::sensitivityMedium, M::sizeXS}},
        {"upper-case size",
         "{\"gui_size\": \"XL\"}",
         linear,
         215,
         1.0f,
         {M::knobLinear, M::sensitivityNormal, M::sizeM}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the folder as well as the file, so the "missing" case starts with neither and no
        // case sees the content of the one before.
        settingsFile().getParentDirectory().deleteRecursively();
        if (c.content != nullptr)
            writeSettings (c.content);
        // Taken before the editor opens. Together with the byte comparison below it can reveal a
        // file that was rewritten with the same content.
        const auto before = settingsFile().getLastModificationTime();

        auto& e = openEditor();
        for (auto* knob : e.getKnobs())
        {
            EXPECT_EQ (knob->getSliderStyle(), c.style);
            EXPECT_EQ (knob->getMouseDragSensitivity(), c.dragPixels);
        }
        EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.scale);
        EXPECT_EQ (e.getMenu().knobMode, c.ticks[0]);
        EXPECT_EQ (e.getMenu().knobSensitivity, c.ticks[1]);
        EXPECT_EQ (e.getMenu().uiSize, c.ticks[2]);

        if (c.content == nullptr)
            EXPECT_FALSE (settingsFile().exists());
        else
        {
            EXPECT_EQ (fileBytes (settingsFile()), c.content);
            EXPECT_EQ (settingsFile().getLastModificationTime(), before);
        }
        // The editor goes first, then the scale returns to 1. Otherwise the 2.0 of the "only
        // gui_size" case would still be set when the next case, which expects 1.0, begins.
        editor.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
}

TEST_F (MenuTest, SettingsPathThatIsAFolderGivesDefaults)
{
    // Creating a file below the settings path also creates the folders above it, so the settings
    // path itself becomes a folder that is not empty.
    ASSERT_TRUE (settingsFile().getChildFile ("stray.txt").create().wasOk());
    auto& e = openEditor();
    EXPECT_EQ (e.getMenu().knobMode, M::knobLinear);
    EXPECT_EQ (e.getMenu().knobSensitivity, M::sensitivityNormal);
    EXPECT_EQ (e.getMenu().uiSize, M::sizeM);
    e.getMenu().menuItemChosen (M::sensitivityMedium);
    EXPECT_EQ (e.getMenu().knobSensitivity, M::sensitivityMedium)
        << "the choice stays in effect when it cannot be saved";
    EXPECT_TRUE (settingsFile().getChildFile ("stray.txt").existsAsFile())
        << "a folder with content in the file's place is left alone";
}

TEST_F (MenuTest, SavingKeepsTheOtherChoicesAndDropsUnknownKeys)
{
    // Holds two known keys, in another order than the one used for saving, and an unknown one. The
    // keys it lacks must appear in the saved file with their defaults, apart from the knob mode
    // chosen below.
    writeSettings ("{\"gui_size\": \"l\", \"knob_sensitivity\": \"medium\", \"theme\": \"dark\"}");
    auto& e = openEditor();
    e.getMenu().menuItemChosen (M::knobCircular);
    EXPECT_EQ (fileBytes (settingsFile()), expectedSettings ("circular", "medium", "l"));
}

TEST_F (MenuTest, AFileInPlaceOfTheSettingsFolderIsKeptAndTheSettingIsNotSaved)
{
    const auto folder = settingsFile().getParentDirectory();
    // Only the level above is created, so that a plain file can take the place of the settings
    // folder.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("the user's own file"));
    auto& e = openEditor();
    e.getMenu().menuItemChosen (M::sensitivityLow);
    EXPECT_EQ (folder.loadFileAsString(), "the user's own file");
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (e.getMenu().knobSensitivity, M::sensitivityLow); // the choice still holds for this session
}

TEST_F (MenuTest, TwoEditorsShareTheFileAndTheLastSaveDecides)
{
    // Both editors are open before either choice is made, so the second one still holds the linear
    // mode it started with.
    auto& first = openEditor();
    ZTKR3Processor otherProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> second (otherProcessor.createEditor());
    auto& secondMenu = dynamic_cast<ZTKR3Editor&> (*second).getMenu();
    first.getMenu().menuItemChosen (M::knobCircular);
    secondMenu.menuItemChosen (M::sensitivityLow);
    // Saving writes the menu's own full set of choices and does not merge with the file. The
    // second menu's save therefore turns the circular mode just saved by the first back into
    // linear.
    EXPECT_EQ (fileBytes (settingsFile()), expectedSettings ("linear", "low", "m"));

    // From here on secondMenu refers to a destroyed editor and must not be used.
    second.reset();
    std::unique_ptr<juce::AudioProcessorEditor> third (otherProcessor.createEditor());
    EXPECT_EQ (dynamic_cast<ZTKR3Editor&> (*third).getMenu().knobSensitivity, M::sensitivityLow)
        << "a new window reads the file";
}

// Two targets that cannot be replaced must be reported with false and left alone; an ordinary file
// must then be replaced completely.
TEST (AtomicReplaceTest, FailedReplaceLeavesTheTargetAsItWas)
{
    // Used only for its unique path, at which a folder is then created.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    // Exactly three bytes, without the terminating zero of the literal.
    const juce::MemoryBlock data ("new", 3);

    // The target's parent does not exist, and the failed call must not create it either.
    const auto missingFolderTarget = folder.getFile().getChildFile ("absent/settings.json");
    EXPECT_FALSE (QVR::replaceFileAtomically (missingFolderTarget, data));
    EXPECT_FALSE (missingFolderTarget.getParentDirectory().exists());

    const auto occupied = folder.getFile().getChildFile ("occupied");
    ASSERT_TRUE (occupied.getChildFile ("keep.txt").create().wasOk());
    EXPECT_FALSE (QVR::replaceFileAtomically (occupied, data));
    EXPECT_TRUE (occupied.getChildFile ("keep.txt").existsAsFile());

    const auto plain = folder.getFile().getChildFile ("plain.txt");
    // Longer than the new data on purpose: writing three bytes over the start without shortening
    // the file would leave "new content that is longer".
    ASSERT_TRUE (plain.replaceWithText ("old content that is longer"));
    EXPECT_TRUE (QVR::replaceFileAtomically (plain, data));
    EXPECT_EQ (plain.loadFileAsString(), "new");
    // The two are "occupied" and "plain.txt". The count does not descend into folders, so keep.txt
    // is not part of it.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2)
        << "no temporary file left";
}

} // namespace
