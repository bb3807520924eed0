// The LV2 bundle in real LV2 hosts: lilv's lv2ls, lv2info and lv2apply, and lv2testhost, the
// project's own small lilv host (Lv2TestHost.cpp), which renders files with control port values,
// restores presets, saved states and state blocks, and drives the designated ports. Renders are
// compared with zt-kr3-render's.

#include "DemoPerformance.h"
#include "RenderTestSupport.h"

#include <cmath>
#include <iterator>
#include <map>

namespace
{
using namespace RenderTest;

const std::string stereoUri = "https://quorvel.com/plugins/zt-kr3";
const std::string monoUri = stereoUri + "/mono";
constexpr int pluginLatency = 32; // samples

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature (address_sanitizer) || __has_feature (thread_sanitizer);
#else
constexpr bool sanitized = false;
#endif

/** LV2_PATH: the folder that holds the bundle, then LV2's own bundles, which name the plug-in classes and units. */
std::string lv2Path()
{
    return std::filesystem::path (ZTKR3_LV2_BUNDLE).parent_path().string() + ":" + LV2_SPEC_PATH;
}

/** A host's run: the bundle on LV2_PATH, and a HOME of its own, so that the user's settings file
    (quality) is never read. */
CommandResult runLv2 (const std::string& tool, std::vector<std::string> arguments, const std::string& home)
{
    arguments.insert (arguments.begin(), tool);
    return runCommand (arguments, {"LV2_PATH=" + lv2Path(), "HOME=" + home});
}

/** One port as lv2testhost --list prints it: index, kind, direction, symbol, name and the
    control fields by name, and its scale points. */
struct ListedPort
{
    int index = -1;
    std::string kind, direction, symbol, name;
    std::map<std::string, std::string> fields;
    std::vector<std::pair<std::string, std::string>> scalePoints; // value, label
};

std::vector<ListedPort> listPorts (const std::string& listing)
{
    const auto start = listing.find ("\nPorts");
    std::istringstream lines (listing.substr (start, listing.find ("\nPresets") - start));
    std::vector<ListedPort> ports;
    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("    ", 0) == 0 && !ports.empty())
        {
            const auto space = line.find (' ', 4);
            ports.back().scalePoints.emplace_back (line.substr (4, space - 4),
                                                   line.substr (space + 2, line.size() - space - 3));
        }
        else if (line.rfind ("  ", 0) == 0)
        {
            std::istringstream fields (line.substr (2));
            ListedPort port;
            std::string index, name, field;
            std::getline (fields, index, '\t');
            std::getline (fields, port.kind, '\t');
            std::getline (fields, port.direction, '\t');
            std::getline (fields, port.symbol, '\t');
            std::getline (fields, name, '\t');
            port.index = std::stoi (index);
            port.name = name.substr (1, name.size() - 2);
            while (std::getline (fields, field, '\t'))
                port.fields[field.substr (0, field.find ('='))] = field.substr (field.find ('=') + 1);
            ports.push_back (port);
        }
    }
    return ports;
}

class Lv2Host : public ::testing::Test
{
protected:
    CommandResult lv2 (const std::string& tool, const std::vector<std::string>& arguments)
    {
        return runLv2 (tool, arguments, folder.path ("home"));
    }

    /** Renders through lv2testhost with the given options; expects success. */
    Audio lv2testhost (const std::string& input, std::vector<std::string> options, const std::string& name = "lv2.wav",
                       const std::string& uri = stereoUri)
    {
        options.insert (options.end(), {uri, input, folder.path (name)});
        const auto result = lv2 (LV2TESTHOST_PATH, options);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        return readAudio (folder.path (name));
    }

    /** Renders through zt-kr3-render, latency kept, float output; expects success. */
    Audio ztkr3render (const std::string& input, std::vector<std::string> options)
    {
        options.insert (options.begin(),
                        {ZTKR3_RENDER_PATH, input, "--raw", "--float", "-o", folder.path ("render.wav")});
        const auto result = runCommand (options);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        return readAudio (folder.path ("render.wav"));
    }

    /** The demo guitar's opening, `seconds` long; a second channel, if asked for, is a later and quieter take. */
    std::string writeGuitar (double sampleRate, int channels, double seconds)
    {
        const auto guitar = ZTKR3Render::renderDemoPerformance (sampleRate);
        const auto length = long (seconds * sampleRate), offset = long (4.0 * sampleRate);
        Audio input;
        input.sampleRate = sampleRate;
        input.channels.emplace_back (guitar.begin(), guitar.begin() + length);
        if (channels == 2)
        {
            input.channels.emplace_back (guitar.begin() + offset, guitar.begin() + offset + length);
            for (auto& v : input.channels[1])
                v *= 0.7f;
        }
        const auto path = folder.path ("guitar" + std::to_string (channels) + ".wav");
        writeFloatWav (path, input);
        return path;
    }

    TemporaryFolder folder;
};

TEST_F (Lv2Host, Lv2lsFindsTheStereoAndTheMonoPlugin)
{
    const auto result = lv2 (LV2LS_PATH, {});
    EXPECT_EQ (result.exitCode, 0);
    for (const auto& uri : {stereoUri, monoUri})
        EXPECT_NE (result.standardOutput.find (uri + "\n"), std::string::npos) << result.standardOutput;
}

TEST_F (Lv2Host, Lv2validateAcceptsTheBundle)
{
    std::vector<std::string> arguments;
    for (const auto& file : std::filesystem::directory_iterator (ZTKR3_LV2_BUNDLE))
        if (file.path().extension() == ".ttl")
            arguments.push_back (file.path().string());
    ASSERT_EQ (arguments.size(), 4u) << "manifest, plug-ins, presets, panel";
    const auto result = lv2 (LV2_VALIDATE_PATH, arguments);
    EXPECT_EQ (result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE (result.standardOutput.find ("Found 0 errors"), std::string::npos)
        << result.standardOutput << result.standardError;
}

TEST_F (Lv2Host, InstancesComingAndGoingOnTheHostsThreadEndCleanly)
{
    // A session's tracks coming and going: twelve instances at a time, every control moving before
    // every block, one freed on the host's thread about every fifth round. Once as a host does it,
    // once with any thread of the plug-in's starved of CPU, which would stretch whatever such a
    // thread is doing when an instance goes.
    for (const auto& [starve, lifetimes] : {std::pair{false, "600"}, {true, "300"}})
    {
        std::vector<std::string> arguments{"--lifetimes", lifetimes, "--live", "12", "--free-every", "5", stereoUri};
        if (starve)
            arguments.insert (arguments.begin(), "--starve");
        const auto result = lv2 (LV2TESTHOST_PATH, arguments);
        EXPECT_EQ (result.exitCode, 0) << (starve ? "starved\n" : "") << result.standardError;
        EXPECT_NE (result.standardOutput.find ("lifetimes: " + std::string (lifetimes) + "\n"), std::string::npos)
            << result.standardOutput;
    }
}

TEST_F (Lv2Host, Lv2infoDescribesBothPluginsWithTheirChannelsLatencyAndTheThirteenPresets)
{
    const struct
    {
        std::string uri, name;
        std::vector<std::string> audioPorts;
    } plugins[] = {{stereoUri, "ZT-KR3", {"in_l", "in_r", "out_l", "out_r"}}, {monoUri, "ZT-KR3 Mono", {"in", "out"}}};
    for (const auto& plugin : plugins)
    {
        SCOPED_TRACE (plugin.uri);
        const auto result = lv2 (LV2INFO_PATH, {plugin.uri});
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
        const auto& info = result.standardOutput;

        EXPECT_NE (info.find ("Name:              " + plugin.name + "\n"), std::string::npos) << info;
        // lilv names one class of the plug-in's two; either files it beside its kind.
        EXPECT_TRUE (info.find ("Class:             Amplifier Plugin\n") != std::string::npos ||
                     info.find ("Class:             Distortion Plugin\n") != std::string::npos)
            << info;
        EXPECT_NE (info.find ("Author Email:      mailto:support@quorvel.com\n"), std::string::npos);
        EXPECT_NE (info.find ("Has latency:       yes"), std::string::npos);
        EXPECT_NE (info.find (stereoUri + "/ui\n"), std::string::npos) << "the panel";
        EXPECT_NE (info.find ("http://lv2plug.in/ns/ext/state#interface"), std::string::npos);
        EXPECT_EQ (info.find ("Required Features"), std::string::npos) << "it requires no feature";
        for (const auto& port : plugin.audioPorts)
            EXPECT_NE (info.find ("Symbol:      " + port + "\n"), std::string::npos) << port;
        for (const char* preset : {"Default", "Bass Man", "Funk", "Plexi", "Tamblo", "Boogie", "Blues Break", "Orlen",
                                   "Slap Bass", "Metall", "SVT Bass", "Killer Metal", "King Bass"})
            EXPECT_NE (info.find (std::string ("\t         ") + preset + "\n"), std::string::npos) << preset;
    }
}

TEST_F (Lv2Host, EveryParameterIsAControlPortInTheParameterOrderWithItsRangeAndTheHostsPortsAfterThem)
{
    // Switches take their choice numbers, as whole numbers with a scale point each, the panel's
    // texts; knobs run from 0 to 1 and have no unit but Mix, a coefficient (1 = all wet).
    using Points = std::vector<std::pair<std::string, std::string>>;
    const Points onOff{{"0", "Off"}, {"1", "On"}};
    const std::string toggle = "enumeration,integer,toggled", choice = "enumeration,integer";
    const struct
    {
        std::string symbol, name, defaultValue, maximum, properties, designation, unit;
        Points scalePoints;
    } controls[] = {
        {"power", "Power", "1", "1", toggle, "-", "-", onOff},
        {"phase", "Phase", "1", "1", toggle, "-", "-", {{"0", "Out"}, {"1", "In"}}},
        {"cab", "Cab", "1", "1", toggle, "-", "-", onOff},
        {"mic", "Mic", "0", "2", choice, "-", "-", {{"0", "Clasic"}, {"1", "Center"}, {"2", "Off Axis"}}},
        {"mod", "Mod", "0", "2", choice, "-", "-", {{"0", "Clean"}, {"1", "Hi Gain"}, {"2", "Hot Wired"}}},
        {"amp", "Amp", "0", "2", choice, "-", "-", {{"0", "Tweed"}, {"1", "British"}, {"2", "Cali"}}},
        {"level", "Level", "0.5", "1", "-", "-", "-", {}},
        {"treble", "Treble", "0.705", "1", "-", "-", "-", {}},
        {"bass", "Bass", "0.705", "1", "-", "-", "-", {}},
        {"drive", "Drive", "0.5", "1", "-", "-", "-", {}},
        {"mix", "Mix", "1", "1", "-", "-", "coef", {}},
        {"latency", "Latency", "0", "8192", "integer,notOnGUI,reportsLatency", "latency", "frame", {}},
        {"freewheel", "Freewheel", "0", "1", "notOnGUI,toggled", "freeWheeling", "-", {}},
        {"enabled", "Enabled", "1", "1", "integer,toggled", "enabled", "-", {}},
    };
    for (const auto& [uri, channels] : {std::pair{stereoUri, 2}, {monoUri, 1}})
    {
        SCOPED_TRACE (uri);
        const auto result = lv2 (LV2TESTHOST_PATH, {"--list", uri});
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
        EXPECT_NE (result.standardOutput.find ("Types: AmplifierPlugin DistortionPlugin Plugin\n"), std::string::npos)
            << result.standardOutput;
        const auto ports = listPorts (result.standardOutput);
        ASSERT_EQ (ports.size(), size_t (2 * channels) + std::size (controls));
        for (int i = 0; i < 2 * channels; ++i)
            EXPECT_EQ (ports[size_t (i)].kind, "audio");
        for (size_t i = 0; i < std::size (controls); ++i)
        {
            const auto& e = controls[i];
            const auto& p = ports[size_t (2 * channels) + i];
            SCOPED_TRACE (e.symbol);
            EXPECT_EQ (p.index, 2 * channels + int (i));
            EXPECT_EQ (p.kind, "control");
            EXPECT_EQ (p.direction, e.symbol == "latency" ? "out" : "in");
            EXPECT_EQ (p.symbol, e.symbol);
            EXPECT_EQ (p.name, e.name);
            EXPECT_EQ (p.fields.at ("default"), e.defaultValue);
            EXPECT_EQ (p.fields.at ("min"), "0");
            EXPECT_EQ (p.fields.at ("max"), e.maximum);
            EXPECT_EQ (p.fields.at ("properties"), e.properties);
            EXPECT_EQ (p.fields.at ("designation"), e.designation);
            EXPECT_EQ (p.fields.at ("unit"), e.unit);
            EXPECT_EQ (p.scalePoints, e.scalePoints);
        }
    }
}

TEST_F (Lv2Host, EachScalePointSelectsThePositionItNames)
{
    // What a host does with a menu built from the description: write the chosen point's value. The
    // renderer sets the same position by its name.
    const auto guitar = writeGuitar (48000.0, 1, 0.5);
    const auto result = lv2 (LV2TESTHOST_PATH, {"--list", stereoUri});
    int switches = 0;
    for (const auto& port : listPorts (result.standardOutput))
    {
        if (port.scalePoints.empty())
            continue;
        ++switches;
        std::vector<Audio> renders;
        for (const auto& [value, label] : port.scalePoints)
        {
            SCOPED_TRACE (port.symbol + " " + value + " \"" + label + "\"");
            const auto lv2 = lv2testhost (guitar, {"--set", port.symbol + "=" + value});
            const auto ours = ztkr3render (guitar, {"--set", port.name + "=" + label});
            ASSERT_EQ (lv2.channels.size(), 2u);
            EXPECT_TRUE (sameSamples (lv2.channels[0], ours.channels[0]));
            renders.push_back (lv2);
        }
        for (size_t i = 1; i < renders.size(); ++i)
            EXPECT_FALSE (sameSamples (renders[i].channels[0], renders[0].channels[0]))
                << port.symbol << ": positions sound alike";
    }
    EXPECT_EQ (switches, 6);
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

    for (const auto& [uri, channels] : {std::pair{stereoUri, 2}, {monoUri, 1}})
    {
        SCOPED_TRACE (uri);
        const auto result = lv2 (LV2TESTHOST_PATH,
                                 {"--bypass", "--latency", uri, folder.path ("impulses.wav"), folder.path ("out.wav")});
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
        EXPECT_NE (result.standardError.find ("latency: 32 frames"), std::string::npos) << result.standardError;

        const auto output = readAudio (folder.path ("out.wav"));
        ASSERT_EQ (output.channels.size(), size_t (channels));
        for (size_t c = 0; c < size_t (channels); ++c)
        {
            std::vector<float> expected (input.length(), 0.0f);
            std::copy (input.channels[c].begin(), input.channels[c].end() - pluginLatency,
                       expected.begin() + pluginLatency);
            EXPECT_TRUE (sameSamples (output.channels[c], expected)) << "channel " << c;
        }
    }
}

TEST_F (Lv2Host, ProcessedAtMixZeroOrPowerOffGivesTheDelayedInputOnceTheGlideHasSettled)
{
    // The port value reaches the engine with the first block, and Mix (or Power) glides from its
    // default with a 50 ms time constant; 1.5 s later the wet share is below e^-30.
    const double rate = 48000.0;
    Audio input;
    input.sampleRate = rate;
    input.channels.assign (1, std::vector<float> (size_t (2.0 * rate), 0.0f));
    const size_t impulseAt = size_t (1.5 * rate);
    input.channels[0][impulseAt] = 0.5f;
    input.channels[0][impulseAt + 10] = -1.0f;
    writeFloatWav (folder.path ("impulses.wav"), input);

    for (const auto* setting : {"mix=0", "power=0"})
    {
        SCOPED_TRACE (setting);
        const auto output = lv2testhost (folder.path ("impulses.wav"), {"--set", setting});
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
    std::string uri = stereoUri;
};

class Lv2NullTest : public Lv2Host
{
protected:
    /** Renders a guitar through both hosts with the case's settings; expects the same samples. */
    void expectSameSamples (const NullCase& c)
    {
        SCOPED_TRACE (::testing::PrintToString (c.lv2Options) + " at " + std::to_string (int (c.sampleRate)) + " Hz, " +
                      std::to_string (c.channels) + " channels, blocks of " + std::to_string (c.blockSize) + ", " +
                      c.uri);
        const auto guitar = writeGuitar (c.sampleRate, c.channels, 3.0);
        auto lv2Options = c.lv2Options;
        lv2Options.insert (lv2Options.end(), {"--block", std::to_string (c.blockSize)});
        auto renderOptions = c.renderOptions;
        renderOptions.insert (renderOptions.end(), {"--block", std::to_string (c.blockSize)});
        const auto lv2 = lv2testhost (guitar, lv2Options, "lv2.wav", c.uri);
        const auto ours = ztkr3render (guitar, renderOptions);

        const size_t pluginChannels = c.uri == monoUri ? 1 : 2;
        ASSERT_EQ (lv2.channels.size(), pluginChannels);
        ASSERT_EQ (ours.channels.size(), size_t (c.channels));
        for (size_t ch = 0; ch < pluginChannels; ++ch) // a mono file feeds both of a stereo plug-in's inputs
            EXPECT_TRUE (sameSamples (lv2.channels[ch], ours.channels[c.channels == 2 ? ch : 0])) << "channel " << ch;
    }
};

TEST_F (Lv2NullTest, ControlPortValuesGiveTheRenderersSamples)
{
    const NullCase cases[] = {
        {{}, {}, 48000.0, 1, 512},
        {{"--set", "drive=0.9", "--set", "mix=0.5"}, {"--set", "Drive=0.9", "--set", "Mix=0.5"}, 48000.0, 2, 64},
        {{"--set", "mic=2", "--set", "mod=2", "--set", "amp=2"},
         {"--set", "Mic=2", "--set", "Mod=2", "--set", "Amp=2"},
         96000.0,
         1,
         1000},
        {{"--set", "mic=1", "--set", "mod=1", "--set", "amp=1", "--set", "level=0.8"},
         {"--set", "Mic=Center", "--set", "Mod=Hi Gain", "--set", "Amp=British", "--set", "Level=0.8"},
         88200.0,
         2,
         512},
        {{"--set", "phase=0", "--set", "cab=0", "--set", "treble=0.1", "--set", "bass=0.95"},
         {"--set", "Phase=Out", "--set", "Cab=Off", "--set", "Treble=0.1", "--set", "Bass=0.95"},
         192000.0,
         2,
         4096},
        {{"--set", "power=0"}, {"--set", "Power=Off"}, 44100.0, 1, 512},
        // The mono plug-in with a mono file, as a guitar track is.
        {{"--set", "drive=0.8", "--set", "mic=2"}, {"--set", "Drive=0.8", "--set", "Mic=2"}, 48000.0, 1, 256, monoUri},
        {{}, {}, 44100.0, 1, 512, monoUri},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, OutOfRangeValuesAreClampedAndNonFiniteOnesLeaveTheParameterAsItWas)
{
    // A fraction picks the nearest choice; NaN and infinity change nothing, at the start or later.
    const NullCase cases[] = {
        {{"--set", "drive=1.7", "--set", "mic=-3", "--set", "mix=-0.5", "--set", "amp=9"},
         {"--set", "Drive=1", "--set", "Mic=0", "--set", "Mix=0", "--set", "Amp=2"},
         48000.0,
         1,
         512},
        {{"--set", "mod=1.4", "--set", "cab=0.2", "--set", "drive=nan", "--set", "level=inf"},
         {"--set", "Mod=1", "--set", "Cab=0"},
         48000.0,
         1,
         512},
        {{"--set", "drive=0.9", "--at", "20000", "drive=nan", "--at", "30000", "mix=-inf", "--at", "40000", "mix=0.5"},
         {"--set", "Drive=0.9", "--at", "40000smp", "Mix=0.5"},
         44100.0,
         2,
         256},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, ChangesAtAFrameLandOnThatSample)
{
    // The host splits its run at each change, as the renderer splits its block; frames off the block grid.
    const NullCase cases[] = {
        {{"--at", "50001", "amp=2", "--at", "50001", "drive=0.9", "--at", "100333", "mic=1"},
         {"--at", "50001smp", "Amp=2", "--at", "50001smp", "Drive=0.9", "--at", "100333smp", "Mic=1"},
         48000.0,
         2,
         512},
        {{"--at", "7", "mix=0.3", "--at", "90000", "power=0"},
         {"--at", "7smp", "Mix=0.3", "--at", "90000smp", "Power=0"},
         44100.0,
         1,
         100,
         monoUri},
        // A change inside the first block after settings made before it: the first run is cut short.
        {{"--set", "mix=0.3", "--set", "drive=0.9", "--at", "7", "mix=1"},
         {"--set", "Mix=0.3", "--set", "Drive=0.9", "--at", "7smp", "Mix=1"},
         48000.0,
         2,
         100},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, PresetsSetThePortsToTheProgramsValues)
{
    const NullCase cases[] = {
        {{"--preset", "Funk"}, {"--program", "Funk"}, 48000.0, 2, 512},
        {{"--preset", "Killer Metal"}, {"--program", "Killer Metal"}, 44100.0, 1, 256, monoUri},
        {{"--preset", "Plexi", "--set", "drive=1"}, {"--program", "Plexi", "--set", "Drive=1"}, 48000.0, 1, 128},
        {{"--preset", "Slap Bass"}, {"--program", "Slap Bass"}, 48000.0, 1, 512, monoUri},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, ARunLongerThanThePreparedBlockIsProcessedInPieces)
{
    // Offered no feature (as lv2apply offers none), the plug-in prepares for 512 frames and splits
    // the host's 4096-frame runs; the renderer's 512-frame blocks give the same samples.
    const NullCase cases[] = {
        {{"--no-features", "--set", "drive=0.8"}, {"--set", "Drive=0.8", "--block", "512"}, 48000.0, 2, 4096},
        {{"--no-features", "--preset", "Orlen"}, {"--program", "Orlen", "--block", "512"}, 44100.0, 1, 1500, monoUri},
    };
    for (const auto& c : cases)
    {
        const auto guitar = writeGuitar (c.sampleRate, c.channels, 3.0);
        auto lv2Options = c.lv2Options;
        lv2Options.insert (lv2Options.end(), {"--block", std::to_string (c.blockSize)});
        const auto lv2 = lv2testhost (guitar, lv2Options, "lv2.wav", c.uri);
        const auto ours = ztkr3render (guitar, c.renderOptions);
        for (size_t ch = 0; ch < lv2.channels.size(); ++ch)
            EXPECT_TRUE (sameSamples (lv2.channels[ch], ours.channels[c.channels == 2 ? ch : 0])) << c.uri;
    }
}

TEST_F (Lv2Host, FreewheelingRendersAtTheOfflineQuality)
{
    // The user's settings: Standard in real time, Highest offline. The host's freewheeling port is
    // its offline render.
    std::filesystem::create_directories (folder.path ("home/.config/Quorvel"));
    std::ofstream (folder.path ("home/.config/Quorvel/settings.json"))
        << R"({"quality": "standard", "offline_quality": "highest"})";
    const auto guitar = writeGuitar (48000.0, 1, 1.0);
    const std::vector<std::string> killerMetal{"--preset", "Killer Metal"};

    auto options = killerMetal;
    options.push_back ("--freewheel");
    const auto offline = lv2testhost (guitar, options, "offline.wav");
    const auto realTime = lv2testhost (guitar, killerMetal, "realtime.wav");
    const auto highest = ztkr3render (guitar, {"--program", "Killer Metal", "--quality", "Highest"});
    EXPECT_TRUE (sameSamples (offline.channels[0], highest.channels[0]));
    const auto standard = ztkr3render (guitar, {"--program", "Killer Metal"});
    EXPECT_TRUE (sameSamples (realTime.channels[0], standard.channels[0]));
    EXPECT_FALSE (sameSamples (offline.channels[0], realTime.channels[0]));
}

TEST_F (Lv2Host, ASavedStateRestoredBeforeTheFirstBlockSoundsFromTheFirstSample)
{
    // Saved as lilv state (a Turtle file, as hosts keep it: the ports and the state block) after a
    // preset and a change, then restored into a fresh instance: no glide, the renderer's program
    // and setting from the start.
    const auto guitar = writeGuitar (48000.0, 2, 1.0);
    lv2testhost (guitar, {"--preset", "Funk", "--set", "drive=0.7", "--save-state", folder.path ("saved/state.ttl")});
    EXPECT_NE (readTextFile (folder.path ("saved/state.ttl")).find ("lv2:appliesTo <" + stereoUri + ">"),
               std::string::npos);

    const auto restored = lv2testhost (guitar, {"--state", folder.path ("saved/state.ttl")}, "restored.wav");
    const auto ours = ztkr3render (guitar, {"--program", "Funk", "--set", "Drive=0.7"});
    ASSERT_EQ (restored.channels.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (sameSamples (restored.channels[ch], ours.channels[ch])) << "channel " << ch;

    const auto defaults = ztkr3render (guitar, {});
    EXPECT_FALSE (sameSamples (restored.channels[0], defaults.channels[0]));
}

TEST_F (Lv2Host, TheStateBlockIsTheOtherFormatsBlockAndAForeignOneIsRefused)
{
    const auto guitar = writeGuitar (48000.0, 1, 0.2);
    // The same settings give the same bytes as the renderer's (and so the VST3's) block.
    lv2testhost (guitar, {"--preset", "Metall", "--set", "mix=0.25", "--save-block", folder.path ("lv2.block")});
    ASSERT_EQ (runCommand ({ZTKR3_RENDER_PATH, guitar, "--program", "Metall", "--set", "Mix=0.25", "--save-state",
                            folder.path ("render.block"), "-o", folder.path ("unused.wav")})
                   .exitCode,
               0);
    const auto block = readTextFile (folder.path ("render.block"));
    EXPECT_EQ (readTextFile (folder.path ("lv2.block")), block);

    // A block the plug-in reads is taken; what then plays is what the host's ports say (here their
    // defaults), as the host shows them.
    const auto taken = lv2testhost (guitar, {"--restore-block", folder.path ("render.block")}, "taken.wav");
    EXPECT_TRUE (sameSamples (taken.channels[0], ztkr3render (guitar, {}).channels[0]));

    std::ofstream (folder.path ("foreign.block"), std::ios::binary) << std::string ("VC2!\x06\0\0\0<XYZ/>", 14);
    std::ofstream (folder.path ("truncated.block"), std::ios::binary) << block.substr (0, block.size() / 2);
    for (const auto* name : {"foreign.block", "truncated.block"})
    {
        const auto result =
            lv2 (LV2TESTHOST_PATH, {"--restore-block", folder.path (name), stereoUri, guitar, folder.path ("out.wav")});
        EXPECT_EQ (result.exitCode, 1) << name;
        EXPECT_NE (result.standardError.find ("the plug-in refused the block"), std::string::npos)
            << name << ": " << result.standardError;
    }
}

TEST_F (Lv2Host, RunAllocatesAndLocksNothingWhileEveryControlMoves)
{
    const auto guitar = writeGuitar (48000.0, 2, 1.0);
    std::vector<std::string> options{"--count", "--preset", "Boogie", "--freewheel"};
    const char* moves[][2] = {{"power", "0"}, {"phase", "0"},   {"cab", "0"},       {"mic", "2"},     {"mod", "1"},
                              {"amp", "2"},   {"level", "0.9"}, {"treble", "0.2"},  {"bass", "0.1"},  {"drive", "0.95"},
                              {"mix", "0.4"}, {"enabled", "0"}, {"freewheel", "0"}, {"enabled", "1"}, {"drive", "nan"}};
    long frame = 1000;
    for (const auto& [symbol, value] : moves)
        options.insert (options.end(), {"--at", std::to_string (frame += 2017), std::string (symbol) + "=" + value});

    for (const auto& uri : {stereoUri, monoUri})
    {
        auto arguments = options;
        arguments.insert (arguments.end(), {uri, guitar, folder.path ("out.wav")});
        const auto result = lv2 (LV2TESTHOST_PATH, arguments);
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
        if (result.standardError.find ("run: not counted") != std::string::npos)
            GTEST_SKIP() << "the sanitizer owns the allocator";
        EXPECT_NE (result.standardError.find ("run: 0 allocations, 0 locks\n"), std::string::npos)
            << uri << ": " << result.standardError;
    }
}

TEST_F (Lv2Host, Lv2applySetsTheControlsByTheirSymbols)
{
    if (sanitized)
        GTEST_SKIP() << "Debian's lv2apply cannot load a module built with a sanitizer's runtime";
    // lv2apply offers the plug-in no feature and writes the output unshifted, as lv2testhost does.
    const auto guitar = writeGuitar (48000.0, 1, 2.0);
    const auto result = lv2 (LV2APPLY_PATH, {"-i", guitar, "-o", folder.path ("applied.wav"), "-c", "drive", "0.8",
                                             "-c", "mic", "2", monoUri});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    const auto applied = readAudio (folder.path ("applied.wav"));
    const auto ours = ztkr3render (guitar, {"--set", "Drive=0.8", "--set", "Mic=2"});
    ASSERT_EQ (applied.channels.size(), 1u);
    ASSERT_EQ (applied.length(), ours.length());
    double peak = 0.0, difference = 0.0;
    for (size_t i = 0; i < ours.length(); ++i)
    {
        peak = std::max (peak, double (std::abs (ours.channels[0][i])));
        difference = std::max (difference, double (std::abs (applied.channels[0][i] - ours.channels[0][i])));
    }
    EXPECT_GT (peak, 0.05);
    // lv2apply's own block length rounds differently in the last float bit.
    EXPECT_LE (difference, 1e-6 * peak);
}

TEST_F (Lv2Host, RefusesWhatItCannotDoInsteadOfRenderingSomethingElse)
{
    const auto guitar = writeGuitar (48000.0, 1, 0.1);
    const struct
    {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--set", "gain=0.5"}, "no control input port 'gain'"},
        {{"--set", "latency=3"}, "no control input port 'latency'"},
        {{"--set", "drive=loud"}, "'loud' is not a number"},
        {{"--at", "4800", "drive=1"}, "a change at frame 4800 is past the input's end"},
        {{"--preset", "Clean Jazz"}, "no preset 'Clean Jazz'"},
        {{"--state", folder.path ("missing.ttl")}, "cannot read the state"},
    };
    for (const auto& c : cases)
    {
        auto arguments = c.options;
        arguments.insert (arguments.end(), {stereoUri, guitar, folder.path ("out.wav")});
        const auto result = lv2 (LV2TESTHOST_PATH, arguments);
        EXPECT_EQ (result.exitCode, 1) << c.message;
        EXPECT_NE (result.standardError.find (c.message), std::string::npos) << result.standardError;
    }
}

TEST_F (Lv2Host, ARenderStartsAtTheSettingsMadeBeforeItsFirstBlock)
{
    // The first 400 ms of a render equal the same render after 2 s of silence, by which time any
    // glide from the defaults would have settled: to the float output's resolution.
    const double rate = 48000.0;
    const auto guitar = readAudio (writeGuitar (rate, 2, 0.4));
    Audio late = guitar;
    for (auto& channel : late.channels)
        channel.insert (channel.begin(), size_t (2.0 * rate), 0.0f);
    writeFloatWav (folder.path ("late-in.wav"), late);
    writeFloatWav (folder.path ("early-in.wav"), guitar);
    lv2testhost (folder.path ("early-in.wav"),
                 {"--preset", "Orlen", "--set", "cab=0", "--save-state", folder.path ("s/state.ttl")}, "unused.wav");

    const std::vector<std::vector<std::string>> setups = {
        {"--set", "cab=0"},
        {"--set", "power=0", "--set", "mix=0.4"},
        {"--preset", "Plexi"},
        {"--preset", "Slap Bass", "--set", "treble=1"},
        {"--state", folder.path ("s/state.ttl")},
    };
    for (const auto& setup : setups)
    {
        SCOPED_TRACE (::testing::PrintToString (setup));
        const auto early = lv2testhost (folder.path ("early-in.wav"), setup, "early.wav");
        const auto settled = lv2testhost (folder.path ("late-in.wav"), setup, "late.wav");
        ASSERT_EQ (early.channels.size(), 2u);
        double peak = 0.0, difference = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < guitar.length(); ++i)
            {
                const float s = settled.channels[ch][i + size_t (2.0 * rate)];
                peak = std::max (peak, double (std::abs (s)));
                difference = std::max (difference, double (std::abs (early.channels[ch][i] - s)));
            }
        EXPECT_GT (peak, 0.01);
        EXPECT_LE (difference, 1.2e-7 * peak);
    }
}

} // namespace
