/*
 * Opens the renderer's input and fills an InputSource from either the built-in demo or an audio
 * file. The name, channels, rate and length are set for both, while a null reader is what later
 * tells InputSource::read to copy from memory. Problems come back as one line of text, empty on
 * success.
 */
#include "RenderFiles.h"

#include "DemoPerformance.h"

#include <cstdio>

namespace ZTKR3Render
{

namespace
{
constexpr double minSampleRate = 8000.0;   // Hz
constexpr double maxSampleRate = 768000.0; // Hz
constexpr int maxChannels = 2;
} // namespace

std::string inQuotes (const juce::String& text)
{
    return "'" + text.toStdString() + "'";
}

juce::File fileFromArgument (const std::string& path)
{
    // A relative path is taken from the current working directory; an absolute one replaces it.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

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
    // Set before the checks, so the source has its quoted name even when opening fails.
    const auto name = input.name = inQuotes (settings.inputPath);
    if (!file.exists())
        return "input file " + name + " does not exist";
    if (file.isDirectory())
        return "input " + name + " is a folder, not an audio file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The returned reader belongs to the caller, so the unique_ptr takes it over.
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
        return "cannot read " + name + ": not a readable WAV, AIFF or FLAC file";

    input.channels = static_cast<int> (input.reader->numChannels);
    input.sampleRate = input.reader->sampleRate;
    input.length = input.reader->lengthInSamples;
    if (input.channels < 1 || input.channels > maxChannels)
        return name + " has " + std::to_string (input.channels) + " channels; the plug-in takes 1 or 2";
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused too.
    if (!(input.sampleRate >= minSampleRate && input.sampleRate <= maxSampleRate))
    {
        char rate[32];
        // Whole rates print without decimals, as "4000"; others show two, as "7999.50".
        std::snprintf (rate, sizeof (rate), input.sampleRate == std::floor (input.sampleRate) ? "%.0f" : "%.2f",
                       input.sampleRate);
        return name + " has a sample rate of " + rate + " Hz; supported rates are 8000 to 768000 Hz";
    }
    return {};
}

} // namespace ZTKR3Render
