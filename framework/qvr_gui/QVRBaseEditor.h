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
    BaseEditor (BaseProcessor& owner, const juce::Image& panel, const juce::Image& aboutPicture);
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

    BaseProcessor& processor;
    const int footerHeight = 29;
    Menu menu;
    int editorWidth = 0, editorHeight = 0;
    juce::ImageComponent backgroundImage;
    ImageButton settingsButton{{}, 1, {}};
    TransparentButton logoButton{"TransparentButton"};
    ImageButton bannerButton{{}, 1, {}};
    PresetManager presetManager;
    About about;
    juce::OwnedArray<Knob> knobs;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    juce::OwnedArray<Toggle> toggles;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> toggleAttachments;
    juce::OwnedArray<ThreeWaySwitch> threeWaySwitches;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> switchAttachments;

private:
    /** Shows, names and returns the control, or nullptr when there is none to bind. */
    juce::Component* prepareControl (juce::Component* control, int parameterIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseEditor)
};

} // namespace QVR
