#pragma once

// The renderer's files: the input (a file or the demo) and the outputs, written beside their
// targets and moved into place only once complete.

#include "RenderArguments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ZTKR3Render
{

constexpr int integerOutputBits = 24;
constexpr int floatOutputBits = 32;
constexpr double integerFullScale = 8388608.0; // 2^23: one 24-bit step is 1 / integerFullScale

std::string inQuotes (const juce::String& text);
juce::File fileFromArgument (const std::string& path);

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

/** Opens settings.inputPath, or renders the demo; returns one line naming the problem, if any. */
std::string openInput (const RenderSettings& settings, InputSource& input);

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

} // namespace ZTKR3Render
