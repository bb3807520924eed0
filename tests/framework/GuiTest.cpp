// The maker's editor around the tests' own product: its size from the product's panel, controls
// bound to parameters, the preset text, the menu acting on the editor's knobs and overlay, the
// About line and the information text from the product's version and the last preparation.
#include "TestProduct.h"

#include "qvr_base_processor/QVRQualityPreference.h"
#include "qvr_gui/QVRBaseEditor.h"
#include "qvr_gui/QVRSystemLauncher.h"

#include <gtest/gtest.h>

namespace
{
using namespace TestProduct;

// Every picture is plain grey, so only its width and height can make a difference to a test.
juce::Image picture (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics (image).fillAll (juce::Colours::grey);
    return image;
}

/** The tests' front panel: a 400 x 100 picture, Gain and Tone knobs, Mode and Bright switches. */
struct Editor final : QVR::BaseEditor
{
    // The first picture is the panel and the second the About overlay. The panel is given at twice
    // its size on screen, so 800 x 200 becomes 400 x 100.
    explicit Editor (QVR::BaseProcessor& unitProcessor)
        : QVR::BaseEditor (unitProcessor, picture (800, 200), picture (400, 100))
    {
        // The order of adding fixes the indexes the tests use: getKnobs()[0] is Gain and
        // getKnobs()[1] is Tone.
        addKnob (new QVR::Knob (picture (10, 1010), {10, 10, 10, 10}), gain);
        addKnob (new QVR::Knob (picture (10, 1010), {30, 10, 10, 10}), tone);
        addThreeWaySwitch (new QVR::ThreeWaySwitch (picture (18, 180), {50, 10, 18, 60}), mode);
        addToggle (new QVR::Toggle (picture (20, 40), {70, 10, 20, 20}), bright);
    }
};

// Takes the place of the system's browser and file opener, so a menu choice leaves a record
// instead of opening a window. Pages and files share one list, so its size counts every launch of
// either kind.
struct Recorder final : QVR::SystemLauncher
{
    void openWebPage (const juce::URL& address) override { pages.add (address.toString (false)); }
    void openFile (const juce::File& file) override { pages.add (file.getFullPathName()); }
    juce::StringArray pages;
};

class Gui : public ::testing::Test
{
protected:
    void SetUp() override { QVR::SystemLauncher::install (&launcher); }
    // The desktop scale, the installed launcher and the quality choices all belong to the process,
    // not to the fixture, so whatever a test leaves there would reach the next one.
    void TearDown() override
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        // The launcher is a member of this fixture and dies with it, so the installed pointer has
        // to be cleared first.
        QVR::SystemLauncher::install (nullptr);
        QVR::QualityPreference::get().setRealTime (QVR::Quality::standard);
        // No offline choice means that offline rendering follows the real-time quality.
        QVR::QualityPreference::get().setOffline (std::nullopt);
    }

    Recorder launcher;
    // Must stay above the editor: the editor is built on this unit's processor, and members are
    // destroyed in reverse order, so the editor goes before the processor it refers to.
    Unit unit;
    Editor editor{unit.processor};
};

TEST_F (Gui, TheEditorTakesItsSizeFromThePanelAndBindsEachControlToItsParameter)
{
    // 800 x 200 halved gives 400 x 100, and the footer adds 29 rows: 129 in all.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 400, 129)) << "half the panel, and the footer";
    // The overlay covers the panel only and leaves the footer free.
    EXPECT_EQ (editor.getAbout().getBounds(), juce::Rectangle<int> (0, 0, 400, 100));

    auto& knob = *editor.getKnobs()[1];
    auto& modeSwitch = *editor.getThreeWaySwitches()[0];
    auto& brightSwitch = *editor.getToggles()[0];
    const std::pair<juce::Component*, int> bindings[] = {
        {editor.getKnobs()[0], gain}, {&knob, tone}, {&modeSwitch, mode}, {&brightSwitch, bright}};
    for (const auto& [control, index] : bindings)
    {
        // The binding is checked from both ends: the editor finds the parameter's index from the
        // control, and the control carries the parameter's ID as its component ID.
        EXPECT_EQ (editor.getControlParameterIndex (*control), index);
        EXPECT_EQ (control->getComponentID(), unit.processor.getParameterId (index));
    }
    // Parts without a parameter must answer -1, not a valid index such as 0, which could be taken
    // for a bound control. The casts give the braced list the single element type that the loop
    // needs.
    for (juce::Component* part : {(juce::Component*)&editor.getPanel(), (juce::Component*)&editor.getAbout(),
                                  (juce::Component*)&editor.getSettingsButton()})
        EXPECT_EQ (editor.getControlParameterIndex (*part), -1);

    // First direction, from parameter to control: each value set on the processor has to show on
    // its control.
    unit.setNormalised (tone, 0.2f);
    unit.setNormalised (mode, 0.0f);
    unit.setNormalised (bright, 0.0f);
    EXPECT_FLOAT_EQ ((float)knob.getValue(), 0.2f);
    EXPECT_EQ (modeSwitch.getValue(), 0.0);
    EXPECT_FALSE (brightSwitch.getToggleState());

    // The other direction, from control to parameter. The synchronous notification runs the
    // listeners before the call returns, so the parameter can be read straight afterwards.
    knob.setValue (0.9, juce::sendNotificationSync);
    brightSwitch.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (unit.processor.getRawParameterValue (tone), 0.9f);
    EXPECT_EQ (unit.processor.getRawParameterValue (bright), 1.0f);
}

TEST_F (Gui, PresetTextNamesTheProductAndEveryControlWithItsChoice)
{
    // More digits than the text keeps: 0.123456789 is rounded to six decimals and appears as
    // 0.123457.
    unit.setNormalised (gain, 0.123456789f);
    unit.setNormalised (mode, 1.0f);
    // Tone and Bright are not set here, so their lines show the values the unit starts with. A
    // switch prints its choice's number and name, so Mode at the normalised 1.0 reads "2 Hard".
    // Bright comes before Mode although the editor adds the Mode switch first.
    EXPECT_EQ (editor.createPresetText(), "Preset for Test Unit\r\n\r\nGain: 0.123457\r\nTone: 0.75\r\n"
                                          "Bright: 1 On\r\nMode: 2 Hard\r\n");

    juce::TemporaryFile file (".h");
    ASSERT_TRUE (QVR::writePresetText (file.getFile(), editor.createPresetText()));
    // Reading the file back shows that the text, with its CRLF line ends, survives the writing
    // unchanged.
    EXPECT_EQ (file.getFile().loadFileAsString(), editor.createPresetText());
}

TEST_F (Gui, MenuChoicesReachTheEditorsKnobsAndOverlayAndTheSettingsFile)
{
    juce::TemporaryFile settings (".json");
    auto& menu = editor.getMenu();
    // Menu choices are saved at this path, so it is pointed at a temporary file before the first
    // choice is made.
    menu.settingsPath = settings.getFile().getFullPathName();

    menu.menuItemChosen (QVR::Menu::knobCircular);
    menu.menuItemChosen (QVR::Menu::sensitivityLow);
    // One choice has to reach every knob, so both are checked, and the second choice must not undo
    // the first.
    for (auto* knob : editor.getKnobs())
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ (knob->getMouseDragSensitivity(), 370);
    }
    EXPECT_TRUE (settings.getFile().loadFileAsString().contains ("\"circular\""));

    // A second editor on the same processor gets the choices from the file alone. Its path has to
    // be set before loadSettings(), which reads from there.
    Editor reopened (unit.processor);
    reopened.getMenu().settingsPath = menu.settingsPath;
    reopened.getMenu().loadSettings();
    EXPECT_EQ (reopened.getKnobs()[0]->getSliderStyle(), juce::Slider::Rotary);
    EXPECT_EQ (reopened.getKnobs()[0]->getMouseDragSensitivity(), 370);

    // Child 0 is painted first and lies behind its siblings; the last child lies in front. Showing
    // About therefore moves it from index 0 to the end.
    EXPECT_EQ (editor.getIndexOfChildComponent (&editor.getAbout()), 0);
    menu.menuItemChosen (QVR::Menu::showAbout);
    EXPECT_EQ (editor.getIndexOfChildComponent (&editor.getAbout()), editor.getNumChildComponents() - 1);

    menu.menuItemChosen (QVR::Menu::openManual);
    // Exactly one entry also shows that the choices made before this one launched nothing.
    ASSERT_EQ (launcher.pages.size(), 1);
    EXPECT_EQ (launcher.pages[0], QVR::manualWebAddress ("Test Unit").toString (false));
}

TEST_F (Gui, AQualityChosenInOneInstancesMenuReachesEveryEngineAndTheFile)
{
    juce::TemporaryFile settings (".json");
    editor.getMenu().settingsPath = settings.getFile().getFullPathName();
    // This unit has no editor yet, so a choice made in the first editor's menu can reach it only
    // through the process-wide preference.
    Unit other;
    other.processor.prepareToPlay (48000.0, 64);
    other.processBlock();

    editor.getMenu().menuItemChosen (QVR::Menu::qualityHighest);
    other.processBlock();
    // The unit still runs in real time here, so the offline choice takes effect only once the flag
    // below is set and another block runs.
    editor.getMenu().menuItemChosen (QVR::Menu::offlineHigh);
    other.processor.setNonRealtime (true);
    other.processBlock();
    EXPECT_EQ (other.engine.qualities,
               (std::vector<QVR::Quality>{QVR::Quality::standard, QVR::Quality::highest, QVR::Quality::high}));

    const auto json = juce::JSON::parse (settings.getFile());
    EXPECT_EQ (json["quality"], juce::var ("highest"));
    EXPECT_EQ (json["offline_quality"], juce::var ("high"));

    Editor otherEditor (other.processor);
    otherEditor.getMenu().settingsPath = editor.getMenu().settingsPath;
    // The unit is still rendering offline, so dropping the offline choice takes its next block
    // from high back to the real-time highest.
    otherEditor.getMenu().menuItemChosen (QVR::Menu::offlineSameAsRealTime);
    other.processBlock();
    EXPECT_EQ (other.engine.qualities.back(), QVR::Quality::highest);
    EXPECT_EQ (juce::JSON::parse (settings.getFile())["offline_quality"], juce::var ("same_as_real_time"));
    // This menu's own last offline choice was high. Saving the knob mode must not write that
    // outdated value over the one set from the other editor.
    editor.getMenu().menuItemChosen (QVR::Menu::knobCircular);
    EXPECT_EQ (juce::JSON::parse (settings.getFile())["offline_quality"], juce::var ("same_as_real_time"))
        << "a menu saving another choice keeps the quality another menu set";
}

TEST_F (Gui, AboutAndTheInformationTextTellTheProductsVersionAndTheLastPreparation)
{
    EXPECT_EQ (editor.getAbout().versionLabel.getText(), "VERSION 1.2.3 BUILD 45");

    unit.processor.prepareToPlay (44100.0, 256);
    const auto text = QVR::createInformationText (unit.processor);
    // The start of the text is matched exactly, which fixes the order of the product's name and
    // version; the preparation's lines may stand anywhere after it.
    EXPECT_TRUE (text.startsWith ("Plugin: Test Unit\nVersion: 1.2.3 BUILD 45\n")) << text;
    EXPECT_TRUE (text.contains ("Channel Config: 2-2\nBlocksize: 256 Samples\nSamplerate: 44100 Hz")) << text;
}

TEST_F (Gui, TheProgramSelectorListsAndChoosesTheProcessorsPrograms)
{
    auto& box = editor.getPresetManager().programBox;
    // The count is asserted first because the lines below use index 2. Indexes count from zero, so
    // the third item is "Program 2".
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (2), "Program 2");
    unit.processor.prepareToPlay (48000.0, 32);
    unit.processBlock();
    // Chosen after a block has run, so the change is made on a processor already in use.
    box.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (unit.processor.getCurrentProgram(), 2);
}

} // namespace
