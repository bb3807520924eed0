#include "QVRBaseEditor.h"

#include "QVRSystemLauncher.h"

namespace QVR
{
namespace
{
constexpr int bannerFrames = 2, settingsFrames = 2;
const juce::Rectangle<int> initialLogoBounds{115, 105, 75, 75};
} // namespace

BaseEditor::BaseEditor (BaseProcessor& owner, const juce::Image& panel, const juce::Image& aboutPicture)
    : juce::AudioProcessorEditor (owner), processor (owner),
      menu (*this, new juce::DynamicObject(), defaultSettingsPath()), presetManager (owner),
      about (aboutPicture, owner.getProductInfo())
{
    setOpaque (true);
    editorWidth = panel.getWidth() / 2;
    editorHeight = panel.getHeight() / 2 + footerHeight;
    setBounds (0, 0, editorWidth, editorHeight);

    addAndMakeVisible (backgroundImage);
    backgroundImage.addMouseListener (this, false);
    backgroundImage.setImage (panel);

    addAndMakeVisible (bannerButton);
    bannerButton.setImage (loadCommonImage ("banner_png"), bannerFrames);
    bannerButton.onClick = [] { SystemLauncher::get().openWebPage (juce::URL (WebAddress::homePage)); };

    addAndMakeVisible (settingsButton);
    settingsButton.setImage (loadCommonImage ("settings_png"), settingsFrames);
    settingsButton.onClick = [this] { menu.show(); };

    logoButton.setBounds (initialLogoBounds);
    addAndMakeVisible (logoButton);
    logoButton.onClick = [this] { about.toFront (true); };

    addAndMakeVisible (about);
    about.toBack();
}

BaseEditor::~BaseEditor()
{
    backgroundImage.removeMouseListener (this);
}

void BaseEditor::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        menu.show();
}

void BaseEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void BaseEditor::resized()
{
    const int w = editorWidth, h = editorHeight, f = footerHeight;
    backgroundImage.setBounds (0, 0, w, h - f);
    bannerButton.setBounds (2, h - f + 2, 171, 27);
    presetManager.setBounds (w - 500, h - 28, 120, 20);
    settingsButton.setBounds (w - 46, h - 28, 23, 27);
    about.setBounds (0, 0, w, h - f);
}

int BaseEditor::getControlParameterIndex (juce::Component& component)
{
    const auto id = component.getComponentID();
    if (id.isEmpty())
        return -1;
    if (auto* parameter = processor.parameters.getParameter (id))
        return parameter->getParameterIndex();
    return -1;
}

juce::Component* BaseEditor::prepareControl (juce::Component* control, int parameterIndex)
{
    if (control == nullptr)
        return nullptr;
    addAndMakeVisible (control);
    control->setComponentID (juce::isPositiveAndBelow (parameterIndex, BaseProcessor::maxParameters)
                                 ? processor.parameterIds[parameterIndex]
                                 : juce::String());
    return control;
}

void BaseEditor::addKnob (Knob* knob, int parameterIndex)
{
    knobs.add (knob);
    if (prepareControl (knob, parameterIndex) != nullptr)
        knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processor.parameters,
                                                                                       knob->getComponentID(), *knob));
}

void BaseEditor::addToggle (Toggle* toggle, int parameterIndex)
{
    toggles.add (toggle);
    if (prepareControl (toggle, parameterIndex) != nullptr)
        toggleAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (
            processor.parameters, toggle->getComponentID(), *toggle));
}

void BaseEditor::addThreeWaySwitch (ThreeWaySwitch* threeWaySwitch, int parameterIndex)
{
    threeWaySwitches.add (threeWaySwitch);
    if (prepareControl (threeWaySwitch, parameterIndex) != nullptr)
        switchAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (
            processor.parameters, threeWaySwitch->getComponentID(), *threeWaySwitch));
}

} // namespace QVR
