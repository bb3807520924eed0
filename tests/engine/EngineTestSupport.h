#pragma once

#include "ZTKR3Parameters.h"
#include "dsp/ZTKR3Dsp.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace QVR
{

/** Read access to the engine's internals and its compile-time test seams. */
struct ZTKR3DspTestAccess
{
    using Dsp = ZTKR3Dsp;

    static int oversampling (const Dsp& d) { return d.oversampler().factor; }
    static double phaseTap (const Dsp& d, int p, int k) { return d.oversampler().filters().upsamplerPhases[p][k]; }
    static double decimatorTap (const Dsp& d, int k) { return d.oversampler().filters().downsamplerTaps[k]; }
    static const std::array<double, Dsp::numSmoothedSlots>& targets (const Dsp& d) { return d.targets; }
    static const std::array<double, Dsp::numSmoothedSlots>& smoothed (const Dsp& d) { return d.smoothed; }
    static double smoothingCoeff (const Dsp& d) { return d.smoothingCoeff; }
    static const std::array<DSP::BiquadCoeffs, 3>& tonePending (const Dsp& d) { return d.toneStack().pending; }
    static const std::array<DSP::BiquadCoeffs, 3>& toneFadeIn (const Dsp& d) { return d.toneStack().fadeIn; }
    static double toneRamp (const Dsp& d) { return d.toneStack().ramp; }
    static bool tonePendingFlag (const Dsp& d) { return d.toneStack().pendingFlag; }
    static bool powerOn (const Dsp& d) { return d.powerOn; }
    static int micPosition (const Dsp& d) { return d.micPosition; }

    /** The build of the block code that the engine runs (the best this machine has, unless set). */
    using Build = Dsp::Build;
    static Build build (const Dsp& d) { return d.build; }
    static void setBuild (Dsp& d, Build b) { d.build = b; }

    /** The engine with a straight wire in place of the amplifier chain. */
    static void processWire (Dsp& d, int n, const double* const* in, double* const* out)
    {
        d.process<Dsp::Chain::wire, Dsp::Lanes::pairs> (n, in, out);
    }

    /** The amplifier with every channel in its own scalar lane (no stereo pairs). */
    static void processScalar (Dsp& d, int n, const double* const* in, double* const* out)
    {
        d.process<Dsp::Chain::amplifier, Dsp::Lanes::scalar> (n, in, out);
    }
};

} // namespace QVR

namespace EngineTest
{

using Dsp = QVR::ZTKR3Dsp;
using Access = QVR::ZTKR3DspTestAccess;
using Signal = std::vector<std::vector<double>>; // [channel][sample]

using namespace ZTKR3Parameter;

/** Real parameter values in index order. */
using Settings = std::array<float, 11>;

constexpr Settings defaults{1, 1, 1, 0, 0, 0, 0.5f, 0.705f, 0.705f, 0.5f, 1};

struct Program
{
    const char* name;
    Settings values;
};

/** The thirteen factory programs as real values (a three-way choice at 0.5 is index 1). */
inline const std::array<Program, 13>& factoryPrograms()
{
    static const std::array<Program, 13> programs{{
        {"Default", {1, 1, 1, 0, 0, 0, 0.5f, 0.705f, 0.705f, 0.5f, 1}},
        {"Bass Man", {1, 1, 1, 0, 0, 0, 0.719496f, 0.705f, 0.705f, 0.5f, 1}},
        {"Funk", {1, 1, 1, 1, 0, 0, 0.642667f, 0.823093f, 0.829307f, 0.298864f, 1}},
        {"Plexi", {1, 1, 1, 1, 1, 1, 0.393519f, 0.705f, 0.705f, 0.5f, 1}},
        {"Tamblo", {1, 1, 1, 1, 1, 0, 0.393519f, 0.705f, 0.705f, 0.37587f, 1}},
        {"Boogie", {1, 1, 1, 2, 2, 2, 0.362003f, 0.705f, 0.705f, 0.5f, 1}},
        {"Blues Break", {1, 1, 1, 0, 0, 1, 0.376722f, 0.778118f, 1, 0.5f, 1}},
        {"Orlen", {1, 1, 1, 2, 2, 1, 0.362003f, 0.705f, 0.705f, 1, 1}},
        {"Slap Bass", {1, 1, 1, 2, 0, 0, 0.659055f, 0.705f, 0.705f, 0.186612f, 1}},
        {"Metall", {1, 1, 1, 2, 2, 2, 0.376722f, 0.828153f, 0.823732f, 1, 1}},
        {"SVT Bass", {1, 1, 1, 2, 0, 0, 0.376722f, 0.705f, 0.705f, 0.5f, 1}},
        {"Killer Metal", {1, 1, 1, 1, 2, 2, 0.376722f, 0.766257f, 1, 1, 1}},
        {"King Bass", {1, 1, 1, 1, 1, 0, 0.376722f, 0.818015f, 0.763132f, 0.389062f, 1}},
    }};
    return programs;
}

/** A program's or a case's name as part of a test name: letters and digits only. */
inline std::string testName (std::string name)
{
    name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return !std::isalnum ((unsigned char)c); }),
                name.end());
    return name;
}

inline void applySettings (Dsp& dsp, const Settings& s)
{
    for (int i = 0; i < 11; ++i)
        dsp.parameterChanged (i, s[(size_t)i]);
}

/** Prepared at `rate` with `settings` already smoothed in (a second, identical preparation
    jumps the smoothed values to their targets and clears every state). */
inline void prepareWith (Dsp& dsp, double rate, int channels, const Settings& settings, int block = 512)
{
    dsp.prepareToPlay (rate, block, channels, channels);
    applySettings (dsp, settings);
    dsp.prepareToPlay (rate, block, channels, channels);
}

inline Signal silence (int channels, int length)
{
    return Signal ((size_t)channels, std::vector<double> ((size_t)length, 0.0));
}

inline Signal impulse (int channels, int length, double amplitude, int at = 0)
{
    auto s = silence (channels, length);
    for (auto& c : s)
        c[(size_t)at] = amplitude;
    return s;
}

/** Runs `input` through `process` (engine, n, in, out) in blocks of `block`, in place. */
template <typename Process> Signal renderWith (Dsp& dsp, Signal signal, int block, Process&& process)
{
    const int channels = (int)signal.size();
    const int length = channels > 0 ? (int)signal[0].size() : 0;
    std::vector<double*> ptrs ((size_t)channels);
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        for (int ch = 0; ch < channels; ++ch)
            ptrs[(size_t)ch] = signal[(size_t)ch].data() + start;
        process (dsp, n, ptrs.data(), ptrs.data());
    }
    return signal;
}

inline Signal render (Dsp& dsp, Signal signal, int block = 256)
{
    return renderWith (dsp, std::move (signal), block,
                       [] (Dsp& d, int n, double* const* in, double* const* out) { d.processDouble (n, in, out); });
}

/** A guitar-like test signal: a decaying harmonic tone, different per channel. */
inline Signal pluck (int channels, int length, double rate, double amplitude = 0.3)
{
    auto s = silence (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int t = 0; t < length; ++t)
        {
            const double time = t / rate;
            const double f = 110.0 * (1 + ch);
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2 * M_PI * f * h * time + ch) / h;
            s[(size_t)ch][(size_t)t] = amplitude * v * std::exp (-3.0 * std::fmod (time, 0.5));
        }
    return s;
}

/** Magnitude of a BiquadCoeffs cascade at f Hz. */
inline double cascadeMagnitude (const QVR::DSP::BiquadCoeffs* sections, int count, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2 * M_PI * f / fs);
    std::complex<double> h = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& c = sections[i];
        h *= (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    }
    return std::abs (h);
}

/** Magnitude of an SvfCoeffs section (five consecutive values g, R, cHP, cBP, cLP) at f Hz. */
inline double svfMagnitude (const double* c, double f, double fs)
{
    const double g = c[0], R = c[1];
    const auto z1 = std::polar (1.0, -2 * M_PI * f / fs);
    const auto num =
        c[2] * (1.0 - z1) * (1.0 - z1) + c[3] * g * (1.0 - z1 * z1) + c[4] * g * g * (1.0 + z1) * (1.0 + z1);
    const auto den = (1 + 2 * R * g + g * g) + 2 * (g * g - 1) * z1 + (1 - 2 * R * g + g * g) * z1 * z1;
    return std::abs (num / den);
}

inline double dB (double gain)
{
    return 20 * std::log10 (gain);
}

} // namespace EngineTest
