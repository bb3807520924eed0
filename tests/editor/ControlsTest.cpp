// The film-strip controls on the real panel: which frame each shows for its parameter, and how
// clicks and drags move the parameters.
#include "EditorTestSupport.h"

namespace
{
using EditorTest::EditorFixture;
using EditorTest::pumpMessages;

using namespace ZTKR3Parameter;

using ControlsTest = EditorFixture;

TEST_F (ControlsTest, KnobShowsTheFrameOfItsParameter)
{
    // 0.999 gives 99.9 and must show frame 99, which tells truncation from rounding. 1.0 reaches
    // 100, the last of the 101 frames.
    struct Case
    {
        float value;
        int frame;
    };
    // 101 frames over 0..1: frame = trunc (100 * value).
    const Case cases[] = {{0.0f, 0}, {0.5f, 50}, {0.705f, 70}, {0.999f, 99}, {1.0f, 100}, {0.0101f, 1}};
    auto& e = openEditor();
    for (const auto& c : cases)
        for (int k = 0; k < e.getKnobs().size(); ++k)
        {
            // level + k needs the five knob parameters to be consecutive and in the same order as
            // getKnobs. The frame is read with no message loop run in between, so the knob has to
            // follow its parameter synchronously.
            setParameterValue (level + k, c.value);
            EXPECT_EQ (e.getKnobs()[k]->getCurrentFrame(), c.frame)
                << e.getKnobs()[k]->getComponentID() << " at " << c.value;
        }
    // A frame is 200 pixels square while the knob covers 100 by 100 on the panel, so the strip
    // holds twice the displayed resolution.
    EXPECT_EQ (e.getKnobs()[0]->frameWidth, 200);
    EXPECT_EQ (e.getKnobs()[0]->frameHeight, 200);
}

TEST_F (ControlsTest, ThreeWaySwitchShowsLeverDownCentreUpForTheThreeChoices)
{
    auto& e = openEditor();
    // Strip rows: 0 lever up, 1 centre, 2 lever down. The first choice is printed at the bottom.
    const int rowForChoice[] = {2, 1, 0};
    for (int s = 0; s < 3; ++s)
        for (int choice = 0; choice < 3; ++choice)
        {
            // Three choices spread over 0..1 lie at 0, 0.5 and 1. Choice 1 is sent as 0.5, read
            // back as 1 and shown as row 1. mic + s relies on the three switch parameters being
            // consecutive.
            setParameterValue (mic + s, (float)choice / 2.0f);
            EXPECT_EQ (e.getThreeWaySwitches()[s]->getValue(), choice);
            EXPECT_EQ (e.getThreeWaySwitches()[s]->getCurrentFrame(), rowForChoice[choice])
                << e.getThreeWaySwitches()[s]->getComponentID() << " choice " << choice;
        }
    EXPECT_EQ (e.getThreeWaySwitches()[0]->frameHeight, 120);
}

TEST_F (ControlsTest, SwitchLeverAndLampFollowTheirParameter)
{
    auto& e = openEditor();
    // Switch rows: 0 lever up, 1 lever down. Lamp rows: 0 dark, 1 lit.
    for (int t = 0; t < 3; ++t)
    {
        // Toggles 0 to 2 are the levers and 3 to 5 their lamps in the same order, so t and t + 3
        // share the parameter power + t. Their strips run opposite ways: on is row 0 for a lever
        // and row 1 for a lamp.
        auto* lever = e.getToggles()[t];
        auto* lamp = e.getToggles()[t + 3];
        setParameterValue (power + t, 1.0f);
        EXPECT_EQ (lever->getCurrentFrame(), 0) << lever->getComponentID() << " on: lever up";
        EXPECT_EQ (lamp->getCurrentFrame(), 1) << lamp->getComponentID() << " on: lamp lit";
        setParameterValue (power + t, 0.0f);
        EXPECT_EQ (lever->getCurrentFrame(), 1) << lever->getComponentID() << " off: lever down";
        EXPECT_EQ (lamp->getCurrentFrame(), 0) << lamp->getComponentID() << " off: lamp dark";
    }
}

TEST_F (ControlsTest, LampPicturesReadClearlyLitOrDark)
{
    auto& e = openEditor();
    auto* lamp = e.getToggles()[3];
    const auto centreOf = [lamp]
    {
        const auto shot = lamp->createComponentSnapshot (lamp->getLocalBounds(), true, 1.0f);
        // Samples one pixel a little right of and below the centre: (17, 17) in a 28-pixel lamp.
        return shot.getPixelAt (shot.getWidth() / 2 + 3, shot.getHeight() / 2 + 3);
    };
    setParameterValue (power, 1.0f);
    const auto lit = centreOf();
    setParameterValue (power, 0.0f);
    const auto dark = centreOf();
    EXPECT_GT (lit.getBrightness(), 0.8f);
    EXPECT_LT (dark.getBrightness(), 0.4f);
    // The colour bytes are widened to int before the addition, so blue plus 60 cannot wrap round.
    // Red must lead by more than 60 of 255 steps.
    EXPECT_GT (lit.getRed(), lit.getBlue() + 60);
}

TEST_F (ControlsTest, ClickingTheSwitchOrItsLampFlipsTheParameter)
{
    auto& e = openEditorWindow();
    struct Case
    {
        // Serves as parameter index and as index into getToggles, which works because power, phase
        // and cab are parameters 0, 1 and 2.
        int parameter;
        juce::Point<int> lever, lamp;
    };
    // Each point is the centre of its control. The POWER lever at x 128, y 76, 18 by 40 pixels,
    // gives (137, 96).
    const Case cases[] = {{power, {137, 96}, {107, 83}}, {phase, {220, 96}, {190, 83}}, {cab, {1081, 96}, {1055, 83}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        // Both clicks flip the value, so the expected results below hold only from a start at on.
        // The second click brings the parameter back to 1.
        ASSERT_EQ (parameterValue (c.parameter), 1.0f);
        click (c.lever);
        EXPECT_EQ (parameterValue (c.parameter), 0.0f);
        EXPECT_FALSE (e.getToggles()[c.parameter + 3]->getToggleState()) << "the lamp follows its switch";
        click (c.lamp);
        EXPECT_EQ (parameterValue (c.parameter), 1.0f);
        EXPECT_TRUE (e.getToggles()[c.parameter]->getToggleState()) << "the switch follows its lamp";
    }
}

TEST_F (ControlsTest, ClickingAThreeWaySwitchPicksThePositionUnderTheMouse)
{
    openEditorWindow();
    // MIC spans y 56..115: the top end is the last choice, the bottom end the first.
    click ({710, 58});
    // MIC starts at its first choice, 0. Going from top to bottom makes each of the three clicks
    // change the value, so a click that did nothing would be noticed.
    EXPECT_EQ (parameterValue (mic), 1.0f);
    click ({710, 86});
    EXPECT_EQ (parameterValue (mic), 0.5f);
    click ({710, 114});
    EXPECT_EQ (parameterValue (mic), 0.0f);
}

TEST_F (ControlsTest, MovingAParameterMovesItsControl)
{
    auto& e = openEditor();
    setParameterValue (drive, 0.25f);
    EXPECT_FLOAT_EQ ((float)e.getKnobs()[3]->getValue(), 0.25f);
    setParameterValue (amp, 0.5f);
    // The switch holds the choice number, not the normalised value, so 0.5 on the parameter reads
    // as 1 here. A knob's value equals the normalised one.
    EXPECT_EQ (e.getThreeWaySwitches()[2]->getValue(), 1.0);
    setParameterValue (cab, 0.0f);
    EXPECT_FALSE (e.getToggles()[2]->getToggleState());
    EXPECT_FALSE (e.getToggles()[5]->getToggleState());
}

struct DragCase
{
    QVR::Menu::MenuChoice sensitivity;
    // Upward mouse travel that takes the knob from 0 to 1.
    int fullRangePixels;
};

void PrintTo (const DragCase& drag, std::ostream* os)
{
    *os << drag.fullRangePixels << " pixels";
}

// EditorFixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class KnobDragTest : public EditorFixture, public ::testing::WithParamInterface<DragCase>
{
protected:
    /** Drags the LEVEL knob up by `pixels` with the given button, from the value 0. */
    double dragLevelUp (int pixels, bool rightButton)
    {
        // Starting from 0 makes the drags independent of each other, so the value returned is the
        // share of the range that this drag covered.
        setParameterValue (level, 0.0f);
        auto* peer = editor->getPeer();
        const juce::Point<float> start (306.0f, 90.0f);
        const auto button = juce::ModifierKeys (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                            : juce::ModifierKeys::leftButtonModifier);
        // Each event is stamped 20 ms after the one before, so the times within a drag rise
        // strictly.
        auto t = juce::Time::currentTimeMillis() + 5000;
        const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    t += 20);
        };
        // The first event with the button held is the press. Later ones with the same button count
        // as drag moves.
        send (start, button);
        for (int step = 1; step <= 10; ++step)
            send (start.translated (0.0f, -(float)pixels * (float)step / 10.0f), button);
        // Read while the button is still down. The event after it carries no button and is the
        // release, without which the next call would continue this drag instead of starting its
        // own.
        const double value = editor->getKnobs()[0]->getValue();
        send (start.translated (0.0f, -(float)pixels), juce::ModifierKeys());
        return value;
    }
};

TEST_P (KnobDragTest, KnobCoversItsRangeOverTheChosenDragDistance)
{
    const auto& c = GetParam();
    openEditorWindow();
    // Set before the first press, so each drag runs wholly at the chosen sensitivity.
    editor->getMenu().setKnobSensitivity (c.sensitivity);
    // Integer division makes half of 215 into 107 pixels, and 107 / 215 is 0.498. The tolerance of
    // 0.01 allows for that.
    EXPECT_NEAR (dragLevelUp (c.fullRangePixels / 2, false), 0.5, 0.01);
    EXPECT_NEAR (dragLevelUp (c.fullRangePixels, false), 1.0, 1e-6);
    EXPECT_NEAR (parameterValue (level), 1.0f, 1e-6f) << "the drag reached the parameter";
    EXPECT_NEAR (dragLevelUp (c.fullRangePixels / 2, true), 0.5, 0.01) << "a right-button drag moves the knob too";
}

INSTANTIATE_TEST_SUITE_P (Sensitivities, KnobDragTest,
                          ::testing::Values (DragCase{QVR::Menu::sensitivityNormal, 215},
                                             DragCase{QVR::Menu::sensitivityMedium, 290},
                                             DragCase{QVR::Menu::sensitivityLow, 370}),
                          [] (const auto& testInfo)
                          { return std::to_string (testInfo.param.fullRangePixels) + "Pixels"; });

TEST_F (ControlsTest, CircularKnobsFollowTheMouseAngle)
{
    auto& e = openEditorWindow();
    e.getMenu().setKnobMode (QVR::Menu::knobCircular);
    setParameterValue (level, 0.0f);
    auto* peer = e.getPeer();
    const juce::Point<float> centre (306.0f, 90.0f);
    auto t = juce::Time::currentTimeMillis() + 5000;
    const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                t += 20);
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The arc runs clockwise from 1.2 pi to 2.8 pi (measured from 12 o'clock): 12 o'clock is the
    // middle, 3 o'clock (2.5 pi) is 1.3 / 1.6 of the way.
    send (centre.translated (-30.0f, 20.0f), left);
    // This is 1.5 pi, 0.3 / 1.6 of the way. The press before it lies near 1.31 pi, just inside the
    // start of the arc. Moving on clockwise takes the angle past 2 pi at 12 o'clock without
    // falling back to 0.
    send (centre.translated (-30.0f, 0.0f), left);
    send (centre.translated (0.0f, -30.0f), left);
    EXPECT_NEAR (e.getKnobs()[0]->getValue(), 0.5, 0.01);
    send (centre.translated (30.0f, 0.0f), left);
    EXPECT_NEAR (e.getKnobs()[0]->getValue(), 1.3 / 1.6, 0.01);
    // Releases the button at the same place, so no drag is left open when the editor is torn down.
    send (centre.translated (30.0f, 0.0f), juce::ModifierKeys());
}

} // namespace
