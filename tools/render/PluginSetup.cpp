#include "PluginSetup.h"

#include <cstdio>
#include <cstdlib>

namespace ZTKR3Render
{

namespace
{
bool isWholeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}

/** Prepares the plug-in as a host does before playing or bouncing. */
void prepare (juce::AudioProcessor& plugin, double sampleRate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
}

std::string loadState (juce::AudioProcessor& plugin, const std::string& path)
{
    const auto file = fileFromArgument (path);
    juce::MemoryBlock block;
    if (!file.existsAsFile() || !file.loadFileAsData (block))
        return "cannot read state file " + inQuotes (path);

    // The plug-in ignores a block that is not its own without a word; say so instead.
    juce::MemoryBlock ownBlock;
    plugin.getStateInformation (ownBlock);
    const auto own = juce::AudioProcessor::getXmlFromBinary (ownBlock.getData(), static_cast<int> (ownBlock.getSize()));
    const auto given = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (given == nullptr || own == nullptr || !given->getTagName().equalsIgnoreCase (own->getTagName()))
        return inQuotes (path) + " is not a state block of this plug-in";

    plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return {};
}

std::string selectProgram (juce::AudioProcessor& plugin, const juce::String& request)
{
    const int count = plugin.getNumPrograms();
    int index = -1;
    if (isWholeNumber (request))
        index = request.getIntValue() < count ? request.getIntValue() : -1;
    else
        for (int i = 0; i < count && index < 0; ++i)
            if (plugin.getProgramName (i).equalsIgnoreCase (request.trim()))
                index = i;

    if (index < 0)
        return "unknown program " + inQuotes (request) + ": give 0 to " + std::to_string (count - 1) +
               " or a name from --list-programs";

    plugin.setCurrentProgram (index);
    return {};
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID().equalsIgnoreCase (id))
                return ranged;
    return nullptr;
}

juce::StringArray parameterIds (juce::AudioProcessor& plugin)
{
    juce::StringArray ids;
    for (auto* parameter : plugin.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->getParameterID());
    return ids;
}

/** Reads the whole text as a finite number. */
bool parseNumber (const juce::String& text, double& number)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    number = std::strtod (utf8.c_str(), &end);
    return !utf8.empty() && end == utf8.c_str() + utf8.size() && std::isfinite (number);
}

/** Reads NAME=VALUE: a choice by number or name, a knob by its value. */
std::string readSetting (juce::AudioProcessor& plugin, const juce::String& name, const juce::String& text,
                         ParameterChange& change)
{
    auto* parameter = change.parameter = findParameter (plugin, name);
    if (parameter == nullptr)
        return "unknown parameter " + inQuotes (name) +
               " (parameters: " + parameterIds (plugin).joinIntoString (", ").toStdString() + ")";

    const auto& range = parameter->getNormalisableRange();
    const auto id = parameter->getParameterID().toStdString();
    float value = 0.0f;

    if (parameter->isDiscrete())
    {
        const auto choices = parameter->getAllValueStrings();
        const auto expected = ": give 0 to " + std::to_string (choices.size() - 1) + " or one of " +
                              choices.joinIntoString (", ").toStdString();
        int index = isWholeNumber (text) ? text.getIntValue() : choices.indexOf (text.trim(), true);
        if (isWholeNumber (text) && index >= choices.size())
            return id + "=" + text.toStdString() + " is out of range" + expected;
        if (index < 0)
            return "unknown value " + inQuotes (text) + " for " + id + expected;
        value = range.start +
                static_cast<float> (index) * (range.end - range.start) / static_cast<float> (choices.size() - 1);
    }
    else
    {
        const auto expected =
            ": give " + juce::String (range.start).toStdString() + " to " + juce::String (range.end).toStdString();
        double number = 0.0;
        if (!parseNumber (text, number))
            return id + " needs a number, not " + inQuotes (text) + expected;
        if (number < range.start || number > range.end)
            return id + "=" + text.toStdString() + " is out of range" + expected;
        value = static_cast<float> (number);
    }

    change.normalisedValue = parameter->convertTo0to1 (value);
    return {};
}

std::string setParameter (juce::AudioProcessor& plugin, const juce::String& name, const juce::String& text)
{
    ParameterChange change;
    auto error = readSetting (plugin, name, text, change);
    if (error.empty())
        change.apply();
    return error;
}

template <typename Sample> void processSilentBlock (juce::AudioProcessor& plugin, int numChannels, int blockSize)
{
    juce::AudioBuffer<Sample> silence (numChannels, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}
} // namespace

std::string readAutomation (juce::AudioProcessor& plugin, const RenderSettings& settings, const InputSource& input,
                            std::vector<TimedChange>& changes)
{
    for (const auto& timed : settings.automation)
    {
        TimedChange change;
        change.frame = timed.time.frameAt (input.sampleRate);
        if (change.frame > input.length)
        {
            char length[64];
            std::snprintf (length, sizeof (length), "%.3f s, %lld samples",
                           static_cast<double> (input.length) / input.sampleRate,
                           static_cast<long long> (input.length));
            return "--at " + timed.time.text + " is past the end of " + input.name + " (" + length + ")";
        }
        if (auto error = readSetting (plugin, juce::String (timed.name), juce::String (timed.value), change.change);
            !error.empty())
            return "--at " + timed.time.text + ": " + error;
        changes.push_back (change);
    }
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
    return {};
}

std::string setUp (juce::AudioProcessor& plugin, const RenderSettings& settings, double sampleRate, int numChannels)
{
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!plugin.setBusesLayout (layout))
        return "the plug-in does not take " + std::to_string (numChannels) + " channels";

    plugin.setProcessingPrecision (settings.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                            : juce::AudioProcessor::singlePrecision);
    plugin.setNonRealtime (true);
    prepare (plugin, sampleRate, settings.blockSize);

    // A host runs the plug-in's audio callback as soon as it is active, and a user picks a program from
    // the host's list while it runs; the plug-in drops a program change that arrives before its first
    // block (hosts may send a stray one while loading it). So: one silent block first, then the settings,
    // then a fresh preparation for the render itself, as a host does before an offline bounce. The
    // preparation clears what the silent block left in the plug-in's histories. The settings reach the
    // engine with the render's first block and take effect at once, exactly as in an LV2 host that sends
    // them with its first block, so both hosts give the same samples.
    if (settings.doublePrecision)
        processSilentBlock<double> (plugin, numChannels, settings.blockSize);
    else
        processSilentBlock<float> (plugin, numChannels, settings.blockSize);

    if (!settings.statePath.empty())
        if (auto error = loadState (plugin, settings.statePath); !error.empty())
            return error;
    if (!settings.program.empty())
        if (auto error = selectProgram (plugin, juce::String (settings.program)); !error.empty())
            return error;
    for (const auto& [name, value] : settings.parameterSettings)
        if (auto error = setParameter (plugin, juce::String (name), juce::String (value)); !error.empty())
            return error;

    prepare (plugin, sampleRate, settings.blockSize);
    return {};
}

} // namespace ZTKR3Render
