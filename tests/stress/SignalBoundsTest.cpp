// Every factory program and the extreme settings on the harshest full-scale signals: the output
// stays finite and within the bound that the last stage's rails allow. Non-finite input must
// not poison the plug-in: once it has passed, the output returns to that of a clean run.
#include "StressSupport.h"

#include <array>
#include <iostream>

namespace
{
using namespace Stress;

constexpr double boundsTestRate = 44100.0; // the 4x oversampled path, the busiest one
constexpr double signalSeconds = 0.2;

/** Normalised values for the eleven parameters, in host order. */
using Setting = std::array<float, 11>;

struct SettingCase
{
    std::string name;
    Setting values;
    int program = -1; // when >= 0, applied through the host's program interface instead
};

std::vector<SettingCase> settingCases()
{
    std::vector<SettingCase> cases;
    ZTKR3Processor processor;
    for (int p = 0; p < processor.getNumPrograms(); ++p)
        cases.push_back ({"program" + std::to_string (p), {}, p});

    // All knobs at 0 and at 1 with every position of every switch.
    int index = 0;
    for (float knobs : {0.0f, 1.0f})
        for (int mic = 0; mic < 3; ++mic)
            for (int mod = 0; mod < 3; ++mod)
                for (int amp = 0; amp < 3; ++amp)
                    for (int cab = 0; cab < 2; ++cab, ++index)
                    {
                        // Power and Phase take both positions across the table.
                        const float power = index % 5 == 4 ? 0.0f : 1.0f;
                        const float phase = index % 2 == 0 ? 1.0f : 0.0f;
                        cases.push_back ({"knobs" + std::to_string ((int)knobs) + "Mic" + std::to_string (mic) + "Mod" +
                                              std::to_string (mod) + "Amp" + std::to_string (amp) + "Cab" +
                                              std::to_string (cab) + (power == 0.0f ? "PowerOff" : "") +
                                              (phase == 0.0f ? "PhaseOut" : ""),
                                          {power, phase, (float)cab, mic * 0.5f, mod * 0.5f, amp * 0.5f, knobs, knobs,
                                           knobs, knobs, knobs}});
                    }
    return cases;
}

void apply (Host& host, const SettingCase& setting)
{
    if (setting.program >= 0)
    {
        host.run (Channels<float> (2, std::vector<float> (1, 0.0f)),
                  {1}); // the first program call after preparation is dropped
        host.processor.setCurrentProgram (setting.program);
        ASSERT_EQ (host.processor.getCurrentProgram(), setting.program);
        return;
    }
    for (int i = 0; i < 11; ++i)
        host.setNormalised (parameterIds()[i], setting.values[(size_t)i]);
}

class SettingBoundsTest : public ::testing::TestWithParam<SettingCase>
{
public:
    static void TearDownTestSuite()
    {
        std::cout << "largest output peak on full-scale signals: " << largestPeak << " (bound " << outputBound << ")\n";
    }

protected:
    static inline double largestPeak = 0.0;
};

TEST_P (SettingBoundsTest, FullScaleSignalsStayFiniteAndBounded)
{
    const int length = (int)(signalSeconds * boundsTestRate);
    for (auto signal : {Signal::whiteNoise, Signal::square, Signal::dc, Signal::spikes})
    {
        Host host (2, boundsTestRate, 512);
        apply (host, GetParam());
        Channels<float> input{toChannels<float> (makeSignal (signal, length, boundsTestRate, 11), 1)[0],
                              toChannels<float> (makeSignal (signal, length, boundsTestRate, 12), 1)[0]};
        for (auto& v : input[1])
            v = -v; // the second channel takes the opposite polarity: both rails get pushed

        const double peak = peakOrInfinity (host.run (input, {512}));
        largestPeak = std::max (largestPeak, peak);
        EXPECT_LE (peak, outputBound) << signalName (signal);
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, SettingBoundsTest, ::testing::ValuesIn (settingCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
struct PoisonCase
{
    const char* name;
    double value;
    const char* setting; // "default" or "hot"
};

class NonFiniteInputTest : public ::testing::TestWithParam<PoisonCase>
{
};

TEST_P (NonFiniteInputTest, OutputReturnsToTheCleanRun)
{
    // A burst of non-finite samples in the middle of a guitar-like tone. Latency plus settling:
    // the slowest section of the chain is the 7.16 Hz input coupling (time constant 22 ms);
    // half a second is more than twenty time constants.
    constexpr double rate = 48000.0;
    constexpr int burstStart = 24000, burstLength = 100;
    constexpr int settlingSamples = (int)(0.5 * rate);
    constexpr double tolerance = 1.0e-6;
    const int length = burstStart + burstLength + latencySamples + settlingSamples + 4800;

    std::vector<double> tone ((size_t)length);
    for (int t = 0; t < length; ++t)
        tone[(size_t)t] = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t / rate) +
                          0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 587.0 * t / rate);
    auto poisoned = tone;
    for (int t = burstStart; t < burstStart + burstLength; ++t)
        poisoned[(size_t)t] = std::isnan (GetParam().value) || t % 2 == 0 ? GetParam().value : -GetParam().value;

    const auto runTone = [&] (const std::vector<double>& signal)
    {
        Host host (2, rate, 256);
        if (std::string (GetParam().setting) == "hot")
            for (auto [id, value] : {std::pair{"Mod", 1.0f},
                                     {"Amp", 1.0f},
                                     {"Drive", 1.0f},
                                     {"Treble", 1.0f},
                                     {"Bass", 1.0f},
                                     {"Level", 1.0f}})
                host.setNormalised (id, value);
        return host.run (toChannels<float> (signal, 2), {256});
    };
    const auto clean = runTone (tone);
    const auto dirty = runTone (poisoned);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (int t = 0; t < burstStart; ++t)
            ASSERT_EQ (dirty[ch][(size_t)t], clean[ch][(size_t)t]) << "before the burst, sample " << t;
        for (int t = burstStart + burstLength + latencySamples; t < length; ++t)
            ASSERT_TRUE (std::isfinite (dirty[ch][(size_t)t])) << "non-finite output at sample " << t;
        for (int t = burstStart + burstLength + latencySamples + settlingSamples; t < length; ++t)
            ASSERT_NEAR (dirty[ch][(size_t)t], clean[ch][(size_t)t], tolerance) << "sample " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Bursts, NonFiniteInputTest,
                          ::testing::Values (PoisonCase{"nanDefault", std::nan (""), "default"},
                                             PoisonCase{"nanHot", std::nan (""), "hot"},
                                             PoisonCase{"infinityDefault", INFINITY, "default"},
                                             PoisonCase{"infinityHot", INFINITY, "hot"}),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
