#include "ZTKR3ToneMatch.h"

#include "ZTKR3Chain.h"
#include "ZTKR3QualitySwitch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace QVR
{

namespace
{
constexpr double pi = 3.141592653589793;

/** The amplifier's small-signal roll-off, as the order of the slope that the squeeze acts on, the
    mean of the factory programs at 44.1 kHz. Made by `zt-kr3-roll-off` (tools/response_plots). */
constexpr struct
{
    double hz, order;
} rollOff[] = {{2000, -1.31}, {3000, -0.75}, {3500, -0.31}, {4000, 0.22}, {4500, 1.02},  {5000, 2.23},  {5500, 3.59},
               {6000, 4.61},  {6500, 5.20},  {7000, 5.49},  {8000, 5.71}, {10000, 5.80}, {14000, 5.80}, {20000, 5.73}};

double rollOffOrder (double f) noexcept
{
    if (f <= rollOff[0].hz)
        return rollOff[0].order;
    for (std::size_t i = 1; i < std::size (rollOff); ++i)
        if (f <= rollOff[i].hz)
        {
            const auto &a = rollOff[i - 1], &b = rollOff[i];
            return a.order + (b.order - a.order) * (f - a.hz) / (b.hz - a.hz);
        }
    return std::end (rollOff)[-1].order;
}

/** The section is fitted from 20 Hz to 16 kHz (just past the top of the band that matters, so that
    15 kHz is not at the fit's edge), or to 0.45 of the host rate where that is lower. */
constexpr double fitFromHz = 20.0, fitToHz = 16000.0, fitToRateFraction = 0.45;
constexpr int fitPoints = 96;
} // namespace

double ToneMatch::squeezeDb (double f, double rate) noexcept
{
    const double x = pi * f / rate;
    return 20.0 * std::log10 (std::tan (x) / x);
}

double ToneMatch::curveDb (double f, double rate, Sharpening s) noexcept
{
    const auto z = std::polar (1.0, -2.0 * pi * f / rate);
    const auto sharpened = 1.0 + s.lead * (1.0 - z) + s.trim * (1.0 - z) * (1.0 - z);
    return 20.0 * std::log10 (std::cos (pi * f / rate) * std::abs (sharpened));
}

DSP::BiquadCoeffs ToneMatch::design (double hostRate, Quality quality) noexcept
{
    if (quality == Quality::standard)
        return {1.0, 0.0, 0.0, 0.0, 0.0};

    const double standardRate = hostRate * QualitySwitch::factorAt (hostRate, Quality::standard);
    const double rate = hostRate * QualitySwitch::factorAt (hostRate, quality);
    const double top = std::min (fitToHz, fitToRateFraction * hostRate);
    double frequencies[fitPoints], gainsDb[fitPoints];
    for (int i = 0; i < fitPoints; ++i)
    {
        const double f = fitFromHz * std::pow (top / fitFromHz, i / (fitPoints - 1.0));
        double brighter = rollOffOrder (f) * (squeezeDb (f, standardRate) - squeezeDb (f, rate));
        brighter +=
            QualitySwitch::curveMeansInSeries (quality) * curveDb (f, rate, QualitySwitch::sharpening (quality));
        frequencies[i] = f;
        gainsDb[i] = -brighter;
    }
    return DSP::fitMinimumPhase (frequencies, gainsDb, fitPoints, hostRate);
}

void ToneMatch::prepare (double hostRate) noexcept
{
    for (int q = 0; q < numQualities; ++q)
        sections[(std::size_t)q] = design (hostRate, (Quality)q);
}

void ToneMatch::run (Quality quality, double (*frame)[DSP::maxChannels], int count, int channels) noexcept
{
    if (quality == Quality::standard)
        return;
    const auto c = DSP::splat (sections[(std::size_t)quality]);
    // A pair's channels side by side: each value waits for the one before it, so the two
    // channels' waits overlap.
    const auto run = [&] (auto lane, int ch, int)
    {
        using V = decltype (lane);
        auto s = DSP::loadSection<V> (state, ch);
        for (int r = 0; r < count; ++r)
            DSP::store (frame[r] + ch, DSP::runBiquad (c, s, DSP::load<V> (frame[r] + ch)));
        DSP::saveSection (state, ch, s);
    };
    DSP::forEachLane<true> (channels, run, [] (int) { return 0; });
}

} // namespace QVR
