// The signal-to-alias ratio on signals whose answer is known from their make-up.

#include "AliasRatio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Partial
{
    double hz, amplitude;
};

/** AliasRatio::renderSeconds of partials as sines (a partial at Nyquist as a cosine: a sine has
    no energy there) plus a constant. */
std::vector<float> mixture (int rate, const std::vector<Partial>& partials, double dc = 0.0)
{
    std::vector<float> signal ((size_t)(AliasRatio::renderSeconds * rate));
    for (size_t t = 0; t < signal.size(); ++t)
    {
        double sum = dc;
        for (const auto& p : partials)
        {
            const double phase = 2.0 * M_PI * p.hz * double (t) / rate;
            sum += p.amplitude * (2 * p.hz == rate ? std::cos (phase) : std::sin (phase));
        }
        signal[t] = (float)sum;
    }
    return signal;
}

double sar (int rate, int toneHz, const std::vector<float>& signal)
{
    return AliasRatio::signalToAliasDb (AliasRatio::powerSpectrum (signal, rate), toneHz);
}

struct KnownRatio
{
    const char* what;
    int rate, toneHz;
    std::vector<Partial> partials;
    double expectedDb;
};

class AliasRatioKnown : public ::testing::TestWithParam<KnownRatio>
{
};

TEST_P (AliasRatioKnown, IsTheHarmonicOverTheRestEnergy)
{
    const auto& c = GetParam();
    EXPECT_NEAR (sar (c.rate, c.toneHz, mixture (c.rate, c.partials)), c.expectedDb, 0.01) << c.what;
}

// 7149 Hz's fourth harmonic (28596 Hz) folds to 15504 Hz at 44.1 kHz and to 19404 Hz at 48 kHz.
INSTANTIATE_TEST_SUITE_P (
    Mixtures, AliasRatioKnown,
    ::testing::Values (
        KnownRatio{"a folded fourth harmonic, 60 dB down", 44100, 7149, {{7149, 0.5}, {15504, 0.0005}}, 60.0},
        KnownRatio{"the same at 48 kHz", 48000, 7149, {{7149, 0.5}, {19404, 0.0005}}, 60.0},
        KnownRatio{"harmonics add up: 0.5 and 0.5 over 0.05",
                   48000,
                   2018,
                   {{2018, 0.5}, {4036, 0.5}, {1000, 0.05}},
                   10 * std::log10 (0.5 / 0.0025)},
        KnownRatio{"two alias bins add up",
                   44100,
                   4070,
                   {{4070, 0.5}, {3000, 0.05}, {21000, 0.05}},
                   10 * std::log10 (0.25 / 0.005)},
        KnownRatio{"a bin just beside the tone is alias", 44100, 2018, {{2018, 0.5}, {2019, 0.5}}, 0.0},
        // A cosine at Nyquist has four times the energy of a sine of its amplitude elsewhere.
        KnownRatio{"the Nyquist bin is alias, even on a harmonic's multiple",
                   48000,
                   4000,
                   {{4000, 0.5}, {24000, 0.5}},
                   10 * std::log10 (0.25)},
        KnownRatio{"more alias than tone", 48000, 7149, {{7149, 0.05}, {11000, 0.5}}, -20.0}));

TEST (AliasRatio, HarmonicsAloneAndAConstantLeaveOnlyRoundingNoise)
{
    for (const int rate : {44100, 48000})
        EXPECT_GT (sar (rate, 2018, mixture (rate, {{2018, 0.5}, {4036, 0.2}, {6054, 0.1}, {20180, 0.01}}, 0.3)), 120.0)
            << rate;
}

TEST (AliasRatio, OnlyTheSecondFromHalfASecondOnIsAnalysed)
{
    const int rate = 44100;
    auto signal = mixture (rate, {{2018, 0.5}});
    const auto burst = mixture (rate, {{3000, 0.5}});
    const auto start = size_t (AliasRatio::analysisStartSeconds * rate), end = start + size_t (rate);
    for (size_t t = 0; t < signal.size(); ++t)
        if (t < start || t >= end)
            signal[t] += burst[t];
    EXPECT_GT (sar (rate, 2018, signal), 120.0);

    signal[start] += 0.5f; // one click inside is seen
    EXPECT_LT (sar (rate, 2018, signal), 60.0);

    signal.resize (end - 1);
    EXPECT_THROW (AliasRatio::powerSpectrum (signal, rate), std::invalid_argument);
}

TEST (AliasRatio, TheTestToneIsAPureSineAtMinusSixDbfs)
{
    for (const int rate : {44100, 48000})
        for (const int tone : {2018, 7149})
        {
            const auto signal = AliasRatio::testTone (rate, tone);
            ASSERT_EQ (signal.size(), size_t (AliasRatio::renderSeconds * rate));
            const auto spectrum = AliasRatio::powerSpectrum (signal, rate);
            EXPECT_EQ (std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin(), tone);
            // A sine of amplitude a over n samples has |X| = a n / 2 at its bin.
            EXPECT_NEAR (10 * std::log10 (spectrum[size_t (tone)] / (0.25 * rate * double (rate))), -6.0, 0.01);
            EXPECT_GT (AliasRatio::signalToAliasDb (spectrum, tone), 120.0);
        }
}
} // namespace
