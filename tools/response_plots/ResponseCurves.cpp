/*
 * Measures the engine's gain over frequency by feeding it a tiny impulse and taking the Fourier
 * sum of what comes out. Each measurement builds its own engine, so no state passes from one curve
 * to the next. The control plots repeat it for each position of a control, with the other settings
 * at their defaults, and all curves share the caller's frequency list.
 */
#include "ResponseCurves.h"

#include "dsp/ZTKR3Dsp.h"

#include <cmath>
#include <complex>

namespace ResponsePlots
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double impulseAmplitude = 1.0 / 262144.0; // 2^-18: small enough to keep every stage linear
constexpr double responseSeconds = 2.0;             // long enough for the 7 Hz input coupling to settle
constexpr Settings defaults{1, 1, 1, 0, 0, 0, 0.5f, 0.705f, 0.705f, 0.5f, 1};

// Positions in Settings, also used as the parameter numbers given to the engine, so they must
// follow the same order.
enum Index
{
    mic = 3,
    mod = 4,
    amp = 5,
    treble = 7,
    bass = 8
};
} // namespace

// Each step multiplies by the same ratio; a count of 3 gives 20, about 632 and 20000 Hz. Count
// must be at least 2, since count - 1 is the divisor.
std::vector<double> plotFrequencies (int count)
{
    std::vector<double> f ((size_t)count);
    for (int i = 0; i < count; ++i)
        f[(size_t)i] = 20.0 * std::pow (1000.0, i / (count - 1.0));
    return f;
}

std::vector<double> smallSignalResponse (const Settings& settings, double sampleRate,
                                         const std::vector<double>& frequencies, QVR::Quality quality)
{
    QVR::ZTKR3Dsp dsp;
    const int block = 512;
    dsp.prepareToPlay (sampleRate, block, 1, 1);
    for (int i = 0; i < (int)settings.size(); ++i)
        dsp.parameterChanged (i, settings[(size_t)i]);
    dsp.prepareToPlay (sampleRate, block, 1, 1); // controls jump to their settings, states clear
    dsp.setQuality (quality);

    const int length = (int)(responseSeconds * sampleRate);
    std::vector<double> response ((size_t)length, 0.0);
    response[0] = impulseAmplitude;
    // The buffer is processed in place, input and output being the same pointer. At 48 kHz the
    // 96000 samples make 187 full blocks and a last one of 256.
    for (int start = 0; start < length; start += block)
    {
        double* ptr = response.data() + start;
        dsp.processDouble (std::min (block, length - start), &ptr, &ptr);
    }

    std::vector<double> gainDb;
    for (const double f : frequencies)
    {
        // Summing directly for one frequency, instead of using an FFT, lets the frequencies have
        // any spacing; the cost is a pass over the whole response for each.
        std::complex<double> sum = 0.0;
        const auto step = std::polar (1.0, -2.0 * pi * f / sampleRate);
        auto phasor = std::complex<double> (1.0);
        for (int t = 0; t < length; ++t)
        {
            sum += response[(size_t)t] * phasor;
            phasor *= step;
            if ((t & 1023) == 1023)
                phasor /= std::abs (phasor); // keep the rotation on the unit circle
        }
        // Dividing by the impulse's height makes an unchanged signal read 0 dB.
        gainDb.push_back (20.0 * std::log10 (std::abs (sum) / impulseAmplitude));
    }
    return gainDb;
}

std::vector<Plot> controlPlots (double sampleRate, const std::vector<double>& frequencies)
{
    struct Control
    {
        const char* name;
        const char* title;
        int index;
        std::vector<std::pair<float, const char*>> positions;
    };
    const Control controls[] = {
        {"amp", "AMP", amp, {{0.0f, "Tweed"}, {1.0f, "British"}, {2.0f, "Cali"}}},
        {"mod", "MOD", mod, {{0.0f, "Clean"}, {1.0f, "Hi Gain"}, {2.0f, "Hot Wired"}}},
        {"mic", "MIC", mic, {{0.0f, "Clasic"}, {1.0f, "Center"}, {2.0f, "Off Axis"}}},
        {"treble", "TREBLE", treble, {{0.0f, "0"}, {0.5f, "0.5"}, {1.0f, "1"}}},
        {"bass", "BASS", bass, {{0.0f, "0"}, {0.5f, "0.5"}, {1.0f, "1"}}},
    };

    std::vector<Plot> plots;
    for (const auto& control : controls)
    {
        Plot plot{control.name, control.title, {}};
        for (const auto& [value, label] : control.positions)
        {
            // A fresh copy for each position keeps one control's change out of the next curve.
            auto settings = defaults;
            settings[(size_t)control.index] = value;
            plot.curves.push_back ({label, smallSignalResponse (settings, sampleRate, frequencies)});
        }
        plots.push_back (std::move (plot));
    }
    return plots;
}

} // namespace ResponsePlots
