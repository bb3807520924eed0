// The higher qualities keep Standard's sound apart from its aliasing: the same small-signal
// response and the same level on the demo. A change of quality while the engine runs dips the
// wet output and brings it back without a click or a burst, and leaves the dry path alone.

#include "DemoPerformance.h"
#include "EngineTestSupport.h"
#include "dsp/ZTKR3CurveForms.h"
#include "dsp/ZTKR3ToneMatch.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

using namespace EngineTest;

namespace
{

using QVR::Quality;

constexpr Quality higherQualities[] = {Quality::high, Quality::highest};

std::string qualityName (Quality q)
{
    return QVR::qualityNames[(int)q];
}

/** The engine prepared mono at `rate` with `settings`, at `quality` from the start. */
void prepareAt (Dsp& dsp, double rate, const Settings& settings, Quality quality)
{
    prepareWith (dsp, rate, 1, settings);
    dsp.setQuality (quality);
}

/** H (f) of a response, by its DFT at f Hz (the phasor turned sample by sample). */
std::complex<double> responseAt (const std::vector<double>& h, double f, double rate)
{
    const auto step = std::polar (1.0, -2 * M_PI * f / rate);
    std::complex<double> sum = 0, turn = 1;
    for (const double x : h)
    {
        sum += x * turn;
        turn *= step;
    }
    return sum;
}

double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t t = from; t < to; ++t)
        sum += x[t] * x[t];
    return std::sqrt (sum / (double)(to - from));
}

/** Below the stages' curves every quality is the same linear circuit, and the tone match gives the
    higher qualities Standard's top: at every rate the small-signal response stays within 0.1 dB of
    Standard's from 20 Hz to 15 kHz, for every program. (Without the match the higher qualities
    differ there: their antialiased curves each roll off as the mean of two values do, and at
    Highest the filters are squeezed less by the bilinear transform.) The match is minimum phase
    and adds no latency, and the decimator reads ahead by the curves' delay: the wet output keeps
    Standard's time (its phase over its angular frequency) within maxLag host samples, where
    without the lead it would lag 0.75 (High) or 0.375 (Highest) more. */
TEST (Quality, SmallSignalResponseStaysStandardsWithinTheBand)
{
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (const auto& program : factoryPrograms())
        {
            // Where Standard runs at the host rate its filters' phase differs more from the oversampled ones'.
            const double maxLag = QVR::QualitySwitch::factorAt (rate, Quality::standard) == 1 ? 0.9 : 0.35;
            const int length = (int)(rate * 0.25);
            const auto in = impulse (1, length, std::ldexp (1.0, -18), 3);
            Dsp standard;
            prepareAt (standard, rate, program.values, Quality::standard);
            const auto reference = render (standard, in)[0];

            for (const auto quality : higherQualities)
            {
                SCOPED_TRACE (std::string (program.name) + ", " + std::to_string ((int)rate) + " Hz, " +
                              qualityName (quality));
                Dsp dsp;
                prepareAt (dsp, rate, program.values, quality);
                const auto out = render (dsp, in)[0];
                for (double step = 20; step < 15000 * 1.05; step *= 1.05)
                {
                    const double f = std::min (step, 15000.0); // the last step at 15 kHz itself
                    const auto ratio = responseAt (out, f, rate) / responseAt (reference, f, rate);
                    ASSERT_LT (std::abs (dB (std::abs (ratio))), 0.1) << "dB at " << f << " Hz";
                    const double lagSamples = -std::arg (ratio) / (2 * M_PI * f / rate);
                    ASSERT_LT (std::abs (lagSamples), maxLag) << "samples of lag at " << f << " Hz";
                }
            }
        }
}

/** Power in each third-octave band from 63 Hz to 16 kHz, in dB: Welch's mean of Hann-windowed
    segments of 8192 samples, half overlapping, taken apart by a radix-2 FFT. */
std::vector<double> thirdOctaveBandsDb (const std::vector<double>& x, double rate)
{
    constexpr int n = 8192;
    std::vector<double> power (n / 2 + 1, 0.0);
    std::vector<std::complex<double>> bins (n);
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        for (int t = 0; t < n; ++t)
            bins[(size_t)t] = x[start + (size_t)t] * (0.5 - 0.5 * std::cos (2 * M_PI * t / n));
        for (int i = 1, j = 0; i < n; ++i) // bit-reversed order, then butterflies
        {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (bins[(size_t)i], bins[(size_t)j]);
        }
        for (int length = 2; length <= n; length <<= 1)
        {
            const auto turn = std::polar (1.0, -2 * M_PI / length);
            for (int i = 0; i < n; i += length)
            {
                std::complex<double> w = 1;
                for (int k = 0; k < length / 2; ++k, w *= turn)
                {
                    const auto a = bins[(size_t)(i + k)], b = bins[(size_t)(i + k + length / 2)] * w;
                    bins[(size_t)(i + k)] = a + b;
                    bins[(size_t)(i + k + length / 2)] = a - b;
                }
            }
        }
        for (int k = 0; k <= n / 2; ++k)
            power[(size_t)k] += std::norm (bins[(size_t)k]);
    }
    std::vector<double> bands;
    for (int third = -12; third <= 12; ++third)
    {
        const double centre = 1000 * std::pow (2.0, third / 3.0);
        double sum = 0;
        for (int k = 1; k <= n / 2; ++k)
            if (const double f = k * rate / n;
                f >= centre * std::pow (2.0, -1 / 6.0) && f < centre * std::pow (2.0, 1 / 6.0))
                sum += power[(size_t)k];
        bands.push_back (10 * std::log10 (sum));
    }
    return bands;
}

/** The roll-off that the tone match takes back for each antialiased curve is what the curve's mean
    of neighbouring values and its sharpening do to a tone, written here plainly. */
TEST (Quality, TheToneMatchTakesBackWhatEachAntialiasedCurveDoes)
{
    for (const auto sharpening : {QVR::AntialiasedCurves::sharpening, QVR::HighCurves::sharpening})
        for (const double rate : {176400.0, 192000.0, 384000.0})
            for (const double f : {100.0, 4000.0, 12000.0, 16000.0, 20000.0})
            {
                SCOPED_TRACE ("lead " + std::to_string (sharpening.lead) + ", " + std::to_string (f) + " Hz at " +
                              std::to_string (rate));
                std::complex<double> x, mean, y, lastX, lastMean, meanBefore;
                for (int n = 0; n < 4; ++n) // from the fourth value on, no value before the tone counts
                {
                    x = std::polar (1.0, 2 * M_PI * f / rate * n);
                    mean = 0.5 * (x + lastX);
                    y = mean + sharpening.lead * (mean - lastMean) +
                        sharpening.trim * (mean - 2.0 * lastMean + meanBefore);
                    lastX = x;
                    meanBefore = lastMean;
                    lastMean = mean;
                }
                EXPECT_NEAR (dB (std::abs (y / x)), QVR::ToneMatch::curveDb (f, rate, sharpening), 1e-9);
            }
}

/** The demo through every program keeps its level at every quality, within 0.2 dB RMS, and at High
    its tone: within 0.2 dB of Standard's in every third-octave band up to 16 kHz. (Taking the
    curves' roll-off back after the whole chain lifted the harmonics born inside it too much: High
    was 0.4 dB brighter at 12.5 kHz and 0.7 dB at 16 kHz. Highest's 16 kHz band is up to 0.3 dB
    darker at Slap Bass.) */
TEST (Quality, TheDemoKeepsItsLevelAndToneThroughEveryProgram)
{
    constexpr double rate = ZTKR3Render::demoSampleRate;
    const auto demo = ZTKR3Render::renderDemoPerformance (rate);
    const Signal in (1, std::vector<double> (demo.begin(), demo.end()));
    for (const auto& program : factoryPrograms())
    {
        Dsp standard;
        prepareAt (standard, rate, program.values, Quality::standard);
        const auto reference = render (standard, in, 512)[0];
        const auto referenceBands = thirdOctaveBandsDb (reference, rate);
        for (const auto quality : higherQualities)
        {
            SCOPED_TRACE (std::string (program.name) + ", " + qualityName (quality));
            Dsp dsp;
            prepareAt (dsp, rate, program.values, quality);
            const auto out = render (dsp, in, 512)[0];
            EXPECT_LT (std::abs (dB (rms (out, 0, out.size()) / rms (reference, 0, reference.size()))), 0.2);
            if (quality != Quality::high)
                continue;
            const auto bands = thirdOctaveBandsDb (out, rate);
            std::string shown;
            double worst = 0;
            for (size_t b = 0; b < bands.size(); ++b)
            {
                worst = std::max (worst, std::abs (bands[b] - referenceBands[b]));
                shown += " " + std::to_string (bands[b] - referenceBands[b]).substr (0, 5);
            }
            EXPECT_LT (worst, 0.2) << "dB from Standard, 63 Hz to 16 kHz:" << shown;
        }
    }
}

struct ChangeCase
{
    Quality from, to;
    int block;
};

class QualityChange : public ::testing::TestWithParam<ChangeCase>
{
};

/** A sustained high-gain tone; the change comes at a block boundary 0.3 s in. Around it the
    output never rises above the level settled on either side, nor steps much more from one
    sample to the next; the wet output is silent for a moment and back within 30 ms, at the level a
    fresh engine at the new quality has. */
TEST_P (QualityChange, DipsTheWetOutputWithoutAClickOrABurst)
{
    const auto [from, to, block] = GetParam();
    constexpr double rate = 48000;
    const auto& killerMetal = factoryPrograms()[11].values;
    const int length = (int)(rate * 0.6), changeAt = (int)(rate * 0.3) / block * block;

    Signal in = silence (1, length);
    for (int t = 0; t < length; ++t)
        in[0][(size_t)t] = 0.25 * std::sin (2 * M_PI * 196 * t / rate) + 0.1 * std::sin (2 * M_PI * 293.7 * t / rate);

    Dsp dsp;
    prepareAt (dsp, rate, killerMetal, from);
    Dsp fresh;
    prepareAt (fresh, rate, killerMetal, to);
    const auto settled = render (fresh, in, block)[0];

    auto out = in;
    double* io[1];
    for (int start = 0; start < length; start += block)
    {
        if (start == changeAt)
            dsp.setQuality (to);
        io[0] = out[0].data() + start;
        dsp.processDouble (std::min (block, length - start), io, io);
    }
    const auto& y = out[0];
    EXPECT_EQ (dsp.getQuality(), to);
    EXPECT_EQ (Access::oversampling (dsp), QVR::QualitySwitch::factorAt (rate, to));

    const size_t change = (size_t)changeAt, back = change + (size_t)(0.1 * rate);
    const auto peakOf = [&] (size_t a, size_t b)
    {
        double peak = 0, step = 0;
        for (size_t t = a; t < b; ++t)
        {
            peak = std::max (peak, std::abs (y[t]));
            step = std::max (step, std::abs (y[t] - y[t - 1]));
        }
        return std::pair{peak, step};
    };
    const auto before = peakOf (change - 4800, change);
    const auto after = peakOf (back, (size_t)length);
    const auto around = peakOf (change, back);
    EXPECT_LE (around.first, std::max (before.first, after.first));
    EXPECT_LE (around.second, 1.1 * std::max (before.second, after.second));

    double quietest = 1;
    for (size_t t = change; t < back; ++t)
        quietest = std::min (quietest, std::abs (y[t]));
    EXPECT_EQ (quietest, 0.0) << "the change is made while the wet output is silent";

    EXPECT_NEAR (dB (rms (y, back, (size_t)length) / rms (settled, back, (size_t)length)), 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Changes, QualityChange,
                          ::testing::Values (ChangeCase{Quality::standard, Quality::high, 256},
                                             ChangeCase{Quality::high, Quality::highest, 37},
                                             ChangeCase{Quality::highest, Quality::standard, 4096},
                                             ChangeCase{Quality::standard, Quality::highest, 64}),
                          [] (const ::testing::TestParamInfo<ChangeCase>& change)
                          {
                              return qualityName (change.param.from) + "To" + qualityName (change.param.to) +
                                     "InBlocksOf" + std::to_string (change.param.block);
                          });

/** With Mix at 0 a change of quality is not heard at all: the output stays the input, 32 samples
    late. Asking for one quality and back before the fade ends leaves the first one in force. */
TEST (QualityChange, LeavesTheDryPathAlone)
{
    constexpr double rate = 44100;
    auto settings = factoryPrograms()[9].values;
    settings[mix] = 0;
    Dsp dsp;
    prepareAt (dsp, rate, settings, Quality::standard);

    const auto in = pluck (1, (int)(rate * 0.2), rate);
    auto out = in;
    double* io[1];
    for (int start = 0, block = 0; start < (int)in[0].size(); start += 128, ++block)
    {
        if (block == 10)
            dsp.setQuality (Quality::highest);
        if (block == 11)
            dsp.setQuality (Quality::standard);
        io[0] = out[0].data() + start;
        dsp.processDouble (std::min (128, (int)in[0].size() - start), io, io);
    }
    for (size_t t = 32; t < in[0].size(); ++t)
        ASSERT_EQ (out[0][t], in[0][t - 32]) << "t = " << t;
    EXPECT_EQ (dsp.getQuality(), Quality::standard);
    EXPECT_EQ (Access::oversampling (dsp), 4);
}

} // namespace
