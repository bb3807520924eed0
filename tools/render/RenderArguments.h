#pragma once

#include "qvr_dsp/QVRQuality.h"

#include <string>
#include <utility>
#include <vector>

namespace ZTKR3Render
{

/** A moment of the input: seconds, or a sample frame. */
struct RenderTime
{
    double seconds = 0.0;
    long long frame = 0;
    bool inFrames = false;

    /** The frame at a sample rate in Hz (seconds are rounded to the nearest frame). */
    long long frameAt (double sampleRate) const;
    /** As the user wrote it, for messages. */
    std::string text;
};

/** --at TIME NAME=VALUE: a parameter change at a moment of the input. */
struct TimedSetting
{
    RenderTime time;
    std::string name, value;
};

/** What one run of zt-kr3-render does, as read from its command line. Names and values given to
    --program and --set are checked against the plug-in later, when it exists. */
struct RenderSettings
{
    enum class Action
    {
        render,
        help,
        listPrograms,
        listParameters,
        version
    };

    Action action = Action::render;
    std::string inputPath; // empty: the built-in demo
    std::string outputPath;
    std::string program;                                                // number or name; empty: none
    std::vector<std::pair<std::string, std::string>> parameterSettings; // --set NAME=VALUE, in order
    std::vector<TimedSetting> automation;                               // --at, in order
    std::string statePath;
    std::string saveStatePath;
    int blockSize = 512;
    QVR::Quality quality = QVR::Quality::standard; // in place of the user's preference
    bool bypass = false;
    bool doublePrecision = false;
    bool floatOutput = false;
    bool raw = false;
    bool stats = false;
};

/** The settings, or a one-line message naming what is wrong with the command line. */
struct ParsedArguments
{
    RenderSettings settings;
    std::string error;
};

/** Largest block size the renderer accepts, in samples. */
constexpr int maxBlockSize = 65536;

/** Reads the command line (without the program name). Pure; any thread. */
ParsedArguments parseRenderArguments (const std::vector<std::string>& arguments);

/** The text printed by --help. */
std::string renderUsage();

} // namespace ZTKR3Render
