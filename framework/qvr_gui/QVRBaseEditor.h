#pragma once

#include "QVRAbout.h"
#include "QVRControls.h"
#include "QVRMenu.h"
#include "QVRPresetManager.h"

#include "qvr_base_processor/QVRBaseProcessor.h"

namespace QVR
{

/** The maker's plug-in editor: the rack panel bitmap, a black footer with the maker banner and
    the settings button, the About overlay, and the controls bound to the processor's parameters.
    A product editor adds its controls with addKnob, addToggle and addThreeWaySwitch. Message thread. */
class BaseEditor : public juce::AudioProcessorEditor
{
public:
    /** Message thread: the product's panel picture (twice the editor's size, without the
        footer) and its About picture. */
    BaseEditor (BaseProcessor& processorToEdit, const juce::Image& panel, const juce::Image& aboutPicture);
    ~BaseEditor() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The parameter index a control edits, or -1 for anything that is not a bound control. */
    int getControlParameterIndex (juce::Component&) override;

    /** Takes ownership of a knob and binds it to parameter parameterIndex. */
    void addKnob (Knob* knob, int parameterIndex);
    /** Takes ownership of a toggle (switch or lamp) and binds it to parameter parameterIndex. */
    void addToggle (Toggle* toggle, int parameterIndex);
    /** Takes ownership of a three-way switch and binds it to parameter parameterIndex. */
    void addThreeWaySwitch (ThreeWaySwitch* threeWaySwitch, int parameterIndex);

    /** The controls in the order they were added (a missing one stays as nullptr). */
    const juce::OwnedArray<Knob>& getKnobs() const noexcept { return knobs; }
    const juce::OwnedArray<Toggle>& getToggles() const noexcept { return toggles; }
    const juce::OwnedArray<ThreeWaySwitch>& getThreeWaySwitches() const noexcept { return threeWaySwitches; }

    /** The text preset of the controls, as "Save Preset..." writes it; every line ends with CR LF. */
    juce::String createPresetText() const;

    /** The frame's parts, for a product's layout and for tests. */
    Menu& getMenu() noexcept { return menu; }
    About& getAbout() noexcept { return about; }
    juce::ImageComponent& getPanel() noexcept { return backgroundImage; }
    ImageButton& getSettingsButton() noexcept { return settingsButton; }
    ImageButton& getBannerButton() noexcept { return bannerButton; }
    TransparentButton& getLogoButton() noexcept { return logoButton; }
    PresetManager& getPresetManager() noexcept { return presetManager; }

private:
    /** Shows, names and returns the control, or nullptr when there is none to bind. */
    juce::Component* prepareControl (juce::Component* control, int parameterIndex);

    static constexpr int footerHeight = 29;
    BaseProcessor& owner;
    juce::OwnedArray<Knob> knobs;
    juce::OwnedArray<Toggle> toggles;
    juce::OwnedArray<ThreeWaySwitch> threeWaySwitches;
    Menu menu;
    juce::ImageComponent backgroundImage;
    ImageButton settingsButton{{}, 1, {}};
    TransparentButton logoButton{"TransparentButton"};
    ImageButton bannerButton{{}, 1, {}};
    PresetManager presetManager;
    About about;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> toggleAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> switchAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseEditor)
};

} // namespace QVR
