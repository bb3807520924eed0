#pragma once

// Helpers for tests that run command-line programs on real files: a temporary folder, a command
// runner that keeps stdout and stderr apart, and audio files written and read through JUCE's formats.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace RenderTest
{

/** Audio as plain vectors, one per channel. */
struct Audio
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;

    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

/** A fresh folder in the system's temporary folder, removed with its contents at the end of the test. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ztkr3-test-XXXXXX").string();
        root = mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
        EXPECT_FALSE (root.empty());
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::string path (const std::string& name) const { return (root / name).string(); }

    /** Names of the entries in the folder, sorted. */
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator (root))
            names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path root;
};

inline std::string readTextFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

struct CommandResult
{
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

/** Runs a program with its arguments (no shell expansion), with extra environment variables given
    as NAME=VALUE, and returns its exit code, stdout and stderr. */
inline CommandResult runCommand (const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment = {})
{
    const TemporaryFolder capture;
    std::string command;
    for (const auto& variable : environment)
        command += variable.substr (0, variable.find ('=') + 1) +
                   shellQuoted (variable.substr (variable.find ('=') + 1)) + " ";
    for (const auto& argument : arguments)
        command += shellQuoted (argument) + " ";
    command +=
        "> " + shellQuoted (capture.path ("stdout")) + " 2> " + shellQuoted (capture.path ("stderr")) + " < /dev/null";

    const int status = std::system (command.c_str());
    CommandResult result;
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.standardOutput = readTextFile (capture.path ("stdout"));
    result.standardError = readTextFile (capture.path ("stderr"));
    return result;
}

/** Writes audio with one of JUCE's formats; the samples are converted as that format's writer does. */
inline void writeAudio (const std::string& path, const Audio& audio, juce::AudioFormat& format, int bitsPerSample)
{
    const juce::File file (path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << path;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), audio.sampleRate, static_cast<unsigned int> (audio.channels.size()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << path;
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& channel : audio.channels)
        pointers.push_back (channel.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()),
                                               static_cast<int> (audio.length())));
}

inline void writeFloatWav (const std::string& path, const Audio& audio)
{
    juce::WavAudioFormat wav;
    writeAudio (path, audio, wav, 32);
}

/** Reads a whole audio file; an unreadable file gives no channels. */
inline Audio readAudio (const std::string& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
    Audio audio;
    if (reader == nullptr)
        return audio;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

/** Index of the first sample where a and b differ, or -1; reported as a readable failure message. */
inline ::testing::AssertionResult sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "lengths differ: " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure()
                   << "first difference at sample " << i << ": " << a[i] << " and " << b[i];
    return ::testing::AssertionSuccess();
}

} // namespace RenderTest
