/*
 * Fills a combo box with the processor's programs and switches program on selection, and provides
 * the number format and file writing for text presets.
 */
#include "QVRPresetManager.h"

#include "QVRSystemLauncher.h"

#include <locale>
#include <sstream>

namespace QVR
{
namespace
{
constexpr int presetValueDigits = 6; // significant digits of a knob value
} // namespace

PresetManager::PresetManager (juce::AudioProcessor& programOwner) : processor (programOwner)
{
    programBox.setTextWhenNothingSelected ("No preset Selected");
    // Item IDs start at 1 because a combo box reserves 0 for no selection; the item index still
    // equals the program number.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        programBox.addItem (processor.getProgramName (i), i + 1);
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
    // Keeps 0.705 from becoming "0,705" under a global locale with a decimal comma.
    out.imbue (std::locale::classic());
    out.precision (presetValueDigits);
    out << value;
    return out.str();
}

bool writePresetText (const juce::File& file, const juce::String& text)
{
    return replaceFileAtomically (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

} // namespace QVR
