#include "AliasRatio.h"

#include <unsupported/Eigen/FFT>

#include <cmath>
#include <complex>
#include <stdexcept>

namespace AliasRatio
{
std::vector<float> testTone (int sampleRate, int toneHz)
{
    const double amplitude = std::pow (10.0, toneDbfs / 20.0);
    std::vector<float> tone ((size_t)std::lround (renderSeconds * sampleRate));
    for (size_t t = 0; t < tone.size(); ++t)
        // The phase is reduced to one period first: t * toneHz would lose precision in the sine.
        tone[t] = (float)(amplitude * std::sin (2.0 * M_PI * double ((long long)t * toneHz % sampleRate) / sampleRate));
    return tone;
}

std::vector<double> powerSpectrum (const std::vector<float>& output, int sampleRate)
{
    const auto start = (size_t)std::lround (analysisStartSeconds * sampleRate), length = (size_t)sampleRate;
    if (output.size() < start + length)
        throw std::invalid_argument ("the output is shorter than the analysed second");

    // Eigen's FFT takes any length, so the bins are exactly 1 Hz wide at 44.1 kHz as at 48 kHz.
    const std::vector<double> second (output.begin() + (long)start, output.begin() + (long)(start + length));
    std::vector<std::complex<double>> bins;
    Eigen::FFT<double> fft;
    fft.fwd (bins, second);

    std::vector<double> power (length / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (bins[k]);
    return power;
}

double signalToAliasDb (const std::vector<double>& spectrum, int toneHz)
{
    const auto nyquist = spectrum.size() - 1;
    double harmonics = 0.0, rest = 0.0;
    for (size_t k = 1; k <= nyquist; ++k)
        (k % (size_t)toneHz == 0 && k < nyquist ? harmonics : rest) += spectrum[k];
    return 10.0 * std::log10 (harmonics / rest);
}
} // namespace AliasRatio
