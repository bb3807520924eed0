#pragma once

#include "qvr_dsp/QVRQuality.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace QVR
{

/** The user's two quality choices, held once per process and shared by every instance: the
    quality in real time, and the one for offline renders (none: the same as in real time). The
    settings menus set them on the message thread and processors read them on the audio thread;
    both are atomics, so neither side ever waits. */
class QualityPreference
{
public:
    /** The process's preference. */
    static QualityPreference& get() noexcept;

    Quality getRealTime() const noexcept;
    std::optional<Quality> getOffline() const noexcept;
    void setRealTime (Quality) noexcept;
    void setOffline (std::optional<Quality>) noexcept;

    /** Any thread, the audio thread included: the quality for real-time or offline processing. */
    Quality qualityFor (bool offline) const noexcept;

    /** Sets both choices to one quality, and from then on read() and readFile() change nothing:
        a program whose output must depend on its command line alone calls it before it creates a
        processor, and the settings file is then never opened. */
    void fix (Quality) noexcept;

    /** Takes both choices from the settings file's object: missing or unknown values give the
        defaults (Standard, the same as in real time). Does nothing once fixed. */
    void read (const juce::var& settings);
    /** Reads the settings file at path as read() does, unless fixed. Never the audio thread. */
    void readFile (const juce::String& path);
    /** Stores both choices in a settings object under their keys, as the settings file holds them. */
    void write (juce::DynamicObject& settings) const;

private:
    QualityPreference() = default;

    static constexpr int sameAsRealTime = -1;
    std::atomic<int> realTime{(int)Quality::standard};
    std::atomic<int> offline{sameAsRealTime};
    std::atomic<bool> fixed{false};

    JUCE_DECLARE_NON_COPYABLE (QualityPreference)
};

} // namespace QVR
