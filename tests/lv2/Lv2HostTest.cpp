// The LV2 bundle in real LV2 hosts: lilv's lv2ls and lv2info, and lv2render, a small lilv host that
// renders files, sends parameters as patch messages, applies presets and drives the `enabled` port.

#include "DemoPerformance.h"
#include "RenderTestSupport.h"

#include <cmath>

namespace
{
using namespace RenderTest;

const std::string pluginUri = "https://quorvel.com/plugins/zt-kr3";
constexpr int pluginLatency = 32; // samples

std::string bundleFolder()
{
    return std::filesystem::path (ZTKR3_LV2_BUNDLE).parent_path().string();
}

/** Runs an LV2 tool with LV2_PATH naming the folder that holds the bundle. */
CommandResult runLv2 (const std::string& tool, std::vector<std::string> arguments)
{
    arguments.insert (arguments.begin(), tool);
    return runCommand (arguments, { "LV2_PATH=" + bundleFolder() });
}

class Lv2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::string (LV2RENDER_PATH).empty())
            GTEST_SKIP() << "lv2render was not built: its source ../shared/lv2host/lv2render.c (beside the "
                            "repository) or lilv/sndfile were not found when configuring";
    }

    /** Renders through lv2render with the given options; expects success. */
    Audio lv2render (const std::string& input, std::vector<std::string> options, const std::string& name = "lv2.wav")
    {
        options.insert (options.end(), { "-f", pluginUri, "-i", input, "-o", folder.path (name) });
        const auto result = runLv2 (LV2RENDER_PATH, options);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        return readAudio (folder.path (name));
    }

    /** Renders through zt-kr3-render, latency kept, float output; expects success. */
    Audio ztkr3render (const std::string& input, std::vector<std::string> options)
    {
        options.insert (options.begin(), { ZTKR3_RENDER_PATH, input, "--raw", "--float", "-o", folder.path ("render.wav") });
        const auto result = runCommand (options);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        return readAudio (folder.path ("render.wav"));
    }

    TemporaryFolder folder;
};

TEST (Lv2Tools, Lv2lsFindsThePlugin)
{
    if (std::string (LV2LS_PATH).empty())
        GTEST_SKIP() << "lv2ls is not installed (Debian package lilv-utils)";
    const auto result = runLv2 (LV2LS_PATH, {});
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_NE (result.standardOutput.find (pluginUri + "\n"), std::string::npos) << result.standardOutput;
}

TEST (Lv2Tools, Lv2infoDescribesStereoPortsLatencyAndTheThirteenPresets)
{
    if (std::string (LV2INFO_PATH).empty())
        GTEST_SKIP() << "lv2info is not installed (Debian package lilv-utils)";
    const auto result = runLv2 (LV2INFO_PATH, { pluginUri });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    const auto& info = result.standardOutput;

    EXPECT_NE (info.find ("Name:              ZT-KR3"), std::string::npos);
    EXPECT_NE (info.find ("Has latency:       yes"), std::string::npos);
    EXPECT_NE (info.find ("http://lv2plug.in/ns/lv2core#reportsLatency"), std::string::npos);
    for (const char* port : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_NE (info.find (std::string ("Symbol:      ") + port + "\n"), std::string::npos) << port;
    EXPECT_EQ (info.find ("audio_in_3"), std::string::npos);
    EXPECT_EQ (info.find ("audio_out_3"), std::string::npos);
    EXPECT_NE (info.find ("port-groups#left"), std::string::npos);
    EXPECT_NE (info.find ("port-groups#right"), std::string::npos);

    for (const char* preset : { "Default", "Bass Man", "Funk", "Plexi", "Tamblo", "Boogie", "Blues Break", "Orlen",
                                "Slap Bass", "Metall", "SVT Bass", "Killer Metal", "King Bass" })
        EXPECT_NE (info.find (std::string ("\t         ") + preset + "\n"), std::string::npos) << preset;
}

TEST_F (Lv2Host, ListsTheElevenParametersWithDefaultsAndRanges)
{
    const auto result = runLv2 (LV2RENDER_PATH, { "--list", pluginUri });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    // Switches are published with their choice indices as the range.
    const struct
    {
        const char* name;
        const char* defaultValue;
        const char* maximum;
    } parameters[] = { { "Power", "1", "1" },     { "Phase", "1", "1" },      { "Cab", "1", "1" },    { "Mic", "0", "2" },
                       { "Mod", "0", "2" },       { "Amp", "0", "2" },        { "Level", "0.5", "1" }, { "Treble", "0.705", "1" },
                       { "Bass", "0.705", "1" }, { "Drive", "0.5", "1" },    { "Mix", "1", "1" } };
    for (const auto& p : parameters)
    {
        const auto line = "\"" + std::string (p.name) + "\"\t<" + pluginUri + ":" + p.name + ">\tdefault=" + p.defaultValue
                          + "\tmin=0\tmax=" + p.maximum;
        EXPECT_NE (result.standardOutput.find (line), std::string::npos) << line;
    }
    std::istringstream lines (result.standardOutput);
    int parameterLines = 0;
    for (std::string line; std::getline (lines, line);)
        parameterLines += line.rfind ("  \"", 0) == 0 && line.find ("\tdefault=") != std::string::npos;
    EXPECT_EQ (parameterLines, 11) << result.standardOutput;
}

TEST_F (Lv2Host, BypassDelaysAnImpulseBy32SamplesBitForBitAndReportsTheLatency)
{
    Audio input;
    input.sampleRate = 48000.0;
    input.channels.assign (2, std::vector<float> (2000, 0.0f));
    input.channels[0][0] = 1.0f;
    input.channels[0][777] = 0.25f;
    input.channels[1][3] = -0.5f;
    input.channels[1][1500] = 0.123456789f;
    writeFloatWav (folder.path ("impulses.wav"), input);

    const auto result = runLv2 (LV2RENDER_PATH, { "-c", "enabled=0", "-l", "-f", pluginUri, "-i",
                                                  folder.path ("impulses.wav"), "-o", folder.path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_NE (result.standardError.find ("latency: 32 frames"), std::string::npos) << result.standardError;

    const auto output = readAudio (folder.path ("out.wav"));
    ASSERT_EQ (output.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<float> expected (input.length(), 0.0f);
        std::copy (input.channels[c].begin(), input.channels[c].end() - pluginLatency, expected.begin() + pluginLatency);
        EXPECT_TRUE (sameSamples (output.channels[c], expected)) << "channel " << c;
    }
}

TEST_F (Lv2Host, ProcessedAtMixZeroOrPowerOffGivesTheDelayedInputOnceTheGlideHasSettled)
{
    // The patch message reaches the engine with the first block, and Mix (or Power) glides from its
    // default with a 50 ms time constant; 1.5 s later the wet share is below e^-30.
    const double rate = 48000.0;
    Audio input;
    input.sampleRate = rate;
    input.channels.assign (1, std::vector<float> (size_t (2.0 * rate), 0.0f));
    const size_t impulseAt = size_t (1.5 * rate);
    input.channels[0][impulseAt] = 0.5f;
    input.channels[0][impulseAt + 10] = -1.0f;
    writeFloatWav (folder.path ("impulses.wav"), input);

    for (const auto* setting : { "Mix=0", "Power=0" })
    {
        SCOPED_TRACE (setting);
        const auto output = lv2render (folder.path ("impulses.wav"), { "-p", setting });
        ASSERT_EQ (output.channels.size(), 2u); // a mono file feeds both inputs
        for (const auto& channel : output.channels)
        {
            ASSERT_EQ (channel.size(), input.length());
            // The wet path's linear-phase filters reach at most 32 samples ahead of the delayed input.
            for (size_t i = 0; i < impulseAt; ++i)
                ASSERT_EQ (channel[i], 0.0f) << "silence in gives silence out, at " << i;
            EXPECT_EQ (channel[impulseAt + pluginLatency], 0.5f);
            EXPECT_EQ (channel[impulseAt + pluginLatency + 10], -1.0f);
            for (size_t i = impulseAt; i < channel.size(); ++i)
                ASSERT_NEAR (channel[i], input.channels[0][i - pluginLatency], 1e-9) << "at " << i;
        }
    }
}

/** One row of the null test: the same settings in both hosts, at a rate, channel count and block size. */
struct NullCase
{
    std::vector<std::string> lv2Options;
    std::vector<std::string> renderOptions;
    double sampleRate;
    int channels;
    int blockSize;
};

class Lv2NullTest : public Lv2Host
{
protected:
    /** Renders a guitar through both hosts with the case's settings; expects the same samples. */
    void expectSameSamples (const NullCase& c)
    {
        SCOPED_TRACE (::testing::PrintToString (c.renderOptions) + " at " + std::to_string (int (c.sampleRate)) + " Hz, "
                      + std::to_string (c.channels) + " channels, blocks of " + std::to_string (c.blockSize));

        // The demo's opening chords; the second channel, when there is one, a later and quieter take.
        const auto guitar = ZTKR3Render::renderDemoPerformance (c.sampleRate);
        const size_t length = size_t (3.0 * c.sampleRate), offset = size_t (4.0 * c.sampleRate);
        Audio input;
        input.sampleRate = c.sampleRate;
        input.channels.emplace_back (guitar.begin(), guitar.begin() + long (length));
        if (c.channels == 2)
        {
            input.channels.emplace_back (guitar.begin() + long (offset), guitar.begin() + long (offset + length));
            for (auto& v : input.channels[1])
                v *= 0.7f;
        }
        writeFloatWav (folder.path ("guitar.wav"), input);

        auto lv2Options = c.lv2Options;
        lv2Options.insert (lv2Options.end(), { "-b", std::to_string (c.blockSize) });
        auto renderOptions = c.renderOptions;
        renderOptions.insert (renderOptions.end(), { "--block", std::to_string (c.blockSize) });
        const auto lv2 = lv2render (folder.path ("guitar.wav"), lv2Options);
        const auto ours = ztkr3render (folder.path ("guitar.wav"), renderOptions);

        ASSERT_EQ (lv2.channels.size(), 2u);
        ASSERT_EQ (ours.channels.size(), size_t (c.channels));
        for (size_t ch = 0; ch < 2; ++ch) // a mono file feeds both of the LV2 plug-in's inputs
            EXPECT_TRUE (sameSamples (lv2.channels[ch], ours.channels[c.channels == 2 ? ch : 0])) << "channel " << ch;
    }
};

TEST_F (Lv2NullTest, ParametersSentAsPatchMessagesGiveTheRenderersSamples)
{
    const NullCase cases[] = {
        { {}, {}, 48000.0, 1, 512 },
        { { "-p", "Drive=0.9", "-p", "Mix=0.5" }, { "--set", "Drive=0.9", "--set", "Mix=0.5" }, 48000.0, 2, 64 },
        { { "-p", "Mic=2", "-p", "Mod=2", "-p", "Amp=2" }, { "--set", "Mic=2", "--set", "Mod=2", "--set", "Amp=2" }, 96000.0, 1, 1000 },
        { { "-p", "Mic=1", "-p", "Mod=1", "-p", "Amp=1", "-p", "Level=0.8" },
          { "--set", "Mic=Center", "--set", "Mod=Hi Gain", "--set", "Amp=British", "--set", "Level=0.8" }, 88200.0, 2, 512 },
        { { "-p", "Phase=0", "-p", "Cab=0", "-p", "Treble=0.1", "-p", "Bass=0.95" },
          { "--set", "Phase=Out", "--set", "Cab=Off", "--set", "Treble=0.1", "--set", "Bass=0.95" }, 192000.0, 2, 4096 },
        { { "-p", "Power=0" }, { "--set", "Power=Off" }, 44100.0, 1, 512 },
        // "Killer Metal" as its eleven values: Mic Center, Mod Hot Wired, Amp Cali, Level 0.376722,
        // Treble 0.766257, Bass 1, Drive 1, the rest at their defaults.
        { { "-p", "Mic=1", "-p", "Mod=2", "-p", "Amp=2", "-p", "Level=0.376722", "-p", "Treble=0.766257", "-p", "Bass=1",
            "-p", "Drive=1" },
          { "--program", "Killer Metal" }, 44100.0, 2, 256 },
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, PresetsChosenBeforeTheFirstBlockSelectTheProgram)
{
    // A host (lv2render, jalv) may apply a preset right after instantiating the plug-in, before its first
    // block; JUCE's LV2 client hands a factory preset to the plug-in as a program change.
    const NullCase cases[] = {
        { { "-P", "Funk" }, { "--program", "Funk" }, 48000.0, 2, 512 },
        { { "-P", "Plexi", "-p", "Drive=1" }, { "--program", "Plexi", "--set", "Drive=1" }, 48000.0, 1, 128 },
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

} // namespace
