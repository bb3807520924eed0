/*
 * Checks the resampling around the engine's chain: the factor chosen for a host rate and quality,
 * the taps of the interpolator and decimator, and what the pair does to an impulse and a constant.
 * The response tests render through Access::processWire, which leaves a plain gain of a tenth
 * between the filters. Each test calls prepareToPlay first, because the factor follows from the
 * rate.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace EngineTest;

namespace
{

struct FactorCase
{
    double rate;
    int factor;
    QVR::Quality quality = QVR::Quality::standard;
};

class OversamplingFactor : public ::testing::TestWithParam<FactorCase>
{
};

TEST_P (OversamplingFactor, FollowsTheHostRateAndTheQuality)
{
    Dsp dsp;
    dsp.prepareToPlay (GetParam().rate, 512, 2, 2);
    dsp.setQuality (GetParam().quality);
    EXPECT_EQ (dsp.getQuality(), GetParam().quality);
    EXPECT_EQ (Access::oversampling (dsp), GetParam().factor);
    // The centre tap sits at 16 * factor oversampled values, so the delay is 16 host samples at
    // each factor: with 4 there are 129 taps, and 64 / 4 = 16. Interpolator and decimator together
    // make the 32 below.
    EXPECT_EQ (dsp.oversampler().decimatorLength(), 32 * GetParam().factor + 1);
    EXPECT_EQ (dsp.dryDelay->length, 32);
    EXPECT_EQ (dsp.latencySamples, 32);
}

// At standard quality the factor drops between 48000 and 50000 Hz and again between 96000 and
// 100000 Hz.
INSTANTIATE_TEST_SUITE_P (
    Rates, OversamplingFactor,
    ::testing::Values (FactorCase{44100, 4}, FactorCase{48000, 4}, FactorCase{50000, 2}, FactorCase{88200, 2},
                       FactorCase{96000, 2}, FactorCase{100000, 1}, FactorCase{192000, 1},
                       FactorCase{44100, 4, QVR::Quality::high}, FactorCase{96000, 4, QVR::Quality::high},
                       FactorCase{192000, 4, QVR::Quality::high}, FactorCase{44100, 8, QVR::Quality::highest},
                       FactorCase{88200, 8, QVR::Quality::highest}, FactorCase{192000, 8, QVR::Quality::highest}));

struct DesignCase
{
    double rate;
    int factor;
    double firstDecimatorTap;
    // With a factor of 1 the peak keeps the wire's full gain, 0.1; the oversampling filters spread
    // the impulse, which lowers its peak but not its sum.
    double impulsePeak;
};

class OversamplingDesign : public ::testing::TestWithParam<DesignCase>
{
protected:
    void SetUp() override { dsp.prepareToPlay (GetParam().rate, 512, 2, 2); }
    Dsp dsp;
};

TEST_P (OversamplingDesign, FiltersHaveUnityGainAndLinearPhase)
{
    const int n = GetParam().factor;
    const int order = 32 * n;

    double tapSum = 0;
    for (int m = 0; m <= order; ++m)
    {
        tapSum += Access::decimatorTap (dsp, m);
        EXPECT_EQ (Access::decimatorTap (dsp, m), Access::decimatorTap (dsp, order - m)) << "tap " << m;
        // The interpolator's prototype is the same sinc with n times the gain.
        const double prototype = Access::phaseTap (dsp, m % n, m / n);
        // Prototype tap m is tap m / n of phase m % n, so a mirrored pair can sit in two phases:
        // with n = 4, tap 9 is phase 1, tap 2, and its mirror 119 is phase 3, tap 29.
        const double mirrored = Access::phaseTap (dsp, (order - m) % n, (order - m) / n);
        EXPECT_EQ (prototype, mirrored) << "prototype tap " << m;
        EXPECT_NEAR (prototype, n * Access::decimatorTap (dsp, m), 1e-15);
    }
    EXPECT_NEAR (tapSum, 1.0, 0.00002);

    for (int p = 0; p < n; ++p)
    {
        double phaseSum = 0;
        for (int k = 0; k <= 32; ++k)
            phaseSum += Access::phaseTap (dsp, p, k);
        // Each phase yields one of the n values made per input sample, so unequal phase gains
        // would put a ripple on a constant.
        EXPECT_NEAR (phaseSum, 1.0, 0.00014) << "phase " << p;
        if (p >= 1)
        {
            // This would be prototype tap 32 * n + p, which lies past the last one, 32 * n.
            EXPECT_EQ (Access::phaseTap (dsp, p, 32), 0.0);
        }
    }

    EXPECT_NEAR (Access::decimatorTap (dsp, 0), GetParam().firstDecimatorTap, 5e-9);
}

TEST_P (OversamplingDesign, WetImpulseArrivesExactly32SamplesLate)
{
    for (const int at : {0, 5, 31, 100})
    {
        dsp.prepareToPlay (GetParam().rate, 512, 2, 2);
        const auto out = renderWith (dsp, impulse (2, 400, 1.0, at), 64, Access::processWire);
        for (const auto& channel : out)
        {
            const auto peak = std::max_element (channel.begin(), channel.end(),
                                                [] (double a, double b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (peak - channel.begin(), at + 32) << "impulse at " << at;
            // The peak was found by magnitude but is compared with its sign, so an inverted output
            // fails too.
            EXPECT_NEAR (*peak, GetParam().impulsePeak, GetParam().factor == 1 ? 1e-15 : 5e-5);
            for (int t = 0; t <= at; ++t)
                EXPECT_EQ (channel[(size_t)t], 0.0) << "output before the input, t = " << t;
        }
    }
}

TEST_P (OversamplingDesign, ConstantInputSettlesToATenth)
{
    auto ones = silence (1, 600);
    std::fill (ones[0].begin(), ones[0].end(), 1.0);
    dsp.prepareToPlay (GetParam().rate, 512, 1, 1);
    const auto out = renderWith (dsp, ones, 100, Access::processWire);
    // Each filter spans 32 host samples, so by sample 100 both see nothing but ones.
    for (size_t t = 100; t < 600; ++t)
        ASSERT_NEAR (out[0][t], 0.1, 3e-6) << "t = " << t;
}

INSTANTIATE_TEST_SUITE_P (Factors, OversamplingDesign,
                          ::testing::Values (DesignCase{48000, 4, -2.817e-05, 0.0919},
                                             DesignCase{96000, 2, -3.863e-05, 0.0919},
                                             DesignCase{192000, 1, 0.0, 0.1}));

/** The oversampler alone (a wire in place of the chain) at the higher qualities: the response to an
    impulse is centred 32 samples late less the oversampled values that the decimator reads ahead
    (to take back the antialiased curves' delay), and a constant settles to a tenth. */
TEST (Oversampling, AtTheHigherQualitiesTheWireLeadsByTheCurvesDelay)
{
    for (const double rate : {44100.0, 96000.0, 192000.0})
        for (const auto quality : {QVR::Quality::high, QVR::Quality::highest})
        {
            SCOPED_TRACE (std::to_string ((int)rate) + " Hz, " + QVR::qualityNames[(int)quality]);
            Dsp dsp;
            dsp.prepareToPlay (rate, 512, 2, 2);
            dsp.setQuality (quality);
            const auto out = renderWith (dsp, impulse (2, 400, 1.0, 7), 64, Access::processWire);
            // Half a value for each of Highest's six antialiased curves; High's lead their delay away.
            const double leadValues = quality == QVR::Quality::high ? 0 : 3;
            // At a factor of 8 three values are 0.375 of a host sample, so Highest is centred at
            // 38.625 and High at 39.
            const double expectedCentre = 7 + 32 - leadValues / QVR::QualitySwitch::factorAt (rate, quality);
            for (const auto& channel : out)
            {
                // The centre of gravity can fall between samples, where the position of the
                // largest sample could not show it.
                double sum = 0, moment = 0;
                for (size_t t = 0; t < channel.size(); ++t)
                {
                    sum += channel[t];
                    moment += (double)t * channel[t];
                }
                EXPECT_NEAR (sum, 0.1, 5e-6);
                EXPECT_NEAR (moment / sum, expectedCentre, 0.01); // a value is 0.125 or 0.25 of a sample
            }

            auto ones = silence (1, 600);
            std::fill (ones[0].begin(), ones[0].end(), 1.0);
            dsp.prepareToPlay (rate, 512, 1, 1);
            const auto settled = renderWith (dsp, ones, 100, Access::processWire);
            for (size_t t = 100; t < 600; ++t)
                ASSERT_NEAR (settled[0][t], 0.1, 5e-6) << "t = " << t;
        }
}

TEST (Oversampling, WithoutOversamplingBothFiltersAreSixteenSampleDelays)
{
    Dsp dsp;
    dsp.prepareToPlay (192000, 512, 1, 1);
    for (int k = 0; k <= 32; ++k)
    {
        const double expected = k == 16 ? 1.0 : 0.0;
        // With a factor of 1 the sinc's zeros fall on the taps beside the centre; computed, they
        // may be tiny rounding errors instead of exact zeros.
        EXPECT_NEAR (Access::decimatorTap (dsp, k), expected, 4e-17) << k;
        EXPECT_NEAR (Access::phaseTap (dsp, 0, k), expected, 4e-17) << k;
    }
}

} // namespace
