#include "QVRPresetManager.h"

#include "QVRBaseEditor.h"
#include "QVRSystemLauncher.h"

#include <locale>
#include <sstream>

namespace QVR
{
namespace
{
constexpr int presetValueDigits = 6; // significant digits of a knob value
constexpr const char* lineEnd = "\r\n";

/** "<ID>: <index> <choice name>" for a control bound to a choice parameter. */
juce::String choiceLine (const BaseEditor& editor, const juce::Component& control, int index)
{
    juce::String name;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (
            editor.processor.parameters.getParameter (control.getComponentID())))
        if (juce::isPositiveAndBelow (index, choice->choices.size()))
            name = choice->choices[index];
    return control.getComponentID() + ": " + juce::String (index) + " " + name;
}
} // namespace

PresetManager::PresetManager (BaseProcessor& owner) : processor (owner)
{
    programBox.setTextWhenNothingSelected ("No preset Selected");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        programBox.addItem (processor.getProgramName (i), processor.presets[i].index + 1);
    programBox.onChange = [this] { processor.setCurrentProgram (programBox.getSelectedItemIndex()); };
    addAndMakeVisible (programBox);
}

PresetManager::~PresetManager() = default;

void PresetManager::resized()
{
    programBox.setBounds (getLocalBounds());
}

juce::String formatPresetValue (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.precision (presetValueDigits);
    out << value;
    return out.str();
}

juce::String createPresetExportText (const BaseEditor& editor)
{
    juce::String text;
    text << "Preset for " << editor.processor.getName() << lineEnd << lineEnd;
    for (const auto* knob : editor.knobs)
        if (knob != nullptr)
            text << knob->getComponentID() << ": " << formatPresetValue (knob->getValue()) << lineEnd;
    for (const auto* toggle : editor.toggles)
        if (toggle != nullptr)
            text << choiceLine (editor, *toggle, toggle->getToggleState() ? 1 : 0) << lineEnd;
    for (const auto* threeWay : editor.threeWaySwitches)
        if (threeWay != nullptr)
            text << choiceLine (editor, *threeWay, (int)threeWay->getValue()) << lineEnd;
    return text;
}

bool writePresetExport (const juce::File& file, const BaseEditor& editor)
{
    const auto text = createPresetExportText (editor);
    return replaceFileAtomically (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

} // namespace QVR
