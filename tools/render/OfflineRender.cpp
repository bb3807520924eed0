#include "OfflineRender.h"

#include "DemoPerformance.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

// The plug-in's factory function, as every plug-in format calls it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ZTKR3Render
{
namespace
{
constexpr double minSampleRate = 8000.0;   // Hz
constexpr double maxSampleRate = 768000.0; // Hz
constexpr int maxChannels = 2;
constexpr int integerOutputBits = 24;
constexpr int floatOutputBits = 32;
constexpr double integerFullScale = 8388608.0; // 2^23: one 24-bit step is 1 / integerFullScale
constexpr int progressUpdatesPerRender = 100;

using Plugin = std::unique_ptr<juce::AudioProcessor>;

Plugin createPlugin()
{
    return Plugin (createPluginFilter());
}

std::string inQuotes (const juce::String& text)
{
    return "'" + text.toStdString() + "'";
}

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

bool isWholeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}

/** The input audio, read whole. */
struct InputAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

std::string readInput (const RenderSettings& settings, InputAudio& input)
{
    if (settings.inputPath.empty())
    {
        const auto demo = renderDemoPerformance (demoSampleRate);
        input.sampleRate = demoSampleRate;
        input.samples.setSize (1, static_cast<int> (demo.size()));
        std::copy (demo.begin(), demo.end(), input.samples.getWritePointer (0));
        return {};
    }

    const auto file = fileFromArgument (settings.inputPath);
    const auto name = inQuotes (settings.inputPath);
    if (! file.exists())
        return "input file " + name + " does not exist";
    if (file.isDirectory())
        return "input " + name + " is a folder, not an audio file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read " + name + ": not a readable WAV, AIFF or FLAC file";

    const auto channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > maxChannels)
        return name + " has " + std::to_string (channels) + " channels; the plug-in takes 1 or 2";
    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
    {
        char rate[32];
        std::snprintf (rate, sizeof (rate), reader->sampleRate == std::floor (reader->sampleRate) ? "%.0f" : "%.2f",
                       reader->sampleRate);
        return name + " has a sample rate of " + rate + " Hz; supported rates are 8000 to 768000 Hz";
    }
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        return name + " is too long";

    const auto length = static_cast<int> (reader->lengthInSamples);
    input.sampleRate = reader->sampleRate;
    input.samples.setSize (channels, length);
    if (! reader->read (&input.samples, 0, length, 0, true, channels > 1))
        return "cannot read " + name + ": the file is damaged";
    return {};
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
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return "cannot read state file " + inQuotes (path);

    // The plug-in ignores a block that is not its own without a word; say so instead.
    juce::MemoryBlock ownBlock;
    plugin.getStateInformation (ownBlock);
    const auto own = juce::AudioProcessor::getXmlFromBinary (ownBlock.getData(), static_cast<int> (ownBlock.getSize()));
    const auto given = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (given == nullptr || own == nullptr || ! given->getTagName().equalsIgnoreCase (own->getTagName()))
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
        return "unknown program " + inQuotes (request) + ": give 0 to " + std::to_string (count - 1)
               + " or a name from --list-programs";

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
    return ! utf8.empty() && end == utf8.c_str() + utf8.size() && std::isfinite (number);
}

/** Sets one parameter from --set NAME=VALUE: a choice by number or name, a knob by its value. */
std::string setParameter (juce::AudioProcessor& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = findParameter (plugin, name);
    if (parameter == nullptr)
        return "unknown parameter " + inQuotes (name) + " (parameters: "
               + parameterIds (plugin).joinIntoString (", ").toStdString() + ")";

    const auto& range = parameter->getNormalisableRange();
    const auto id = parameter->getParameterID().toStdString();
    float value = 0.0f;

    if (parameter->isDiscrete())
    {
        const auto choices = parameter->getAllValueStrings();
        const auto expected = ": give 0 to " + std::to_string (choices.size() - 1) + " or one of "
                              + choices.joinIntoString (", ").toStdString();
        int index = isWholeNumber (text) ? text.getIntValue() : choices.indexOf (text.trim(), true);
        if (isWholeNumber (text) && index >= choices.size())
            return id + "=" + text.toStdString() + " is out of range" + expected;
        if (index < 0)
            return "unknown value " + inQuotes (text) + " for " + id + expected;
        value = range.start + static_cast<float> (index) * (range.end - range.start) / static_cast<float> (choices.size() - 1);
    }
    else
    {
        const auto expected = ": give " + juce::String (range.start).toStdString() + " to "
                              + juce::String (range.end).toStdString();
        double number = 0.0;
        if (! parseNumber (text, number))
            return id + " needs a number, not " + inQuotes (text) + expected;
        if (number < range.start || number > range.end)
            return id + "=" + text.toStdString() + " is out of range" + expected;
        value = static_cast<float> (number);
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
    return {};
}

/** Sets the plug-in up as a host does: state, then program, then the --set values. */
std::string setUp (juce::AudioProcessor& plugin, const RenderSettings& settings, double sampleRate,
                   int numChannels)
{
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! plugin.setBusesLayout (layout))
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
    // engine with the render's first block and glide there from the defaults, exactly as in an LV2 host
    // that sends them with its first block, so both hosts give the same samples.
    {
        juce::MidiBuffer midi;
        if (settings.doublePrecision)
        {
            juce::AudioBuffer<double> silence (numChannels, settings.blockSize);
            silence.clear();
            plugin.processBlock (silence, midi);
        }
        else
        {
            juce::AudioBuffer<float> silence (numChannels, settings.blockSize);
            silence.clear();
            plugin.processBlock (silence, midi);
        }
    }

    if (! settings.statePath.empty())
        if (auto error = loadState (plugin, settings.statePath); ! error.empty())
            return error;
    if (! settings.program.empty())
        if (auto error = selectProgram (plugin, juce::String (settings.program)); ! error.empty())
            return error;
    for (const auto& [name, value] : settings.parameterSettings)
        if (auto error = setParameter (plugin, juce::String (name), juce::String (value)); ! error.empty())
            return error;

    prepare (plugin, sampleRate, settings.blockSize);
    return {};
}

/** Feeds the input through the plug-in block by block in the sample type Sample and collects the
    output, shifted back by latencyToCompensate samples. Returns the seconds spent in the block calls. */
template <typename Sample>
double process (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                int blockSize, int latencyToCompensate, bool bypass, const ProgressCallback& progress)
{
    const int channels = input.getNumChannels();
    const int inputLength = input.getNumSamples();
    const int total = inputLength + latencyToCompensate;
    const int progressStep = std::max (blockSize, total / progressUpdatesPerRender);
    const double audioSeconds = inputLength / plugin.getSampleRate();
    juce::AudioBuffer<Sample> block (channels, blockSize);
    juce::MidiBuffer midi;
    std::chrono::steady_clock::duration spent {};
    output.setSize (channels, inputLength);

    for (int start = 0, nextProgress = 0; start < total; start += blockSize)
    {
        const int length = std::min (blockSize, total - start);
        block.setSize (channels, length, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, start + i < inputLength ? static_cast<Sample> (input.getSample (c, start + i)) : Sample (0));

        const auto before = std::chrono::steady_clock::now();
        if (bypass)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);
        spent += std::chrono::steady_clock::now() - before;
        midi.clear();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                if (const int at = start + i - latencyToCompensate; at >= 0 && at < inputLength)
                    output.setSample (c, at, static_cast<float> (block.getSample (c, i)));

        if (progress && start >= nextProgress)
        {
            progress (static_cast<double> (start) / total, audioSeconds);
            nextProgress += progressStep;
        }
    }
    if (progress)
        progress (1.0, audioSeconds);
    return std::chrono::duration<double> (spent).count();
}

double toDbfs (double level)
{
    return level > 0.0 ? 20.0 * std::log10 (level) : -std::numeric_limits<double>::infinity();
}

void measure (const juce::AudioBuffer<float>& audio, RenderFigures& figures)
{
    double peak = 0.0, sumOfSquares = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double x = audio.getSample (c, i);
            peak = std::max (peak, std::abs (x));
            sumOfSquares += x * x;
        }
    const auto count = static_cast<double> (audio.getNumChannels()) * audio.getNumSamples();
    figures.peakDbfs = toDbfs (peak);
    figures.rmsDbfs = toDbfs (count > 0 ? std::sqrt (sumOfSquares / count) : 0.0);
}

/** A file written beside its target and moved into place only by commit(); removed when not committed. */
class PendingFile
{
public:
    explicit PendingFile (const std::string& path) : target (fileFromArgument (path)), temporary (target) {}

    std::unique_ptr<juce::FileOutputStream> createStream() const
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        return stream->openedOk() ? std::move (stream) : nullptr;
    }

    std::string cannotWrite() const
    {
        return "cannot write " + inQuotes (target.getFullPathName())
               + (target.getParentDirectory().isDirectory() ? "" : ": its folder does not exist");
    }

    bool commit() { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

std::string writeWav (PendingFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool floatSamples)
{
    auto stream = file.createStream();
    if (stream == nullptr)
        return file.cannotWrite();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()),
                             floatSamples ? floatOutputBits : integerOutputBits, {}, 0));
    if (writer == nullptr)
        return file.cannotWrite();
    stream.release(); // the writer owns it now

    bool written = true;
    if (floatSamples)
        written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    else
    {
        // Rounded to the nearest 24-bit step and clipped, without dither. The writer takes 32-bit
        // integers and keeps their top 24 bits.
        std::vector<std::vector<int>> integers (static_cast<size_t> (audio.getNumChannels()));
        std::vector<const int*> pointers;
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            auto& channel = integers[static_cast<size_t> (c)];
            channel.resize (static_cast<size_t> (audio.getNumSamples()));
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const double step = std::round (static_cast<double> (audio.getSample (c, i)) * integerFullScale);
                channel[static_cast<size_t> (i)] =
                    static_cast<int> (std::clamp (step, -integerFullScale, integerFullScale - 1.0)) * 256;
            }
            pointers.push_back (channel.data());
        }
        pointers.push_back (nullptr);
        written = writer->write (pointers.data(), audio.getNumSamples());
    }
    written = writer->flush() && written;
    writer.reset();
    return written ? std::string() : file.cannotWrite();
}

std::string writeState (PendingFile& file, juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto stream = file.createStream();
    if (stream == nullptr || ! stream->write (state.getData(), state.getSize()))
        return file.cannotWrite();
    stream->flush();
    return stream->getStatus().wasOk() ? std::string() : file.cannotWrite();
}

} // namespace

std::string renderFile (const RenderSettings& settings, RenderFigures& figures, const ProgressCallback& progress)
{
    InputAudio input;
    if (auto error = readInput (settings, input); ! error.empty())
        return error;

    const auto plugin = createPlugin();
    const int channels = input.samples.getNumChannels();
    if (auto error = setUp (*plugin, settings, input.sampleRate, channels); ! error.empty())
        return error;

    const int latency = settings.raw ? 0 : plugin->getLatencySamples();
    juce::AudioBuffer<float> output;
    const double seconds =
        settings.doublePrecision
            ? process<double> (*plugin, input.samples, output, settings.blockSize, latency, settings.bypass, progress)
            : process<float> (*plugin, input.samples, output, settings.blockSize, latency, settings.bypass, progress);

    measure (output, figures);
    const double audioSeconds = (output.getNumSamples() + latency) / input.sampleRate;
    figures.realTimeFactor = seconds > 0.0 ? audioSeconds / seconds : 0.0;

    PendingFile outputFile (settings.outputPath);
    if (auto error = writeWav (outputFile, output, input.sampleRate, settings.floatOutput); ! error.empty())
        return error;

    std::unique_ptr<PendingFile> stateFile;
    if (! settings.saveStatePath.empty())
    {
        stateFile = std::make_unique<PendingFile> (settings.saveStatePath);
        if (auto error = writeState (*stateFile, *plugin); ! error.empty())
            return error;
    }

    if (! outputFile.commit() || (stateFile != nullptr && ! stateFile->commit()))
        return "cannot move the finished files into place beside " + inQuotes (settings.outputPath);
    return {};
}

std::string listPrograms()
{
    const auto plugin = createPlugin();
    std::string text;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        text += std::to_string (i) + "\t" + plugin->getProgramName (i).toStdString() + "\n";
    return text;
}

std::string listParameters()
{
    const auto plugin = createPlugin();
    std::string text;
    for (auto* parameter : plugin->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        juce::String values;
        if (ranged->isDiscrete())
        {
            const auto choices = ranged->getAllValueStrings();
            for (int i = 0; i < choices.size(); ++i)
                values << (i > 0 ? ", " : "") << i << " " << choices[i];
        }
        else
            values << range.start << " to " << range.end;

        const auto defaultValue = ranged->getDefaultValue();
        text += (ranged->getParameterID() + "\t" + values + "\tdefault "
                 + (ranged->isDiscrete() ? ranged->getText (defaultValue, 64)
                                         : juce::String (ranged->convertFrom0to1 (defaultValue))))
                    .toStdString()
                + "\n";
    }
    return text;
}

} // namespace ZTKR3Render
