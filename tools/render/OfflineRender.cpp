/*
 * Runs a plug-in offline over an input signal and writes the result to disk, and lists the
 * plug-in's programs and parameters as text. A render opens the input first, since its rate and
 * channel count decide how the plug-in is set up, then resolves the timed changes, streams blocks
 * through the plug-in, and commits the output once everything has been written. Errors travel as
 * strings, with an empty one meaning success, so each step returns early on the first message. The
 * plug-in instance is local to each call.
 */
#include "OfflineRender.h"

#include "PluginSetup.h"
#include "RenderFiles.h"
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
constexpr int progressUpdatesPerRender = 100;

using Plugin = std::unique_ptr<juce::AudioProcessor>;

/** The plug-in at the quality given, whatever the user's settings file says (it is not read). */
Plugin createPlugin (QVR::Quality quality)
{
    // Fixed before the factory call, so the choice is already in force while the plug-in is being
    // constructed.
    QVR::QualityPreference::get().fix (quality);
    return Plugin (createPluginFilter());
}

/** Sums of a signal for its peak and RMS level. */
struct LevelMeter
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    double count = 0.0;

    // Takes the first n frames of every channel; count grows by channels times n, so the RMS
    // averages over all channels together. With n at 0 nothing changes.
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

// Converts a linear level, so 0.5 gives about -6.02. Zero has no logarithm and is mapped to minus
// infinity explicitly.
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
    // The plug-in is run past the input's end to push out its delayed tail: 48000 input frames
    // with a latency of 64 take 48064 frames, of which the first 64 are dropped. The read below is
    // therefore also asked for frames beyond input.length.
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
        // Changes up to start are already applied, so the next one lies after it and the block
        // holds at least one frame. This relies on the changes being sorted by frame. With blocks
        // of 512 and a change at 700, the blocks run 0 to 512, 512 to 700, then 700 to 1212.
        end = std::min<juce::int64> (start + blockSize, total);
        if (nextChange != automation.end())
            end = std::min (end, nextChange->frame);
        const int n = static_cast<int> (end - start);
        if (!input.read (in, start, n))
            return "cannot read " + input.name + ": the file is damaged";
        // The last flag keeps the existing allocation when a block is shorter than the full size.
        // Old content need not survive, as every sample is overwritten next.
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, static_cast<Sample> (in.getSample (c, i)));

        // Only the block call is timed; file access, sample conversion and metering stay out of
        // the speed figure.
        const auto before = std::chrono::steady_clock::now();
        if (settings.bypass)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);
        spent += std::chrono::steady_clock::now() - before;
        midi.clear();

        // The first latencyToCompensate samples of the plug-in's output come before the input's first.
        const int skip = static_cast<int> (std::clamp<juce::int64> (latencyToCompensate - start, 0, n));
        // Kept samples move to the front of out. With a latency of 700 and blocks of 512, the
        // first block is skipped whole and the second skips 188, writing 324 frames.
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
    // The loop reports where a block starts, which is always short of total, so completion needs
    // its own call. A failed render returns before reaching it.
    if (progress)
        progress (1.0, inputSeconds);

    const double seconds = std::chrono::duration<double> (spent).count();
    figures.peakDbfs = toDbfs (meter.peak);
    figures.rmsDbfs = toDbfs (meter.count > 0 ? std::sqrt (meter.sumOfSquares / meter.count) : 0.0);
    // Counts the latency frames too, since the plug-in processed them: 10 s of audio in 0.5 s
    // gives 20. Zero stands for no measurable time.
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
    // Buffered bytes may fail only when flushed, so the status is checked afterwards.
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

    // Each change points at a parameter owned by the plug-in, which must outlive this list.
    // Reading them only converts the values; they are applied during processing.
    std::vector<TimedChange> automation;
    if (auto error = readAutomation (*plugin, settings, input, automation); !error.empty())
        return error;

    OutputWav output (settings.outputPath);
    if (auto error = output.open (input.sampleRate, input.channels, settings.blockSize, settings.floatOutput);
        !error.empty())
        return error;

    // Read after setUp, once the plug-in is prepared with its settings, and held for the whole
    // render. Raw output keeps the plug-in's delay and still has the input's length, so the
    // delayed tail is cut.
    const int latency = settings.raw ? 0 : plugin->getLatencySamples();
    // The sample type must match the precision setUp chose from the same flag.
    const auto error = settings.doublePrecision
                           ? process<double> (*plugin, input, output, settings, automation, latency, figures, progress)
                           : process<float> (*plugin, input, output, settings, automation, latency, figures, progress);
    if (!error.empty())
        return error;
    if (auto closeError = output.close(); !closeError.empty())
        return closeError;

    std::unique_ptr<PendingFile> stateFile;
    // Taken after processing, so the saved state includes the automation changes applied on the
    // way.
    if (!settings.saveStatePath.empty())
    {
        stateFile = std::make_unique<PendingFile> (settings.saveStatePath);
        if (auto stateError = writeState (*stateFile, *plugin); !stateError.empty())
            return stateError;
    }

    // Both files are fully written before either is moved, and a failed output commit leaves the
    // state file uncommitted.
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
    // No input is opened here, so a fixed rate and stereo stand in to let setUp apply the
    // settings.
    if (auto error = setUp (*plugin, settings, 48000.0, 2); !error.empty())
        return error;

    for (auto* parameter : plugin->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Parameter lookup by ID uses the same cast, so a parameter skipped here cannot be set by
        // name either.
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        juce::String values;
        if (ranged->isDiscrete())
        {
            // The number shown is the position in this list, which is also what a setting accepts
            // in place of the name.
            const auto choices = ranged->getAllValueStrings();
            for (int i = 0; i < choices.size(); ++i)
                values << (i > 0 ? ", " : "") << i << " " << choices[i];
        }
        else
            values << range.start << " to " << range.end;

        // Parameters hold values normalised to 0..1. Continuous ones are converted back to their
        // own units, the ones settings are given in: on a linear range of 0 to 10, 0.25 prints as
        // 2.5.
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
