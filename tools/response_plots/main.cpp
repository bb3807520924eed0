// zt-kr3-response-plots: draws the engine's small-signal frequency response for each AMP, MOD
// and MIC position and for TREBLE and BASS at 0, 0.5 and 1, one PNG per control.
//
//   zt-kr3-response-plots OUTPUT_FOLDER [SAMPLE_RATE]

#include "ResponseCurves.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int width = 900, height = 520;
constexpr int left = 70, right = 20, top = 50, bottom = 60;
constexpr double lowHz = 20.0, highHz = 20000.0;
constexpr int curveCount = 400;

// Taken in curve order, starting again from the first if a plot has more curves than colours.
const juce::Colour curveColours[] = {juce::Colour (0xffe0603a), juce::Colour (0xff3a8ee0), juce::Colour (0xff4cb050)};

// Maps frequency to a pixel column on a log scale: 20 Hz falls at 70, 1 kHz at about 529 and 20
// kHz at 880.
float xFor (double hz)
{
    return (float)(left + (width - left - right) * std::log (hz / lowHz) / std::log (highHz / lowHz));
}

// Paints one plot in layers: grid and axis labels first, then the title, then the curves with
// their legend, so the curves lie over the grid. Each curve needs one gain for each frequency, in
// the same order.
juce::Image draw (const ResponsePlots::Plot& plot, const std::vector<double>& frequencies)
{
    double lowDb = 1e9, highDb = -1e9;
    for (const auto& c : plot.curves)
        for (const double g : c.gainDb)
        {
            lowDb = std::min (lowDb, g);
            highDb = std::max (highDb, g);
        }
    // The range is widened to whole tens, so gains from -23.4 to 4.1 dB give an axis from -30 to
    // 10.
    lowDb = 10.0 * std::floor (lowDb / 10.0);
    highDb = 10.0 * std::ceil (highDb / 10.0);
    // Pixel rows grow downwards, so the highest level maps to the top margin: on a -30 to 10 axis,
    // 10 dB is row 50 and -30 dB is row 460.
    const auto yFor = [&] (double db)
    { return (float)(top + (height - top - bottom) * (highDb - db) / (highDb - lowDb)); };

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1c1c1e));
    g.setFont (14.0f);

    g.setColour (juce::Colour (0xff3a3a3e));
    for (const double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        g.drawVerticalLine ((int)xFor (hz), (float)top, (float)(height - bottom));
        // Line and label share one graphics context, so the colour changes for the text and is put
        // back for the next line.
        g.setColour (juce::Colours::lightgrey);
        const auto text = hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int)hz);
        g.drawText (text, (int)xFor (hz) - 30, height - bottom + 6, 60, 18, juce::Justification::centred);
        g.setColour (juce::Colour (0xff3a3a3e));
    }
    // Both ends are multiples of ten, so the first and last lines fall on the plot's edges.
    for (double db = lowDb; db <= highDb + 1e-9; db += 10.0)
    {
        g.drawHorizontalLine ((int)yFor (db), (float)left, (float)(width - right));
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String ((int)db) + " dB", 4, (int)yFor (db) - 9, left - 10, 18,
                    juce::Justification::centredRight);
        g.setColour (juce::Colour (0xff3a3a3e));
    }

    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText ("ZT-KR3 small-signal response: " + juce::String (plot.title), left, 12, width - left - right, 24,
                juce::Justification::centredLeft);
    g.setFont (14.0f);
    g.setColour (juce::Colours::lightgrey);
    g.drawText ("Hz", width - right - 40, height - 24, 40, 18, juce::Justification::centredRight);

    for (size_t i = 0; i < plot.curves.size(); ++i)
    {
        const auto& curve = plot.curves[i];
        juce::Path path;
        for (size_t k = 0; k < frequencies.size(); ++k)
        {
            const auto point = juce::Point<float> (xFor (frequencies[k]), yFor (curve.gainDb[k]));
            k == 0 ? path.startNewSubPath (point) : path.lineTo (point);
        }
        const auto colour = curveColours[i % std::size (curveColours)];
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.0f));
        // The legend gives each curve a 22-pixel row, with its colour swatch to the left of the
        // label.
        g.fillRect (left + 16, top + 12 + 22 * (int)i, 18, 4);
        g.drawText (curve.label, left + 40, top + 3 + 22 * (int)i, 200, 20, juce::Justification::centredLeft);
    }
    return image;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: zt-kr3-response-plots OUTPUT_FOLDER [SAMPLE_RATE]\n";
        return 2;
    }
    // A relative path is resolved against the working directory; an absolute one is used as it is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const double rate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    // Text that is not a number becomes 0 and fails the range, and the negated form also rejects
    // NaN. The folder is created only once the rate has passed, so a bad rate leaves nothing
    // behind.
    if (!(rate >= 44100.0 && rate <= 192000.0) || !folder.createDirectory())
    {
        std::cerr << "need a writable folder and a rate from 44100 to 192000 Hz\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto frequencies = ResponsePlots::plotFrequencies (curveCount);
    // All the responses are computed before the first picture is written, from the same frequency
    // list that draw uses for the horizontal axis.
    for (const auto& plot : ResponsePlots::controlPlots (rate, frequencies))
    {
        const auto file = folder.getChildFile ("response-" + juce::String (plot.name) + ".png");
        // JUCE's file stream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // Drawing starts only if the file opened. The first failure ends the run, and pictures
        // already written stay.
        if (!out.openedOk() || !png.writeImageToStream (draw (plot, frequencies), out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
