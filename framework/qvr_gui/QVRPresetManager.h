#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QVR
{

/** Program selector listing a processor's factory programs. Message thread. */
class PresetManager : public juce::Component
{
public:
    explicit PresetManager (juce::AudioProcessor& programOwner);
    ~PresetManager() override;

    void resized() override;

    juce::ComboBox programBox;

private:
    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

/** A knob value as the preset text writes it: six significant digits, like C's %g, always
    with a point ("0.705", "1", "1e-05"). */
juce::String formatPresetValue (double value);
/** Replaces file with a text preset (UTF-8, no byte-order mark) in one step; false if it could
    not be written. */
bool writePresetText (const juce::File& file, const juce::String& text);

} // namespace QVR
