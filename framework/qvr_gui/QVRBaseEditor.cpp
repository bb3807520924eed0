/*
 * Lays out the panel with its footer, ties controls to the processor's parameters and writes their
 * settings out as text. Each add function records its control, gives it the parameter's ID through
 * prepareControl() and then attaches it by that ID. The same ID later answers the host's question
 * about which parameter a component shows, and labels the control's line in the preset text. The
 * about overlay shares the background's bounds, so stacking order alone decides which of the two
 * is seen.
 */
#include "QVRBaseEditor.h"

#include "QVRSystemLauncher.h"

namespace QVR
{
namespace
{
constexpr int bannerFrames = 2, settingsFrames = 2;
constexpr const char* lineEnd = "\r\n";
const juce::Rectangle<int> initialLogoBounds{115, 105, 75, 75};

/** "<ID>: <index> <choice name>" for a control bound to a choice parameter. */
juce::String choiceLine (const juce::AudioProcessorValueTreeState& parameters, const juce::Component& control,
                         int index)
{
    // The name stays empty if the parameter is not a choice or the index is out of range, and the
    // line is still written. With choices Off and On, index 1 for the ID "bright" gives "bright: 1
    // On".
    juce::String name;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (control.getComponentID())))
        if (juce::isPositiveAndBelow (index, choice->choices.size()))
            name = choice->choices[index];
    return control.getComponentID() + ": " + juce::String (index) + " " + name;
}
} // namespace

// The menu's callbacks reach the editor through this, so they must not run before construction has
// finished or after the editor is gone.
BaseEditor::BaseEditor (BaseProcessor& processorToEdit, const juce::Image& panel, const juce::Image& aboutPicture)
    : juce::AudioProcessorEditor (processorToEdit), owner (processorToEdit),
      menu (*this, knobs,
            {[this] { openProductManual (owner.getName()); }, [this] { about.toFront (true); },
             [this] { showInformationBox (owner, *this); }, [this] { return createPresetText(); }},
            new juce::DynamicObject(), defaultSettingsPath()),
      presetManager (processorToEdit), about (aboutPicture, processorToEdit.getProductInfo())
{
    setOpaque (true);
    // The panel picture is drawn at half its pixel size: 1600 x 1000 gives an area of 800 x 500
    // with the footer below. Setting the bounds calls resized() at once, and during construction
    // that is this class's version, not a derived one.
    setBounds (0, 0, panel.getWidth() / 2, panel.getHeight() / 2 + footerHeight);

    addAndMakeVisible (backgroundImage);
    // Clicks on the panel reach the image rather than the editor, so the editor listens to it to
    // open the menu on a right click.
    backgroundImage.addMouseListener (this, false);
    backgroundImage.setImage (panel);

    addAndMakeVisible (bannerButton);
    bannerButton.setImage (loadCommonImage ("banner_png"), bannerFrames);
    bannerButton.onClick = [] { SystemLauncher::get().openWebPage (juce::URL (WebAddress::homePage)); };

    addAndMakeVisible (settingsButton);
    settingsButton.setImage (loadCommonImage ("settings_png"), settingsFrames);
    settingsButton.onClick = [this] { menu.show(); };

    // resized() does not place the logo, so these bounds hold until other code changes them.
    logoButton.setBounds (initialLogoBounds);
    addAndMakeVisible (logoButton);
    logoButton.onClick = [this] { about.toFront (true); };

    addAndMakeVisible (about);
    // Being added last would leave the overlay on top, so it is sent behind the background until a
    // button or the menu calls it forward.
    about.toBack();
}

BaseEditor::~BaseEditor()
{
    backgroundImage.removeMouseListener (this);
}

void BaseEditor::mouseUp (const juce::MouseEvent& e)
{
    // In a mouse-up event the modifiers still include the button just released.
    if (e.mods.isRightButtonDown())
        menu.show();
}

void BaseEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void BaseEditor::resized()
{
    // The footer items keep fixed distances from the edges: at a width of 800 the preset manager
    // spans 300 to 420 and the settings button 754 to 777.
    const int w = getWidth(), h = getHeight(), f = footerHeight;
    backgroundImage.setBounds (0, 0, w, h - f);
    bannerButton.setBounds (2, h - f + 2, 171, 27);
    presetManager.setBounds (w - 500, h - 28, 120, 20);
    settingsButton.setBounds (w - 46, h - 28, 23, 27);
    about.setBounds (0, 0, w, h - f);
}

// Returns -1, meaning no parameter, for a component without an ID or with one the parameter state
// does not know, such as the background.
int BaseEditor::getControlParameterIndex (juce::Component& component)
{
    const auto id = component.getComponentID();
    if (id.isEmpty())
        return -1;
    if (auto* parameter = owner.getParameterState().getParameter (id))
        return parameter->getParameterIndex();
    return -1;
}

juce::Component* BaseEditor::prepareControl (juce::Component* control, int parameterIndex)
{
    if (control == nullptr)
        return nullptr;
    addAndMakeVisible (control);
    // The ID must be set before an attachment is made, because the add functions read it back from
    // the control.
    control->setComponentID (owner.getParameterId (parameterIndex));
    return control;
}

void BaseEditor::addKnob (Knob* knob, int parameterIndex)
{
    // A null control is still recorded, so later controls keep their positions, but it gets no
    // attachment. The two lists can therefore differ in length and must not share an index.
    knobs.add (knob);
    if (prepareControl (knob, parameterIndex) != nullptr)
        knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (owner.getParameterState(),
                                                                                       knob->getComponentID(), *knob));
}

void BaseEditor::addToggle (Toggle* toggle, int parameterIndex)
{
    toggles.add (toggle);
    if (prepareControl (toggle, parameterIndex) != nullptr)
        toggleAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (
            owner.getParameterState(), toggle->getComponentID(), *toggle));
}

void BaseEditor::addThreeWaySwitch (ThreeWaySwitch* threeWaySwitch, int parameterIndex)
{
    threeWaySwitches.add (threeWaySwitch);
    // The switch is attached as a slider, and createPresetText() takes its value as the choice
    // index.
    if (prepareControl (threeWaySwitch, parameterIndex) != nullptr)
        switchAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (
            owner.getParameterState(), threeWaySwitch->getComponentID(), *threeWaySwitch));
}

// Writes a title and a blank line, then knobs, toggles and switches in the order they were added,
// skipping null entries.
juce::String BaseEditor::createPresetText() const
{
    const auto& parameters = owner.getParameterState();
    juce::String text;
    text << "Preset for " << owner.getName() << lineEnd << lineEnd;
    for (const auto* knob : knobs)
        if (knob != nullptr)
            text << knob->getComponentID() << ": " << formatPresetValue (knob->getValue()) << lineEnd;
    // A toggle counts as a two-way choice: off is index 0, on is index 1.
    for (const auto* toggle : toggles)
        if (toggle != nullptr)
            text << choiceLine (parameters, *toggle, toggle->getToggleState() ? 1 : 0) << lineEnd;
    for (const auto* threeWay : threeWaySwitches)
        if (threeWay != nullptr)
            text << choiceLine (parameters, *threeWay, (int)threeWay->getValue()) << lineEnd;
    return text;
}

} // namespace QVR
