// Block sizes and re-preparations as hosts produce them. The engine works sample by sample, so
// how a signal is cut into blocks must not change a single output sample, and a re-prepared
// plug-in must sound exactly like a freshly loaded one.
#include "StressSupport.h"

#include <cstring>

namespace
{
using namespace Stress;

// Runs the complete processor under different block sizes, preparations and bypass, and compares
// the output sample by sample. Each test builds two hosts that should agree, or one host and a
// known result, feeds them the same input and requires equality rather than a tolerance. Hosts
// carry history from one run to the next, so a fresh one is built wherever earlier samples must
// not count. Parameters are set before the run, and a re-prepared processor is expected to keep
// them while losing its signal history.
constexpr double blockTestRate = 44100.0;
constexpr int preparedBlockSize = 512;
constexpr int referenceBlockSize = 64;

// The name becomes part of the test name, where GoogleTest allows only letters, digits and
// underscores, hence the sizes written as words. A size of 0 in the pattern is an empty block.
struct BlockCase
{
    const char* name;
    std::vector<int> pattern;
};

class BlockSizeTest : public ::testing::TestWithParam<BlockCase>
{
protected:
    /** A driven setting, so the nonlinear stages and every filter carry signal. */
    static void applyDrivenSetting (Host& host)
    {
        host.setNormalised ("Amp", 0.5f);
        host.setNormalised ("Mod", 1.0f);
        host.setNormalised ("Drive", 0.9f);
        host.setNormalised ("Mix", 0.7f);
    }

    // Processes 13230 samples (0.3 s at 44100 Hz) twice, in blocks of 64 and in the pattern under
    // test, with both hosts prepared and set alike. Only the cutting differs, so any mismatch
    // comes from state tied to block edges.
    template <typename Sample> void expectSameOutputAsReference()
    {
        const int length = (int)(0.3 * blockTestRate);
        Channels<Sample> input{toChannels<Sample> (makeSignal (Signal::whiteNoise, length, blockTestRate, 1), 1)[0],
                               toChannels<Sample> (makeSignal (Signal::whiteNoise, length, blockTestRate, 2), 1)[0]};

        Host reference (2, blockTestRate, preparedBlockSize);
        applyDrivenSetting (reference);
        const auto expected = reference.run (input, {referenceBlockSize});

        Host host (2, blockTestRate, preparedBlockSize);
        applyDrivenSetting (host);
        const auto actual = host.run (input, GetParam().pattern);

        // Two infinite outputs would compare equal, so the level is checked first. Checking the
        // reference is enough, because the other output must match it exactly.
        ASSERT_LE (peakOrInfinity (expected), outputBound);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t t = 0; t < expected[ch].size(); ++t)
                ASSERT_EQ (expected[ch][t], actual[ch][t]) << "channel " << ch << " sample " << t;
    }
};

TEST_P (BlockSizeTest, FloatOutputDoesNotDependOnBlockSizes)
{
    expectSameOutputAsReference<float>();
}
TEST_P (BlockSizeTest, DoubleOutputDoesNotDependOnBlockSizes)
{
    expectSameOutputAsReference<double>();
}

// The sizes sit on both sides of the prepared 512: 511 just misses it, while 4096 and 3 * 512 + 5
// = 1541 are larger than what was announced to prepareToPlay. The mixed patterns add empty blocks
// and abrupt changes of size.
INSTANTIATE_TEST_SUITE_P (Hosts, BlockSizeTest,
                          ::testing::Values (BlockCase{"one", {1}}, BlockCase{"two", {2}}, BlockCase{"three", {3}},
                                             BlockCase{"seventeen", {17}}, BlockCase{"fiveHundredEleven", {511}},
                                             BlockCase{"fourThousandNinetySix", {4096}},
                                             BlockCase{"largerThanPrepared", {3 * preparedBlockSize + 5}},
                                             BlockCase{"emptyBlocksBetween", {0, 64, 0, 0, 17}},
                                             BlockCase{"irregular", {1, 0, 17, 511, 3, 4096, 2, 700}}),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Precision, FloatOutputIsTheDoubleOutputRounded)
{
    // Inside the engine everything is double; the float path only widens its input and rounds
    // its output, so float-representable input must give the double result, rounded.
    const int length = (int)(0.2 * blockTestRate);
    // The noise is narrowed to float first and then widened for the double host. Widening is
    // exact, so both hosts receive the same numbers; feeding the original doubles would add a
    // rounding difference at the input.
    const auto noise = makeSignal (Signal::whiteNoise, length, blockTestRate, 3);
    const auto floatInput = toChannels<float> (noise, 2);
    Channels<double> doubleInput (2);
    for (size_t ch = 0; ch < 2; ++ch)
        for (auto v : floatInput[ch])
            doubleInput[ch].push_back (v);

    Host floatHost (2, blockTestRate, preparedBlockSize), doubleHost (2, blockTestRate, preparedBlockSize);
    for (auto* host : {&floatHost, &doubleHost})
        host->setNormalised ("Drive", 1.0f);

    const auto floats = floatHost.run (floatInput, {128});
    const auto doubles = doubleHost.run (doubleInput, {128});
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < floats[ch].size(); ++t)
            ASSERT_EQ (floats[ch][t], static_cast<float> (doubles[ch][t])) << "channel " << ch << " sample " << t;
}

//==============================================================================
constexpr double hostRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr int numHostRates = (int)std::size (hostRates);

// rateIndex points into hostRates, and numChannels must be 1 or 2, since the test derives the
// opposite layout as 3 - numChannels.
struct PreparationCase
{
    int rateIndex;
    int numChannels;
    bool releaseFirst;
};

class RepreparationTest : public ::testing::TestWithParam<PreparationCase>
{
};

/** A non-default setting applied the way automation does. */
void applySetting (Host& host)
{
    host.setNormalised ("Mic", 0.5f);
    host.setNormalised ("Amp", 1.0f);
    host.setNormalised ("Treble", 0.2f);
    host.setNormalised ("Drive", 0.8f);
}

// Gives one host a past under another configuration, re-prepares it and compares it with a host
// that has no past. The setting is applied to the old host before the re-preparation and to the
// fresh one after its preparation, so the test also shows that parameters survive prepareToPlay.
TEST_P (RepreparationTest, SoundsExactlyLikeAFreshlyPreparedPlugin)
{
    const auto& c = GetParam();
    const double rate = hostRates[c.rateIndex];
    // Stepping three places round seven rates never lands on the same one: index 0 (22050) is
    // paired with 88200, and index 5 (176400) wraps to index 1 (44100).
    const double previousRate = hostRates[(c.rateIndex + 3) % numHostRates];
    constexpr int leadingSilence = 64;
    const int length = leadingSilence + (int)(0.1 * rate);

    // Earlier life: other rate, other channel count, other block size, a dirty signal path.
    Host host (3 - c.numChannels, previousRate, 1024);
    applySetting (host);
    host.run (
        toChannels<float> (makeSignal (Signal::square, (int)(0.05 * previousRate), previousRate), 3 - c.numChannels),
        {1024});
    // Hosts may or may not release between two preparations, so both paths must end in the same
    // state.
    if (c.releaseFirst)
        host.processor.releaseResources();
    // The layout has to change before prepareToPlay, so that the preparation already sees the new
    // channel count.
    host.setChannels (c.numChannels);
    host.processor.prepareToPlay (rate, 256);

    Host fresh (c.numChannels, rate, 256);
    applySetting (fresh);

    auto signal = makeSignal (Signal::whiteNoise, length, rate, 7);
    // With silence at the start, anything audible in those 64 samples can only be left over from
    // the earlier life, not a response to the new input.
    std::fill (signal.begin(), signal.begin() + leadingSilence, 0.0);
    const auto input = toChannels<float> (signal, c.numChannels);
    const auto actual = host.run (input, {256});
    const auto expected = fresh.run (input, {256});

    // The reported latency is the same constant at every rate and channel count.
    EXPECT_EQ (host.processor.getLatencySamples(), latencySamples);
    EXPECT_LE (peakOrInfinity (actual), outputBound);
    for (size_t ch = 0; ch < (size_t)c.numChannels; ++ch)
    {
        // Checked apart from the comparison below because equality alone would also accept two
        // hosts that both start with the same non-zero output.
        for (int t = 0; t < leadingSilence; ++t)
            ASSERT_EQ (actual[ch][(size_t)t], 0.0f) << "the preparation left history behind, sample " << t;
        for (size_t t = 0; t < expected[ch].size(); ++t)
            ASSERT_EQ (actual[ch][t], expected[ch][t]) << "channel " << ch << " sample " << t;
    }
}

// Seven rates, two layouts and release or no release give 28 cases.
std::vector<PreparationCase> preparationCases()
{
    std::vector<PreparationCase> cases;
    for (int r = 0; r < numHostRates; ++r)
        for (int channels : {1, 2})
            for (bool release : {false, true})
                cases.push_back ({r, channels, release});
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Hosts, RepreparationTest, ::testing::ValuesIn (preparationCases()),
                          [] (const auto& testInfo)
                          {
                              // Builds names such as 88200StereoAfterRelease. The rate, layout and
                              // release parts together keep every name unique, which GoogleTest
                              // requires.
                              return std::to_string ((int)hostRates[testInfo.param.rateIndex]) +
                                     (testInfo.param.numChannels == 1 ? "Mono" : "Stereo") +
                                     (testInfo.param.releaseFirst ? "AfterRelease" : "");
                          });

// Rate, channels and block size stay the same here, so a preparation that skipped its work when
// nothing had changed would be caught.
TEST (Repreparation, SameConfigurationClearsEveryHistory)
{
    Host host (2, 48000.0, 512);
    applySetting (host);
    // A constant input for 4800 samples (0.1 s) fills the filters and delays with something that
    // would ring on into the silence below if it were kept.
    host.run (toChannels<float> (makeSignal (Signal::dc, 4800, 48000.0), 2), {512});

    host.processor.prepareToPlay (48000.0, 512);
    const auto output = host.run (Channels<float> (2, std::vector<float> (4800, 0.0f)), {512});
    for (auto& channel : output)
        for (auto v : channel)
            ASSERT_EQ (v, 0.0f);
}

TEST (Repreparation, ReleaseWithoutPreparationKeepsProcessing)
{
    Host host (2, 48000.0, 512);
    const auto input = toChannels<float> (makeSignal (Signal::whiteNoise, 4800, 48000.0), 2);
    Host reference (2, 48000.0, 512);
    const auto expected = reference.run (input, {512});

    // No audio has run on this host yet, so the release is the only difference from the reference.
    // Processing must go on without another prepareToPlay and give identical output.
    host.processor.releaseResources();
    EXPECT_EQ (host.run (input, {512}), expected);
}

//==============================================================================
TEST (HostBypass, IsTheInputDelayedBitForBitWhateverItCarries)
{
    // NaNs with payloads, infinities, subnormals and ordinary values all pass untouched.
    std::vector<std::uint64_t> patterns{0x7ff8000000000001ull, 0xfff4000000000000ull, 0x7ff0000000000000ull,
                                        0xfff0000000000000ull, 0x0000000000000001ull, 0x8000000000000000ull,
                                        0x3ff0000000000000ull, 0xbfe5555555555555ull, 0x4340000000000000ull};
    const int length = 3000;
    Channels<double> doubles (2);
    Channels<float> floats (2);
    // The fixed seed yields the same sequence of patterns on every run, so a failure can be
    // repeated.
    std::mt19937 random (5);
    for (size_t ch = 0; ch < 2; ++ch)
        for (int t = 0; t < length; ++t)
        {
            double d;
            const auto bits = patterns[random() % patterns.size()];
            // Copying the bytes creates the value with exactly these bits, which a numeric
            // conversion from the integer would not do.
            std::memcpy (&d, &bits, sizeof d);
            doubles[ch].push_back (d);
            // The narrowed values are themselves the float host's input, so the comparison is with
            // these bits and not with the double patterns.
            floats[ch].push_back (static_cast<float> (d));
        }

    // Compares bytes because == is wrong for this purpose: a NaN never equals itself, and -0.0
    // equals 0.0 despite different bits.
    const auto sameBits = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    for (const auto& pattern : std::vector<std::vector<int>>{{1}, {17}, {511}, {4096}, {0, 5, 300}})
    {
        // New hosts for each pattern, since the delay would otherwise still hold the end of the
        // previous run and the leading zeros checked below would be missing.
        Host doubleHost (2, 96000.0, 512), floatHost (2, 96000.0, 512);
        const auto d = doubleHost.run (doubles, pattern, true);
        const auto f = floatHost.run (floats, pattern, true);
        for (size_t ch = 0; ch < 2; ++ch)
            for (int t = 0; t < length; ++t)
            {
                const bool delayed = t >= latencySamples;
                // For t below latencySamples this wraps to a huge index, but the conditional
                // expressions below read it only when delayed is true. Before that point the
                // output must be zero; from then on, output t is input t - latencySamples.
                const size_t from = (size_t)(t - latencySamples);
                ASSERT_TRUE (delayed ? sameBits (d[ch][(size_t)t], doubles[ch][from]) : d[ch][(size_t)t] == 0.0) << t;
                ASSERT_TRUE (delayed ? sameBits (f[ch][(size_t)t], floats[ch][from]) : f[ch][(size_t)t] == 0.0f) << t;
            }
    }
}

} // namespace
