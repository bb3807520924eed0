#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVR
{
class BaseEditor;
class BaseProcessor;

/** Program selector listing the processor's factory programs. Message thread. */
class PresetManager : public juce::Component
{
public:
    explicit PresetManager (BaseProcessor& owner);
    ~PresetManager() override;

    void resized() override;

    BaseProcessor& processor;
    juce::ComboBox programBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

/** A knob value as the preset text writes it: six significant digits, like C's %g, always
    with a point ("0.705", "1", "1e-05"). */
juce::String formatPresetValue (double value);
/** The text preset of the editor's registered controls; every line ends with CR LF. */
juce::String createPresetExportText (const BaseEditor& editor);
/** Replaces file with the editor's text preset in one step; false if it could not be written. */
bool writePresetExport (const juce::File& file, const BaseEditor& editor);

} // namespace QVR
