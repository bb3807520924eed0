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

/** The plug-in's parameters, one line each: ID, values, default. Message thread. */
std::string listParameters();

} // namespace ZTKR3Render
