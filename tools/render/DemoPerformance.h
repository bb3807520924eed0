#pragma once

#include <vector>

namespace ZTKR3Render
{

/** Rate at which the renderer plays the demo, in Hz. */
constexpr double demoSampleRate = 48000.0;

/** Length of the demo, in seconds. */
constexpr double demoLengthSeconds = 8.0;

/** Peak level of the demo, in dBFS. */
constexpr double demoPeakDbfs = -6.0;

/** Synthesises the built-in demo: a clean electric-guitar DI take (power chords, a single-note line,
    a palm-muted chug) of demoLengthSeconds, mono, at sampleRate (Hz), peaking at demoPeakDbfs.
    The same rate always gives the same samples. Any thread; allocates. */
std::vector<float> renderDemoPerformance (double sampleRate);

} // namespace ZTKR3Render
