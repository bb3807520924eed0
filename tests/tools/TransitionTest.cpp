// What a musician hears when a control moves: every switch from each of its positions to each other
// one and every knob jumped end to end, rendered with --at automation, held against the two renders
// that stay at the setting before and at the setting after. No change may rise more than 1 dB above
// the louder of them, nor click (a second difference beyond either render's own).

#include "DemoPerformance.h"
#include "OfflineRender.h"
#include "RenderTestSupport.h"

#include <cmath>
#include <map>

namespace
{
using namespace RenderTest;

constexpr double lengthSeconds = 1.2;
constexpr double changeSeconds = 0.4;
constexpr double windowSeconds = 0.02; // level measured in 20 ms windows
constexpr double allowedRiseDb = 1.0;
constexpr double secondDifferenceMargin = 1.05;
constexpr size_t latency = 32; // samples: the render is lined up, so a change is heard this much early

struct Change
{
    std::string name, from, to;
};

/** Every switch between every ordered pair of its positions, every knob 0 to 1 and 1 to 0. */
std::vector<Change> everyChange()
{
    std::vector<Change> changes;
    const std::pair<const char*, int> switches[] = {{"Power", 2}, {"Phase", 2}, {"Cab", 2},
                                                    {"Mic", 3},   {"Mod", 3},   {"Amp", 3}};
    for (const auto& [name, positions] : switches)
        for (int a = 0; a < positions; ++a)
            for (int b = 0; b < positions; ++b)
                if (a != b)
                    changes.push_back ({name, std::to_string (a), std::to_string (b)});
    for (const char* knob : {"Level", "Treble", "Bass", "Drive", "Mix"})
    {
        changes.push_back ({knob, "0", "1"});
        changes.push_back ({knob, "1", "0"});
    }
    return changes;
}

enum class Source
{
    sine,
    demo
};

struct Case
{
    Source source;
    double sampleRate;
    int channels;
};

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    const auto& c = info.param;
    return std::string (c.source == Source::sine ? "Sine" : "Demo") + std::to_string (int (c.sampleRate)) +
           (c.channels == 1 ? "Mono" : "Stereo");
}

/** A 220 Hz sine at -12 dBFS (330 Hz on the right), or the demo's opening (5 ms later on the right). */
Audio makeInput (const Case& c)
{
    const auto length = size_t (lengthSeconds * c.sampleRate);
    Audio audio;
    audio.sampleRate = c.sampleRate;
    const auto demo =
        c.source == Source::demo ? ZTKR3Render::renderDemoPerformance (c.sampleRate) : std::vector<float>();
    for (int ch = 0; ch < c.channels; ++ch)
    {
        std::vector<float> x (length);
        for (size_t i = 0; i < length; ++i)
        {
            if (c.source == Source::sine)
                x[i] = float (0.25 * std::sin (2.0 * M_PI * (ch == 0 ? 220.0 : 330.0) * double (i) / c.sampleRate));
            else
            {
                const auto delay = size_t (ch * 0.005 * c.sampleRate);
                x[i] = i >= delay ? demo[i - delay] : 0.0f;
            }
        }
        audio.channels.push_back (std::move (x));
    }
    return audio;
}

double windowRms (const Audio& audio, size_t start, size_t length)
{
    double sum = 0.0;
    for (const auto& channel : audio.channels)
        for (size_t i = start; i < start + length; ++i)
            sum += double (channel[i]) * channel[i];
    return std::sqrt (sum / double (length * audio.channels.size()));
}

double largestSecondDifference (const Audio& audio, size_t from)
{
    double largest = 0.0;
    for (const auto& x : audio.channels)
        for (size_t i = from + 1; i + 1 < x.size(); ++i)
            largest = std::max (largest, std::abs (double (x[i + 1]) - 2.0 * x[i] + x[i - 1]));
    return largest;
}

class Transitions : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { writeFloatWav (inputPath, makeInput (GetParam())); }

    Audio render (const std::vector<std::pair<std::string, std::string>>& settings,
                  const std::vector<ZTKR3Render::TimedSetting>& automation = {})
    {
        ZTKR3Render::RenderSettings s;
        s.inputPath = inputPath;
        s.outputPath = folder.path ("out.wav");
        s.floatOutput = true;
        s.parameterSettings = settings;
        s.automation = automation;
        ZTKR3Render::RenderFigures figures;
        const auto error = ZTKR3Render::renderFile (s, figures, nullptr);
        EXPECT_EQ (error, "");
        return readAudio (s.outputPath);
    }

    /** The render that stays at NAME=VALUE throughout (made once). */
    const Audio& settled (const std::string& name, const std::string& value)
    {
        const auto key = name + "=" + value;
        if (steady.count (key) == 0)
            steady[key] = render ({{name, value}});
        return steady[key];
    }

    TemporaryFolder folder;
    const std::string inputPath = folder.path ("in.wav");
    std::map<std::string, Audio> steady;
};

TEST_P (Transitions, NoChangeRisesAboveTheSettledLevelsOrClicks)
{
    const double rate = GetParam().sampleRate;
    const auto changeFrame = size_t (changeSeconds * rate) - latency, window = size_t (windowSeconds * rate);

    for (const auto& change : everyChange())
    {
        SCOPED_TRACE (change.name + " " + change.from + " to " + change.to);
        const auto& before = settled (change.name, change.from);
        const auto& after = settled (change.name, change.to);
        ZTKR3Render::TimedSetting at;
        at.time.seconds = changeSeconds;
        at.time.text = "0.4";
        at.name = change.name;
        at.value = change.to;
        const auto moved = render ({{change.name, change.from}}, {at});
        ASSERT_EQ (moved.length(), before.length());

        // Until the change, the render is the settled one.
        for (size_t ch = 0; ch < moved.channels.size(); ++ch)
            for (size_t i = 0; i < changeFrame; ++i)
                ASSERT_EQ (moved.channels[ch][i], before.channels[ch][i]) << "sample " << i;

        double worstRiseDb = -100.0;
        for (size_t start = changeFrame; start + window <= moved.length(); start += window / 2)
        {
            const double louder = std::max (windowRms (before, start, window), windowRms (after, start, window));
            const double level = windowRms (moved, start, window);
            if (louder > 0.0)
                worstRiseDb = std::max (worstRiseDb, 20.0 * std::log10 (level / louder));
        }
        EXPECT_LE (worstRiseDb, allowedRiseDb);

        const double ownSteepest =
            std::max (largestSecondDifference (before, changeFrame), largestSecondDifference (after, changeFrame));
        const double steepest = largestSecondDifference (moved, changeFrame);
        EXPECT_LE (steepest, ownSteepest * secondDifferenceMargin);

        std::printf ("%-6s %s -> %s: largest rise %+6.2f dB over the louder settled level, second difference %.2f x "
                     "the settled renders'\n",
                     change.name.c_str(), change.from.c_str(), change.to.c_str(), worstRiseDb, steepest / ownSteepest);
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsRatesLayouts, Transitions,
                          ::testing::Values (Case{Source::sine, 44100.0, 1}, Case{Source::sine, 48000.0, 1},
                                             Case{Source::sine, 44100.0, 2}, Case{Source::sine, 48000.0, 2},
                                             Case{Source::demo, 44100.0, 1}, Case{Source::demo, 48000.0, 1},
                                             Case{Source::demo, 44100.0, 2}, Case{Source::demo, 48000.0, 2}),
                          caseName);

} // namespace
