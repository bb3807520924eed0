// zt-kr3-alias: the signal-to-alias ratio of the ZT-KR3 engine for its factory programs at each
// quality, and of other amplifier plug-ins beside it, as a table; optionally a picture of spectra.

#include "AliasRatio.h"
#include "FactoryPrograms.h"
#include "Peers.h"
#include "dsp/ZTKR3Dsp.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace
{
// The --help option throws this text as a Failure, and main recognises it by comparing the message
// with it.
const char* const usage = R"(Usage: zt-kr3-alias [options]
Prints the signal-to-alias ratio (SAR, dB) of the ZT-KR3 engine for each factory program and
quality, then of the other amplifier plug-ins installed (see --peers): rows are program and
quality, columns sample rate and tone. A -6 dBFS sine of each tone is rendered for 2 s; the
second from 0.5 s on is split into 1 Hz bins (a DFT of one second, rectangular window). SAR is the
energy at the tone's harmonics below Nyquist over the energy in every other bin from 1 Hz to
Nyquist.

  --rates LIST      sample rates in Hz (default 44100,48000)
  --tones LIST      tones in whole Hz (default 2018,4070,7149)
  --programs LIST   factory programs by number or name (default all)
  --qualities LIST  Standard, High, Highest (default all)
  --peers LIST      gx_jcm800pre_st, gxmetal_head, gx_amp_stereo (guitarix-lv2), AmpVTS (caps),
                    each at its highest gain; "all" (default: those installed) or "none"
  --plot FILE       also draws, as a PNG, the output spectrum of the first program, rate and tone
                    at each quality listed
LISTs are comma-separated.
)";

// The largest block the engine is prepared for and the step of the render loop; the two must
// agree.
constexpr int engineBlock = 512;

// Marks errors that end the program with status 2, such as bad arguments or a plot that cannot be
// written. Other exceptions end it with status 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

using ZTKR3Programs::factoryPrograms;
using ZTKR3Programs::Program;

// What one run measures. The programs and peers start empty here and are filled by parseArguments.
struct Settings
{
    std::vector<int> rates{44100, 48000}, tones{2018, 4070, 7149};
    std::vector<Program> programs;
    std::vector<QVR::Quality> qualities{QVR::Quality::standard, QVR::Quality::high, QVR::Quality::highest};
    std::vector<AliasPeers::Peer> peers;
    bool peersNamed = false; // else only those installed, silently
    std::string plotPath;
};

// Empty items are dropped, so "a,,b" gives two items and an empty string gives none. Spaces are
// kept as part of an item.
std::vector<std::string> split (const std::string& list)
{
    std::vector<std::string> items;
    std::istringstream stream (list);
    for (std::string item; std::getline (stream, item, ',');)
        if (!item.empty())
            items.push_back (item);
    return items;
}

// Every item must be a number within low and high, both included, and at least one is required, so
// later code can take the front of the list.
std::vector<int> wholeNumbers (const std::string& option, const std::string& list, int low, int high)
{
    std::vector<int> numbers;
    for (const auto& item : split (list))
    {
        char* end = nullptr;
        const long n = std::strtol (item.c_str(), &end, 10);
        // In "48k" the parse stops at the k, which is not the end, so the item is refused. A
        // number too large for long is clamped by strtol and then fails the range test, before the
        // narrowing to int.
        if (*end != '\0' || n < low || n > high)
            throw Failure (option + " takes whole numbers from " + std::to_string (low) + " to " +
                           std::to_string (high) + ", not '" + item + "'");
        numbers.push_back (int (n));
    }
    if (numbers.empty())
        throw Failure (option + " needs at least one value");
    return numbers;
}

// Starts from the defaults and lets each option replace its own part. Apart from help, options
// come in pairs of name and value, so the index moves twice per turn.
Settings parseArguments (const std::vector<std::string>& arguments)
{
    Settings settings;
    const auto all = factoryPrograms();
    settings.programs = all;
    settings.peers = AliasPeers::knownPeers();
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "-h" || option == "--help")
            throw Failure (usage);
        // This test comes before the name is looked at, so a lone unknown option and a known one
        // without its value share one message.
        if (i + 1 >= arguments.size())
            throw Failure ("unknown option '" + option + "' or no value after it (see --help)");
        const auto& value = arguments[++i];
        if (option == "--rates")
            settings.rates = wholeNumbers (option, value, 8000, 768000);
        else if (option == "--tones")
            settings.tones = wholeNumbers (option, value, 1, 384000);
        else if (option == "--plot")
            settings.plotPath = value;
        else if (option == "--programs")
        {
            settings.programs.clear();
            for (const auto& item : split (value))
            {
                // A name is tried before a number and matches without regard to case.
                const auto named = std::find_if (
                    all.begin(), all.end(),
                    [&] (const Program& p) { return juce::String (p.name).equalsIgnoreCase (juce::String (item)); });
                // Numbers count from 0, so "0" is the first program. The limit of three digits
                // keeps std::stoul from overflowing.
                const bool isNumber = item.find_first_not_of ("0123456789") == std::string::npos && item.size() < 4;
                if (named != all.end())
                    settings.programs.push_back (*named);
                else if (isNumber && std::stoul (item) < all.size())
                    settings.programs.push_back (all[std::stoul (item)]);
                else
                    throw Failure ("unknown program '" + item + "'");
            }
        }
        else if (option == "--qualities")
        {
            settings.qualities.clear();
            for (const auto& item : split (value))
            {
                const auto quality = QVR::qualityNamed (item);
                if (!quality)
                    throw Failure ("unknown quality '" + item + "'");
                settings.qualities.push_back (*quality);
            }
        }
        else if (option == "--peers")
        {
            // With "all" the list is left as it stands and the peers count as unnamed, so absent
            // ones are passed over without a message.
            settings.peersNamed = value != "all";
            if (!settings.peersNamed)
                continue;
            settings.peers.clear();
            // "none" becomes an empty list, so the loop adds nothing and no peer is measured.
            for (const auto& item : split (value == "none" ? "" : value))
            {
                const auto& known = AliasPeers::knownPeers();
                const auto found = std::find_if (known.begin(), known.end(),
                                                 [&] (const AliasPeers::Peer& p) { return p.name == item; });
                if (found == known.end())
                    throw Failure ("unknown peer '" + item + "'");
                settings.peers.push_back (*found);
            }
        }
        else
            throw Failure ("unknown option '" + option + "' (see --help)");
    }
    // A value such as "," passes the option's own loop without adding anything. The plot takes the
    // first program, so an empty list must stop here.
    if (settings.programs.empty() || settings.qualities.empty())
        throw Failure ("no program or no quality to measure");
    // Checked only once all options are read, because given tones may meet default rates. At 44100
    // Hz a tone of 22049 passes and 22050 is refused.
    for (const int rate : settings.rates)
        for (const int tone : settings.tones)
            if (2 * tone >= rate)
                throw Failure ("the tone " + std::to_string (tone) + " Hz is not below Nyquist at " +
                               std::to_string (rate) + " Hz");
    return settings;
}

/** The engine's output for the input, at the program's settings and the quality, as a host runs it. */
std::vector<float> renderEngine (const Program& program, QVR::Quality quality, int rate, std::vector<float> signal)
{
    // A new engine for every render keeps the tail of one tone out of the next.
    QVR::ZTKR3Dsp engine;
    engine.prepareToPlay (rate, engineBlock, 1, 1);
    // A value's place in the program is the number of the parameter it sets.
    for (size_t i = 0; i < program.values.size(); ++i)
        engine.parameterChanged (int (i), program.values[i]);
    engine.settleControls();
    engine.setQuality (quality);
    // The signal is this function's own copy and is overwritten in place, with input and output
    // being the same pointer. The last block is passed at its true length: 88200 samples are 172
    // blocks of 512 and one of 136.
    for (size_t start = 0; start < signal.size(); start += engineBlock)
    {
        float* samples = signal.data() + start;
        engine.processFloat (int (std::min (signal.size() - start, size_t (engineBlock))), &samples, &samples);
    }
    return signal;
}

void printHeader (const Settings& settings)
{
    // Each tone takes 7 characters, so three tones make a rate heading 21 wide. printRow uses the
    // same widths, the same leading space per rate and the same loop order; change both together.
    const int columnsWidth = int (7 * settings.tones.size());
    std::printf ("%-32s", "SAR dB");
    for (const int rate : settings.rates)
        std::printf (" %*s", columnsWidth, (std::to_string (rate) + " Hz").c_str());
    std::printf ("\n%-32s", "");
    for (size_t r = 0; r < settings.rates.size(); ++r)
    {
        std::printf (" ");
        for (const int tone : settings.tones)
            std::printf ("%7d", tone);
    }
    std::printf ("\n");
}

/** One table row: the SAR for every rate and tone of what `render` gives for a tone. */
template <typename Render> void printRow (const Settings& settings, const std::string& label, Render&& render)
{
    std::printf ("%-32s", label.c_str());
    for (const int rate : settings.rates)
    {
        std::printf (" ");
        for (const int tone : settings.tones)
        {
            // The tone is made anew for each cell, and render gets the rate along with it, so
            // engine and peers fit the same call.
            const auto output = render (rate, AliasRatio::testTone (rate, tone));
            std::printf ("%7.1f", AliasRatio::signalToAliasDb (AliasRatio::powerSpectrum (output, rate), tone));
        }
    }
    std::printf ("\n");
    // Rendering is slow, and the flush shows each row as soon as it is done.
    std::fflush (stdout);
}

/** Each spectrum in dB against its strongest bin, drawn as the loudest bin under every pixel. */
juce::Image drawSpectra (const std::string& title, int toneHz, const std::vector<std::vector<double>>& spectra,
                         const std::vector<std::string>& labels)
{
    constexpr int width = 900, height = 520, left = 70, right = 20, top = 50, bottom = 60;
    // The axis ends at 24 kHz whatever the rate. A spectrum of a higher rate is cut there, and one
    // at 44100 Hz stops short at 22050 Hz.
    constexpr double topHz = 24000.0, lowDb = -160.0, highDb = 0.0;
    const juce::Colour colours[] = {juce::Colour (0xffe0603a), juce::Colour (0xff3a8ee0), juce::Colour (0xff4cb050)};
    // The plot area is 810 by 410 pixels: 12 kHz falls at x 475 and -80 dB at y 255. Levels
    // outside the range are held at its edge so that the curve stays inside the frame.
    const auto xFor = [&] (double hz) { return float (left + (width - left - right) * hz / topHz); };
    const auto yFor = [&] (double db)
    { return float (top + (height - top - bottom) * (highDb - std::clamp (db, lowDb, highDb)) / (highDb - lowDb)); };

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1c1c1e));
    g.setFont (14.0f);
    for (double hz = 0; hz <= topHz; hz += 2000)
    {
        g.setColour (juce::Colour (0xff3a3a3e));
        g.drawVerticalLine (int (xFor (hz)), float (top), float (height - bottom));
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String (int (hz / 1000)) + "k", int (xFor (hz)) - 30, height - bottom + 6, 60, 18,
                    juce::Justification::centred);
    }
    for (double db = lowDb; db <= highDb; db += 20)
    {
        g.setColour (juce::Colour (0xff3a3a3e));
        g.drawHorizontalLine (int (yFor (db)), float (left), float (width - right));
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String (int (db)) + " dB", 4, int (yFor (db)) - 9, left - 10, 18,
                    juce::Justification::centredRight);
    }
    g.drawText ("Hz", width - right - 40, height - 24, 40, 18, juce::Justification::centredRight);
    // The harmonics, marked above the plot: every other peak is aliasing.
    g.setColour (juce::Colours::lightgrey);
    // With 1 Hz bins from 0 to Nyquist, the size less one is Nyquist in Hz. The marks stop below
    // it, as the harmonics counted in the ratio do.
    for (double hz = toneHz; hz < spectra.front().size() - 1 && hz <= topHz; hz += toneHz)
        g.fillRect (xFor (hz) - 1.0f, float (top - 8), 2.0f, 6.0f);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText (title, left, 12, width - left - right, 24, juce::Justification::centredLeft);
    g.setFont (14.0f);

    // About 29.6 Hz fall on one pixel: the first covers bins 0 to 28, the second 29 to 58. Taking
    // the loudest keeps a harmonic that fills a single bin at full height, where a mean would sink
    // it.
    const double hzPerPixel = topHz / (width - left - right);
    for (size_t s = 0; s < spectra.size(); ++s)
    {
        const auto& power = spectra[s];
        // Each curve is scaled to its own peak, so all of them touch 0 dB and their absolute
        // levels cannot be compared.
        const double peak = *std::max_element (power.begin(), power.end());
        juce::Path path;
        for (int x = 0; x < width - left - right; ++x)
        {
            const auto first = size_t (x * hzPerPixel), last = std::min (size_t ((x + 1) * hzPerPixel), power.size());
            // Past Nyquist no bins are left. At 44100 Hz this ends the curve after pixel 744 of
            // 810.
            if (first >= last)
                break;
            const double loudest = *std::max_element (power.begin() + long (first), power.begin() + long (last));
            // The small addend keeps the logarithm finite for a bin of zero power, which lands at
            // -300 dB and is then held at -160.
            const juce::Point<float> point (float (left + x), yFor (10.0 * std::log10 (loudest / peak + 1e-30)));
            x == 0 ? path.startNewSubPath (point) : path.lineTo (point);
        }
        // The colours repeat after the third spectrum.
        const auto colour = colours[s % std::size (colours)];
        g.setColour (colour.withAlpha (0.85f));
        g.strokePath (path, juce::PathStrokeType (1.2f));
        g.fillRect (width - right - 160, top + 12 + 22 * int (s), 18, 4);
        g.drawText (labels[s], width - right - 136, top + 3 + 22 * int (s), 130, 20, juce::Justification::centredLeft);
    }
    return image;
}

// Renders the first program, rate and tone once more for each quality, as the table keeps no
// spectra.
void plot (const Settings& settings)
{
    const auto& program = settings.programs.front();
    const int rate = settings.rates.front(), tone = settings.tones.front();
    std::vector<std::vector<double>> spectra;
    std::vector<std::string> labels;
    for (const auto quality : settings.qualities)
    {
        spectra.push_back (
            AliasRatio::powerSpectrum (renderEngine (program, quality, rate, AliasRatio::testTone (rate, tone)), rate));
        labels.push_back (QVR::qualityNames[int (quality)]);
    }
    const auto title = "ZT-KR3 " + program.name + ": a " + std::to_string (tone) + " Hz sine at " +
                       std::to_string (rate) + " Hz, harmonics marked above";
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (settings.plotPath);
    // JUCE opens an existing file for writing at its end, so an old picture has to go first or the
    // new one would follow it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream (drawSpectra (title, tone, spectra, labels), out))
        throw Failure ("cannot write " + settings.plotPath);
}
} // namespace

// The arguments are checked in full before the header is printed, so a wrong option leaves no
// partial table. The engine's rows come first, then the peers', then the plot.
int main (int argc, char* argv[])
{
    // The plug-in's parameter tree needs JUCE's message machinery.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    try
    {
        const auto settings = parseArguments (std::vector<std::string> (argv + 1, argv + argc));
        printHeader (settings);
        for (const auto& program : settings.programs)
            for (const auto quality : settings.qualities)
                printRow (settings, program.name + " / " + QVR::qualityNames[int (quality)],
                          [&] (int rate, const std::vector<float>& tone)
                          { return renderEngine (program, quality, rate, tone); });
        for (const auto& peer : settings.peers)
        {
            // An absent peer costs only its row. One that is installed but fails to run throws,
            // which ends the whole run with status 1.
            if (!AliasPeers::isInstalled (peer))
            {
                if (settings.peersNamed)
                    std::fprintf (stderr, "zt-kr3-alias: %s is not installed (Debian package %s)\n", peer.name.c_str(),
                                  peer.package.c_str());
                continue;
            }
            printRow (settings, peer.name + " (" + peer.package + ")",
                      [&] (int rate, const std::vector<float>& tone) { return AliasPeers::render (peer, rate, tone); });
        }
        if (!settings.plotPath.empty())
            plot (settings);
        return 0;
    }
    catch (const Failure& failure)
    {
        // Help goes to stdout without the program's name before it and returns 0; other failures
        // go to stderr.
        const bool help = failure.what() == std::string (usage);
        (help ? std::cout : std::cerr) << (help ? "" : "zt-kr3-alias: ") << failure.what() << (help ? "" : "\n");
        return help ? 0 : 2;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "zt-kr3-alias: " << failure.what() << "\n";
        return 1;
    }
}
