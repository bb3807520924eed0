#pragma once

#include <vector>

/** The signal-to-alias ratio of a tone through a nonlinear plug-in. A sine of a whole number of Hz
    goes in; one second of the output, starting once the plug-in has settled, is taken apart into
    1 Hz bins (a DFT of exactly one second, rectangular window), so that the tone's harmonics each
    fall on a bin and whatever the plug-in folded back from above Nyquist lands between them. */
namespace AliasRatio
{
constexpr double renderSeconds = 2.0;
constexpr double analysisStartSeconds = 0.5; // past the input coupling's and the smoothers' settling
constexpr double toneDbfs = -6.0;

/** renderSeconds of the test sine at toneDbfs. */
std::vector<float> testTone (int sampleRate, int toneHz);

/** The power of bins 0 Hz to sampleRate / 2 of the second of output from analysisStartSeconds on;
    the output is at least that long. */
std::vector<double> powerSpectrum (const std::vector<float>& output, int sampleRate);

/** The energy at the bins of the tone's harmonics below Nyquist over the energy in every other bin
    from 1 Hz up to Nyquist, in dB. The spectrum is powerSpectrum's, of one sampleRate. */
double signalToAliasDb (const std::vector<double>& spectrum, int toneHz);
} // namespace AliasRatio
