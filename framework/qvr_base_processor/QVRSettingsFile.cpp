#include "QVRSettingsFile.h"

namespace QVR
{
namespace
{
/** Whether JUCE's JSON reader can read the text safely. It overflows (undefined behaviour) on
    integers of 19 digits and exponents of 10, and after a minus sign it takes the next character
    as a digit even when that is the end of the text, reading on past it. Our file holds no
    numbers at all, so a file with a run of ten digits or a minus sign at its end is not ours. */
bool isSafeJsonText (const juce::String& text)
{
    constexpr int longestDigitRun = 9;
    int run = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        run = p.isDigit() ? run + 1 : 0;
        if (run > longestDigitRun || (*p == '-' && (p + 1).isEmpty()))
            return false;
    }
    return true;
}
} // namespace

juce::String defaultSettingsPath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName() +
           "/Quorvel/settings.json";
}

juce::var readSettingsFile (const juce::String& path)
{
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (!file.existsAsFile())
        return {};
    const auto json = file.loadFileAsString();
    juce::var stored;
    if (!isSafeJsonText (json) || juce::JSON::parse (json, stored).failed() || !stored.isObject())
        return {};
    return stored;
}

juce::String settingText (const juce::var& settings, const juce::Identifier& key, const juce::String& fallback)
{
    return settings.isObject() && settings.hasProperty (key) ? settings[key].toString() : fallback;
}

} // namespace QVR
