// The built-in demo: a clean electric-guitar DI take synthesised in code.

#include "DemoPerformance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using ZTKR3Render::renderDemoPerformance;

double peakDbfs (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    return 20.0 * std::log10 (peak);
}

double rmsDbfs (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += double (x[i]) * x[i];
    return 10.0 * std::log10 (sum / double (end - begin));
}

/** Power of the frequency frequencyHz in x[begin, end) (Goertzel), in dB relative to an arbitrary reference. */
double toneDb (const std::vector<float>& x, size_t begin, size_t end, double frequencyHz, double sampleRate)
{
    const double coefficient = 2.0 * std::cos (2.0 * M_PI * frequencyHz / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 10.0 * std::log10 (s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

class DemoAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P (DemoAtRate, LastsEightSecondsPeaksAtMinus6DbfsAndPlaysThroughout)
{
    const double rate = GetParam();
    const auto demo = renderDemoPerformance (rate);

    EXPECT_EQ (demo.size(), size_t (std::lround (8.0 * rate)));
    EXPECT_NEAR (peakDbfs (demo), -6.0, 0.05);
    for (float v : demo)
        ASSERT_TRUE (std::isfinite (v));

    // A guitar is heard in every half second, and no half second is louder than the peak allows.
    const size_t half = size_t (0.5 * rate);
    for (size_t begin = 0; begin + half <= demo.size(); begin += half)
    {
        const double rms = rmsDbfs (demo, begin, begin + half);
        EXPECT_GT (rms, -45.0) << "at " << begin / rate << " s";
        EXPECT_LT (rms, -12.0) << "at " << begin / rate << " s";
    }
}

TEST_P (DemoAtRate, OpeningChordIsInTune)
{
    // The first stroke is an E power chord on the low strings: E2 (82.41 Hz), B2, E3. Its root must stand
    // well above the pitches a semitone either side.
    const double rate = GetParam();
    const auto demo = renderDemoPerformance (rate);
    const size_t begin = size_t (0.05 * rate), end = size_t (0.7 * rate);
    const double e2 = 440.0 * std::pow (2.0, (40 - 69) / 12.0);

    const double root = toneDb (demo, begin, end, e2, rate);
    EXPECT_GT (root - toneDb (demo, begin, end, e2 * std::pow (2.0, 1.0 / 12.0), rate), 15.0);
    EXPECT_GT (root - toneDb (demo, begin, end, e2 / std::pow (2.0, 1.0 / 12.0), rate), 15.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, DemoAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

TEST (DemoPerformance, IsTheSameOnEveryCall)
{
    EXPECT_EQ (renderDemoPerformance (48000.0), renderDemoPerformance (48000.0));
}

} // namespace
