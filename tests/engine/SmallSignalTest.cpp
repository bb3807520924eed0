// For inputs small enough that every op-amp stage stays between the two table entries around
// rest, the whole amplifier is linear and its response is fixed by the filter designs and by
// each table's slope at rest. This builds that response from the circuit's own figures (the
// designs' coefficients, component values and the tables) and compares it with the engine's
// output for a small impulse.

#include "CircuitModel.h"

#include "dsp/ZTKR3OpampTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace EngineTest;
using QVR::DSP::BiquadCoeffs;
using QVR::DSP::Polynomial;

namespace
{

constexpr double tableInputScale = 0.0555555556;
constexpr double entrySpacing = 1.0 / (2047 * tableInputScale);

/** The table's slope at rest: output change per input unit between entries 1023 and 1024. */
double restSlope (const QVR::OpampTable& t)
{
    return (t.values[1024] - t.values[1023]) / entrySpacing;
}

/** Direct form I, a different realisation from the engine's. */
struct Section
{
    BiquadCoeffs c;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator() (double x)
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Cascade
{
    std::vector<Section> sections;

    Cascade() = default;
    explicit Cascade (const BiquadCoeffs& c) : sections{Section{c}} {}
    Cascade (const Polynomial& num, const Polynomial& den, double fs)
    {
        std::vector<BiquadCoeffs> c ((std::max (num.size(), den.size())) / 2);
        QVR::DSP::tf2sos (&c[0].b0, num, den, fs);
        for (const auto& s : c)
            sections.push_back ({s});
    }

    double operator() (double x)
    {
        for (auto& s : sections)
            x = s (x);
        return x;
    }
};

/** Tracks the largest input that reaches an op-amp stage. */
struct Stage
{
    double slope;
    double largestInput = 0;

    double operator() (double x)
    {
        largestInput = std::max (largestInput, std::abs (x));
        return slope * x;
    }
};

/** The amplifier's small-signal model at the oversampled rate, built from the circuit's figures. */
struct LinearAmplifier
{
    LinearAmplifier (const Settings& s, double fs)
    {
        const int ampPosition = (int)s[amp], modPosition = (int)s[mod], micPosition = (int)s[mic];
        british = ampPosition > 0;

        inputCoupling = Cascade (QVR::DSP::highPass1 (7.162688708006092, 1, fs));
        stage1 = {restSlope (british ? QVR::ZTKR3OPAMP1B : QVR::ZTKR3OPAMP1A)};
        tweedNetwork = Cascade ({0, 0.0011726, 1.24858448e-06, 8.240657568e-11, 6.0431488832e-14},
                                {1, 0.0077374, 1.111018128e-05, 3.26969371168e-09, 1.17121440832e-13}, fs);

        // Amp: high-pass corner, and the stage section 1 + 0.00726 s / (u s^2 + M1 s + 1)
        const double ampCorner[3] = {700.320967578524, 700.320967578524, 154.07061286727526};
        const double ampU[3] = {3.51384e-08, 1.75692e-08, 1.75692e-08};
        const double ampM1[3] = {0.0005566, 0.0003146, 0.0003146};
        ampHighPass = Cascade (QVR::DSP::highPass1 (ampCorner[ampPosition], 1, fs));
        const double u = ampU[ampPosition], m1 = ampM1[ampPosition];
        ampSection = Cascade (QVR::DSP::bilinear (1, m1 + 0.00726, u, 1, m1, u, 2192.2168469958037, fs));
        drive = (double)s[EngineTest::drive] * 0.968054213 + 0.031945787;
        stage2 = {restSlope (QVR::ZTKR3OPAMP2)};

        // Mod: 1 + 0.726 s / (M2 s^2 + M1 s + 1) with R = 10 k (Clean) or 909.09 (Hi Gain, Hot Wired)
        const double R = modPosition == 0 ? 10000 : 909.0909090909091;
        const double M2 = 1.5972e-10 * R + 1.5972e-07, M1 = 2.2e-06 * R + 0.0022726;
        modSection = Cascade (QVR::DSP::bilinear (1, M1 + 0.726, M2, 1, M1, M2, 2192.2168469958037, fs));
        stage3 = {restSlope (QVR::ZTKR3OPAMP3)};
        modScale = modPosition == 1 ? 0.6517221776731001 : 1.0;
        hotWired = modPosition == 2;

        stage3Network = Cascade ({22000, 10.34}, {32000, 59.37968, 0.00107735936, 5.3503296e-08}, fs);
        stage4 = {restSlope (QVR::ZTKR3OPAMP4)};
        stage4LowPass = Cascade (QVR::DSP::bilinear (1, 0, 0, 1, 6.6e-05, 2.3958e-09, 3251.583052815181, fs));
        stage5 = {restSlope (QVR::ZTKR3OPAMP5)};
        shelf = Cascade ({2684000000, 268400}, {4124000000, 268400}, fs);

        // Cab on in every program: Clasic 4.7 nF, Center and Off Axis 9.4 nF; Off Axis skips the filter
        const bool smallCap = micPosition == 0;
        const double N1 = smallCap ? 364188 : 428296, D1 = smallCap ? 1509109.36 : 1587321.12;
        const double S2 = smallCap ? 31.028272 : 62.056544;
        cabinet = Cascade (QVR::DSP::bilinear (2200000000, N1, S2, 2684000000, D1, S2,
                                               smallCap ? 2730.8672459144705 : 1365.4336229572352, fs));
        cabFilter = micPosition < 2;
        outputGain = (double)s[level] * (micPosition >= 2 ? 0.6888505349357115 : 1.0);

        stage6HighPass = Cascade (QVR::DSP::highPass1 (159.15494309189535, 3.298876825316369, fs));
        stage6 = {restSlope (QVR::ZTKR3OPAMP6)};

        const double pb = bassFraction (s[bass]), pt = trebleFraction (s[treble]);
        tone = Cascade (toneStackPolynomial (true, pb, pt), toneStackPolynomial (false, pb, pt), fs);
    }

    double operator() (double x)
    {
        const double e1 = stage1 (inputCoupling (x));
        const double y = tweedNetwork (e1), z = ampHighPass (e1);
        const double e2 = british ? z * drive : 2.7574014523463606 * (y * drive);
        const double j = stage3 (modSection (stage2 (ampSection (e2))));
        const double e5 = stage4 (stage3Network (j));
        const double e6 = stage5 (stage4LowPass (e5)) * modScale;
        const double q = shelf (e6);
        const double e7 = hotWired ? q : e6;
        const double r = cabinet (e7);
        const double e8 = (cabFilter ? r : e7) * outputGain;
        return tone (stage6 (stage6HighPass (e8)));
    }

    double largestStageInput() const
    {
        return std::max ({stage1.largestInput, stage2.largestInput, stage3.largestInput, stage4.largestInput,
                          stage5.largestInput, stage6.largestInput});
    }

    bool british = false, hotWired = false, cabFilter = true;
    double drive = 0, modScale = 1, outputGain = 0;
    Cascade inputCoupling, tweedNetwork, ampHighPass, ampSection, modSection, stage3Network, stage4LowPass, shelf,
        cabinet, stage6HighPass, tone;
    Stage stage1, stage2, stage3, stage4, stage5, stage6;
};

/** Oversample, run the model, decimate. */
std::vector<double> linearResponse (const Settings& settings, double rate, const std::vector<double>& input,
                                    double& largestStageInput)
{
    const Oversampling oversampling (rate);
    LinearAmplifier amplifier (settings, rate * oversampling.factor);
    auto out = oversampling.run (input, amplifier);
    largestStageInput = amplifier.largestStageInput();
    return out;
}

struct SmallSignalCase
{
    double rate;
    int program;
};

std::string caseName (const ::testing::TestParamInfo<SmallSignalCase>& info)
{
    return testName (factoryPrograms()[(size_t)info.param.program].name) + "_" + std::to_string ((int)info.param.rate);
}

class SmallSignal : public ::testing::TestWithParam<SmallSignalCase>
{
};

TEST_P (SmallSignal, ImpulseResponseMatchesTheDesigns)
{
    const double rate = GetParam().rate;
    const auto& settings = factoryPrograms()[(size_t)GetParam().program].values;
    const int length = (int)(rate * 0.1);
    const double amplitude = std::ldexp (1.0, -18);

    Dsp dsp;
    prepareWith (dsp, rate, 1, settings);
    const auto out = render (dsp, impulse (1, length, amplitude, 3), 128)[0];

    double largestStageInput = 0;
    const auto expected = linearResponse (settings, rate, impulse (1, length, amplitude, 3)[0], largestStageInput);
    ASSERT_LT (largestStageInput, 0.5 * entrySpacing) << "the impulse must keep every stage inside its rest entries";

    double peak = 0, worst = 0;
    for (size_t t = 0; t < expected.size(); ++t)
    {
        peak = std::max (peak, std::abs (expected[t]));
        worst = std::max (worst, std::abs (out[t] - expected[t]));
    }
    ASSERT_GT (peak, 0.1 * amplitude) << "the amplifier passes the impulse";
    EXPECT_LT (worst, 1e-7 * peak) << "peak " << peak;
}

std::vector<SmallSignalCase> smallSignalCases()
{
    std::vector<SmallSignalCase> cases;
    for (int program = 0; program < 13; ++program)
        cases.push_back ({44100, program});
    for (const double rate : {48000.0, 96000.0, 192000.0})
        for (const int program : {0, 5, 6})
            cases.push_back ({rate, program});
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FactoryPrograms, SmallSignal, ::testing::ValuesIn (smallSignalCases()), caseName);

} // namespace
