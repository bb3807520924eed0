// The editor frame and the front panel: sizes, where every control sits, what the host learns
// from getControlParameterIndex, the footer, the right-click menu and the About overlay.
#include "EditorTestSupport.h"

namespace
{
using EditorTest::EditorFixture;
using EditorTest::pumpMessages;

// One expected control. The position of the row in the table matters too, because the tests match
// row i with the editor's child number 5 + i.
struct ControlRow
{
    // One of "knob", "switch", "toggle" or "lamp", as isKind tests them.
    const char* kind;
    juce::Rectangle<int> bounds;
    // Compared with the control's component ID. A lever and its lamp carry the same one.
    const char* parameterId;
    int parameterIndex;
};

// The panel's controls in registration order, as laid out for the printed face.
const ControlRow panelControls[] = {
    {"toggle", {128, 76, 18, 40}, "Power", 0},  {"toggle", {211, 76, 18, 40}, "Phase", 1},
    {"toggle", {1072, 76, 18, 40}, "Cab", 2},   {"lamp", {93, 69, 28, 28}, "Power", 0},
    {"lamp", {176, 69, 28, 28}, "Phase", 1},    {"lamp", {1041, 69, 28, 28}, "Cab", 2},
    {"switch", {701, 56, 18, 60}, "Mic", 3},    {"switch", {823, 56, 18, 60}, "Mod", 4},
    {"switch", {944, 56, 18, 60}, "Amp", 5},    {"knob", {256, 40, 100, 100}, "Level", 6},
    {"knob", {358, 40, 100, 100}, "Treble", 7}, {"knob", {461, 40, 100, 100}, "Bass", 8},
    {"knob", {563, 40, 100, 100}, "Drive", 9},  {"knob", {1118, 40, 100, 100}, "Mix", 10},
};

// Levers and lamps are both QVR::Toggle and differ in the inverted flag, which must be true for a
// lamp and false for a lever. A null component gives false for every kind, since dynamic_cast
// passes null through. Any other kind string is treated like "toggle".
bool isKind (juce::Component* c, const juce::String& kind)
{
    if (kind == "knob")
        return dynamic_cast<QVR::Knob*> (c) != nullptr;
    if (kind == "switch")
        return dynamic_cast<QVR::ThreeWaySwitch*> (c) != nullptr;
    auto* toggle = dynamic_cast<QVR::Toggle*> (c);
    return toggle != nullptr && toggle->inverted == (kind == "lamp");
}

using FrameTest = EditorFixture;

TEST_F (FrameTest, WindowFooterAndOverlayHaveTheirFixedLayout)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1280, 204));
    // The panel takes the upper 175 of the 204 rows and leaves 29 for the footer. The About
    // overlay has the same bounds as the panel, so it cannot cover the footer buttons.
    EXPECT_EQ (e.getPanel().getBounds(), juce::Rectangle<int> (0, 0, 1280, 175));
    EXPECT_EQ (e.getBannerButton().getBounds(), juce::Rectangle<int> (2, 177, 171, 27));
    EXPECT_EQ (e.getSettingsButton().getBounds(), juce::Rectangle<int> (1234, 176, 23, 27));
    EXPECT_EQ (e.getPresetManager().getBounds(), juce::Rectangle<int> (780, 176, 120, 20));
    EXPECT_EQ (e.getAbout().getBounds(), juce::Rectangle<int> (0, 0, 1280, 175));
    EXPECT_EQ (e.getLogoButton().getBounds(), juce::Rectangle<int> (85, 15, 122, 28));
    EXPECT_EQ (e.getLogoButton().getName(), "TransparentButton");
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getPresetManager().getParentComponent(), nullptr) << "the program selector is built but not shown";
    EXPECT_EQ (e.getPresetManager().programBox.getNumItems(), processor.getNumPrograms());
}

TEST_F (FrameTest, ChildrenAreStackedBackToFrontWithTheControlsInRegistrationOrder)
{
    auto& e = openEditor();
    // JUCE paints children in this order and hit-tests them in reverse. About therefore lies
    // hidden behind the panel, and the logo button, being later than the panel, receives its
    // clicks.
    std::vector<juce::Component*> expected{&e.getAbout(), &e.getPanel(), &e.getBannerButton(), &e.getSettingsButton(),
                                           &e.getLogoButton()};
    const auto numFrameChildren = expected.size();
    // 5 frame children and 14 controls make 19. The ASSERT matters because getChildComponent
    // returns null past the end and the loop below dereferences its result.
    ASSERT_EQ ((size_t)e.getNumChildComponents(), numFrameChildren + std::size (panelControls));
    for (size_t i = 0; i < numFrameChildren; ++i)
        EXPECT_EQ (e.getChildComponent ((int)i), expected[i]) << "child " << i;

    for (size_t i = 0; i < std::size (panelControls); ++i)
    {
        const auto& row = panelControls[i];
        auto* control = e.getChildComponent ((int)(numFrameChildren + i));
        SCOPED_TRACE (juce::String (row.kind) + " " + row.parameterId);
        EXPECT_TRUE (isKind (control, row.kind));
        EXPECT_EQ (control->getBounds(), row.bounds);
        EXPECT_EQ (control->getComponentID(), row.parameterId);
        EXPECT_TRUE (control->isVisible());
    }
    EXPECT_EQ (e.getKnobs().size(), 5);
    EXPECT_EQ (e.getToggles().size(), 6);
    EXPECT_EQ (e.getThreeWaySwitches().size(), 3);
}

TEST_F (FrameTest, HostLearnsTheParameterOfEachControlAndNothingForTheRest)
{
    auto& e = openEditor();
    // The frame children About, panel, banner, gear and logo come first, as the test above pins
    // down, so control i is child 5 + i.
    const int numFrameChildren = 5;
    for (size_t i = 0; i < std::size (panelControls); ++i)
        EXPECT_EQ (e.getControlParameterIndex (*e.getChildComponent (numFrameChildren + (int)i)),
                   panelControls[i].parameterIndex)
            << panelControls[i].kind << " " << panelControls[i].parameterId;

    // The program selector is asked as well, although it has no parent. A component without a
    // parameter must answer -1, not 0, which is the index of Power.
    for (juce::Component* other :
         std::initializer_list<juce::Component*>{&e.getSettingsButton(), &e.getBannerButton(), &e.getLogoButton(),
                                                 &e.getPanel(), &e.getAbout(), &e.getPresetManager()})
        EXPECT_EQ (e.getControlParameterIndex (*other), -1) << other->getName();
}

TEST_F (FrameTest, ControlOnAnIndexWithoutParameterShowsButMovesNothing)
{
    auto& e = openEditor();
    auto* stray = new QVR::Knob (juce::Image(), {0, 0, 100, 100});
    // The processor's parameters run from 0 to 10, so 40 is past the end and there is nothing to
    // bind to.
    e.addKnob (stray, 40);
    e.addKnob (nullptr, 6); // a missing control is kept in the list without binding anything

    EXPECT_TRUE (stray->isVisible());
    EXPECT_EQ (e.getControlParameterIndex (*stray), -1);
    // Five knobs from the panel, then the stray one at index 5 and the null entry at index 6. Code
    // that walks this list has to expect null.
    ASSERT_EQ (e.getKnobs().size(), 7);
    EXPECT_EQ (e.getKnobs()[6], nullptr);

    // All eleven values are recorded first, so a knob bound to the wrong parameter would show up
    // whichever one it moved.
    std::vector<float> before;
    for (int i = 0; i < 11; ++i)
        before.push_back (parameterValue (i));
    stray->setValue (0.9);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (parameterValue (i), before[(size_t)i]) << "parameter " << i;
}

TEST_F (FrameTest, PanelAndFooterPaintAsPrinted)
{
    auto& e = openEditor();
    // A scale of 1 makes picture pixels equal editor coordinates, which the fixed positions below
    // depend on.
    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 1280);

    // The footer is black apart from the banner (x 2..172) and the gear (x 1234..1256).
    int litFooterPixelsOutsideButtons = 0, litBannerPixels = 0, litGearPixels = 0;
    for (int y = 175; y < 204; ++y)
        for (int x = 0; x < 1280; ++x)
        {
            const bool lit = shot.getPixelAt (x, y).getBrightness() > 0.05f;
            const bool inBanner = x >= 2 && x < 173 && y >= 177, inGear = x >= 1234 && x < 1257 && y >= 176;
            // The bools add 0 or 1. The two button areas do not overlap, so a lit pixel goes into
            // exactly one of the three counters.
            litBannerPixels += lit && inBanner;
            litGearPixels += lit && inGear;
            litFooterPixelsOutsideButtons += lit && !inBanner && !inGear;
        }
    EXPECT_EQ (litFooterPixelsOutsideButtons, 0);
    EXPECT_GT (litBannerPixels, 200);
    EXPECT_GT (litGearPixels, 50);

    // The panel is not empty: white legends and dark holes; the POWER lamp (default On) reads red.
    float minBrightness = 1.0f, maxBrightness = 0.0f;
    // Sampling every third pixel both ways is enough here, since the test asks for extremes and
    // not for exact places.
    for (int y = 0; y < 175; y += 3)
        for (int x = 0; x < 1280; x += 3)
        {
            const float b = shot.getPixelAt (x, y).getBrightness();
            minBrightness = std::min (minBrightness, b);
            maxBrightness = std::max (maxBrightness, b);
        }
    EXPECT_LT (minBrightness, 0.1f);
    EXPECT_GT (maxBrightness, 0.85f);
    // This is the lamp's centre (107, 83) moved by 3 pixels each way, the same spot that
    // LampPicturesReadClearlyLitOrDark samples.
    const auto powerLamp = shot.getPixelAt (110, 86);
    EXPECT_GT (powerLamp.getRed(), 200);
    EXPECT_LT (powerLamp.getBlue(), 150);
}

// Sizes are compared first so that the loop does not read b outside its area. After that one
// differing pixel is enough to return false.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST_F (FrameTest, FooterButtonsChangePictureOnlyWhileHeldDown)
{
    auto& e = openEditor();
    for (auto* button : {&e.getSettingsButton(), &e.getBannerButton()})
    {
        SCOPED_TRACE (button == &e.getSettingsButton() ? "gear" : "banner");
        EXPECT_EQ (button->numFrames, 2);
        const auto picture = [button] (juce::Button::ButtonState state)
        {
            // The state is set directly, without a mouse, and the snapshot then paints the button
            // as it is at that moment.
            button->setState (state);
            return button->createComponentSnapshot (button->getLocalBounds(), true, 1.0f);
        };
        const auto normal = picture (juce::Button::buttonNormal);
        // Two frames serve three states: hovering must look exactly like the normal state, and the
        // second frame belongs to the pressed one.
        EXPECT_TRUE (samePixels (normal, picture (juce::Button::buttonOver)));
        EXPECT_FALSE (samePixels (normal, picture (juce::Button::buttonDown)));
        button->setState (juce::Button::buttonNormal);
    }
}

struct ClickCase
{
    const char* where;
    juce::Point<int> point;
    bool rightButton;
    // What dismissAllActiveMenus must return after the click, which is true if a menu was open.
    bool opensMenu;
};

TEST_F (FrameTest, RightClickOnPanelOrFooterOpensTheMenuButNotOnControls)
{
    // Right clicks count on the bare panel and footer but not on a knob or lamp, which receive the
    // click themselves. The gear is the one place here where a left click opens the menu.
    const ClickCase cases[] = {
        {"panel, right", {640, 160}, true, true},      {"panel, left", {640, 160}, false, false},
        {"footer, right", {600, 190}, true, true},     {"LEVEL knob, right", {306, 90}, true, false},
        {"POWER lamp, right", {107, 83}, true, false}, {"gear, left", {1245, 190}, false, true},
    };
    openEditorWindow();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        click (c.point, c.rightButton);
        // The menu appears asynchronously, so the message loop has to run before the check.
        // Without it an opening menu could be missed and turn up in the next case.
        pumpMessages (20);
        // Checks and cleans up in one call: it closes the open menu and tells whether there was
        // one. The pump after it lets the dismissal finish before the next click.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.opensMenu);
        pumpMessages (20);
    }
    EXPECT_FALSE (EditorTest::settingsFile().exists()) << "dismissing the menu writes nothing";
}

TEST_F (FrameTest, LogoBringsTheAboutOverlayForwardAndAClickOnItSendsItBack)
{
    auto& e = openEditorWindow();
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getAbout()), 0);
    EXPECT_EQ (e.getComponentAt (640, 160), &e.getPanel());

    // The centre of the logo button: 85 + 61 and 15 + 14.
    click ({146, 29});
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getAbout()), e.getNumChildComponents() - 1);
    // getComponentAt returns the innermost component at the point. isParentOf does not count the
    // overlay itself, so this requires one of its children to be hit there.
    EXPECT_TRUE (e.getAbout().isParentOf (e.getComponentAt (640, 160)));
    EXPECT_TRUE (e.getAbout().isParentOf (e.getComponentAt (306, 90))) << "the overlay covers the knobs";
    EXPECT_EQ (e.getComponentAt (1245, 190), &e.getSettingsButton()) << "the footer stays reachable";

    // The click lands on the version label, a child of the overlay, so clicks on children must
    // send the overlay back as well.
    click ({1200, 20}); // on the version line
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getAbout()), 0);
    EXPECT_EQ (e.getComponentAt (306, 90), e.getKnobs()[0]);
}

TEST_F (FrameTest, BannerOpensTheMakersHomePage)
{
    openEditorWindow();
    click ({80, 190});
    // The recorder in the fixture catches the request, so no browser starts. The ASSERT guards the
    // element access below.
    ASSERT_EQ (launcher.webPages.size(), 1u);
    EXPECT_EQ (launcher.webPages[0], "https://quorvel.com");
}

TEST_F (FrameTest, OpeningAndClosingTheEditorChangesNoParameter)
{
    // The values fit what each parameter can hold, which the exact comparison at the end needs: 0
    // or 1 for the three toggles, 0, 0.5 or 1 for the three switches, and any fraction for the
    // five knobs.
    const float chosen[] = {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.123f, 0.9f, 0.05f, 0.77f, 0.3f};
    for (int i = 0; i < 11; ++i)
        setParameterValue (i, chosen[i]);
    juce::MemoryBlock stateBefore;
    processor.getStateInformation (stateBefore);

    // Even rounds open the editor in a window and odd rounds without one, so both ways of building
    // and closing it are gone through twice.
    for (int round = 0; round < 4; ++round)
    {
        if (round % 2 == 0)
            openEditorWindow();
        else
            openEditor();
        // Lets work queued while opening run before the editor is destroyed, so a late write to a
        // parameter would still be caught.
        pumpMessages (20);
        editor.reset();
    }
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (parameterValue (i), chosen[i]) << "parameter " << i;
    juce::MemoryBlock stateAfter;
    processor.getStateInformation (stateAfter);
    // Comparing the saved state byte for byte also catches changes to anything stored besides the
    // eleven parameters.
    EXPECT_EQ (stateAfter, stateBefore);
}

} // namespace
