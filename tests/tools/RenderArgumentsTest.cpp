// The renderer's command line, read without running anything.

#include "RenderArguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using ZTKR3Render::parseRenderArguments;
using ZTKR3Render::RenderSettings;
using Action = RenderSettings::Action;

// Ties references to the settings into one tuple, so a single == compares them all. The references
// are valid only while s lives. The automation list is not part of the tuple and is compared
// through changesAt48k instead. A field added to RenderSettings has to be added here too, or the
// accepted cases will not notice when it changes.
auto fields (const RenderSettings& s)
{
    return std::tie (s.action, s.inputPath, s.outputPath, s.program, s.parameterSettings, s.statePath, s.saveStatePath,
                     s.blockSize, s.quality, s.bypass, s.doublePrecision, s.floatOutput, s.raw, s.stats);
}

/** Each --at change as (frame at 48 kHz, name, value). */
std::vector<std::tuple<long long, std::string, std::string>> changesAt48k (const RenderSettings& s)
{
    // Times are compared as resolved frames, not as the fields they were parsed into: 0.25 s
    // becomes frame 12000 however it was written. A change given in seconds and one given in
    // frames therefore count as equal here when they land on the same frame.
    std::vector<std::tuple<long long, std::string, std::string>> changes;
    for (const auto& timed : s.automation)
        changes.emplace_back (timed.time.frameAt (48000.0), timed.name, timed.value);
    return changes;
}

/** A --at change at a time in seconds, or at a frame when one is given. */
ZTKR3Render::TimedSetting timed (double seconds, const char* name, const char* value, long long frame = -1)
{
    // The default frame of -1 marks a time in seconds. Zero or more switches the setting to
    // frames, so timed (0.0, "Mix", "0.5", 7) stands for frame 7 and its seconds value plays no
    // part in the choice.
    ZTKR3Render::TimedSetting setting;
    setting.time.seconds = seconds;
    setting.time.inFrames = frame >= 0;
    setting.time.frame = frame;
    setting.name = name;
    setting.value = value;
    return setting;
}

// One row of the accepted table: a command line without the program's name, and a function that
// turns default settings into the ones the parser should return.
struct Accepted
{
    std::vector<std::string> arguments;
    std::function<void (RenderSettings&)> expectedChanges; // applied to the defaults
};

// Gives only the output file, so everything else checked here is what the parser leaves untouched.
TEST (RenderArguments, DefaultsAreBlock512IntegerOutputWithLatencyCompensation)
{
    const auto parsed = parseRenderArguments ({"-o", "out.wav"});
    // Stops here on an error, because the settings of a refused command line would say nothing
    // about the defaults.
    ASSERT_EQ (parsed.error, "");
    EXPECT_EQ (parsed.settings.blockSize, 512);
    EXPECT_FALSE (parsed.settings.floatOutput);
    EXPECT_FALSE (parsed.settings.raw);
    EXPECT_FALSE (parsed.settings.doublePrecision);
    EXPECT_FALSE (parsed.settings.bypass);
    EXPECT_EQ (parsed.settings.inputPath, ""); // the demo
    EXPECT_EQ (parsed.settings.quality, QVR::Quality::standard);
}

// Each row lists only what its command line changes. Every other compared field must keep its
// default, so a row also fails when an option has a side effect.
TEST (RenderArguments, AcceptedCommandLines)
{
    // The rows cover both ways to give a value, as the next argument or after an equals sign, and
    // what happens when an option is repeated.
    const std::vector<Accepted> cases = {
        {{"in.wav", "-o", "out.wav"},
         [] (auto& s)
         {
             s.inputPath = "in.wav";
             s.outputPath = "out.wav";
         }},
        {{"-o", "out.wav", "in.wav"},
         [] (auto& s)
         {
             // The same result as the row above: the input file may stand before or after the
             // options.
             s.inputPath = "in.wav";
             s.outputPath = "out.wav";
         }},
        {{"--output=out.wav", "--demo"}, [] (auto& s) { s.outputPath = "out.wav"; }},
        {{"--demo", "--program", "Funk", "-o", "o.wav"},
         [] (auto& s)
         {
             s.program = "Funk";
             s.outputPath = "o.wav";
         }},
        {{"--program=12", "-o", "o.wav"},
         [] (auto& s)
         {
             // A program number stays text at this stage. Parsing does not check that such a
             // program exists; "12" and "Funk" are stored in the same field.
             s.program = "12";
             s.outputPath = "o.wav";
         }},
        {{"--program", "Blues Break", "-o", "o.wav"},
         [] (auto& s)
         {
             s.program = "Blues Break";
             s.outputPath = "o.wav";
         }},
        {{"--set", "Mic=Off Axis", "--set=Drive=0.7", "--set", "Mic=1", "-o", "o.wav"},
         [] (auto& s)
         {
             // Only the first equals sign after --set belongs to the option: "--set=Drive=0.7"
             // leaves "Drive=0.7", which splits into Drive and 0.7. The repeated Mic is kept twice
             // and in order, so no setting is dropped or merged during parsing.
             s.parameterSettings = {{"Mic", "Off Axis"}, {"Drive", "0.7"}, {"Mic", "1"}};
             s.outputPath = "o.wav";
         }},
        {{"--at", "1.5", "Cab=0", "--at=250ms", "Mic=Off Axis", "--at", "2s", "Drive=1", "--at", "7smp", "Mix=0.5",
          "--at", "0", "Power=0", "-o", "o.wav"},
         [] (auto& s)
         {
             // The list keeps the order of the command line and is not sorted by time. At 48 kHz
             // these changes compare as frames 72000, 12000, 96000, 7 and 0.
             s.automation = {timed (1.5, "Cab", "0"), timed (0.25, "Mic", "Off Axis"), timed (2.0, "Drive", "1"),
                             timed (0.0, "Mix", "0.5", 7), timed (0.0, "Power", "0")};
             s.outputPath = "o.wav";
         }},
        {{"--block", "1", "-o", "o.wav"},
         [] (auto& s)
         {
             // The smallest block accepted; the rejected cases below include 0.
             s.blockSize = 1;
             s.outputPath = "o.wav";
         }},
        {{"--block=65536", "-o", "o.wav"},
         [] (auto& s)
         {
             // The largest block accepted; 65537 is among the rejected cases.
             s.blockSize = 65536;
             s.outputPath = "o.wav";
         }},
        {{"--bypass", "--double", "--float", "--raw", "--stats", "-o", "o.wav"},
         [] (auto& s)
         {
             s.bypass = s.doublePrecision = s.floatOutput = s.raw = s.stats = true;
             s.outputPath = "o.wav";
         }},
        {{"--quality", "High", "-o", "o.wav"},
         [] (auto& s)
         {
             s.outputPath = "o.wav";
             // Quality names match in any case. In the row further down that gives the option
             // twice, the last value, standard, wins over HIGH, which leaves the default in place.
             s.quality = QVR::Quality::high;
         }},
        {{"--quality=highest", "-o", "o.wav"},
         [] (auto& s)
         {
             s.outputPath = "o.wav";
             s.quality = QVR::Quality::highest;
         }},
        {{"--quality", "HIGH", "--quality", "sTaNdArD", "-o", "o.wav"}, [] (auto& s) { s.outputPath = "o.wav"; }},
        {{"--state", "a.state", "--save-state", "b.state", "-o", "o.wav"},
         [] (auto& s)
         {
             // The state to read and the state to write are separate settings. Either one is
             // refused when it names the same file as the output, as the rejected cases show.
             s.statePath = "a.state";
             s.saveStatePath = "b.state";
             s.outputPath = "o.wav";
         }},
        {{"-o", "o.wav", "--", "-strange name.wav"},
         [] (auto& s)
         {
             // After a bare "--", an argument that starts with a dash is taken as the input file
             // and not looked up as an option.
             s.inputPath = "-strange name.wav";
             s.outputPath = "o.wav";
         }},
        {{"-o", "first.wav", "-o", "second.wav"}, [] (auto& s) { s.outputPath = "second.wav"; }},
        {{"--list-programs"}, [] (auto& s) { s.action = Action::listPrograms; }},
        {{"--list-parameters"}, [] (auto& s) { s.action = Action::listParameters; }},
        {{"--version"}, [] (auto& s) { s.action = Action::version; }},
        // --help wins over everything, even mistakes after it
        {{"in.wav", "--help", "--no-such-option"},
         [] (auto& s)
         {
             s.action = Action::help;
             // What was read before --help stays in the settings, while the unknown option after
             // it gives no error. The missing output file is not an error either.
             s.inputPath = "in.wav";
         }},
        {{"-h"}, [] (auto& s) { s.action = Action::help; }},
    };

    for (const auto& c : cases)
    {
        // Begins from fresh defaults for each row, so nothing carries over from the row before.
        RenderSettings expected;
        c.expectedChanges (expected);
        const auto parsed = parseRenderArguments (c.arguments);
        SCOPED_TRACE (::testing::PrintToString (c.arguments));
        EXPECT_EQ (parsed.error, "");
        // A mismatch only reports false, so the trace above is what tells which command line
        // failed.
        EXPECT_TRUE (fields (parsed.settings) == fields (expected));
        EXPECT_EQ (changesAt48k (parsed.settings), changesAt48k (expected));
    }
}

// Times in seconds or milliseconds are turned into frames only when the sample rate is known; a
// count with smp is the same at every rate.
TEST (RenderArguments, AtTimesBecomeFramesAtTheInputsRate)
{
    // At 44100 Hz, 10 ms is 441 frames. The last two show the rounding: 0.00001 s is 0.441 frames
    // and gives 0, while 0.00002 s is 0.882 frames and gives 1.
    const std::vector<std::pair<std::string, long long>> cases = {
        {"1", 44100},    {"0.5s", 22050}, {"10ms", 441},  {"0.01", 441},
        {"123smp", 123}, {"0.00001", 0},  {"0.00002", 1}, // nearest frame
    };
    for (const auto& [time, frame] : cases)
    {
        const auto parsed = parseRenderArguments ({"--at", time, "Cab=0", "-o", "o.wav"});
        ASSERT_EQ (parsed.error, "") << time;
        // Guards the index on the next line, which would be out of bounds if the list were empty.
        ASSERT_EQ (parsed.settings.automation.size(), 1u);
        EXPECT_EQ (parsed.settings.automation[0].time.frameAt (44100.0), frame) << time;
    }
}

TEST (RenderArguments, RejectedCommandLinesNameTheProblem)
{
    // Each message is a fragment that the error must contain, often just the quoted value. The
    // rows separate a missing value from an empty one, as with -o, and show that "-1" after --at
    // is read as a time, not as an option. The long block size is too big even for a 64-bit
    // integer, while the long frame count would fit one and is refused all the same.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no output file"},
        {{"in.wav"}, "no output file"},
        {{"-o"}, "option -o needs a value"},
        {{"-o", ""}, "output file name is empty"},
        {{"-o", "o.wav", "--program"}, "option --program needs a value"},
        {{"-o", "o.wav", "--program="}, "--program needs a program number or name"},
        {{"-o", "o.wav", "a.wav", "b.wav"}, "more than one input file: 'a.wav' and 'b.wav'"},
        {{"-o", "o.wav", "a.wav", "--demo"}, "give an input file or --demo, not both"},
        {{"-o", "o.wav", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-o", "o.wav", "-x"}, "unknown option '-x'"},
        {{"-o", "o.wav", "--raw=yes"}, "option --raw takes no value"},
        {{"--list-programs=all"}, "option --list-programs takes no value"},
        {{"-o", "o.wav", "--set", "Drive"}, "--set needs NAME=VALUE, not 'Drive'"},
        {{"-o", "o.wav", "--set", "=0.5"}, "--set needs NAME=VALUE, not '=0.5'"},
        {{"-o", "o.wav", "--set", "Drive="}, "--set needs NAME=VALUE, not 'Drive='"},
        {{"-o", "o.wav", "--set"}, "option --set needs a value"},
        {{"-o", "o.wav", "--at"}, "option --at needs a value"},
        {{"-o", "o.wav", "--at", "1"}, "--at 1 needs NAME=VALUE after the time"},
        {{"-o", "o.wav", "--at", "1", "Cab"}, "--at 1 needs NAME=VALUE, not 'Cab'"},
        {{"-o", "o.wav", "--at", "soon", "Cab=0"}, "--at needs a time in seconds"},
        {{"-o", "o.wav", "--at", "-1", "Cab=0"}, "not '-1'"},
        {{"-o", "o.wav", "--at", "1.5smp", "Cab=0"}, "not '1.5smp'"},
        {{"-o", "o.wav", "--at", "1.2.3", "Cab=0"}, "not '1.2.3'"},
        {{"-o", "o.wav", "--at", "2min", "Cab=0"}, "not '2min'"},
        {{"-o", "o.wav", "--at", "s", "Cab=0"}, "not 's'"},
        {{"-o", "o.wav", "--at", "99999999999999smp", "Cab=0"}, "not '99999999999999smp'"},
        {{"-o", "o.wav", "--block", "0"}, "--block needs a whole number of samples from 1 to 65536, not '0'"},
        {{"-o", "o.wav", "--block", "65537"}, "not '65537'"},
        {{"-o", "o.wav", "--block", "-5"}, "not '-5'"},
        {{"-o", "o.wav", "--block", "12x"}, "not '12x'"},
        {{"-o", "o.wav", "--block", "99999999999999999999"}, "not '99999999999999999999'"},
        {{"-o", "o.wav", "--block="}, "not ''"},
        {{"-o", "o.wav", "--quality", "Ultra"}, "--quality needs Standard, High or Highest, not 'Ultra'"},
        {{"-o", "o.wav", "--quality", "Highest!"}, "not 'Highest!'"},
        {{"-o", "o.wav", "--quality="}, "--quality needs Standard, High or Highest, not ''"},
        {{"-o", "o.wav", "--quality"}, "option --quality needs a value"},
        {{"-o", "same", "--save-state", "same"}, "the output file and a state file are the same"},
        {{"-o", "same", "--state", "same"}, "the output file and a state file are the same"},
    };

    for (const auto& [arguments, message] : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (arguments));
        const auto parsed = parseRenderArguments (arguments);
        // Searches for the fragment anywhere in the error, so the wording around it can change
        // without breaking the test.
        EXPECT_NE (parsed.error.find (message), std::string::npos) << "error: " << parsed.error;
        EXPECT_EQ (parsed.error.find ('\n'), std::string::npos); // one line
    }
}

TEST (RenderArguments, UsageDocumentsEveryOption)
{
    // Looks for each option's spelling anywhere in the usage text. The list is kept by hand, so an
    // option is checked only once it is added here.
    const auto usage = ZTKR3Render::renderUsage();
    for (const char* option :
         {"-o", "--demo", "--program", "--set", "--at", "--state", "--save-state", "--bypass", "--block", "--double",
          "--float", "--raw", "--stats", "--list-programs", "--list-parameters", "--version", "--help"})
        EXPECT_NE (usage.find (option), std::string::npos) << option;
}

} // namespace
