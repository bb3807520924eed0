#pragma once

#include "RenderArguments.h"

#include <functional>
#include <string>

namespace ZTKR3Render
{

/** Levels of a rendered output over all its channels, and the speed of the plug-in. */
struct RenderFigures
{
    double peakDbfs = 0.0;
    double rmsDbfs = 0.0;
    double realTimeFactor = 0.0; // seconds of audio per second spent in the plug-in's block calls
};

/** Told, now and then, the fraction of the render done so far (0..1) and the input's length in seconds. */
using ProgressCallback = std::function<void (double fractionDone, double inputSeconds)>;

/** Renders settings.inputPath (or the demo) to settings.outputPath and writes settings.saveStatePath.
    Returns an empty string on success, else one line naming the problem; nothing is left at the output
    paths then. Needs JUCE's message machinery (ScopedJuceInitialiser_GUI); message thread. */
std::string renderFile (const RenderSettings& settings, RenderFigures& figures, const ProgressCallback& progress);

/** The plug-in's factory programs, one "NUMBER<tab>NAME" line each. Message thread. */
std::string listPrograms();

/** Appends the plug-in's parameters to listing, one line each: ID, values, the value in effect once
    the settings' state, program and --set values are applied, default. Returns an empty string on
    success, else one line naming the problem. Message thread. */
std::string listParameters (const RenderSettings& settings, std::string& listing);

} // namespace ZTKR3Render
