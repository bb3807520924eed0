// The LV2 bundle in real LV2 hosts: lilv's lv2ls and lv2info, and lv2host, the project's own small
// lilv host (Lv2Host.cpp), which renders files, sends parameters as patch messages, restores presets
// and saved states and drives the `enabled` port. Renders are compared with zt-kr3-render's.

#include "DemoPerformance.h"
#include "RenderTestSupport.h"

#include <cmath>
#include <iterator>
#include <map>

namespace
{
using namespace RenderTest;

const std::string pluginUri = "https://quorvel.com/plugins/zt-kr3";
constexpr int pluginLatency = 32; // samples

/** LV2_PATH: the folder that holds the bundle, then LV2's own bundles, which name the plug-in classes and units. */
std::string lv2Path()
{
    return std::filesystem::path (ZTKR3_LV2_BUNDLE).parent_path().string() + ":" + LV2_SPEC_PATH;
}

CommandResult runLv2 (const std::string& tool, std::vector<std::string> arguments)
{
    arguments.insert (arguments.begin(), tool);
    return runCommand (arguments, {"LV2_PATH=" + lv2Path()});
}

/** One parameter as lv2host --list prints it: its fields by name, and its scale points. */
struct ListedParameter
{
    std::map<std::string, std::string> fields;
    std::vector<std::pair<std::string, std::string>> scalePoints; // value, label
};

std::map<std::string, ListedParameter> listParameters()
{
    const auto result = runLv2 (LV2HOST_PATH, {"--list", pluginUri});
    EXPECT_EQ (result.exitCode, 0) << result.standardError;
    std::map<std::string, ListedParameter> parameters;
    ListedParameter* current = nullptr;
    std::istringstream lines (result.standardOutput.substr (0, result.standardOutput.find ("\nPresets")));
    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("  \"", 0) == 0)
        {
            std::istringstream fields (line);
            std::string label, field;
            std::getline (fields, label, '\t');
            current = &parameters[label.substr (3, label.size() - 4)];
            while (std::getline (fields, field, '\t'))
            {
                const auto equals = field.find ('=');
                current->fields[equals == std::string::npos ? "uri" : field.substr (0, equals)] =
                    field.substr (equals + 1);
            }
        }
        else if (line.rfind ("    ", 0) == 0 && current != nullptr)
        {
            const auto space = line.find (' ', 4);
            current->scalePoints.emplace_back (line.substr (4, space - 4),
                                               line.substr (space + 2, line.size() - space - 3));
        }
    }
    return parameters;
}

class Lv2Host : public ::testing::Test
{
protected:
    /** Renders through lv2host with the given options; expects success. */
    Audio lv2host (const std::string& input, std::vector<std::string> options, const std::string& name = "lv2.wav")
    {
        options.insert (options.end(), {pluginUri, input, folder.path (name)});
        const auto result = runLv2 (LV2HOST_PATH, options);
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
        writeFloatWav (folder.path ("guitar.wav"), input);
        return folder.path ("guitar.wav");
    }

    TemporaryFolder folder;
};

TEST (Lv2Tools, Lv2lsFindsThePlugin)
{
    const auto result = runLv2 (LV2LS_PATH, {});
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_NE (result.standardOutput.find (pluginUri + "\n"), std::string::npos) << result.standardOutput;
}

TEST (Lv2Tools, InstancesFreedOnTheHostsThreadWhileThePluginsMessageThreadRunsEndCleanly)
{
    // A session's tracks coming and going: twelve instances at a time, every parameter moving
    // before every block, one freed on lv2host's thread about every fifth round while the
    // plug-in's own message thread passes the changes into its parameter tree. Once as a host
    // does it, once with the plug-in's threads starved of CPU, which stretches whatever they
    // are doing when an instance goes (before the tree was freed with the message thread
    // paused, such runs crashed in five of six runs of 1,000 lifetimes).
    for (const auto& [starve, lifetimes] : {std::pair{false, "600"}, {true, "300"}})
    {
        std::vector<std::string> arguments{"--lifetimes", lifetimes, "--live", "12", "--free-every", "5", pluginUri};
        if (starve)
            arguments.insert (arguments.begin(), "--starve");
        const auto result = runLv2 (LV2HOST_PATH, arguments);
        EXPECT_EQ (result.exitCode, 0) << (starve ? "starved\n" : "") << result.standardError;
        EXPECT_NE (result.standardOutput.find ("lifetimes: " + std::string (lifetimes) + "\n"), std::string::npos)
            << result.standardOutput;
    }
}

TEST (Lv2Tools, Lv2infoDescribesClassStereoPortsLatencyAndTheThirteenPresets)
{
    const auto result = runLv2 (LV2INFO_PATH, {pluginUri});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    const auto& info = result.standardOutput;

    EXPECT_NE (info.find ("Name:              ZT-KR3"), std::string::npos);
    // lilv names one class of the plug-in's two; either files it beside its kind.
    EXPECT_TRUE (info.find ("Class:             Amplifier Plugin\n") != std::string::npos ||
                 info.find ("Class:             Distortion Plugin\n") != std::string::npos)
        << info;
    EXPECT_NE (info.find ("Author Email:      mailto:support@quorvel.com\n"), std::string::npos);
    EXPECT_NE (info.find ("Has latency:       yes"), std::string::npos);
    EXPECT_NE (info.find ("http://lv2plug.in/ns/lv2core#reportsLatency"), std::string::npos);
    for (const char* port : {"audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"})
        EXPECT_NE (info.find (std::string ("Symbol:      ") + port + "\n"), std::string::npos) << port;
    EXPECT_EQ (info.find ("audio_in_3"), std::string::npos);
    EXPECT_EQ (info.find ("audio_out_3"), std::string::npos);
    EXPECT_NE (info.find ("port-groups#left"), std::string::npos);
    EXPECT_NE (info.find ("port-groups#right"), std::string::npos);

    for (const char* preset : {"Default", "Bass Man", "Funk", "Plexi", "Tamblo", "Boogie", "Blues Break", "Orlen",
                               "Slap Bass", "Metall", "SVT Bass", "Killer Metal", "King Bass"})
        EXPECT_NE (info.find (std::string ("\t         ") + preset + "\n"), std::string::npos) << preset;
}

TEST (Lv2Description, ClassesParametersRangesPropertiesUnitsAndScalePointsAsLilvReadsThem)
{
    const auto result = runLv2 (LV2HOST_PATH, {"--list", pluginUri});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_NE (result.standardOutput.find ("Types: AmplifierPlugin DistortionPlugin Plugin\n"), std::string::npos)
        << result.standardOutput;

    // Switches take their choice numbers, which their scale points carry, as whole numbers (Ardour
    // shows a parameter as a toggle or in integer steps by its range alone); knobs run from 0 to 1
    // and have no unit but Mix, a coefficient (1 = all wet).
    using Points = std::vector<std::pair<std::string, std::string>>;
    const Points onOff{{"0", "Off"}, {"1", "On"}};
    const struct
    {
        const char* name;
        const char* defaultValue;
        const char* maximum;
        const char* range;
        const char* properties;
        const char* unit;
        Points scalePoints;
    } expected[] = {
        {"Power", "1", "1", "Bool", "enumeration,integer,toggled", "-", onOff},
        {"Phase", "1", "1", "Bool", "enumeration,integer,toggled", "-", {{"0", "Out"}, {"1", "In"}}},
        {"Cab", "1", "1", "Bool", "enumeration,integer,toggled", "-", onOff},
        {"Mic", "0", "2", "Int", "enumeration,integer", "-", {{"0", "Clasic"}, {"1", "Center"}, {"2", "Off Axis"}}},
        {"Mod", "0", "2", "Int", "enumeration,integer", "-", {{"0", "Clean"}, {"1", "Hi Gain"}, {"2", "Hot Wired"}}},
        {"Amp", "0", "2", "Int", "enumeration,integer", "-", {{"0", "Tweed"}, {"1", "British"}, {"2", "Cali"}}},
        {"Level", "0.5", "1", "Float", "-", "-", {}},
        {"Treble", "0.705", "1", "Float", "-", "-", {}},
        {"Bass", "0.705", "1", "Float", "-", "-", {}},
        {"Drive", "0.5", "1", "Float", "-", "-", {}},
        {"Mix", "1", "1", "Float", "-", "coef", {}},
    };
    const auto parameters = listParameters();
    EXPECT_EQ (parameters.size(), std::size (expected));
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        ASSERT_EQ (parameters.count (e.name), 1u);
        const auto& p = parameters.at (e.name);
        EXPECT_EQ (p.fields.at ("uri"), "<" + pluginUri + ":" + e.name + ">");
        EXPECT_EQ (p.fields.at ("default"), e.defaultValue);
        EXPECT_EQ (p.fields.at ("min"), "0");
        EXPECT_EQ (p.fields.at ("max"), e.maximum);
        EXPECT_EQ (p.fields.at ("type"), e.range);
        EXPECT_EQ (p.fields.at ("properties"), e.properties);
        EXPECT_EQ (p.fields.at ("unit"), e.unit);
        EXPECT_EQ (p.scalePoints, e.scalePoints);
    }
}

TEST_F (Lv2Host, EachScalePointSelectsThePositionItNames)
{
    // What a host does with a menu built from the description: send the chosen point's value. The
    // renderer sets the same position by its name.
    const auto guitar = writeGuitar (48000.0, 1, 0.5);
    const auto parameters = listParameters();
    int switches = 0;
    for (const auto& [name, parameter] : parameters)
    {
        if (parameter.scalePoints.empty())
            continue;
        ++switches;
        std::vector<Audio> renders;
        for (const auto& [value, label] : parameter.scalePoints)
        {
            SCOPED_TRACE (name + " " + value + " \"" + label + "\"");
            const auto lv2 = lv2host (guitar, {"--set", name + "=" + value});
            const auto ours = ztkr3render (guitar, {"--set", name + "=" + label});
            ASSERT_EQ (lv2.channels.size(), 2u);
            EXPECT_TRUE (sameSamples (lv2.channels[0], ours.channels[0]));
            renders.push_back (lv2);
        }
        for (size_t i = 1; i < renders.size(); ++i)
            EXPECT_FALSE (sameSamples (renders[i].channels[0], renders[0].channels[0]))
                << name << ": positions sound alike";
    }
    EXPECT_EQ (switches, 6);
}

TEST_F (Lv2Host, TheSwitchValuesThePluginReportsAreItsScalePoints)
{
    // A host shows the values the plug-in sends back (after a preset, say) against the scale points.
    // "Killer Metal" is Mic Center, Mod Hot Wired and Amp Cali.
    const auto guitar = writeGuitar (48000.0, 1, 0.1);
    const auto result =
        runLv2 (LV2HOST_PATH, {"--preset", "Killer Metal", "--monitor", pluginUri, guitar, folder.path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    const auto parameters = listParameters();
    for (const auto& [name, label] : {std::pair{"Mic", "Center"}, {"Mod", "Hot Wired"}, {"Amp", "Cali"}})
    {
        const auto& points = parameters.at (name).scalePoints;
        const std::string wanted = label; // a lambda may not capture a structured binding in C++17
        const auto point =
            std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.second == wanted; });
        ASSERT_NE (point, points.end()) << label;
        // JUCE's LV2 client sends every value as atom:Float, whatever the declared range.
        EXPECT_NE (result.standardOutput.find ("0 " + std::string (name) + "=" + point->first + " Float\n"),
                   std::string::npos)
            << name << " should be reported as " << point->first << ":\n"
            << result.standardOutput;
    }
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

    const auto result = runLv2 (
        LV2HOST_PATH, {"--bypass", "--latency", pluginUri, folder.path ("impulses.wav"), folder.path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_NE (result.standardError.find ("latency: 32 frames"), std::string::npos) << result.standardError;

    const auto output = readAudio (folder.path ("out.wav"));
    ASSERT_EQ (output.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<float> expected (input.length(), 0.0f);
        std::copy (input.channels[c].begin(), input.channels[c].end() - pluginLatency,
                   expected.begin() + pluginLatency);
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

    for (const auto* setting : {"Mix=0", "Power=0"})
    {
        SCOPED_TRACE (setting);
        const auto output = lv2host (folder.path ("impulses.wav"), {"--set", setting});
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
        SCOPED_TRACE (::testing::PrintToString (c.renderOptions) + " at " + std::to_string (int (c.sampleRate)) +
                      " Hz, " + std::to_string (c.channels) + " channels, blocks of " + std::to_string (c.blockSize));
        const auto guitar = writeGuitar (c.sampleRate, c.channels, 3.0);
        auto lv2Options = c.lv2Options;
        lv2Options.insert (lv2Options.end(), {"--block", std::to_string (c.blockSize)});
        auto renderOptions = c.renderOptions;
        renderOptions.insert (renderOptions.end(), {"--block", std::to_string (c.blockSize)});
        const auto lv2 = lv2host (guitar, lv2Options);
        const auto ours = ztkr3render (guitar, renderOptions);

        ASSERT_EQ (lv2.channels.size(), 2u);
        ASSERT_EQ (ours.channels.size(), size_t (c.channels));
        for (size_t ch = 0; ch < 2; ++ch) // a mono file feeds both of the LV2 plug-in's inputs
            EXPECT_TRUE (sameSamples (lv2.channels[ch], ours.channels[c.channels == 2 ? ch : 0])) << "channel " << ch;
    }
};

TEST_F (Lv2NullTest, ParametersSentAsPatchMessagesGiveTheRenderersSamples)
{
    const NullCase cases[] = {
        {{}, {}, 48000.0, 1, 512},
        {{"--set", "Drive=0.9", "--set", "Mix=0.5"}, {"--set", "Drive=0.9", "--set", "Mix=0.5"}, 48000.0, 2, 64},
        {{"--set", "Mic=2", "--set", "Mod=2", "--set", "Amp=2"},
         {"--set", "Mic=2", "--set", "Mod=2", "--set", "Amp=2"},
         96000.0,
         1,
         1000},
        {{"--set", "Mic=1", "--set", "Mod=1", "--set", "Amp=1", "--set", "Level=0.8"},
         {"--set", "Mic=Center", "--set", "Mod=Hi Gain", "--set", "Amp=British", "--set", "Level=0.8"},
         88200.0,
         2,
         512},
        {{"--set", "Phase=0", "--set", "Cab=0", "--set", "Treble=0.1", "--set", "Bass=0.95"},
         {"--set", "Phase=Out", "--set", "Cab=Off", "--set", "Treble=0.1", "--set", "Bass=0.95"},
         192000.0,
         2,
         4096},
        {{"--set", "Power=0"}, {"--set", "Power=Off"}, 44100.0, 1, 512},
        // "Killer Metal" as its eleven values: Mic Center, Mod Hot Wired, Amp Cali, Level 0.376722,
        // Treble 0.766257, Bass 1, Drive 1, the rest at their defaults.
        {{"--set", "Mic=1", "--set", "Mod=2", "--set", "Amp=2", "--set", "Level=0.376722", "--set", "Treble=0.766257",
          "--set", "Bass=1", "--set", "Drive=1"},
         {"--program", "Killer Metal"},
         44100.0,
         2,
         256},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, AValueIsTakenInEveryNumberAtomAHostMaySend)
{
    // The description asks for Bool and Int atoms for the switches, but a host may send what it likes:
    // a Float (as from a slider: a fraction picks the nearest choice), an Int for a toggle, a Double.
    const NullCase cases[] = {
        {{"--set", "Mic=Float:2", "--set", "Cab=Float:0", "--set", "Drive=Double:0.9"},
         {"--set", "Mic=Off Axis", "--set", "Cab=Off", "--set", "Drive=0.9"},
         48000.0,
         1,
         512},
        {{"--set", "Amp=Long:1", "--set", "Phase=Int:0", "--set", "Mod=Float:1.4"},
         {"--set", "Amp=British", "--set", "Phase=Out", "--set", "Mod=Hi Gain"},
         48000.0,
         1,
         512},
        {{"--set", "Mod=Int:2", "--set", "Phase=Bool:0", "--set", "Mix=Float:0.5"},
         {"--set", "Mod=Hot Wired", "--set", "Phase=Out", "--set", "Mix=0.5"},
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
        {{"--at", "50001", "Amp=2", "--at", "50001", "Drive=0.9", "--at", "100333", "Mic=1"},
         {"--at", "50001smp", "Amp=2", "--at", "50001smp", "Drive=0.9", "--at", "100333smp", "Mic=1"},
         48000.0,
         2,
         512},
        {{"--at", "7", "Mix=0.3", "--at", "90000", "Power=0"},
         {"--at", "7smp", "Mix=0.3", "--at", "90000smp", "Power=0"},
         44100.0,
         1,
         100},
        // A change inside the first block after settings sent before it: the first run is cut short.
        {{"--set", "Mix=0.3", "--set", "Drive=0.9", "--at", "7", "Mix=1"},
         {"--set", "Mix=0.3", "--set", "Drive=0.9", "--at", "7smp", "Mix=1"},
         48000.0,
         2,
         100},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2NullTest, PresetsChosenBeforeTheFirstBlockSelectTheProgram)
{
    // A host (lv2host, jalv) may apply a preset right after instantiating the plug-in, before its first
    // block; JUCE's LV2 client hands a factory preset to the plug-in as a program change.
    const NullCase cases[] = {
        {{"--preset", "Funk"}, {"--program", "Funk"}, 48000.0, 2, 512},
        {{"--preset", "Plexi", "--set", "Drive=1"}, {"--program", "Plexi", "--set", "Drive=1"}, 48000.0, 1, 128},
    };
    for (const auto& c : cases)
        expectSameSamples (c);
}

TEST_F (Lv2Host, ASavedStateRestoredBeforeTheFirstBlockSoundsFromTheFirstSample)
{
    // Saved as lilv state (a Turtle file, as hosts keep it) after a preset and a change, then restored
    // into a fresh instance: no glide, the renderer's program and setting from the start.
    const auto guitar = writeGuitar (48000.0, 2, 1.0);
    lv2host (guitar, {"--preset", "Funk", "--set", "Drive=0.7", "--save-state", folder.path ("saved/state.ttl")});
    EXPECT_NE (readTextFile (folder.path ("saved/state.ttl")).find ("lv2:appliesTo <" + pluginUri + ">"),
               std::string::npos);

    const auto restored = lv2host (guitar, {"--state", folder.path ("saved/state.ttl")}, "restored.wav");
    const auto ours = ztkr3render (guitar, {"--program", "Funk", "--set", "Drive=0.7"});
    ASSERT_EQ (restored.channels.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (sameSamples (restored.channels[ch], ours.channels[ch])) << "channel " << ch;

    const auto defaults = ztkr3render (guitar, {});
    EXPECT_FALSE (sameSamples (restored.channels[0], defaults.channels[0]));
}

TEST_F (Lv2Host, RefusesWhatItCannotDoInsteadOfRenderingSomethingElse)
{
    const auto guitar = writeGuitar (48000.0, 1, 0.1);
    const struct
    {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--set", "Gain=0.5"}, "no parameter or control input port 'Gain'"},
        {{"--set", "Drive=loud"}, "'loud' is not a number"},
        {{"--set", "Drive=String:1"}, "Drive: 'String:1' is not a number atom"},
        {{"--at", "4800", "Drive=1"}, "a change at frame 4800 is past the input's end"},
        {{"--preset", "Clean Jazz"}, "no preset 'Clean Jazz'"},
        {{"--state", folder.path ("missing.ttl")}, "cannot read the state"},
    };
    for (const auto& c : cases)
    {
        auto arguments = c.options;
        arguments.insert (arguments.end(), {pluginUri, guitar, folder.path ("out.wav")});
        const auto result = runLv2 (LV2HOST_PATH, arguments);
        EXPECT_EQ (result.exitCode, 1) << c.message;
        EXPECT_NE (result.standardError.find (c.message), std::string::npos) << result.standardError;
    }
}

} // namespace

namespace
{
TEST_F (Lv2Host, ARenderStartsAtTheSettingsSentBeforeItsFirstBlock)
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
    lv2host (folder.path ("early-in.wav"),
             {"--preset", "Orlen", "--set", "Cab=0", "--save-state", folder.path ("s/state.ttl")}, "unused.wav");

    const std::vector<std::vector<std::string>> setups = {
        {"--set", "Cab=0"},
        {"--set", "Power=0", "--set", "Mix=0.4"},
        {"--preset", "Plexi"},
        {"--preset", "Slap Bass", "--set", "Treble=1"},
        {"--state", folder.path ("s/state.ttl")},
    };
    for (const auto& setup : setups)
    {
        SCOPED_TRACE (::testing::PrintToString (setup));
        const auto early = lv2host (folder.path ("early-in.wav"), setup, "early.wav");
        const auto settled = lv2host (folder.path ("late-in.wav"), setup, "late.wav");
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
