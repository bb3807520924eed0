// zt-kr3-render through its real command line, on real files in a temporary folder.

#include "OfflineRender.h"
#include "RenderTestSupport.h"
#include "qvr_base_processor/QVRQualityPreference.h"
#include "qvr_base_processor/QVRSettingsFile.h"

#include <cmath>
#include <regex>

namespace
{
using namespace RenderTest;

// Raw output is expected to lag the input by this many samples and lined-up output by none. The
// impulse test also uses it as the distance before an impulse at which the output may stop being
// exact silence.
constexpr int pluginLatency = 32; // samples, at every rate

// The index is the program number that --program accepts and --list-programs prints: Funk is 2 and
// King Bass is 12.
const char* const programNames[] = {"Default",  "Bass Man",     "Funk",     "Plexi",     "Tamblo",
                                    "Boogie",   "Blues Break",  "Orlen",    "Slap Bass", "Metall",
                                    "SVT Bass", "Killer Metal", "King Bass"};

/** A deterministic guitar-range test signal: two partials per channel and some noise, peak below 0.6. */
Audio testSignal (int channels, size_t length, double sampleRate)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    // The fixed seed makes equal arguments give equal signals. The generator is not reset between
    // channels, so each channel gets different noise.
    uint32_t noise = 12345;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> samples (length);
        for (size_t i = 0; i < length; ++i)
        {
            // Relies on unsigned arithmetic wrapping at 2^32, which keeps the sequence the same on
            // every platform.
            noise = noise * 1664525u + 1013904223u;
            const double t = double (i) / sampleRate;
            // The first partial depends on the channel, 110 Hz for channel 0 and 165 Hz for
            // channel 1, so swapped channels would show. Dividing by 2^32 and subtracting 0.5
            // keeps the noise within 0.025 of zero, so the sum stays within 0.3 + 0.2 + 0.025 =
            // 0.525.
            samples[i] =
                float (0.3 * std::sin (2.0 * M_PI * (110.0 + 55.0 * c) * t) + 0.2 * std::sin (2.0 * M_PI * 1234.5 * t) +
                       0.05 * (double (noise) / 4294967296.0 - 0.5));
        }
        audio.channels.push_back (std::move (samples));
    }
    return audio;
}

// Shifts the signal later but keeps its length: zeros fill the start and the last samples fall off
// the end. With a delay of 1, {1, 2, 3} becomes {0, 1, 2}. A delay as long as the signal or longer
// gives all zeros.
std::vector<float> delayed (const std::vector<float>& x, int samples)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t i = size_t (samples); i < x.size(); ++i)
        y[i] = x[i - size_t (samples)];
    return y;
}

/** The value of one PARAM element in a saved state block. */
double stateValue (const std::string& block, const std::string& id)
{
    // The id goes into the pattern as it is, so it must not contain characters with a meaning in a
    // regular expression. The pattern also expects id and value next to each other, in that order.
    const std::regex element ("<PARAM id=\"" + id + "\" value=\"([^\"]*)\"/>");
    std::smatch match;
    EXPECT_TRUE (std::regex_search (block, match, element)) << id;
    // A missing element has already been recorded as a failure. The -1 lets the test go on, and it
    // differs from every value the tests expect, since none of those is negative.
    return match.empty() ? -1.0 : std::stod (match[1]);
}

// The tests share one pattern: write inputs into the folder, run the renderer as a command, then
// read back the files and text it produced.
class RenderCommandLine : public ::testing::Test
{
protected:
    // Takes the arguments by value because the program's path has to go in front of them. The
    // result is returned unchecked, so tests that expect a failure call this and the others call
    // renderOk.
    CommandResult render (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), ZTKR3_RENDER_PATH);
        return runCommand (arguments);
    }

    /** Renders and expects success, quietly. */
    void renderOk (const std::vector<std::string>& arguments)
    {
        const auto result = render (arguments);
        // Records a failure without ending the test, so a failed render can be followed by further
        // failures when its output is read.
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        EXPECT_EQ (result.standardError, ""); // no progress bar when stderr is not a terminal
    }

    // Returns the full path, ready to be placed on the command line.
    std::string writeInput (const std::string& name, const Audio& audio)
    {
        writeFloatWav (folder.path (name), audio);
        return folder.path (name);
    }

    // gtest builds a new fixture object for each test, so file names such as in.wav can be reused
    // from one test to the next.
    TemporaryFolder folder;
};

// Bypass passes the signal through unchanged, which leaves the timing as the only thing that can
// differ between the two renders.
TEST_F (RenderCommandLine, OutputLinesUpWithTheInputUnlessRaw)
{
    // 3001 samples is not a multiple of the default block of 512, so the end of the input does not
    // fall on a block boundary.
    const auto input = testSignal (2, 3001, 48000.0);
    const auto in = writeInput ("in.wav", input);

    renderOk ({in, "--bypass", "--float", "-o", folder.path ("aligned.wav")});
    renderOk ({in, "--bypass", "--float", "--raw", "-o", folder.path ("raw.wav")});
    const auto aligned = readAudio (folder.path ("aligned.wav"));
    const auto raw = readAudio (folder.path ("raw.wav"));

    // The channel counts must hold before the loop below indexes into both files.
    ASSERT_EQ (aligned.channels.size(), 2u);
    ASSERT_EQ (raw.channels.size(), 2u);
    EXPECT_EQ (aligned.sampleRate, 48000.0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameSamples (aligned.channels[size_t (c)], input.channels[size_t (c)])) << "channel " << c;
        // Without the line-up, the output is the input pushed back by 32 samples and cut to the
        // input's length, so the last 32 input samples do not appear in it.
        EXPECT_TRUE (sameSamples (raw.channels[size_t (c)], delayed (input.channels[size_t (c)], pluginLatency)))
            << "channel " << c;
    }
}

TEST_F (RenderCommandLine, ProcessedAtMixZeroOrPowerOffIsTheInputOnceTheGlideHasSettled)
{
    // Mix 0 and Power Off reach the engine with the first block and take effect at once, so the
    // output is the input (lined up) to within 1e-9 from the start.
    const double rate = 44100.0;
    Audio input;
    input.sampleRate = rate;
    input.channels.assign (1, std::vector<float> (size_t (2.0 * rate), 0.0f));
    // The first impulse is at sample 66150 of 88200, with a long silence before it in which
    // anything the renderer adds by itself would show.
    const size_t impulseAt = size_t (1.5 * rate);
    // The two impulses differ in size and sign, so a wrong gain, a flipped polarity or a shift in
    // time each gives a different mismatch.
    input.channels[0][impulseAt] = 0.5f;
    input.channels[0][impulseAt + 100] = -0.25f;
    const auto in = writeInput ("impulses.wav", input);

    for (const auto* setting : {"Mix=0", "Power=Off"})
        for (const auto* precision : {"--float", "--double"})
        {
            SCOPED_TRACE (std::string (setting) + " " + precision);
            // The fixed --float selects the output file's sample type, while --double selects the
            // precision of the processing. In the "--float" round the option is simply given
            // twice, which leaves the processing at its default precision.
            renderOk ({in, "--set", setting, "--float", precision, "-o", folder.path ("out.wav")});
            const auto output = readAudio (folder.path ("out.wav"));
            // The loops below index the output by the input's length, so the two lengths must
            // match first.
            ASSERT_EQ (output.length(), input.length());
            // The wet path's linear-phase filters reach at most 32 samples ahead of the lined-up input.
            for (size_t i = 0; i < impulseAt - pluginLatency; ++i)
                ASSERT_EQ (output.channels[0][i], 0.0f) << "silence in gives silence out, at " << i;
            // The impulses must come back exactly. The tolerance in the loop below is for what the
            // filters may leave around them.
            EXPECT_EQ (output.channels[0][impulseAt], 0.5f);
            EXPECT_EQ (output.channels[0][impulseAt + 100], -0.25f);
            // Begins at sample 66118, where the exact silence check above stops, so the two loops
            // together cover the whole file.
            for (size_t i = impulseAt - pluginLatency; i < input.length(); ++i)
                ASSERT_NEAR (output.channels[0][i], input.channels[0][i], 1e-9) << "at " << i;
        }
}

TEST_F (RenderCommandLine, StartsAtTheChosenSettingsFromTheFirstSample)
{
    // The first 400 ms of a render equal the same render preceded by 2 s of silence, by which time
    // any glide would have settled: to the output's float resolution (the double path's own
    // difference is below 1e-9 of the peak).
    const double rate = 48000.0;
    const auto signal = testSignal (2, size_t (0.4 * rate), rate);
    auto late = signal;
    // Puts 96000 zeros in front of each channel, so sample i of the signal becomes sample i +
    // 96000 of the late file.
    for (auto& channel : late.channels)
        channel.insert (channel.begin(), size_t (2.0 * rate), 0.0f);
    const auto in = writeInput ("in.wav", signal), inLate = writeInput ("late.wav", late);
    // Made only for its saved state, which one of the setups below loads; the audio it writes is
    // not used.
    renderOk ({in, "--program", "Blues Break", "--set", "Cab=Off", "--set", "Bass=0.1", "--save-state",
               folder.path ("saved.state"), "-o", folder.path ("unused.wav")});

    // The setups reach the starting values by different ways: single settings, a program, a
    // program with a setting on top, and a saved state.
    const std::vector<std::vector<std::string>> setups = {
        {"--set", "Cab=Off"},
        {"--set", "Power=Off", "--set", "Mix=0.3"},
        {"--program", "Plexi"},
        {"--program", "Slap Bass", "--set", "Treble=1"},
        {"--state", folder.path ("saved.state")},
    };
    for (const auto& setup : setups)
    {
        SCOPED_TRACE (::testing::PrintToString (setup));
        auto arguments = setup;
        // The -o has to stay last, because the output path is appended directly after it below.
        // The input goes in at the front for the same reason, so that it does not come between the
        // two.
        arguments.insert (arguments.end(), {"--double", "--float", "-o"});
        // Within this loop, delayed is the argument list for the late render and hides the helper
        // function of that name.
        auto early = arguments, delayed = arguments;
        early.insert (early.begin(), in);
        early.push_back (folder.path ("early-out.wav"));
        delayed.insert (delayed.begin(), inLate);
        delayed.push_back (folder.path ("late-out.wav"));
        renderOk (early);
        renderOk (delayed);
        const auto a = readAudio (folder.path ("early-out.wav")), b = readAudio (folder.path ("late-out.wav"));
        ASSERT_EQ (a.channels.size(), 2u);

        double peak = 0.0, difference = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < signal.length(); ++i)
            {
                // Skips the 96000 samples of leading silence, so both values belong to the same
                // input sample.
                const float settled = b.channels[c][i + size_t (2.0 * rate)];
                peak = std::max (peak, double (std::abs (settled)));
                difference = std::max (difference, double (std::abs (a.channels[c][i] - settled)));
            }
        // Two silent renders would agree perfectly, so the test also asks for an audible output
        // before it trusts the comparison.
        EXPECT_GT (peak, 0.01);
        // 1.2e-7 is about 2^-23, the relative spacing of 32-bit floats. With a peak of 0.5 the two
        // renders may differ by at most 6e-8.
        EXPECT_LE (difference, 1.2e-7 * peak);
    }
}

TEST_F (RenderCommandLine, AtChangesLandOnTheSampleGiven)
{
    // Mix from 0 (the input, 32 samples late) to 1 at sample 1000: the block of 512 is split there.
    const auto in = writeInput ("in.wav", testSignal (1, 4000, 44100.0));
    // Compares against the file as read back, which is the signal the renderer was given.
    const auto input = readAudio (in);
    // Sample 1000 lies 488 samples into the second block of 512, so a change applied only at block
    // starts would take effect at sample 512 or 1024 and fail one of the checks below.
    renderOk ({in, "--set", "Mix=0", "--at", "1000smp", "Mix=1", "--raw", "--float", "--double", "-o",
               folder.path ("out.wav")});
    const auto output = readAudio (folder.path ("out.wav"));
    // Starts at 32 because raw output has no matching input sample before that. Up to sample 999
    // the output must still be exactly the delayed input.
    for (size_t i = 32; i < 1000; ++i)
        ASSERT_EQ (output.channels[0][i], input.channels[0][i - 32]) << "at " << i;
    // The first sample with the new value must already differ; together with the loop above this
    // pins the change to sample 1000.
    EXPECT_NE (output.channels[0][1000], input.channels[0][1000 - 32]);

    // The same change in seconds, given among others at the same moment, applies in the order given.
    renderOk ({in, "--set", "Mix=0", "--at", "0.05", "Mix=1", "--at", "0.05", "Mix=0", "--raw", "--float", "-o",
               folder.path ("none.wav")});
    // At 44100 Hz, 0.05 s is frame 2205. Mix goes to 1 and back to 0 at that same frame, so the
    // last one given wins and the file must equal this render, which has no change at all. Applied
    // the other way round, the output would be processed from there on.
    renderOk ({in, "--set", "Mix=0", "--raw", "--float", "-o", folder.path ("dry.wav")});
    EXPECT_TRUE (sameSamples (readAudio (folder.path ("none.wav")).channels[0],
                              readAudio (folder.path ("dry.wav")).channels[0]));
}

// Works with the default output format, so --float is left out. Bypass keeps the processing from
// altering the values before they are rounded.
TEST_F (RenderCommandLine, IntegerOutputIs24BitRoundedAndClipped)
{
    Audio input;
    input.sampleRate = 48000.0;
    // The values probe the edges. 1/3 is 2796202.67 steps and rounds to 2796203, and 1.5e-7 is
    // about 1.26 steps and rounds to 1. 0.99999994 is 8388607.5 steps, which rounds up past the
    // largest value and must be clipped to 8388607. -1.0 is exactly the smallest value, while 1.5
    // and -2.0 lie beyond the range.
    input.channels = {{0.0f, 0.5f, -0.5f, 1.0f / 3.0f, -1.0f / 3.0f, 1.5e-7f, 0.99999994f, 1.5f, -1.0f, -2.0f, 0.25f}};
    const auto in = writeInput ("in.wav", input);

    renderOk ({in, "--bypass", "-o", folder.path ("out.wav")});
    const auto output = readAudio (folder.path ("out.wav"));

    EXPECT_EQ (output.bitsPerSample, 24);
    EXPECT_FALSE (output.isFloat);
    ASSERT_EQ (output.length(), input.length());
    for (size_t i = 0; i < input.length(); ++i)
    {
        // 8388608 is 2^23, the number of 24-bit steps from 0 to full scale. The range is uneven,
        // with one more step below zero than above, so the clamp comes after the rounding.
        const double step = std::clamp (std::round (double (input.channels[0][i]) * 8388608.0), -8388608.0, 8388607.0);
        // A 32-bit float holds any 24-bit step exactly, so the comparison needs no tolerance.
        EXPECT_EQ (output.channels[0][i], float (step / 8388608.0)) << "sample " << i << " = " << input.channels[0][i];
    }
}

TEST_F (RenderCommandLine, ReadsIntegerWavAiffAndFlac)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // Each row refers to one of the format objects above and does not own it, so those must be
    // declared first and outlive the table.
    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int bits;
        int channels;
        double rate;
    } cases[] = {
        {"in16.wav", wav, 16, 1, 44100.0},
        {"in24.aiff", aiff, 24, 2, 96000.0},
        {"in24.flac", flac, 24, 2, 8000.0},
        {"in16.flac", flac, 16, 1, 192000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeAudio (folder.path (c.name), testSignal (c.channels, 5000, c.rate), c.format, c.bits);
        const auto input = readAudio (folder.path (c.name)); // the samples as the file holds them
        // Bypass with float output should return the file's samples exactly, since both 16-bit and
        // 24-bit values fit a 32-bit float without rounding.
        renderOk ({folder.path (c.name), "--bypass", "--float", "-o", folder.path ("out.wav")});
        const auto output = readAudio (folder.path ("out.wav"));
        EXPECT_EQ (output.sampleRate, c.rate);
        ASSERT_EQ (output.channels.size(), size_t (c.channels));
        for (size_t ch = 0; ch < output.channels.size(); ++ch)
            EXPECT_TRUE (sameSamples (output.channels[ch], input.channels[ch]));
    }
}

TEST_F (RenderCommandLine, ResultDoesNotDependOnBlockSizeOrPrecision)
{
    // The engine works sample by sample and in double precision inside, whatever the host's block size
    // and sample type: only the first block's parameter changes are timed by the block, and they come
    // at sample 0 in every case.
    const auto in = writeInput ("in.wav", testSignal (2, 10007, 48000.0));
    // Shared by all the renders, so the variants differ from the reference only in block size and
    // precision.
    const std::vector<std::string> settings = {"--program", "Plexi", "--set", "Drive=0.8", "--float"};

    auto withSettings = [&] (std::vector<std::string> extra, const std::string& out)
    {
        // Each insert goes to the front, so the one made last ends up first: the input, the shared
        // settings, the variant's options, and then -o with its path.
        extra.insert (extra.begin(), settings.begin(), settings.end());
        extra.insert (extra.begin(), in);
        extra.insert (extra.end(), {"-o", folder.path (out)});
        renderOk (extra);
        return readAudio (folder.path (out));
    };

    // Rendered with the default block of 512 and the default precision. The length 10007 is not a
    // multiple of 64, 512 or 999, and a block of 65536 is longer than the whole input.
    const auto reference = withSettings ({}, "reference.wav");
    ASSERT_EQ (reference.length(), 10007u);
    for (const auto& variant : std::vector<std::vector<std::string>>{
             {"--block", "1"}, {"--block", "999"}, {"--block", "65536"}, {"--double"}, {"--double", "--block", "64"}})
    {
        SCOPED_TRACE (::testing::PrintToString (variant));
        const auto output = withSettings (variant, "variant.wav");
        ASSERT_EQ (output.channels.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_TRUE (sameSamples (output.channels[c], reference.channels[c]));
    }
}

TEST_F (RenderCommandLine, BadInputGivesOneLineANonZeroExitAndNoOutput)
{
    // The one valid input, 1000 samples long. The cases that use it must fail because of their
    // options, not because of the file.
    const auto good = writeInput ("good.wav", testSignal (1, 1000, 48000.0));
    writeInput ("three.wav", testSignal (3, 1000, 48000.0));
    writeInput ("slow.wav", testSignal (1, 1000, 4000.0));
    writeInput ("fast.wav", testSignal (1, 1000, 1000000.0));
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the renderer starts.
    std::ofstream (folder.path ("noise.wav")) << "RIFF, but not really a WAV file";
    // Begins with the same four characters as a real saved state, so the renderer has to look
    // further than the start to refuse it.
    std::ofstream (folder.path ("bad.state")) << "VC2! not a state";
    std::filesystem::create_directory (folder.path ("folder.wav"));

    const struct
    {
        std::vector<std::string> arguments;
        // A fragment that the error must contain. In the --at cases, 1000 samples at 48 kHz last
        // 0.0208 s, shown as 0.021 s. Both 1 s and sample 1001 lie past that end, while 0.01 s is
        // sample 480, so that case gets as far as the unknown parameter.
        const char* message;
    } cases[] = {
        {{folder.path ("missing.wav")}, "does not exist"},
        {{folder.path ("noise.wav")}, "cannot read"},
        {{folder.path ("folder.wav")}, "is a folder"},
        {{folder.path ("three.wav")}, "has 3 channels"},
        {{folder.path ("slow.wav")}, "sample rate of 4000 Hz"},
        {{folder.path ("fast.wav")}, "sample rate of 1000000 Hz"},
        {{good, "--set", "Gain=0.5"}, "unknown parameter 'Gain'"},
        {{good, "--set", "Level=1.5"}, "Level=1.5 is out of range"},
        {{good, "--set", "Drive=-0.1"}, "Drive=-0.1 is out of range"},
        {{good, "--set", "Drive=loud"}, "Drive needs a number"},
        {{good, "--set", "Mic=3"}, "Mic=3 is out of range"},
        {{good, "--set", "Amp=Plexi"}, "unknown value 'Plexi' for Amp"},
        {{good, "--program", "13"}, "unknown program '13'"},
        {{good, "--program", "Jazz"}, "unknown program 'Jazz'"},
        {{good, "--state", folder.path ("bad.state")}, "is not a state block"},
        {{good, "--state", folder.path ("missing.state")}, "cannot read state file"},
        {{good, "--block", "0"}, "--block needs a whole number"},
        {{good, "--at", "1", "Cab=0"}, "--at 1 is past the end of"},
        {{good, "--at", "1001smp", "Cab=0"}, "(0.021 s, 1000 samples)"},
        {{good, "--at", "0.01", "Gain=1"}, "--at 0.01: unknown parameter 'Gain'"},
        {{good, "--at", "10smp", "Drive=2"}, "Drive=2 is out of range"},
        {{good, "--frobnicate"}, "unknown option"},
    };

    // Taken after all the inputs are in place, and before the first run. A file created between
    // here and the loop would make every comparison with the folder's contents fail.
    const auto before = folder.entries();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.arguments));
        auto arguments = c.arguments;
        // Asks for both an audio file and a state file, so a leftover of either kind would show in
        // the folder.
        arguments.insert (arguments.end(), {"-o", folder.path ("out.wav"), "--save-state", folder.path ("out.state")});
        const auto result = render (arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_EQ (result.standardOutput, "");
        EXPECT_NE (result.standardError.find (c.message), std::string::npos) << result.standardError;
        // Calling rfind with position 0 only matches at the very start, so this checks that the
        // error begins with the program's name.
        EXPECT_EQ (result.standardError.rfind ("zt-kr3-render: ", 0), 0u) << result.standardError;
        // Exactly one newline: the message is a single line and that line is ended.
        EXPECT_EQ (std::count (result.standardError.begin(), result.standardError.end(), '\n'), 1);
        EXPECT_EQ (folder.entries(), before); // no output, no state, no temporary file left behind
    }

    // An output path in a missing folder fails the same way, and an existing output is left alone.
    const auto missingFolder = render ({good, "-o", folder.path ("nowhere/out.wav")});
    EXPECT_NE (missingFolder.exitCode, 0);
    EXPECT_NE (missingFolder.standardError.find ("its folder does not exist"), std::string::npos);
    // An empty folder is the case to try, because a plain delete could remove it to make room for
    // the file. It must still be there afterwards.
    std::filesystem::create_directory (folder.path ("empty folder"));
    const auto intoFolder = render ({good, "-o", folder.path ("empty folder")});
    EXPECT_NE (intoFolder.exitCode, 0);
    EXPECT_NE (intoFolder.standardError.find ("it is a folder"), std::string::npos);
    EXPECT_TRUE (std::filesystem::is_directory (folder.path ("empty folder")));
    std::ofstream (folder.path ("existing.wav")) << "precious";
    // The output path itself is fine here; the unknown program makes the run fail, and the old
    // file must survive that.
    EXPECT_NE (render ({good, "--program", "Jazz", "-o", folder.path ("existing.wav")}).exitCode, 0);
    EXPECT_EQ (readTextFile (folder.path ("existing.wav")), "precious");
}

TEST_F (RenderCommandLine, ProgramsByNumberOrNameAndSettingsAfterThem)
{
    const auto in = writeInput ("in.wav", testSignal (1, 2000, 48000.0));
    // Renders with the given options and returns the saved state as text. Each call writes the
    // same two files again, so results are compared through the returned strings and not through
    // the files.
    auto savedState = [&] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), in);
        arguments.insert (arguments.end(), {"-o", folder.path ("out.wav"), "--save-state", folder.path ("s.state")});
        renderOk (arguments);
        return readTextFile (folder.path ("s.state"));
    };

    // "Funk": Mic Center, Level 0.642667, Treble 0.823093, Bass 0.829307, Drive 0.298864, the rest default.
    const auto byNumber = savedState ({"--program", "2"});
    // Equal text means that every saved value agrees, whether the program was chosen by number, by
    // name or by name in another case.
    EXPECT_EQ (byNumber, savedState ({"--program", "Funk"}));
    EXPECT_EQ (byNumber, savedState ({"--program", "fUNK"}));
    EXPECT_EQ (byNumber.rfind ("VC2!", 0), 0u);
    // A choice is saved as its position in the list, so Center, the second of three, is 1.
    EXPECT_EQ (stateValue (byNumber, "Mic"), 1.0);
    EXPECT_NEAR (stateValue (byNumber, "Level"), 0.642667, 1e-6);
    EXPECT_NEAR (stateValue (byNumber, "Treble"), 0.823093, 1e-6);
    EXPECT_NEAR (stateValue (byNumber, "Bass"), 0.829307, 1e-6);
    EXPECT_NEAR (stateValue (byNumber, "Drive"), 0.298864, 1e-6);
    EXPECT_EQ (stateValue (byNumber, "Mod"), 0.0);

    // The last program: its name has a space.
    const auto kingBass = savedState ({"--program", "King Bass"});
    EXPECT_EQ (kingBass, savedState ({"--program", "12"}));
    EXPECT_EQ (stateValue (kingBass, "Mod"), 1.0);
    EXPECT_NEAR (stateValue (kingBass, "Drive"), 0.389062, 1e-6);

    // --set after the program; choices by number or by name, in any case.
    const auto set = savedState ({"--program", "Funk", "--set", "Level=0.1", "--set", "Mic=2", "--set", "amp=british"});
    // The tolerance is needed because 0.1 has no exact binary form.
    EXPECT_NEAR (stateValue (set, "Level"), 0.1, 1e-7);
    EXPECT_EQ (stateValue (set, "Mic"), 2.0);
    // Both the parameter's name and its value were given in lower case and still matched; British
    // is choice 1.
    EXPECT_EQ (stateValue (set, "Amp"), 1.0);
    EXPECT_NEAR (stateValue (set, "Treble"), 0.823093, 1e-6); // still Funk's
    // Compares the whole state, so Off Axis must be the same as 2, and 1 the same as British, with
    // nothing else changed.
    EXPECT_EQ (set,
               savedState ({"--program", "Funk", "--set", "Level=0.1", "--set", "Mic=Off Axis", "--set", "Amp=1"}));
    // Without --program the settings apply to the defaults. Out is the choice saved as 0.
    EXPECT_EQ (stateValue (savedState ({"--set", "Power=0", "--set", "Phase=Out"}), "Phase"), 0.0);
}

TEST_F (RenderCommandLine, SavedStateRestoresTheSameSettingsAndSound)
{
    const auto in = writeInput ("in.wav", testSignal (2, 4000, 44100.0));
    renderOk ({in, "--program", "Boogie", "--set", "Drive=0.3", "--set", "Cab=Off", "--float", "--save-state",
               folder.path ("a.state"), "-o", folder.path ("a.wav")});
    // This run gets neither the program nor the two settings, so everything it reproduces has to
    // come from the state file. It saves a state of its own to show that a round trip changes
    // nothing in the text.
    renderOk ({in, "--state", folder.path ("a.state"), "--float", "--save-state", folder.path ("b.state"), "-o",
               folder.path ("b.wav")});

    const auto saved = readTextFile (folder.path ("a.state"));
    EXPECT_EQ (saved, readTextFile (folder.path ("b.state")));
    EXPECT_EQ (stateValue (saved, "Cab"), 0.0);
    EXPECT_NEAR (stateValue (saved, "Drive"), 0.3, 1e-7);
    EXPECT_EQ (stateValue (saved, "Amp"), 2.0); // Boogie: Cali
    const auto a = readAudio (folder.path ("a.wav")), b = readAudio (folder.path ("b.wav"));
    ASSERT_EQ (a.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE (sameSamples (a.channels[c], b.channels[c]));

    // A program given with a state overrides it.
    renderOk ({in, "--state", folder.path ("a.state"), "--program", "Default", "--save-state", folder.path ("c.state"),
               "-o", folder.path ("c.wav")});
    // Cab is 0 in the loaded state, so the 1 can only come from the Default program applied after
    // it.
    EXPECT_EQ (stateValue (readTextFile (folder.path ("c.state")), "Cab"), 1.0);
}

TEST_F (RenderCommandLine, DemoIsAnEightSecondMonoTakeAndRendersTheSameEveryTime)
{
    // With no input named, the renderer falls back to the demo, and bypass lets the take be
    // measured without the processing.
    renderOk ({"--bypass", "--float", "-o", folder.path ("dry.wav")});
    const auto dry = readAudio (folder.path ("dry.wav"));
    EXPECT_EQ (dry.sampleRate, 48000.0);
    ASSERT_EQ (dry.channels.size(), 1u);
    EXPECT_EQ (dry.length(), 8u * 48000u);
    float peak = 0.0f;
    for (float x : dry.channels[0])
        peak = std::max (peak, std::abs (x));
    // -6 dB is a peak of about 0.501, and the tolerance allows roughly 0.498 to 0.504. A silent
    // take would give minus infinity and fail.
    EXPECT_NEAR (20.0 * std::log10 (peak), -6.0, 0.05);

    renderOk ({"--demo", "--program", "Plexi", "-o", folder.path ("a.wav")});
    renderOk ({"--demo", "--program", "Plexi", "-o", folder.path ("b.wav")});
    // Compares the files byte for byte, header included, so anything that varies from run to run
    // would fail here.
    EXPECT_EQ (readTextFile (folder.path ("a.wav")), readTextFile (folder.path ("b.wav")));
}

TEST_F (RenderCommandLine, StatsPrintPeakRmsAndSpeedOfTheOutput)
{
    // Float output keeps 24-bit rounding out of the figures measured from the file below.
    const auto result = render ({"--demo", "--program", "Funk", "--float", "--stats", "-o", folder.path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    std::istringstream line (result.standardOutput);
    double peak = 0.0, rms = 0.0, speed = 0.0;
    // The output must begin with three plain numbers separated by white space, in the order peak,
    // RMS, speed. Anything else in front of them stops the test.
    ASSERT_TRUE (line >> peak >> rms >> speed) << result.standardOutput;

    const auto output = readAudio (folder.path ("out.wav"));
    double measuredPeak = 0.0, sum = 0.0;
    for (float x : output.channels[0])
    {
        measuredPeak = std::max (measuredPeak, double (std::abs (x)));
        // Squares are added up in double, because a float sum over the demo's 384000 samples would
        // lose accuracy.
        sum += double (x) * x;
    }
    // The allowance of 0.005 dB is the largest error that rounding to two decimals can cause.
    EXPECT_NEAR (peak, 20.0 * std::log10 (measuredPeak), 0.005);
    // 10 times the logarithm of the mean square equals 20 times that of its root, so no square
    // root is needed.
    EXPECT_NEAR (rms, 10.0 * std::log10 (sum / double (output.length())), 0.005);
    // Speed depends on the machine and its load, so only its sign is checked.
    EXPECT_GT (speed, 0.0);
}

TEST_F (RenderCommandLine, ShowsProgressOnATerminalForLongInputsOnly)
{
    // Asks the shell whether the script command exists and skips the test if it does not, since a
    // missing tool says nothing about the renderer.
    if (runCommand ({"sh", "-c", "command -v script"}).exitCode != 0)
        GTEST_SKIP() << "script (util-linux) is not installed: no terminal to render on";

    // script(1) runs the renderer on a pseudo-terminal and passes on what it writes there.
    auto onTerminal = [&] (const std::string& input)
    {
        // script passes the command to a shell as one string, so each path is quoted to survive
        // spaces and special characters.
        const auto command = shellQuoted (ZTKR3_RENDER_PATH) + " " + shellQuoted (input) + " --bypass -o " +
                             shellQuoted (folder.path ("out.wav"));
        // -q leaves out script's own messages, which would spoil the check for empty output, -e
        // passes on the renderer's exit code, and -c gives the command. The recording goes to
        // /dev/null.
        return runCommand ({"script", "-qec", command, "/dev/null"});
    };

    // 12 seconds of audio counts as long and the 8 seconds below as short, so the limit for
    // showing progress lies between the two. The low rate keeps the files small.
    const auto longRun = onTerminal (writeInput ("long.wav", testSignal (1, 12 * 8000, 8000.0)));
    EXPECT_EQ (longRun.exitCode, 0);
    EXPECT_NE (longRun.standardOutput.find ("] 100%"), std::string::npos) << longRun.standardOutput;

    const auto shortRun = onTerminal (writeInput ("short.wav", testSignal (1, 8 * 8000, 8000.0)));
    EXPECT_EQ (shortRun.exitCode, 0);
    // The terminal carries both output streams, so an empty result means that the renderer wrote
    // nothing to either.
    EXPECT_EQ (shortRun.standardOutput, "");
}

TEST_F (RenderCommandLine, TheQualityComesFromTheCommandLineAndNeverFromTheUsersSettings)
{
    // The test program's HOME is a temporary folder: the user's settings file, as the menu writes it.
    const juce::File settings (QVR::defaultSettingsPath());
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    // The file asks for other qualities than the renders below: highest in real time and high
    // offline. If it were read, the checks for standard would fail in both places.
    ASSERT_TRUE (settings.replaceWithText (R"({"quality": "highest", "offline_quality": "high"})"));

    const auto in = writeInput ("in.wav", testSignal (2, 4800, 48000.0));
    for (const auto* quality : {"HIGH", "standard", "Highest"})
        renderOk ({in, "--quality", quality, "-o", folder.path ("out.wav")});
    const auto unknown = render ({in, "--quality", "Ultra", "-o", folder.path ("out.wav")});
    // A mistake in the command line itself exits with 2, unlike the unknown program in the last
    // test of this file, which is found later and exits with 1.
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_EQ (unknown.standardError, "zt-kr3-render: --quality needs Standard, High or Highest, not 'Ultra'\n");

    // In this process, where the quality in force can be seen: a render fixes it for both
    // real time and offline, and the processor it creates does not read the file.
    const auto& preference = QVR::QualityPreference::get();
    ZTKR3Render::RenderSettings s;
    s.inputPath = in;
    s.outputPath = folder.path ("out.wav");
    // Two different values in a row show that each render sets the quality anew and does not keep
    // the one set first.
    for (const auto quality : {QVR::Quality::standard, QVR::Quality::high})
    {
        s.quality = quality;
        ZTKR3Render::RenderFigures figures;
        // An empty string means success; a failure would show its message here.
        EXPECT_EQ (ZTKR3Render::renderFile (s, figures, nullptr), "");
        EXPECT_EQ (preference.getRealTime(), quality);
        EXPECT_EQ (preference.getOffline(), quality);
    }
    // HOME is shared by the whole test program, so the file would otherwise still be there for
    // tests that run later.
    settings.deleteFile();
}

TEST_F (RenderCommandLine, VersionIsTheProjectsOwn)
{
    const auto result = render ({"--version"});
    EXPECT_EQ (result.exitCode, 0);
    // The first piece is made a std::string because + cannot join two character arrays. The
    // comparison covers the whole output, including the final newline.
    EXPECT_EQ (result.standardOutput,
               std::string ("ZT-KR3 ") + ZTKR3_PROJECT_VERSION + " (build " + ZTKR3_BUILD_NUMBER + ")\n");
}

TEST_F (RenderCommandLine, ListsProgramsAndParameters)
{
    const auto programs = render ({"--list-programs"});
    EXPECT_EQ (programs.exitCode, 0);
    std::string expected;
    // Builds the exact listing expected, one line per program with number, tab and name, so the
    // order is checked as well.
    for (int i = 0; i < 13; ++i)
        expected += std::to_string (i) + "\t" + programNames[i] + "\n";
    EXPECT_EQ (programs.standardOutput, expected);

    const auto parameters = render ({"--list-parameters"});
    EXPECT_EQ (parameters.exitCode, 0);
    std::istringstream lines (parameters.standardOutput);
    std::vector<std::string> ids;
    // The id is the text before the first tab. A line without a tab would be kept whole and then
    // fail the comparison below.
    for (std::string line; std::getline (lines, line);)
        ids.push_back (line.substr (0, line.find ('\t')));
    // Compares the complete list, so an added, missing or moved parameter fails the test.
    EXPECT_EQ (ids, (std::vector<std::string>{"Power", "Phase", "Cab", "Mic", "Mod", "Amp", "Level", "Treble", "Bass",
                                              "Drive", "Mix"}));
    EXPECT_NE (parameters.standardOutput.find ("Mic\t0 Clasic, 1 Center, 2 Off Axis\tvalue Clasic\tdefault Clasic"),
               std::string::npos);
    EXPECT_NE (parameters.standardOutput.find ("Treble\t0 to 1\tvalue 0.705\tdefault 0.705"), std::string::npos);

    const auto help = render ({"--help"});
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_NE (help.standardOutput.find ("Usage: zt-kr3-render"), std::string::npos);
}

TEST_F (RenderCommandLine, ListsTheValuesInEffectAfterStateProgramAndSettings)
{
    const auto in = writeInput ("in.wav", testSignal (1, 4800, 48000.0));
    // Saves a state that differs from the defaults in Drive and Amp, for the cases below to load;
    // the audio is not used.
    renderOk ({in, "--set", "Drive=0.8", "--set", "Amp=Cali", "--save-state", folder.path ("s.state"), "-o",
               folder.path ("out.wav")});

    /** The value column of each named parameter's line. */
    const auto listedValues = [this] (std::vector<std::string> arguments, const std::vector<std::string>& ids)
    {
        // No output file is named, since listing renders nothing and does not need one.
        arguments.insert (arguments.begin(), "--list-parameters");
        const auto result = render (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        std::vector<std::string> values;
        for (const auto& id : ids)
        {
            // The first group ties the id to the start of a line, the range column is skipped, and
            // the second group captures the value. Without that anchor, an id could match at the
            // end of a longer name.
            const std::regex line ("(^|\n)" + id + "\t[^\t]*\tvalue ([^\t]*)\tdefault [^\n]*\n");
            std::smatch match;
            // A parameter that is not listed becomes the word "missing", which keeps the values
            // lined up with their ids and makes the failure easy to read.
            values.push_back (std::regex_search (result.standardOutput, match, line) ? match[2].str() : "missing");
        }
        return values;
    };

    // The values in each case below follow this order.
    const std::vector<std::string> ids{"Mic", "Amp", "Drive", "Cab"};
    const struct
    {
        std::vector<std::string> arguments, values;
    } cases[] = {
        {{}, {"Clasic", "Tweed", "0.5", "On"}},
        {{"--program", "Plexi"}, {"Center", "British", "0.5", "On"}},
        {{"--state", folder.path ("s.state")}, {"Clasic", "Cali", "0.8", "On"}},
        // state, then program, then --set, whatever their order on the line
        {{"--set", "Mic=Off Axis", "--program", "Plexi", "--set", "Cab=0"}, {"Off Axis", "British", "0.5", "Off"}},
        {{"--set", "Drive=0.25", "--state", folder.path ("s.state")}, {"Clasic", "Cali", "0.25", "On"}},
    };
    // In the last case --set comes before --state on the line, yet Drive is 0.25 and not the 0.8
    // from the state, while Amp still takes Cali from it.
    for (const auto& c : cases)
        EXPECT_EQ (listedValues (c.arguments, ids), c.values) << ::testing::PrintToString (c.arguments);

    const auto unknown = render ({"--list-parameters", "--program", "Nonesuch"});
    EXPECT_EQ (unknown.exitCode, 1);
    // The program is checked before anything is printed, so a failed listing leaves no partial
    // output.
    EXPECT_EQ (unknown.standardOutput, "");
    EXPECT_NE (unknown.standardError.find ("Nonesuch"), std::string::npos) << unknown.standardError;
}

} // namespace
