/*
 * Turns the words of a command line into a RenderSettings or a one-line error.
 * parseRenderArguments walks the words once, looks each option up in the table built by options(),
 * gathers its values and runs its apply function, which writes straight into the settings.
 * Throughout, an empty string means success, and the first non-empty one ends the walk. Checks
 * that depend on several options wait for checkRender, after the last word. Times stay in the unit
 * they were typed in, because no sample rate is known here; frameAt converts them later.
 */
#include "RenderArguments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <tuple>

namespace ZTKR3Render
{
namespace
{
// Accepts plain digits only, so a sign, a space or a decimal point fails. Nine digits at most
// keeps the largest value, 999999999, within a 32-bit int, so a caller can use std::stoi without
// it throwing.
bool isWholeNumber (const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string quoted (const std::string& text)
{
    return "'" + text + "'";
}

/** NAME=VALUE with both sides non-empty. */
bool splitSetting (const std::string& setting, std::pair<std::string, std::string>& into)
{
    // The first '=' splits, so "A=B=C" gives the name "A" and the value "B=C". "=1" and "Drive="
    // both fail.
    const auto split = setting.find ('=');
    if (split == std::string::npos || split == 0 || split + 1 == setting.size())
        return false;
    into = {setting.substr (0, split), setting.substr (split + 1)};
    return true;
}

/** "1.5" or "1.5s" (seconds), "250ms", "72000smp" (sample frames). */
bool parseTime (const std::string& text, RenderTime& time)
{
    time.text = text;
    // The leading run of digits and dots is the number and the rest is the unit: "250ms" gives
    // "250" and "ms". A text that is all number gives npos and an empty unit, which counts as
    // seconds. A minus sign is not in the set, so "-1" leaves no digits and is refused.
    const auto number = text.find_first_not_of ("0123456789.");
    const std::string digits = text.substr (0, number), unit = number == std::string::npos ? "" : text.substr (number);
    // Everything std::stoll or std::stod would throw on is turned away here: no digits, a lone
    // dot, or too many digits for the type. The find and rfind positions differ only when there
    // are two or more dots, as in "1.2.3"; "5." and ".5" pass.
    if (digits.empty() || digits.size() > 12 || digits.find ('.') != digits.rfind ('.') || digits == ".")
        return false;

    if (unit == "smp")
    {
        // A sample frame is a whole position, so "1.5smp" is refused rather than rounded.
        if (digits.find ('.') != std::string::npos)
            return false;
        time.inFrames = true;
        time.frame = std::stoll (digits);
        return true;
    }
    if (unit != "" && unit != "s" && unit != "ms")
        return false;
    // "250ms" becomes 250 / 1000 = 0.25 seconds; inFrames keeps its default of false, which tells
    // frameAt to use the seconds.
    time.seconds = std::stod (digits) / (unit == "ms" ? 1000.0 : 1.0);
    return true;
}

} // namespace

long long RenderTime::frameAt (double sampleRate) const
{
    // A time given in frames ignores the rate. Otherwise 0.25 seconds at 48000 Hz gives frame
    // 12000.
    return inFrames ? frame : std::llround (seconds * sampleRate);
}

namespace
{
/** One command-line option: its names, how many values follow it, and what it does with them.
    `apply` returns an error message, or nothing. */
struct Option
{
    // Spellings that select this option, matched exactly and with their dashes.
    std::vector<std::string> names;
    // The parser gathers exactly this many values before it calls apply, so apply may index them
    // without checking the size.
    int values;
    std::function<std::string (RenderSettings&, const std::vector<std::string>&)> apply;
};

// Returns the empty "no error" string so that a table entry can be a single return statement. When
// several actions are given, the last one stays.
std::string setAction (RenderSettings& s, RenderSettings::Action action)
{
    s.action = action;
    return {};
}

std::string setFlag (bool& flag)
{
    flag = true;
    return {};
}

std::string readBlockSize (RenderSettings& s, const std::string& text)
{
    // The digit check must come first: std::stoi throws on text that is not a number, and the ||
    // stops before reaching it. "0" and "65537" pass the digit check and fail the range.
    if (!isWholeNumber (text) || std::stoi (text) < 1 || std::stoi (text) > maxBlockSize)
        return "--block needs a whole number of samples from 1 to " + std::to_string (maxBlockSize) + ", not " +
               quoted (text);
    s.blockSize = std::stoi (text);
    return {};
}

std::string readQuality (RenderSettings& s, const std::string& text)
{
    if (const auto quality = QVR::qualityNamed (text))
    {
        s.quality = *quality;
        return {};
    }
    std::string names;
    // Joins the names as a sentence would: nothing before the first, " or " before the last and ",
    // " before those between, so three names read "A, B or C".
    for (int i = 0; i < QVR::numQualities; ++i)
        names += std::string (i == 0 ? "" : i + 1 < QVR::numQualities ? ", " : " or ") + QVR::qualityNames[i];
    return "--quality needs " + names + ", not " + quoted (text);
}

std::string readSetting (RenderSettings& s, const std::string& setting)
{
    std::pair<std::string, std::string> nameAndValue;
    if (!splitSetting (setting, nameAndValue))
        return "--set needs NAME=VALUE, not " + quoted (setting);
    // Appended, not replaced, so a name that is set twice keeps both entries in command-line
    // order.
    s.parameterSettings.push_back (nameAndValue);
    return {};
}

std::string readTimedSetting (RenderSettings& s, const std::string& time, const std::string& setting)
{
    TimedSetting timed;
    std::pair<std::string, std::string> nameAndValue;
    // Both parts are checked before anything is stored, so a refused --at leaves the automation
    // list as it was. The list keeps command-line order; it is not sorted by time here.
    if (!parseTime (time, timed.time))
        return "--at needs a time in seconds (1.5 or 1.5s), milliseconds (250ms) or samples (72000smp), not " +
               quoted (time);
    if (!splitSetting (setting, nameAndValue))
        return "--at " + time + " needs NAME=VALUE, not " + quoted (setting);
    std::tie (timed.name, timed.value) = nameAndValue;
    s.automation.push_back (timed);
    return {};
}

std::string readNonEmpty (std::string& into, const std::string& text, const std::string& whenEmpty)
{
    // Stored before it is judged, so a repeated option overwrites the earlier value. The caller
    // supplies the complete message for an empty text.
    into = text;
    return text.empty() ? whenEmpty : std::string();
}

/** Every option but --demo, which only checks the input later. */
std::vector<Option> options (bool& demo)
{
    using S = RenderSettings&;
    using V = const std::vector<std::string>&;
    using A = RenderSettings::Action;
    // Each entry holds the names, the number of values and the action. The --demo entry captures
    // the caller's flag by reference, so the table must not outlive that flag. --help and the bare
    // "--" are missing because the parser handles them before it searches here.
    return {
        {{"--list-programs"}, 0, [] (S s, V) { return setAction (s, A::listPrograms); }},
        {{"--list-parameters"}, 0, [] (S s, V) { return setAction (s, A::listParameters); }},
        {{"--version"}, 0, [] (S s, V) { return setAction (s, A::version); }},
        {{"-o", "--output"},
         1,
         [] (S s, V v) { return readNonEmpty (s.outputPath, v[0], "the output file name is empty"); }},
        {{"--program"},
         1,
         [] (S s, V v) { return readNonEmpty (s.program, v[0], "--program needs a program number or name"); }},
        {{"--set"}, 1, [] (S s, V v) { return readSetting (s, v[0]); }},
        {{"--at"}, 2, [] (S s, V v) { return readTimedSetting (s, v[0], v[1]); }},
        {{"--state"}, 1, [] (S s, V v) { return readNonEmpty (s.statePath, v[0], {}); }},
        {{"--save-state"}, 1, [] (S s, V v) { return readNonEmpty (s.saveStatePath, v[0], {}); }},
        {{"--block"}, 1, [] (S s, V v) { return readBlockSize (s, v[0]); }},
        {{"--quality"}, 1, [] (S s, V v) { return readQuality (s, v[0]); }},
        {{"--demo"}, 0, [&demo] (S, V) { return setFlag (demo); }},
        {{"--bypass"}, 0, [] (S s, V) { return setFlag (s.bypass); }},
        {{"--double"}, 0, [] (S s, V) { return setFlag (s.doublePrecision); }},
        {{"--float"}, 0, [] (S s, V) { return setFlag (s.floatOutput); }},
        {{"--raw"}, 0, [] (S s, V) { return setFlag (s.raw); }},
        {{"--stats"}, 0, [] (S s, V) { return setFlag (s.stats); }},
    };
}

/** The settings once every argument is read: the checks that need all of them. */
std::string checkRender (const RenderSettings& settings, bool demo)
{
    // The demo flag serves only this check: an empty input path is by itself what selects the
    // demo.
    if (demo && !settings.inputPath.empty())
        return "give an input file or --demo, not both";
    if (settings.outputPath.empty())
        return "no output file: give -o OUTPUT (see --help)";
    // Compares the names as typed, so that the rendered audio and a state block are not given the
    // same file name.
    if ((!settings.statePath.empty() && settings.statePath == settings.outputPath) ||
        (!settings.saveStatePath.empty() && settings.saveStatePath == settings.outputPath))
        return "the output file and a state file are the same: " + quoted (settings.outputPath);
    return {};
}
} // namespace

ParsedArguments parseRenderArguments (const std::vector<std::string>& arguments)
{
    ParsedArguments result;
    auto& settings = result.settings;
    // demo has to be declared before the table, which keeps a reference to it.
    bool demo = false, optionsEnded = false;
    const auto table = options (demo);

    for (size_t i = 0; i < arguments.size() && result.error.empty(); ++i)
    {
        const std::string& argument = arguments[i];

        // Input names are whatever is not an option: words without a leading dash, a lone "-", an
        // empty word, and everything after "--". That lets a file called "-take.wav" be given as
        // "-- -take.wav".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        {
            if (!settings.inputPath.empty())
                result.error = "more than one input file: " + quoted (settings.inputPath) + " and " + quoted (argument);
            else if (argument.empty())
                result.error = "the input file name is empty";
            else
                settings.inputPath = argument;
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" and "--name value" are the same.
        const auto equals = argument.rfind ("--", 0) == 0 ? argument.find ('=') : std::string::npos;
        // Only words starting with "--" are split, at their first '=': "--set=Drive=0.7" gives the
        // name "--set" and the value "Drive=0.7". With no split, equals is npos and substr returns
        // the whole word, so "-o=x" is looked up as it stands and is unknown.
        const std::string name = argument.substr (0, equals);
        if (name == "--help" || name == "-h")
        {
            // Skips the final checks, so help needs no output file. It is reached only if no
            // earlier word caused an error.
            settings.action = RenderSettings::Action::help;
            return result; // whatever else is on the line
        }

        const auto option = std::find_if (
            table.begin(), table.end(),
            [&name] (const Option& o) { return std::find (o.names.begin(), o.names.end(), name) != o.names.end(); });
        if (option == table.end())
        {
            result.error = "unknown option " + quoted (name) + " (see --help)";
            break;
        }

        std::vector<std::string> values;
        if (equals != std::string::npos)
        {
            if (option->values == 0)
            {
                result.error = "option " + name + " takes no value";
                break;
            }
            values.push_back (argument.substr (equals + 1));
        }
        // Following words are taken as they are, even if they start with a dash, and advancing i
        // keeps the main loop from reading them again. After "--at=1.5s" one value is already
        // present, so only the setting is fetched.
        while ((int)values.size() < option->values && i + 1 < arguments.size()) // --at takes two
            values.push_back (arguments[++i]);
        // Some but not all values can be present only for an option that takes two, which is why
        // that message can speak of the time.
        if ((int)values.size() < option->values)
            result.error = values.empty() ? "option " + name + " needs a value"
                                          : name + " " + values[0] + " needs NAME=VALUE after the time";
        else
            result.error = option->apply (settings, values);
    }

    // Listing and version actions write no audio, so they are not asked for an output file.
    if (result.error.empty() && settings.action == RenderSettings::Action::render)
        result.error = checkRender (settings, demo);
    return result;
}

std::string renderUsage()
{
    // Printed exactly as laid out here. The limits and defaults are typed in by hand, so a change
    // to maxBlockSize, the default block size or the accepted sample rates must be repeated in
    // this text.
    return R"(Usage: zt-kr3-render [options] [INPUT] -o OUTPUT

Renders an audio file through the ZT-KR3 plug-in as a host does: the plug-in is
prepared at the file's sample rate with the block size, set up with a state,
a program and parameter values, and fed the file block by block.

INPUT is a WAV (integer or 32-bit float), AIFF or FLAC file, mono or stereo,
8 kHz to 768 kHz. Without INPUT (or with --demo) the built-in demo is rendered:
an 8-second clean electric-guitar DI performance, mono, 48 kHz.
OUTPUT is always a WAV file with the input's channels and rate, 24-bit integer
unless --float is given. It is written to a temporary file beside OUTPUT and
moved into place only when the render succeeded.

Options:
  -o, --output FILE     the output file (required when rendering)
  --demo                render the built-in demo
  --program N|NAME      select a factory program by number (0 to 12) or name
                        (case is ignored), as a host does when the user picks it
  --set NAME=VALUE      set a parameter (repeatable, applied after the program):
                        switches take a choice number (0, 1, 2) or its name
                        (--set Mic=Center), knobs a value from 0 to 1
                        (--set Drive=0.7); see --list-parameters
  --at TIME NAME=VALUE  change a parameter at a moment of the input
                        (repeatable; values as for --set). TIME is in seconds
                        (2.5 or 2.5s), milliseconds (250ms) or sample frames
                        (120000smp); the block being processed is split there,
                        so the change lands on that very sample. Changes at
                        the same time apply in the order given. A switch glides
                        over about 50 ms as under a host's automation (Cab dips
                        the sound for about 10 ms instead), a Bass or Treble
                        change crossfades over 50 ms
  --state FILE          load a state block saved by --save-state or a host,
                        before the program and the --set values
  --save-state FILE     write the plug-in's state block once everything above is
                        applied
  --bypass              render through the host bypass
  --block N             block size in samples, 1 to 65536 (default 512); the
                        last block may be shorter
  --quality NAME        Standard (the default), High or Highest (case is
                        ignored): how hard the plug-in works against aliasing.
                        The user's settings are never read: a render depends
                        on its command line alone
  --double              process in double precision
  --float               write 32-bit float samples, exactly as the plug-in
                        produced them (no dither, no clipping)
  --raw                 keep the plug-in's latency: by default the output is
                        shifted so that it lines up with the input and has its
                        length
  --stats               print "PEAK_DBFS RMS_DBFS REALTIME_FACTOR" of the render
                        on one line (levels of the output over all channels;
                        audio seconds per second spent processing)
  --list-programs       print the factory programs, one "NUMBER<tab>NAME" a line
  --list-parameters     print the parameters: their range or choices, the value
                        after --state, --program and --set, and the default
  --version             print the plug-in's name, version and build number
  -h, --help            print this text

A progress bar is shown on a terminal for inputs longer than 10 seconds.
Exit status: 0 on success, 1 when the render failed, 2 for a bad command line;
every failure is reported on one line and leaves no output file behind.
)";
}

} // namespace ZTKR3Render
