// The engine at full level against the plain reference amplifier: a guitar-like signal and a sine
// sweep, both peaking at 0 dBFS, through every factory program and through each Amp position at
// full Drive (also with the cabinet off, and with the mic off axis), at four rates, mono and
// stereo, double and float; the high-gain ones also at the higher qualities. The engine starts
// settled (no control glides), like the model.

#include "ReferenceAmplifier.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

using namespace EngineTest;

namespace
{

struct ModelCase
{
    std::string name;
    Settings settings;
    double rate;
    QVR::Quality quality = QVR::Quality::standard;
};

void PrintTo (const ModelCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.rate << " Hz, " << QVR::qualityNames[(int)c.quality];
}

/** Peak-relative error allowed on the double path. */
constexpr double tolerance = 1e-9;

std::vector<double> asFloats (std::vector<double> signal)
{
    for (auto& x : signal)
        x = (double)(float)x;
    return signal;
}

/** A decaying harmonic tone, scaled to peak at 0 dBFS. */
std::vector<double> guitar (int length, double rate)
{
    auto tone = pluck (1, length, rate)[0];
    double peak = 0;
    for (const double x : tone)
        peak = std::max (peak, std::abs (x));
    for (auto& x : tone)
        x /= peak;
    return asFloats (tone);
}

/** A full-scale exponential sine sweep from 20 Hz to 20 kHz (to 0.45 of the rate at most). */
std::vector<double> sweep (int length, double rate)
{
    const double from = 20, to = std::min (20000.0, 0.45 * rate);
    const double seconds = length / rate, growth = std::log (to / from);
    std::vector<double> s ((size_t)length);
    for (int t = 0; t < length; ++t)
        s[(size_t)t] = std::sin (2 * M_PI * from * seconds / growth * (std::exp (growth * t / length) - 1));
    return asFloats (s);
}

/** The engine, prepared with the case's settings and settled at once, on its double or float path. */
template <typename Sample> Signal engineRender (const ModelCase& c, const Signal& in)
{
    const int channels = (int)in.size();
    Dsp dsp;
    dsp.prepareToPlay (c.rate, 512, channels, channels);
    applySettings (dsp, c.settings);
    dsp.setQuality (c.quality); // after the settings: the voicing is redesigned at the new rate
    dsp.settleControls();
    if constexpr (std::is_same_v<Sample, double>)
        return render (dsp, in, 300);

    // The inputs are floats already, so the float path reads the same values.
    return renderWith (dsp, in, 300,
                       [channels] (Dsp& d, int n, double* const* io, double* const*)
                       {
                           std::vector<std::vector<float>> buffers;
                           std::vector<float*> ptrs;
                           buffers.reserve ((size_t)channels);
                           for (int ch = 0; ch < channels; ++ch)
                               ptrs.push_back (buffers.emplace_back (io[ch], io[ch] + n).data());
                           d.processFloat (n, ptrs.data(), ptrs.data());
                           for (int ch = 0; ch < channels; ++ch)
                               std::copy (ptrs[(size_t)ch], ptrs[(size_t)ch] + n, io[ch]);
                       });
}

/** Whether `out` matches the beginning of `expected` within the tolerance of the expected peak;
    the float path may also be off by the rounding of its output: half a float step of the value.
    Keeps the largest error relative to the peak in worstRelative. */
::testing::AssertionResult matches (const std::vector<double>& out, const std::vector<double>& expected,
                                    bool floatOutput, double& worstRelative)
{
    double peak = 0;
    for (size_t t = 0; t < out.size(); ++t)
        peak = std::max (peak, std::abs (expected[t]));
    if (peak < 0.01)
        return ::testing::AssertionFailure() << "the model is nearly silent: peak " << peak;

    size_t worstAt = 0; // where the error exceeds its allowance most
    double worstExcess = -1, largest = 0;
    for (size_t t = 0; t < out.size(); ++t)
    {
        const double error = std::abs (out[t] - expected[t]);
        const double allowed = tolerance * peak + (floatOutput ? std::ldexp (std::abs (expected[t]), -24) : 0.0);
        largest = std::max (largest, error);
        if (error - allowed > worstExcess)
        {
            worstExcess = error - allowed;
            worstAt = t;
        }
    }
    worstRelative = std::max (worstRelative, largest / peak);
    if (worstExcess > 0)
    {
        const double error = std::abs (out[worstAt] - expected[worstAt]);
        return ::testing::AssertionFailure()
               << "error " << error << " (" << error / peak << " of the peak " << peak << ") at sample " << worstAt
               << ": engine " << out[worstAt] << ", model " << expected[worstAt];
    }
    return ::testing::AssertionSuccess();
}

std::string scientific (double x)
{
    std::ostringstream s;
    s << std::scientific << std::setprecision (2) << x;
    return s.str();
}

class ReferenceModel : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P (ReferenceModel, EngineMatchesTheModelAtFullLevel)
{
    const auto& c = GetParam();
    // Half a second each; the sweep lasts 2 s at 48 kHz.
    const int length = (int)(c.rate * 0.5);
    const std::vector<double> in[2] = {guitar (length, c.rate), sweep (c.rate == 48000 ? 4 * length : length, c.rate)};
    const char* names[2] = {"guitar", "sweep"};

    double worstDouble = 0, worstFloat = 0;
    std::vector<double> expected[2];
    for (int i = 0; i < 2; ++i)
    {
        expected[i] = ReferenceAmplifier (c.settings, c.rate, c.quality).process (in[i]);
        EXPECT_TRUE (matches (engineRender<double> (c, {in[i]})[0], expected[i], false, worstDouble))
            << "mono double, " << names[i];
        EXPECT_TRUE (matches (engineRender<float> (c, {in[i]})[0], expected[i], true, worstFloat))
            << "mono float, " << names[i];
    }

    // Side by side over the first half second: the model is causal, so its outputs' beginnings hold.
    const Signal stereo{in[0], {in[1].begin(), in[1].begin() + length}};
    const auto stereoDouble = engineRender<double> (c, stereo);
    const auto stereoFloat = engineRender<float> (c, stereo);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (matches (stereoDouble[(size_t)i], expected[i], false, worstDouble))
            << "stereo double, " << names[i];
        EXPECT_TRUE (matches (stereoFloat[(size_t)i], expected[i], true, worstFloat)) << "stereo float, " << names[i];
    }
    RecordProperty ("worstDoubleError", scientific (worstDouble));
    RecordProperty ("worstFloatError", scientific (worstFloat));
}

/** Bass and Treble turned while the engine runs: a turn, one that comes during its fade (and
    waits), and one after a long steady stretch. The engine's passes end elsewhere at each block
    size, so fades start and end inside them and between them. */
TEST (ReferenceModelToneTurns, CrossfadesMatchTheModelWhereverTheBlocksEnd)
{
    struct Turn
    {
        double seconds;
        float bass, treble;
    };
    const Turn turns[] = {{0.1, 0.6f, 0.2f}, {0.12, 0.9f, 0.2f}, {0.3, 0.3f, 0.85f}};
    const auto settings = factoryPrograms()[4].values;

    for (const double rate : {44100.0, 96000.0, 192000.0})
    {
        const int length = (int)(rate * 0.45);
        const Signal in{guitar (length, rate), sweep (length, rate)};
        std::vector<double> expected[2];
        for (size_t ch = 0; ch < 2; ++ch)
        {
            ReferenceAmplifier model (settings, rate);
            for (const auto& turn : turns)
                model.turnToneAt ((size_t)(turn.seconds * rate), turn.bass, turn.treble);
            expected[ch] = model.process (in[ch]);
        }

        for (const int channels : {1, 2})
            for (const int block : {512, 37})
            {
                SCOPED_TRACE (std::to_string ((int)rate) + " Hz, " + std::to_string (channels) +
                              " channels, blocks of " + std::to_string (block));
                Dsp dsp;
                dsp.prepareToPlay (rate, block, channels, channels);
                applySettings (dsp, settings);
                dsp.settleControls();

                Signal out (in.begin(), in.begin() + channels);
                std::vector<double*> io ((size_t)channels);
                size_t next = 0;
                for (int t = 0; t < length;)
                {
                    const int turnAt = next < std::size (turns) ? (int)(turns[next].seconds * rate) : length;
                    if (t == turnAt)
                    {
                        dsp.parameterChanged (bass, turns[next].bass);
                        dsp.parameterChanged (treble, turns[next].treble);
                        ++next;
                        continue;
                    }
                    const int n = std::min ({block, turnAt - t, length - t});
                    for (int ch = 0; ch < channels; ++ch)
                        io[(size_t)ch] = out[(size_t)ch].data() + t;
                    dsp.processDouble (n, io.data(), io.data());
                    t += n;
                }

                double worst = 0;
                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_TRUE (matches (out[(size_t)ch], expected[ch], false, worst)) << "channel " << ch;
            }
    }
}

std::vector<ModelCase> modelCases()
{
    std::vector<std::pair<std::string, Settings>> settings;
    for (const auto& p : factoryPrograms())
        settings.push_back ({p.name, p.values});
    const char* ampNames[] = {"Tweed", "British", "Cali"};
    for (int position = 0; position < 3; ++position)
    {
        auto s = defaults;
        s[amp] = (float)position;
        s[drive] = 1;
        settings.push_back ({std::string (ampNames[position]) + " Drive 1", s});
        s[cab] = 0;
        settings.push_back ({std::string (ampNames[position]) + " Drive 1 Cab Off", s});
        s[cab] = 1;
        s[mic] = 2;
        settings.push_back ({std::string (ampNames[position]) + " Drive 1 Off Axis", s});
    }

    std::vector<ModelCase> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto& [name, s] : settings)
            cases.push_back ({name, s, rate});

    // The higher qualities where they are heard: the high-gain programs, a clean one, and one that
    // goes around stage 4.
    for (const auto quality : {QVR::Quality::high, QVR::Quality::highest})
        for (const double rate : {44100.0, 96000.0, 192000.0})
            for (const auto& [name, s] : settings)
                if (name == "Default" || name == "Metall" || name == "Killer Metal" ||
                    name == "Cali Drive 1 Off Axis" || name == "British Drive 1 Cab Off")
                    cases.push_back ({name, s, rate, quality});
    return cases;
}

std::string caseName (const ::testing::TestParamInfo<ModelCase>& info)
{
    const auto quality = info.param.quality == QVR::Quality::standard
                             ? std::string()
                             : std::string ("_") + QVR::qualityNames[(int)info.param.quality];
    return testName (info.param.name) + "_" + std::to_string ((int)info.param.rate) + quality;
}

INSTANTIATE_TEST_SUITE_P (Settings, ReferenceModel, ::testing::ValuesIn (modelCases()), caseName);

} // namespace
