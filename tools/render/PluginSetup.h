#pragma once

// The plug-in set up as a host does it: state, program and --set values, and the --at changes.

#include "RenderArguments.h"
#include "RenderFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace ZTKR3Render
{

/** A parameter and the normalised value that a NAME=VALUE setting gives it. */
struct ParameterChange
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;

    /** Message thread, as a host's automation does. */
    void apply() const
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }
};

/** A --at change, at its frame of the input. */
struct TimedChange
{
    juce::int64 frame = 0;
    ParameterChange change;
};

/** Sets the plug-in up as a host does: state, then program, then the --set values. */
std::string setUp (juce::AudioProcessor& plugin, const RenderSettings& settings, double sampleRate, int numChannels);

/** The --at changes in time order (changes at the same frame in the order given). */
std::string readAutomation (juce::AudioProcessor& plugin, const RenderSettings& settings, const InputSource& input,
                            std::vector<TimedChange>& changes);

} // namespace ZTKR3Render
