// The engine as the processor drives it: silence, the dry path, phase, bypass, sample types,
// determinism, bad input, and the stereo-pair lanes against scalar ones.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace EngineTest;

namespace
{

// Moves every channel `by` samples later: the gap at the start is zeros and the last `by` input
// samples fall off the end. With `by` = 32, out[ch][32] is in[ch][0]. The length comes from in[0],
// so the signal needs at least one channel and no channel may be longer than the first. A delay
// beyond the length gives plain silence.
Signal delayed (const Signal& in, int by)
{
    auto out = silence ((int)in.size(), (int)in[0].size());
    for (size_t ch = 0; ch < in.size(); ++ch)
        for (size_t t = (size_t)by; t < in[ch].size(); ++t)
            out[ch][t] = in[ch][t - (size_t)by];
    return out;
}

// Largest magnitude over all channels, 0 for an empty signal. A NaN never wins: std::max keeps its
// first argument when the comparison with NaN is false, so this can't be used to detect one.
double peakOf (const Signal& s)
{
    double peak = 0;
    for (const auto& c : s)
        for (const double v : c)
            peak = std::max (peak, std::abs (v));
    return peak;
}

// The thirteen factory programs plus three hand-made corner cases, sixteen settings in all.
std::vector<Settings> extremeSettings()
{
    std::vector<Settings> all;
    for (const auto& p : factoryPrograms())
        all.push_back (p.values);
    // Every factory program holds 1 in its first three places and in its last. These rows supply
    // the zeros in the second and third places and the 0.5 in the last, and push the other values
    // to their ends.
    all.push_back ({1, 0, 0, 2, 2, 2, 1, 0, 0, 1, 1});
    all.push_back ({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f});
    all.push_back ({1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1});
    return all;
}

// Compares with exactly 0.0, so even a denormal left over in a filter or a tiny offset from a
// nonlinear stage fails. A negative zero passes, as it compares equal. Each setting is rendered
// twice, once settled and once with controls on the move.
TEST (EngineSignal, SilenceGivesExactSilenceAtEverySetting)
{
    for (const double rate : {44100.0, 96000.0, 192000.0})
        for (const auto& settings : extremeSettings())
        {
            Dsp dsp;
            prepareWith (dsp, rate, 2, settings);
            auto out = render (dsp, silence (2, 2000), 300);
            // Every control still gliding: from the defaults after a new configuration.
            dsp.prepareToPlay (rate, 1024, 2, 2);
            // No second prepareToPlay follows here, unlike in prepareWith, so the controls have to
            // travel to these values during the render instead of starting on them.
            applySettings (dsp, settings);
            const auto gliding = render (dsp, silence (2, 2000), 300);
            // Appends the gliding run's two channels to the settled run's two, so that one loop
            // checks all four.
            out.insert (out.end(), gliding.begin(), gliding.end());
            for (const auto& c : out)
                for (const double v : c)
                    ASSERT_EQ (v, 0.0) << "rate " << rate;
        }
}

// The delay is 32 samples whatever the rate: about 0.67 ms at 48 kHz and 0.33 ms at 96 kHz. Blocks
// of 100 samples make the delay carry its contents over 29 block borders.
TEST (EngineSignal, DryOnlyOutputIsTheInputDelayedBitForBit)
{
    // Two separate routes to a dry-only output: the mix at zero, and the power switch off. The
    // second also has the drive at full, so the amplifier's setting must not matter once the power
    // is off.
    Settings mixZero = defaults, powerOff = defaults;
    mixZero[mix] = 0;
    powerOff[power] = 0;
    powerOff[drive] = 1;
    for (const auto& settings : {mixZero, powerOff})
        for (const double rate : {48000.0, 96000.0})
        {
            Dsp dsp;
            prepareWith (dsp, rate, 2, settings);
            const auto in = pluck (2, 3000, rate, 0.9);
            // Whole signals are compared with ==, which leaves no room for rounding: a dry gain
            // that had only come close to 1, or a wet gain close to 0, would fail. prepareWith has
            // already settled both.
            EXPECT_EQ (render (dsp, in, 100), delayed (in, 32));
        }
}

TEST (EngineSignal, PhaseOutInvertsTheWetSignal)
{
    Settings out = defaults;
    out[phase] = 0;
    Dsp normal, inverted;
    prepareWith (normal, 48000, 1, defaults);
    prepareWith (inverted, 48000, 1, out);
    const auto in = pluck (1, 4000, 48000);
    const auto a = render (normal, in), b = render (inverted, in);
    const double peak = peakOf (a);
    // Two silent outputs would also be each other's negative, so the comparison below means
    // something only if there is a signal.
    ASSERT_GT (peak, 0.01);
    for (size_t t = 0; t < a[0].size(); ++t)
        ASSERT_NEAR (a[0][t], -b[0][t], 1e-14 * peak) << t;
}

// The change comes after the preparation, so the power gain glides from 1 towards 0 rather than
// jumping. One time constant is 0.05 s * 48000 = 2400 samples, after which exp(-1), about 0.368,
// must remain; after two, exp(-2), about 0.135. Only the smoothed gain is read, so the audio can
// be silent.
TEST (EngineSignal, PowerSwitchFadesToTheDrySignalWithAFiftyMillisecondTimeConstant)
{
    Dsp dsp;
    prepareWith (dsp, 48000, 1, defaults);
    dsp.parameterChanged (power, 0);
    render (dsp, silence (1, 2400));
    EXPECT_NEAR (Access::smoothed (dsp)[Dsp::powerGain], std::exp (-1.0), 1e-4);
    render (dsp, silence (1, 2400));
    EXPECT_NEAR (Access::smoothed (dsp)[Dsp::powerGain], std::exp (-2.0), 1e-4);
}

// Converts through the vector's range constructor, one sample at a time: rounded to the nearest
// float for float, an exact copy for double.
template <typename Sample> std::vector<std::vector<Sample>> asSamples (const Signal& s)
{
    std::vector<std::vector<Sample>> out;
    for (const auto& c : s)
        out.emplace_back (c.begin(), c.end());
    return out;
}

// Processes one signal in place, with normal and bypassed blocks taking turns on the same engine.
// With the power off a normal block is dry only, so both kinds must produce the same delayed input
// and the switches between them must leave no trace.
template <typename Sample> void checkBypassAlternation()
{
    Settings powerOff = defaults;
    powerOff[power] = 0;
    Dsp dsp;
    prepareWith (dsp, 44100, 2, powerOff);

    const auto in = asSamples<Sample> (pluck (2, 4096, 44100, 0.8));
    auto io = in;
    int block = 0;
    // The step uses the current block number before ++block raises it, so it matches the length
    // used in the body. The blocks are 100, 107, 114... samples long and start at 0, 100, 207,
    // 321... The 24th starts at 4071 and is cut from 261 samples to the 25 that are left, fewer
    // than the delay holds.
    for (int start = 0; start < 4096; start += 100 + block * 7, ++block)
    {
        const int n = std::min (100 + block * 7, 4096 - start);
        Sample* ptrs[2] = {io[0].data() + start, io[1].data() + start};
        // Must be `if constexpr`: the branch for the other sample type would not compile, since
        // its pointers don't fit that member function. Even blocks take the normal path, odd ones
        // the bypassed path.
        if constexpr (std::is_same_v<Sample, float>)
            (dsp.*(block % 2 == 0 ? &Dsp::processFloat : &Dsp::processBypassedFloat)) (n, ptrs, ptrs);
        else
            (dsp.*(block % 2 == 0 ? &Dsp::processDouble : &Dsp::processBypassedDouble)) (n, ptrs, ptrs);
    }
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < 4096; ++t)
            ASSERT_EQ (io[ch][t], t < 32 ? Sample (0) : in[ch][t - 32]) << "channel " << ch << " t " << t;
}

// If either kind of block failed to feed or to advance the delay line, the samples just after a
// switch would be stale or missing.
TEST (EngineSignal, BypassAndNormalBlocksShareOneContinuousDryDelay)
{
    checkBypassAlternation<float>();
    checkBypassAlternation<double>();
}

TEST (EngineSignal, FloatAndDoubleRunTheSameArithmetic)
{
    for (const auto& program : factoryPrograms())
    {
        Dsp single, twice;
        prepareWith (single, 48000, 2, program.values);
        prepareWith (twice, 48000, 2, program.values);
        const auto in = asSamples<float> (pluck (2, 3000, 48000, 0.7));

        auto f = in;
        // Built from the float samples, not from the original doubles. Widening a float is exact,
        // so both engines get the same numbers and any difference comes from the processing.
        Signal d{{in[0].begin(), in[0].end()}, {in[1].begin(), in[1].end()}};
        for (int start = 0; start < 3000; start += 250)
        {
            float* fp[2] = {f[0].data() + start, f[1].data() + start};
            double* dp[2] = {d[0].data() + start, d[1].data() + start};
            single.processFloat (250, fp, fp);
            twice.processDouble (250, dp, dp);
        }
        // The double output is rounded to float once, at the end. Equality therefore demands that
        // the float path round only there too; an intermediate result kept in float would soon
        // show.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t t = 0; t < 3000; ++t)
                ASSERT_EQ (f[ch][t], (float)d[ch][t]) << program.name << " t " << t;
    }
}

// Covers three things at once: a used engine prepared again, a fresh engine, and different block
// sizes (64, 333 and single samples). The controls are settled before each run, so the block
// borders must have no influence on the sound.
TEST (EngineSignal, SameInputGivesTheSameOutputEveryRun)
{
    const auto in = pluck (2, 5000, 48000, 1.0);
    Dsp a;
    prepareWith (a, 48000, 2, factoryPrograms()[9].values);
    const auto first = render (a, in, 64);
    prepareWith (a, 48000, 2, factoryPrograms()[9].values);
    const auto second = render (a, in, 333);
    Dsp b;
    prepareWith (b, 48000, 2, factoryPrograms()[9].values);
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, render (b, in, 1));
}

TEST (EngineSignal, NonFiniteInputOnlyReachesTheDryPath)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    auto clean = pluck (2, 6000, 48000, 0.5);
    auto poisoned = clean;
    // The bad values sit at samples 1000, 2000 and 3000 of both channels, and the clean copy has
    // zeros there. The wet path must thus treat a non-finite sample exactly as a zero.
    for (int i = 0; i < 3; ++i)
    {
        clean[0][(size_t)(1000 + 1000 * i)] = 0.0;
        clean[1][(size_t)(1000 + 1000 * i)] = 0.0;
        poisoned[0][(size_t)(1000 + 1000 * i)] = bad[i];
        poisoned[1][(size_t)(1000 + 1000 * i)] = bad[i];
    }

    Dsp a, b;
    prepareWith (a, 48000, 2, defaults);
    prepareWith (b, 48000, 2, defaults);
    const auto expected = render (a, clean), out = render (b, poisoned);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < 6000; ++t)
        {
            // True at outputs 1032, 2032 and 3032 only. The test for t >= 32 has to come first, as
            // t - 32 would wrap around for smaller t. All other samples must equal the clean
            // run's, so nothing bad may linger in a filter's state. An infinity may come out as
            // NaN: either one counts as non-finite.
            const bool carriesBadSample = t >= 32 && !std::isfinite (poisoned[ch][t - 32]);
            if (carriesBadSample)
                EXPECT_FALSE (std::isfinite (out[ch][t])) << "the dry path stays an exact delay";
            else
                ASSERT_EQ (out[ch][t], expected[ch][t]) << "channel " << ch << " t " << t;
        }
}

// Two channels make one pair, three a pair and a lone channel, eight four pairs.
TEST (EngineSignal, StereoPairLanesMatchScalarLanesBitForBit)
{
    // The baseline build, where the lanes run the same unfused arithmetic (the wide build fuses
    // wherever the compiler finds a product and its sum, so it keeps the bits only within a lane
    // layout; WideBuildsStayWithinRoundingOfTheBaselineBuild bounds it).
    // An amplitude of 40 drives stage 1 past both ends of its table.
    for (const double amplitude : {1.0, 40.0})
        for (const int channels : {2, 3, 8})
            for (const auto& program : {factoryPrograms()[0], factoryPrograms()[5], factoryPrograms()[11]})
            {
                Dsp pairs, scalar;
                Access::setBuild (pairs, Access::Build::baseline);
                Access::setBuild (scalar, Access::Build::baseline);
                prepareWith (pairs, 44100, channels, program.values);
                prepareWith (scalar, 44100, channels, program.values);
                const auto in = pluck (channels, 3000, 44100, amplitude);
                // All twelve blocks hold 250 samples, so treble is sent to 5/7 (250 % 7 = 5) and
                // amp to 1 (250 % 3 = 1), starting from the program's settled values.
                const auto process = [] (Dsp& d, int n, double* const* i, double* const* o)
                {
                    // Every control moves while the block runs through both forms.
                    d.parameterChanged (treble, (float)(n % 7) / 7.0f);
                    d.parameterChanged (amp, (float)(n % 3));
                    d.processDouble (n, i, o);
                };
                // Has to make the same control changes as `process`, so that the two engines
                // differ in nothing but their lanes.
                const auto processScalar = [] (Dsp& d, int n, double* const* i, double* const* o)
                {
                    d.parameterChanged (treble, (float)(n % 7) / 7.0f);
                    d.parameterChanged (amp, (float)(n % 3));
                    Access::processScalar (d, n, i, o);
                };
                EXPECT_EQ (renderWith (pairs, in, 250, process), renderWith (scalar, in, 250, processScalar))
                    << program.name << ", " << channels << " channels, amplitude " << amplitude;
            }
}

TEST (EngineSignal, WideBuildsStayWithinRoundingOfTheBaselineBuild)
{
    Dsp probe;
    // An engine whose build has not been set reports the best one this machine can run.
    const auto best = Access::build (probe);
    if (best == Access::Build::baseline)
        GTEST_SKIP() << "this machine has no AVX2 with FMA";

    // A hot program at full level, where rounding differences grow most on their way through
    // the op-amp stages; each fused build must still agree to far below anything audible. Standard
    // at its three factors, and the antialiased curves of High and Highest, whose antiderivatives'
    // differences carry more rounding: there the builds are held to the bound every build keeps to
    // the reference model.
    const struct
    {
        double rate;
        QVR::Quality quality;
        double tolerance; // of the peak
    } cases[] = {{44100, QVR::Quality::standard, 1e-10},
                 {96000, QVR::Quality::standard, 1e-10},
                 {192000, QVR::Quality::standard, 1e-10},
                 {48000, QVR::Quality::high, 1e-9},
                 {44100, QVR::Quality::highest, 1e-9}};
    for (const auto build : {Access::Build::wide, Access::Build::wideRegisters})
    {
        // Relies on the order of the Build values: a greater one needs more from the machine.
        if (build > best)
            continue; // the machine has no AVX-512VL
        double largestOfAll = 0;
        for (const int channels : {1, 2, 3})
            for (const auto [rate, quality, tolerance] : cases)
            {
                Dsp wide, baseline;
                Access::setBuild (wide, build);
                Access::setBuild (baseline, Access::Build::baseline);
                prepareWith (wide, rate, channels, factoryPrograms()[7].values);
                prepareWith (baseline, rate, channels, factoryPrograms()[7].values);
                wide.setQuality (quality);
                baseline.setQuality (quality);
                const auto in = pluck (channels, 2000, rate, 1.0);
                // 301 is neither a multiple of two nor of four, so a block can't be split evenly
                // into registers of that many samples.
                const auto a = render (wide, in, 301), b = render (baseline, in, 301);
                double peak = 0, largest = 0;
                for (size_t ch = 0; ch < a.size(); ++ch)
                    for (size_t t = 0; t < a[ch].size(); ++t)
                    {
                        // The peak is taken from the baseline output, and the tolerance scales
                        // with it: a peak of 0.5 at 1e-10 allows a difference of 5e-11.
                        peak = std::max (peak, std::abs (b[ch][t]));
                        largest = std::max (largest, std::abs (a[ch][t] - b[ch][t]));
                    }
                const auto where = std::to_string (channels) + " channels at " + std::to_string (rate) + ", " +
                                   QVR::qualityNames[(int)quality];
                EXPECT_GT (peak, 0.1) << where;
                EXPECT_LE (largest, tolerance * peak) << where;
                largestOfAll = std::max (largestOfAll, largest);
            }
        // Guards against a vacuous pass. Had setBuild no effect, both engines would run the same
        // code and agree perfectly, so over these fifteen runs at least one sample must differ.
        // This holds only where the compiler really fuses, which the macro tells.
        if (QVR_WIDE_BUILD_FUSES)
        {
            EXPECT_GT (largestOfAll, 0.0)
                << "build " << (int)build << " was not used (it fuses at least one product somewhere)";
        }
    }
}

/** Each channel of a three-channel engine (a stereo pair and a lone channel) against a mono engine
    given that channel alone, in every build this machine runs: the wide builds' filters take a lone
    channel four host samples to a register and a pair two, with each output's sum the same, and a
    lone channel's chain folds its antialiased curves two by two into one register. Drive, Mod and
    Bass move every block, so the folded stages see gliding controls and tone-stack handovers. */
TEST (EngineSignal, AChannelComesOutTheSameWhateverTheChannelCount)
{
    Dsp probe;
    const auto best = Access::build (probe);
    const struct
    {
        double rate;
        QVR::Quality quality;
    } cases[] = {{48000, QVR::Quality::standard},
                 {96000, QVR::Quality::standard},
                 {48000, QVR::Quality::high},
                 {44100, QVR::Quality::highest}};
    // Walks the builds by number, from 0 up to the best, so it needs their values to be
    // consecutive.
    for (int b = 0; b <= (int)best; ++b)
        for (const auto& c : cases)
        {
            const auto build = (Access::Build)b;
            const auto prepared = [&] (Dsp& dsp, int channels)
            {
                Access::setBuild (dsp, build);
                prepareWith (dsp, c.rate, channels, factoryPrograms()[7].values);
                dsp.setQuality (c.quality);
            };
            const auto moving = [] (Dsp& dsp, Signal in)
            {
                // The count starts afresh on each call, so the three-channel engine and every mono
                // engine see the same control changes at the same samples.
                int blocks = 0;
                return renderWith (dsp, std::move (in), 301,
                                   [&blocks] (Dsp& d, int n, double* const* i, double* const* o)
                                   {
                                       // Raised before use: the first block sets drive 1/4, mod 1
                                       // and bass 1/3. The cycles are five, three and four blocks
                                       // long, so their combinations don't repeat within the ten
                                       // blocks of a run.
                                       ++blocks;
                                       d.parameterChanged (drive, (float)(blocks % 5) / 4.0f);
                                       d.parameterChanged (mod, (float)(blocks % 3));
                                       d.parameterChanged (bass, (float)(blocks % 4) / 3.0f);
                                       d.processDouble (n, i, o);
                                   });
            };
            Dsp three;
            prepared (three, 3);
            const auto in = pluck (3, 3000, c.rate, 1.0);
            const auto out = moving (three, in);
            for (size_t ch = 0; ch < 3; ++ch)
            {
                Dsp mono;
                prepared (mono, 1);
                // Channels 0 and 1 were processed as the pair and channel 2 alone. pluck gives
                // each its own pitch, so swapped or mixed channels would show up here as well.
                EXPECT_EQ (moving (mono, {in[ch]})[0], out[ch]) << "build " << b << ", channel " << ch << " at "
                                                                << c.rate << ", " << QVR::qualityNames[(int)c.quality];
            }
        }
}

// One channel on one side and two on the other leave a single channel to process. The second
// pointer is valid but its samples must not be written, not even with zeros.
TEST (EngineSignal, ChannelsBeyondTheSmallerBusAreLeftAlone)
{
    Dsp dsp;
    dsp.prepareToPlay (48000, 256, 1, 2);
    auto io = pluck (2, 256, 48000);
    const auto second = io[1];
    double* ptrs[2] = {io[0].data(), io[1].data()};
    dsp.processDouble (256, ptrs, ptrs);
    EXPECT_EQ (io[1], second);
}

TEST (EngineSignal, EmptyBlocksChangeNothing)
{
    Dsp dsp;
    prepareWith (dsp, 48000, 1, defaults);
    // Sets a new target without preparing again, so there is a glide that a block could advance;
    // otherwise the smoothed values would stay put in any case.
    dsp.parameterChanged (drive, 1.0f);
    const auto before = Access::smoothed (dsp);
    double x = 1.0;
    double* ptr = &x;
    dsp.processDouble (0, &ptr, &ptr);
    // A negative count must behave like zero. Only one sample lies behind the pointer, so a count
    // taken as unsigned would run far past it.
    dsp.processDouble (-5, &ptr, &ptr);
    EXPECT_EQ (Access::smoothed (dsp), before);
    EXPECT_EQ (x, 1.0);
}

// Uses the bypassed path alone, with no parameter set beforehand. 0.75 is exact in float, so the
// impulse must arrive at sample 32 unchanged, with exact zeros around it.
TEST (EngineSignal, BypassDelaysAnImpulseByThirtyTwoSamples)
{
    Dsp dsp;
    dsp.prepareToPlay (96000, 64, 2, 2);
    auto io = asSamples<float> (impulse (2, 64, 0.75));
    float* ptrs[2] = {io[0].data(), io[1].data()};
    dsp.processBypassedFloat (64, ptrs, ptrs);
    for (const auto& c : io)
        for (size_t t = 0; t < 64; ++t)
            EXPECT_EQ (c[t], t == 32 ? 0.75f : 0.0f);
}

} // namespace
