/*
 * Builds the settings pop-up, carries out the chosen item and keeps the choices in a JSON file.
 * The menu opens asynchronously and hands the chosen ID to menuItemChosen, which applies it and,
 * for a setting, saves at once. The knob and size setters apply a choice and record it in the
 * settings object without touching the disk, so loadSettings can use the same setters and write
 * nothing. Quality choices are not held here: they are read from and set on the shared
 * QualityPreference, and join the other settings only when the file is written.
 */
#include "QVRMenu.h"

#include "QVRControls.h"
#include "QVRPresetManager.h"
#include "QVRSystemLauncher.h"
#include "qvr_base_processor/QVRQualityPreference.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace QVR
{
namespace
{
// These names are the keys in the settings file; after a rename, choices already stored under the
// old key are no longer found.
const juce::Identifier knobModeKey ("knob_mode");
const juce::Identifier knobSensitivityKey ("knob_sensitivity");
const juce::Identifier guiSizeKey ("gui_size");

constexpr int normalDragPixels = 215; // mouse travel for a knob's full range
constexpr int mediumDragPixels = 290;
constexpr int lowDragPixels = 370;

// One row per GUI size, used by the menu, the scaling and the settings file alike. The stored text
// is matched exactly on loading, so changing it makes existing files fall back to the default
// size.
struct SizeEntry
{
    Menu::MenuChoice choice;
    const char* menuText;
    const char* storedText;
    float scale; // desktop global scale factor
};

constexpr SizeEntry sizes[] = {{Menu::sizeXS, "XS (80%)", "xs", 0.8f},  {Menu::sizeS, "S (90%)", "s", 0.9f},
                               {Menu::sizeM, "M (100%)", "m", 1.0f},    {Menu::sizeL, "L (110%)", "l", 1.1f},
                               {Menu::sizeXL, "XL (150%)", "xl", 1.5f}, {Menu::sizeXXL, "XXL (200%)", "xxl", 2.0f}};
// Chosen by position: index 2 is M at scale 1.0. Inserting a row before it would change the
// default.
constexpr const SizeEntry& defaultSize = sizes[2];

// The position in this table is cast to Quality and also indexes qualityNames, so the order has to
// follow both. The same holds for the offline table.
constexpr Menu::MenuChoice qualityItems[numQualities] = {Menu::qualityStandard, Menu::qualityHigh,
                                                         Menu::qualityHighest};
constexpr Menu::MenuChoice offlineItems[numQualities] = {Menu::offlineStandard, Menu::offlineHigh,
                                                         Menu::offlineHighest};

/** The quality a menu item of one of the two quality submenus stands for. */
std::optional<Quality> itemQuality (const Menu::MenuChoice (&items)[numQualities], int itemId)
{
    for (int i = 0; i < numQualities; ++i)
        if (items[i] == itemId)
            return (Quality)i;
    // Reached for an ID outside the table, such as offlineSameAsRealTime.
    return std::nullopt;
}

// Searches the component and all its descendants, since an editor usually sits some levels below
// the desktop window that shows it.
bool showsEditor (juce::Component& component)
{
    if (dynamic_cast<juce::AudioProcessorEditor*> (&component) != nullptr)
        return true;
    for (auto* child : component.getChildren())
        if (showsEditor (*child))
            return true;
    return false;
}
} // namespace

// A null settings object is replaced by an empty one, because the setters write to it without
// checking. The owner and the knob list are held by reference and must outlive the menu;
// BaseEditor declares its knobs before its menu for that order. Nothing is applied here: the
// choices take effect through loadSettings or the setters.
Menu::Menu (juce::Component& ownerComponent, const juce::OwnedArray<Knob>& knobsToSet, Actions menuActions,
            juce::DynamicObject::Ptr initialSettings, const juce::String& settingsFilePath)
    : settings (initialSettings != nullptr ? initialSettings : juce::DynamicObject::Ptr (new juce::DynamicObject())),
      settingsPath (settingsFilePath), owner (ownerComponent), knobs (knobsToSet), actions (std::move (menuActions))
{
}

Menu::~Menu() = default;

juce::PopupMenu Menu::createPopupMenu() const
{
    juce::PopupMenu knobModeMenu, sensitivityMenu, sizeMenu, qualityMenu, offlineMenu, menu;
    knobModeMenu.addItem (knobLinear, "Linear", true, knobMode == knobLinear);
    knobModeMenu.addItem (knobCircular, "Circular", true, knobMode == knobCircular);
    sensitivityMenu.addItem (sensitivityNormal, "Normal", true, knobSensitivity == sensitivityNormal);
    sensitivityMenu.addItem (sensitivityMedium, "Medium", true, knobSensitivity == sensitivityMedium);
    sensitivityMenu.addItem (sensitivityLow, "Low", true, knobSensitivity == sensitivityLow);
    for (const auto& size : sizes)
        sizeMenu.addItem (size.choice, size.menuText, true, uiSize == size.choice);
    const auto& preference = QualityPreference::get();
    const auto offline = preference.getOffline();
    offlineMenu.addItem (offlineSameAsRealTime, "Same as Real Time", true, !offline.has_value());
    offlineMenu.addSeparator();
    for (int i = 0; i < numQualities; ++i)
    {
        qualityMenu.addItem (qualityItems[i], qualityNames[i], true, preference.getRealTime() == (Quality)i);
        // An empty optional equals no quality, so when offline follows real time only the first
        // item of this submenu is ticked.
        offlineMenu.addItem (offlineItems[i], qualityNames[i], true, offline == (Quality)i);
    }

    menu.addSubMenu ("Knob Mode", knobModeMenu);
    menu.addSubMenu ("Knob Sensitivity", sensitivityMenu);
    menu.addSubMenu ("GUI Size", sizeMenu);
    menu.addSubMenu ("Quality", qualityMenu);
    menu.addSubMenu ("Offline Quality", offlineMenu);
    menu.addSeparator();
    menu.addItem (checkForUpdates, "Check for Updates...");
    menu.addItem (openManual, "Open Manual...");
    menu.addItem (showAbout, "About...");
    menu.addSeparator();
    menu.addItem (showInformation, "Plugin/DAW Info...");
    menu.addItem (savePresetFile, "Save Preset...");
    return menu;
}

void Menu::show()
{
    // The menu is not tied to a component: if the editor closes while it is open, the choice is
    // dropped. The owner outlives the menu, so while it exists the menu does.
    createPopupMenu().showMenuAsync (
        juce::PopupMenu::Options(),
        [this, safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (int itemId)
        {
            if (safeOwner != nullptr)
                menuItemChosen (itemId);
        });
}

void Menu::menuItemChosen (int itemId)
{
    switch (itemId)
    {
    case knobLinear:
    case knobCircular:
        setKnobMode ((MenuChoice)itemId);
        saveSettings();
        break;
    case sensitivityNormal:
    case sensitivityMedium:
    case sensitivityLow:
        setKnobSensitivity ((MenuChoice)itemId);
        saveSettings();
        break;
    case sizeXS:
    case sizeS:
    case sizeM:
    case sizeL:
    case sizeXL:
    case sizeXXL:
        setUiSize ((MenuChoice)itemId);
        saveSettings();
        break;
    case qualityStandard:
    case qualityHigh:
    case qualityHighest:
        // These three cases are exactly the entries of qualityItems, so the optional holds a value
        // here. A further case needs its table entry too.
        QualityPreference::get().setRealTime (*itemQuality (qualityItems, itemId));
        saveSettings();
        break;
    case offlineSameAsRealTime:
    case offlineStandard:
    case offlineHigh:
    case offlineHighest:
        // "Same as Real Time" is not in offlineItems, so the lookup gives an empty optional, which
        // is how following the real-time quality is expressed.
        QualityPreference::get().setOffline (itemQuality (offlineItems, itemId));
        saveSettings();
        break;
    case checkForUpdates:
        SystemLauncher::get().openWebPage (juce::URL (WebAddress::accountPage));
        break;
    case openManual:
        actions.openManual();
        break;
    case showAbout:
        actions.showAbout();
        break;
    case showInformation:
        actions.showInformation();
        break;
    case savePresetFile:
        savePreset();
        break;
    // JUCE reports 0 when the menu is dismissed without a choice.
    default:
        break;
    }
}

void Menu::setKnobMode (MenuChoice choice)
{
    knobMode = choice;
    if (choice == knobLinear || choice == knobCircular)
    {
        // Rotary follows the mouse around the knob's centre, while the other style follows the
        // distance dragged. The look does not change, as Knob paints itself.
        const auto target = choice == knobCircular ? juce::Slider::Rotary : juce::Slider::RotaryHorizontalVerticalDrag;
        // The list can hold null entries, because the editor keeps a place for a missing control.
        // Vertical sliders keep their style, and only knobs in the list at this moment are
        // reached.
        for (auto* knob : knobs)
            if (knob != nullptr && knob->getSliderStyle() != juce::Slider::LinearVertical &&
                knob->getSliderStyle() != target)
                knob->setSliderStyle (target);
    }
    settings->setProperty (knobModeKey, choice == knobCircular ? "circular" : "linear");
}

void Menu::setKnobSensitivity (MenuChoice choice)
{
    knobSensitivity = choice;
    // For a knob from 0 to 1 in linear mode, a drag of 37 pixels moves the value by 0.1 at low
    // sensitivity (37 / 370) and by about 0.17 at normal (37 / 215).
    const int pixels = choice == sensitivityMedium ? mediumDragPixels
                       : choice == sensitivityLow  ? lowDragPixels
                                                   : normalDragPixels;
    for (auto* knob : knobs)
        if (knob != nullptr)
            knob->setMouseDragSensitivity (pixels);
    settings->setProperty (knobSensitivityKey, choice == sensitivityNormal   ? "normal"
                                               : choice == sensitivityMedium ? "medium"
                                               : choice == sensitivityLow    ? "low"
                                                                             : "");
}

void Menu::setUiSize (MenuChoice choice)
{
    uiSize = choice;
    // Stays in force if the choice is not a size item.
    const SizeEntry* entry = &defaultSize;
    for (const auto& size : sizes)
        if (size.choice == choice)
            entry = &size;
    // A new scale keeps every window's size in screen pixels; the windows that show one of our
    // editors keep their size in editor pixels instead, so they grow or shrink with it.
    auto& desktop = juce::Desktop::getInstance();
    // The bounds must be taken before the scale changes, since the change itself alters them. Safe
    // pointers are used because resizing one window can run code that deletes another.
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> editorWindows;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && showsEditor (*window))
            editorWindows.emplace_back (window, window->getBounds());
    desktop.setGlobalScaleFactor (entry->scale);
    // A 400 x 300 window taken from scale 1.0 to 2.0 is first shrunk to 200 x 150 to keep its
    // screen size; setting 400 x 300 again makes it twice as large on screen. The position is left
    // as the new scale made it.
    for (auto& [window, bounds] : editorWindows)
        if (window != nullptr)
            window->setSize (bounds.getWidth(), bounds.getHeight());
    settings->setProperty (guiSizeKey, entry->storedText);
}

void Menu::loadSettings()
{
    const auto stored = readSettingsFile (settingsPath);
    const auto mode = settingText (stored, knobModeKey, "linear");
    const auto sensitivity = settingText (stored, knobSensitivityKey, "normal");
    const auto size = settingText (stored, guiSizeKey, defaultSize.storedText);

    // Text that is not recognised selects the default. The setters run even for defaults, so the
    // knobs and the desktop scale are brought in line with the menu's ticks in every case.
    setKnobMode (mode == "circular" ? knobCircular : knobLinear);
    setKnobSensitivity (sensitivity == "medium" ? sensitivityMedium
                        : sensitivity == "low"  ? sensitivityLow
                                                : sensitivityNormal);
    MenuChoice sizeChoice = defaultSize.choice;
    // "xl", for instance, selects sizeXL and so scale 1.5; text that matches no row leaves M.
    for (const auto& entry : sizes)
        if (size == entry.storedText)
            sizeChoice = entry.choice;
    setUiSize (sizeChoice);
    QualityPreference::get().read (stored);
}

void Menu::saveSettings()
{
    // An empty or relative path means there is nowhere to save; juce::File expects an absolute
    // one.
    if (!juce::File::isAbsolutePath (settingsPath))
        return;
    const juce::File file (settingsPath);
    // A file of the user's standing where the folder should be is never deleted: the setting
    // then simply is not saved.
    if (file.getParentDirectory().createDirectory().failed())
        return;

    // Another instance's menu may have changed the quality since this one last did.
    QualityPreference::get().write (*settings);
    juce::MemoryOutputStream json;
    // Set before writing, so the file has the same line ends on every platform.
    json.setNewLineString ("\r\n");
    // The last argument asks for JSON spread over several lines. The text is completed in memory
    // first, so the file is replaced with the whole of it.
    juce::JSON::writeToStream (json, juce::var (settings.get()), false);
    replaceFileAtomically (file, json.getMemoryBlock());
}

void Menu::savePreset()
{
    // Kept as a member because launchAsync returns at once and the chooser must live until its
    // callback has run. Saving again replaces the previous chooser.
    presetChooser = std::make_unique<juce::FileChooser> (
        "Save Preset...", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.h");
    presetChooser->launchAsync (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [this, safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            // Cancelling gives an empty File. The preset text is requested only now, so it holds
            // the settings at the time of confirming, not those at the time the dialog opened.
            if (safeOwner != nullptr && file != juce::File())
                writePresetText (file, actions.presetText());
        });
}

} // namespace QVR
