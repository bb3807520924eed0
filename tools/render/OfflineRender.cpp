#include "OfflineRender.h"

#include "DemoPerformance.h"
#include "qvr_base_processor/QVRQualityPreference.h"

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

/** The plug-in at the quality given, whatever the user's settings file says (it is not read). */
Plugin createPlugin (QVR::Quality quality)
{
    QVR::QualityPreference::get().fix (quality);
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

/** The input: a file read block by block, or the demo held in memory. */
struct InputSource
{
    std::string name;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 length = 0;

    /** Fills the first n samples of into with the input from sample start on, zeros past its end. */
    bool read (juce::AudioBuffer<float>& into, juce::int64 start, int n) const
    {
        if (reader != nullptr)
            return reader->read (&into, 0, n, start, true, channels > 1);

        into.clear (0, n);
        const auto available = static_cast<int> (std::clamp<juce::int64> (length - start, 0, n));
        for (int c = 0; c < channels; ++c)
            into.copyFrom (c, 0, demo, c, static_cast<int> (std::min (start, length)), available);
        return true;
    }
};

std::string openInput (const RenderSettings& settings, InputSource& input)
{
    if (settings.inputPath.empty())
    {
        const auto demo = renderDemoPerformance (demoSampleRate);
        input.name = "the demo";
        input.sampleRate = demoSampleRate;
        input.channels = 1;
        input.length = static_cast<juce::int64> (demo.size());
        input.demo.setSize (1, static_cast<int> (demo.size()));
        std::copy (demo.begin(), demo.end(), input.demo.getWritePointer (0));
        return {};
    }

    const auto file = fileFromArgument (settings.inputPath);
    const auto name = input.name = inQuotes (settings.inputPath);
    if (!file.exists())
        return "input file " + name + " does not exist";
    if (file.isDirectory())
        return "input " + name + " is a folder, not an audio file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
        return "cannot read " + name + ": not a readable WAV, AIFF or FLAC file";

    input.channels = static_cast<int> (input.reader->numChannels);
    input.sampleRate = input.reader->sampleRate;
    input.length = input.reader->lengthInSamples;
    if (input.channels < 1 || input.channels > maxChannels)
        return name + " has " + std::to_string (input.channels) + " channels; the plug-in takes 1 or 2";
    if (!(input.sampleRate >= minSampleRate && input.sampleRate <= maxSampleRate))
    {
        char rate[32];
        std::snprintf (rate, sizeof (rate), input.sampleRate == std::floor (input.sampleRate) ? "%.0f" : "%.2f",
                       input.sampleRate);
        return name + " has a sample rate of " + rate + " Hz; supported rates are 8000 to 768000 Hz";
    }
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

/** A --at change, at its frame of the input. */
struct TimedChange
{
    juce::int64 frame = 0;
    ParameterChange change;
};

/** The --at changes in time order (changes at the same frame in the order given). */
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

template <typename Sample> void processSilentBlock (juce::AudioProcessor& plugin, int numChannels, int blockSize)
{
    juce::AudioBuffer<Sample> silence (numChannels, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}

/** Sets the plug-in up as a host does: state, then program, then the --set values. */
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

/** A file written beside its target and moved into place only by commit(); removed when not committed. */
class PendingFile
{
public:
    explicit PendingFile (const std::string& path) : target (fileFromArgument (path)), temporary (target) {}

    std::unique_ptr<juce::FileOutputStream> createStream() const
    {
        if (target.isDirectory()) // moving the file there would replace an empty folder
            return nullptr;
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        return stream->openedOk() ? std::move (stream) : nullptr;
    }

    std::string cannotWrite() const
    {
        return "cannot write " + inQuotes (target.getFullPathName()) +
               (target.isDirectory()                        ? ": it is a folder"
                : target.getParentDirectory().isDirectory() ? ""
                                                            : ": its folder does not exist");
    }

    bool commit() { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

/** The output WAV file, written block by block beside its target. */
class OutputWav
{
public:
    explicit OutputWav (const std::string& path) : file (path) {}

    std::string open (double sampleRate, int channels, int maxBlock, bool floatSamples)
    {
        auto stream = file.createStream();
        if (stream == nullptr)
            return file.cannotWrite();
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels),
                                           floatSamples ? floatOutputBits : integerOutputBits, {}, 0));
        if (writer == nullptr)
            return file.cannotWrite();
        stream.release(); // the writer owns it now
        if (!floatSamples)
            integers.assign (static_cast<size_t> (channels), std::vector<int> (static_cast<size_t> (maxBlock)));
        return {};
    }

    /** Appends the first n samples of audio. */
    std::string write (const juce::AudioBuffer<float>& audio, int n)
    {
        if (integers.empty())
            return writer->writeFromAudioSampleBuffer (audio, 0, n) ? std::string() : file.cannotWrite();

        // Rounded to the nearest 24-bit step and clipped, without dither. The writer takes 32-bit
        // integers and keeps their top 24 bits.
        std::vector<const int*> pointers;
        for (size_t c = 0; c < integers.size(); ++c)
        {
            for (int i = 0; i < n; ++i)
            {
                const double step =
                    std::round (static_cast<double> (audio.getSample (static_cast<int> (c), i)) * integerFullScale);
                integers[c][static_cast<size_t> (i)] =
                    static_cast<int> (std::clamp (step, -integerFullScale, integerFullScale - 1.0)) * 256;
            }
            pointers.push_back (integers[c].data());
        }
        pointers.push_back (nullptr);
        return writer->write (pointers.data(), n) ? std::string() : file.cannotWrite();
    }

    std::string close()
    {
        const bool flushed = writer->flush();
        writer.reset();
        return flushed ? std::string() : file.cannotWrite();
    }

    bool commit() { return file.commit(); }

private:
    PendingFile file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::vector<int>> integers; // one block per channel, for 24-bit output
};

/** Sums of a signal for its peak and RMS level. */
struct LevelMeter
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    double count = 0.0;

    void add (const juce::AudioBuffer<float>& audio, int n)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
            {
                const double x = audio.getSample (c, i);
                peak = std::max (peak, std::abs (x));
                sumOfSquares += x * x;
            }
        count += static_cast<double> (audio.getNumChannels()) * n;
    }
};

double toDbfs (double level)
{
    return level > 0.0 ? 20.0 * std::log10 (level) : -std::numeric_limits<double>::infinity();
}

/** Feeds the input through the plug-in block by block in the sample type Sample and writes the output,
    shifted back by latencyToCompensate samples so that it has the input's length. */
template <typename Sample>
std::string process (juce::AudioProcessor& plugin, const InputSource& input, OutputWav& output,
                     const RenderSettings& settings, const std::vector<TimedChange>& automation,
                     int latencyToCompensate, RenderFigures& figures, const ProgressCallback& progress)
{
    const int channels = input.channels, blockSize = settings.blockSize;
    const juce::int64 total = input.length + latencyToCompensate;
    const juce::int64 progressStep = std::max<juce::int64> (blockSize, total / progressUpdatesPerRender);
    const double inputSeconds = static_cast<double> (input.length) / input.sampleRate;
    juce::AudioBuffer<float> in (channels, blockSize), out (channels, blockSize);
    juce::AudioBuffer<Sample> block (channels, blockSize);
    juce::MidiBuffer midi;
    LevelMeter meter;
    std::chrono::steady_clock::duration spent{};

    auto nextChange = automation.begin();
    for (juce::int64 start = 0, nextProgress = 0, end = 0; start < total; start = end)
    {
        // Changes due now reach the plug-in with this block, which ends where the next one is due.
        for (; nextChange != automation.end() && nextChange->frame <= start; ++nextChange)
            nextChange->change.apply();
        end = std::min<juce::int64> (start + blockSize, total);
        if (nextChange != automation.end())
            end = std::min (end, nextChange->frame);
        const int n = static_cast<int> (end - start);
        if (!input.read (in, start, n))
            return "cannot read " + input.name + ": the file is damaged";
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, static_cast<Sample> (in.getSample (c, i)));

        const auto before = std::chrono::steady_clock::now();
        if (settings.bypass)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);
        spent += std::chrono::steady_clock::now() - before;
        midi.clear();

        // The first latencyToCompensate samples of the plug-in's output come before the input's first.
        const int skip = static_cast<int> (std::clamp<juce::int64> (latencyToCompensate - start, 0, n));
        for (int c = 0; c < channels; ++c)
            for (int i = skip; i < n; ++i)
                out.setSample (c, i - skip, static_cast<float> (block.getSample (c, i)));
        meter.add (out, n - skip);
        if (auto error = output.write (out, n - skip); !error.empty())
            return error;

        if (progress && start >= nextProgress)
        {
            progress (static_cast<double> (start) / static_cast<double> (total), inputSeconds);
            nextProgress += progressStep;
        }
    }
    if (progress)
        progress (1.0, inputSeconds);

    const double seconds = std::chrono::duration<double> (spent).count();
    figures.peakDbfs = toDbfs (meter.peak);
    figures.rmsDbfs = toDbfs (meter.count > 0 ? std::sqrt (meter.sumOfSquares / meter.count) : 0.0);
    figures.realTimeFactor = seconds > 0.0 ? static_cast<double> (total) / input.sampleRate / seconds : 0.0;
    return {};
}

std::string writeState (PendingFile& file, juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto stream = file.createStream();
    if (stream == nullptr || !stream->write (state.getData(), state.getSize()))
        return file.cannotWrite();
    stream->flush();
    return stream->getStatus().wasOk() ? std::string() : file.cannotWrite();
}

} // namespace

std::string renderFile (const RenderSettings& settings, RenderFigures& figures, const ProgressCallback& progress)
{
    InputSource input;
    if (auto error = openInput (settings, input); !error.empty())
        return error;

    const auto plugin = createPlugin (settings.quality);
    if (auto error = setUp (*plugin, settings, input.sampleRate, input.channels); !error.empty())
        return error;

    std::vector<TimedChange> automation;
    if (auto error = readAutomation (*plugin, settings, input, automation); !error.empty())
        return error;

    OutputWav output (settings.outputPath);
    if (auto error = output.open (input.sampleRate, input.channels, settings.blockSize, settings.floatOutput);
        !error.empty())
        return error;

    const int latency = settings.raw ? 0 : plugin->getLatencySamples();
    const auto error = settings.doublePrecision
                           ? process<double> (*plugin, input, output, settings, automation, latency, figures, progress)
                           : process<float> (*plugin, input, output, settings, automation, latency, figures, progress);
    if (!error.empty())
        return error;
    if (auto closeError = output.close(); !closeError.empty())
        return closeError;

    std::unique_ptr<PendingFile> stateFile;
    if (!settings.saveStatePath.empty())
    {
        stateFile = std::make_unique<PendingFile> (settings.saveStatePath);
        if (auto stateError = writeState (*stateFile, *plugin); !stateError.empty())
            return stateError;
    }

    if (!output.commit() || (stateFile != nullptr && !stateFile->commit()))
        return "cannot move the finished files into place beside " + inQuotes (settings.outputPath);
    return {};
}

std::string listPrograms()
{
    const auto plugin = createPlugin (QVR::Quality::standard);
    std::string text;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        text += std::to_string (i) + "\t" + plugin->getProgramName (i).toStdString() + "\n";
    return text;
}

std::string listParameters (const RenderSettings& settings, std::string& listing)
{
    const auto plugin = createPlugin (settings.quality);
    if (auto error = setUp (*plugin, settings, 48000.0, 2); !error.empty())
        return error;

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

        const auto text = [ranged] (float normalised)
        {
            return ranged->isDiscrete() ? ranged->getText (normalised, 64)
                                        : juce::String (ranged->convertFrom0to1 (normalised));
        };
        listing += (ranged->getParameterID() + "\t" + values + "\tvalue " + text (ranged->getValue()) + "\tdefault " +
                    text (ranged->getDefaultValue()))
                       .toStdString() +
                   "\n";
    }
    return {};
}

} // namespace ZTKR3Render
