// zt-kr3-render: renders audio files through the ZT-KR3 plug-in offline, as a host does.

#include "OfflineRender.h"
#include "processor/ZTKR3Processor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
// Exit statuses: 2 when the arguments are rejected, 1 when listing or rendering fails, 0
// otherwise.
constexpr int usageError = 2;
constexpr int renderError = 1;
constexpr double progressMinimumSeconds = 10.0; // shorter inputs render too fast for a bar
constexpr int progressBarWidth = 40;

void drawProgress (double fractionDone, double inputSeconds)
{
    if (inputSeconds < progressMinimumSeconds)
        return;
    const int filled = static_cast<int> (fractionDone * progressBarWidth);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string (static_cast<size_t> (filled), '#').c_str(),
                  std::string (static_cast<size_t> (progressBarWidth - filled), ' ').c_str(),
                  static_cast<int> (fractionDone * 100.0));
    // The line is ended only at completion, so later output starts on a fresh line.
    if (fractionDone >= 1.0)
        std::fputc ('\n', stderr);
    std::fflush (stderr);
}

} // namespace

int main (int argc, char* argv[])
{
    using ZTKR3Render::RenderSettings;

    const auto parsed = ZTKR3Render::parseRenderArguments (std::vector<std::string> (argv + 1, argv + argc));
    if (!parsed.error.empty())
    {
        std::cerr << "zt-kr3-render: " << parsed.error << "\n";
        return usageError;
    }

    const auto& settings = parsed.settings;
    // Help and version return before JUCE is initialised, as neither needs the plug-in.
    if (settings.action == RenderSettings::Action::help)
    {
        std::cout << ZTKR3Render::renderUsage();
        return 0;
    }
    if (settings.action == RenderSettings::Action::version)
    {
        const auto product = ztkr3ProductInfo();
        std::cout << product.name << " " << product.version << " (build " << product.buildNumber << ")\n";
        return 0;
    }

    // The plug-in's parameter tree needs JUCE's message machinery.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (settings.action == RenderSettings::Action::listPrograms)
        std::cout << ZTKR3Render::listPrograms();
    else if (settings.action == RenderSettings::Action::listParameters)
    {
        std::string listing;
        // The listing is filled through the second argument and printed only when no error came
        // back.
        if (const auto error = ZTKR3Render::listParameters (settings, listing); !error.empty())
        {
            std::cerr << "zt-kr3-render: " << error << "\n";
            return renderError;
        }
        std::cout << listing;
    }
    else
    {
        ZTKR3Render::RenderFigures figures;
        // The bar is passed only when stderr is a terminal, so a redirected log gets no carriage
        // returns.
        const auto error = ZTKR3Render::renderFile (settings, figures, isatty (STDERR_FILENO) ? drawProgress : nullptr);
        if (!error.empty())
        {
            std::cerr << "zt-kr3-render: " << error << "\n";
            return renderError;
        }
        // Figures go to stdout while the bar and errors use stderr, so a script can read them
        // alone.
        if (settings.stats)
            std::printf ("%.2f %.2f %.1f\n", figures.peakDbfs, figures.rmsDbfs, figures.realTimeFactor);
    }
    return 0;
}
