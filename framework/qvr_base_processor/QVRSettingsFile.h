#pragma once

#include <juce_core/juce_core.h>

namespace QVR
{

/** The settings file's full path: the user application-data folder, then "Quorvel/settings.json".
    Every instance of every product shares it. */
juce::String defaultSettingsPath();

/** The settings file's object, or a void var when the path is not absolute or the file is
    missing, unreadable, unsafe for JUCE's JSON reader or not a JSON object. Never the audio thread. */
juce::var readSettingsFile (const juce::String& path);

/** The text stored under key in a settings object, or fallback when there is none. */
juce::String settingText (const juce::var& settings, const juce::Identifier& key, const juce::String& fallback);

} // namespace QVR
