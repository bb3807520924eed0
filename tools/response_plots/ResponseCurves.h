#pragma once

#include "qvr_dsp/QVRQuality.h"

#include <array>
#include <string>
#include <vector>

namespace ResponsePlots
{

/** Real parameter values in index order (0 Power .. 10 Mix). */
using Settings = std::array<float, 11>;

/** One curve: the engine's small-signal gain in dB at each of `frequencies`. */
struct Curve
{
    std::string label;
    std::vector<double> gainDb;
};

/** One picture: the curves of one control's positions, everything else at its default. */
struct Plot
{
    std::string name; // file name without extension
    std::string title;
    std::vector<Curve> curves;
};

/** Log-spaced frequencies from 20 Hz to 20 kHz. */
std::vector<double> plotFrequencies (int count);

/** The whole engine's response to a small impulse (every op-amp stage inside its rest entries,
    so the engine is linear), as gain in dB at each frequency. */
std::vector<double> smallSignalResponse (const Settings& settings, double sampleRate,
                                         const std::vector<double>& frequencies,
                                         QVR::Quality quality = QVR::Quality::standard);

/** The AMP, MOD and MIC positions and TREBLE and BASS at 0, 0.5 and 1. */
std::vector<Plot> controlPlots (double sampleRate, const std::vector<double>& frequencies);

} // namespace ResponsePlots
