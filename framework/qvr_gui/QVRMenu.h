#pragma once

#include "qvr_base_processor/QVRSettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace QVR
{
class Knob;

/** The editor's settings menu and the settings file shared by every instance of the plug-in.
    Message thread only. The two quality choices are the process's QualityPreference: every
    instance's menu shows and sets the same ones, and every processor follows them. */
class Menu
{
public:
    /** Menu item IDs. */
    enum MenuChoice
    {
        knobLinear = 1,
        knobCircular,
        sensitivityNormal,
        sensitivityMedium,
        sensitivityLow,
        sizeXS,
        sizeS,
        sizeM,
        sizeL,
        sizeXL,
        sizeXXL,
        checkForUpdates,
        openManual,
        showAbout,
        showInformation,
        savePresetFile,
        qualityStandard,
        qualityHigh,
        qualityHighest,
        offlineSameAsRealTime,
        offlineStandard,
        offlineHigh,
        offlineHighest
    };

    /** What the items that act outside the menu do; the editor that owns the menu provides them. */
    struct Actions
    {
        std::function<void()> openManual;
        std::function<void()> showAbout;
        std::function<void()> showInformation;
        /** The text "Save Preset..." writes to the file the user chooses. */
        std::function<juce::String()> presetText;
    };

    /** owner: the component that owns the menu (a choice arriving after it closed is dropped);
        knobs: the knobs the mode and sensitivity apply to. */
    Menu (juce::Component& owner, const juce::OwnedArray<Knob>& knobs, Actions actions,
          juce::DynamicObject::Ptr initialSettings, const juce::String& settingsFilePath);
    virtual ~Menu();

    /** Opens the pop-up menu at the mouse; the choice arrives later through menuItemChosen. */
    void show();
    /** The menu as show() presents it, with the current choices ticked. */
    juce::PopupMenu createPopupMenu() const;
    /** Performs the action of a menu item ID; 0 and unknown IDs do nothing. */
    void menuItemChosen (int itemId);

    /** Applies a knob mode to every registered knob and records it; does not write the file. */
    void setKnobMode (MenuChoice choice);
    /** Applies a drag sensitivity (215, 290 or 370 pixels for the full range) and records it. */
    void setKnobSensitivity (MenuChoice choice);
    /** Sets the desktop's global scale factor (process-wide) and records it. */
    void setUiSize (MenuChoice choice);

    /** Reads the settings file (tolerating anything) and applies its choices, the quality ones
        to every instance in the process; writes nothing. */
    void loadSettings();
    /** Writes the recorded choices and the process's quality choices to the settings file,
        replacing it in one step. */
    void saveSettings();
    /** Asks for a file and writes the panel's current settings to it as a text preset. */
    void savePreset();

    MenuChoice knobMode = knobLinear;
    MenuChoice knobSensitivity = sensitivityNormal;
    MenuChoice uiSize = sizeM;
    juce::DynamicObject::Ptr settings;
    juce::String settingsPath;

private:
    juce::Component& owner;
    const juce::OwnedArray<Knob>& knobs;
    const Actions actions;
    std::unique_ptr<juce::FileChooser> presetChooser;

    JUCE_DECLARE_NON_COPYABLE (Menu)
};

} // namespace QVR
