// zt-kr3-roll-off: measures the amplifier's small-signal roll-off that the tone match acts on and
// prints it as ZTKR3ToneMatch.cpp's rollOff table, from the engine as it is built:
//
//   zt-kr3-roll-off [SAMPLE_RATE]     (44100 by default, where the table was made)
//
// At each frequency, for each factory program: Highest's response less its tone match and
// less the antialiased curves' roll-off, over Standard's, divided by the squeeze's difference
// between their rates; the table holds the mean over the programs.

#include "FactoryPrograms.h"
#include "ResponseCurves.h"
#include "dsp/ZTKR3Chain.h"
#include "dsp/ZTKR3QualitySwitch.h"
#include "dsp/ZTKR3ToneMatch.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Where the squeeze's difference is large enough to divide by, up to the top of the fit. */
constexpr double tableHz[] = {2000, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 8000, 10000, 14000, 20000};

double sectionDb (const QVR::DSP::BiquadCoeffs& c, double f, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * M_PI * f / rate), z2 = z1 * z1;
    return 20.0 * std::log10 (std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2)));
}
} // namespace

int main (int argc, char* argv[])
{
    const double rate = argc > 1 ? std::atof (argv[1]) : 44100.0;
    const auto measured = QVR::Quality::highest;
    const double standardRate = rate * QVR::QualitySwitch::factorAt (rate, QVR::Quality::standard);
    const double measuredRate = rate * QVR::QualitySwitch::factorAt (rate, measured);
    if (!(rate >= 44100.0 && rate <= 192000.0) || standardRate == measuredRate)
    {
        std::fprintf (stderr, "usage: zt-kr3-roll-off [SAMPLE_RATE], a rate from 44100 to 192000 Hz\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<double> frequencies (std::begin (tableHz), std::end (tableHz));
    const auto match = QVR::ToneMatch::design (rate, measured);
    std::vector<double> order (frequencies.size(), 0.0);
    const auto programs = ZTKR3Programs::factoryPrograms();
    for (const auto& program : programs)
    {
        ResponsePlots::Settings settings;
        std::copy (program.values.begin(), program.values.end(), settings.begin());
        const auto standard = ResponsePlots::smallSignalResponse (settings, rate, frequencies);
        const auto higher = ResponsePlots::smallSignalResponse (settings, rate, frequencies, measured);
        for (std::size_t i = 0; i < frequencies.size(); ++i)
        {
            const double f = frequencies[i];
            const double brighter =
                higher[i] - sectionDb (match, f, rate) - standard[i] -
                QVR::QualitySwitch::curveMeansInSeries (measured) *
                    QVR::ToneMatch::curveDb (f, measuredRate, QVR::QualitySwitch::sharpening (measured));
            const double squeeze =
                QVR::ToneMatch::squeezeDb (f, standardRate) - QVR::ToneMatch::squeezeDb (f, measuredRate);
            order[i] += brighter / squeeze / (double)programs.size();
        }
    }

    std::printf ("} rollOff[] = {");
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        std::printf ("%s{%.0f, %.2f}", i == 0 ? "" : ", ", frequencies[i], order[i]);
    std::printf ("};\n");
    return 0;
}
