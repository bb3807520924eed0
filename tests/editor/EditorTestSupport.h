#pragma once
// Shared fixture for the editor tests: a processor with its real panel, mouse clicks delivered
// through the window's peer (so hit-testing and mouse listeners are the real ones), a recorder
// in place of the browser and file launcher, and HOME in a fresh temporary folder.

#include "editor/ZTKR3Editor.h"
#include "processor/ZTKR3Processor.h"
#include "qvr_base_processor/QVRQualityPreference.h"
#include "qvr_gui/QVRSystemLauncher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace EditorTest
{

/** Records what the editor asked to open instead of opening it. */
struct RecordingLauncher final : QVR::SystemLauncher
{
    void openWebPage (const juce::URL& address) override { webPages.push_back (address.toString (true)); }
    void openFile (const juce::File& file) override { files.push_back (file); }

    std::vector<juce::String> webPages;
    std::vector<juce::File> files;
};

/** The settings file the editor uses with HOME pointing at the test's temporary folder. */
inline juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".config/Quorvel/settings.json");
}

/** Runs the message loop for a moment so asynchronous work (menus, boxes, repaints) happens. */
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().getParentDirectory().getParentDirectory().deleteRecursively();
        QVR::SystemLauncher::install (&launcher);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeModalWindows();
        editor.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        QVR::SystemLauncher::install (nullptr);
        QVR::QualityPreference::get().setRealTime (QVR::Quality::standard); // process-wide
        QVR::QualityPreference::get().setOffline (std::nullopt);
    }

    /** Builds the panel the way a host does, through createEditor. */
    ZTKR3Editor& openEditor()
    {
        editor.reset (dynamic_cast<ZTKR3Editor*> (processor.createEditor()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    /** Puts the editor in a window on the (virtual) screen so mouse events can reach it. */
    ZTKR3Editor& openEditorWindow()
    {
        openEditor().addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (20);
        return *editor;
    }

    /** Presses and releases a mouse button at a point in editor coordinates. */
    void click (juce::Point<int> where, bool rightButton = false)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto button =
            rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        const auto position = where.toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor();
        eventTime += 1000; // far apart: never a double click
        send (*peer, position, juce::ModifierKeys (button));
        send (*peer, position, juce::ModifierKeys());
    }

    /** Normalised value of parameter index. */
    float parameterValue (int index) { return processor.getParameters()[index]->getValue(); }
    void setParameterValue (int index, float normalised)
    {
        processor.getParameters()[index]->setValueNotifyingHost (normalised);
    }

    /** Cancels open dialogs and message boxes; their owners delete them. */
    static void closeModalWindows()
    {
        for (int i = 0; i < 10 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        {
            juce::Component::getCurrentlyModalComponent()->exitModalState (0);
            pumpMessages (10);
        }
    }

    ZTKR3Processor processor;
    std::unique_ptr<ZTKR3Editor> editor;
    RecordingLauncher launcher;

private:
    void send (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys mods)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               eventTime);
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

} // namespace EditorTest
