/*
 * Holds the real-time and offline quality as integers in atomics and translates them to and from
 * lower-case text in a settings object. An offline value of -1 means it follows the real-time
 * choice, so a later real-time change carries over to offline renders. Once fixed, reading
 * settings leaves both choices alone, while the setters still work.
 */
#include "QVRQualityPreference.h"
#include "QVRSettingsFile.h"

namespace QVR
{
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the audio thread reads the choices and must never wait");

namespace
{
const juce::Identifier qualityKey ("quality");
const juce::Identifier offlineQualityKey ("offline_quality");
constexpr const char* sameAsRealTimeText = "same_as_real_time";

/** How the settings file stores a quality: its name in lower case. */
juce::String storedText (Quality quality)
{
    return juce::String (qualityNames[(int)quality]).toLowerCase();
}

std::optional<Quality> qualityFromStoredText (const juce::String& text)
{
    // The match is exact, so text containing capitals counts as unknown.
    for (int i = 0; i < numQualities; ++i)
        if (text == storedText ((Quality)i))
            return (Quality)i;
    return std::nullopt;
}
} // namespace

QualityPreference& QualityPreference::get() noexcept
{
    // Constant-initialised: no guard, so the audio thread may be the first to ask for it.
    static QualityPreference preference;
    return preference;
}

Quality QualityPreference::getRealTime() const noexcept
{
    return (Quality)realTime.load();
}

std::optional<Quality> QualityPreference::getOffline() const noexcept
{
    // Loaded once, so the test and the cast see the same value even if a setter runs in between.
    const int choice = offline.load();
    return choice == sameAsRealTime ? std::nullopt : std::optional<Quality> ((Quality)choice);
}

void QualityPreference::setRealTime (Quality quality) noexcept
{
    realTime = (int)quality;
}

void QualityPreference::setOffline (std::optional<Quality> quality) noexcept
{
    offline = quality.has_value() ? (int)*quality : sameAsRealTime;
}

Quality QualityPreference::qualityFor (bool offlineProcessing) const noexcept
{
    const auto offlineChoice = getOffline();
    return offlineProcessing && offlineChoice.has_value() ? *offlineChoice : getRealTime();
}

void QualityPreference::fix (Quality quality) noexcept
{
    // The flag goes up before the choices change, so a read that starts in between already leaves
    // them alone.
    fixed = true;
    setRealTime (quality);
    setOffline (quality);
}

void QualityPreference::read (const juce::var& settings)
{
    if (fixed.load())
        return;
    setRealTime (qualityFromStoredText (settingText (settings, qualityKey, {})).value_or (Quality::standard));
    // The same-as-real-time text needs no case of its own: like a missing key, it matches no
    // quality name and gives nullopt, the offline default.
    setOffline (qualityFromStoredText (settingText (settings, offlineQualityKey, {})));
}

void QualityPreference::readFile (const juce::String& path)
{
    if (!fixed.load())
        read (readSettingsFile (path));
}

void QualityPreference::write (juce::DynamicObject& settings) const
{
    const auto offlineChoice = getOffline();
    settings.setProperty (qualityKey, storedText (getRealTime()));
    settings.setProperty (offlineQualityKey,
                          offlineChoice.has_value() ? storedText (*offlineChoice) : juce::String (sameAsRealTimeText));
}

} // namespace QVR
