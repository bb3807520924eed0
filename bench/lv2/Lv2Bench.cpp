// qvr-lv2-bench: the CPU cost of LV2 plug-ins side by side in one lilv host. Every plug-in gets
// the same guitar-like input; the rounds alternate between them under the same machine load, and
// the table gives each one's real-time factor and the first one's against it.

#include "Lv2Host.h"
#include "dsp/ZTKR3Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const usage = R"(Usage: qvr-lv2-bench [options] PLUGIN_URI...
Runs each plug-in on the same guitar-like input, in rounds that alternate between them (the
first round in the order given, each next one starting one plug-in later), and prints a table:
audio inputs/outputs, the real-time factor (rtf: seconds of audio per CPU second of the thread
that runs the plug-in) as median, minimum and maximum over the rounds, the median over the rounds
of the first plug-in's rtf over this one's in the same round (ours/peer; per channel: the same
for the cost of one channel, where a channel count is the larger of inputs and outputs), and the
output's peak while warming up.

  --rate HZ      sample rate (default 48000)
  --block N      frames per run (default 256)
  --frames N     frames measured per plug-in and round (default 10 seconds)
  --rounds N     rounds (default 7)
  --warm-up N    frames run before each measurement, not measured (default 0.25 seconds)

Control inputs stay at their defaults, atom inputs empty. The build of our engine's block code
that runs comes first: the best the processor runs, or the one ZTKR3_BLOCK_CODE names.
Plug-ins are found through LV2_PATH.
)";

using Lv2Host::Failure;

struct Settings
{
    double rate = 48000;
    long block = 256, frames = -1, rounds = 7, warmUp = -1; // -1: from the rate
    std::vector<std::string> uris;
};

// Options and URIs may come in any order. Bad input throws Failure, which main prints before
// returning 1. The defaults that depend on the rate are filled in after the loop, so --rate may
// also come last.
Settings parseArguments (int argc, char* argv[])
{
    Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option.rfind ("--", 0) != 0)
        {
            settings.uris.push_back (option);
            continue;
        }
        if (i + 1 >= argc)
            throw Failure (option + " needs a value");
        char* end = nullptr;
        const double value = std::strtod (argv[++i], &end);
        // Text after the number fails the first test. The negated comparison also catches NaN and
        // an empty argument, which reads as 0. "1e3" passes as 1000, "2.5" does not, and the upper
        // limit keeps the value within a 32-bit long.
        if (*end != '\0' || !(value >= 1) || value != std::floor (value) || value > 1e9)
            throw Failure (option + " needs a whole number from 1, not '" + argv[i] + "'");
        if (option == "--rate")
            settings.rate = value;
        else if (option == "--block" || option == "--frames" || option == "--rounds" || option == "--warm-up")
            (option == "--block"    ? settings.block
             : option == "--frames" ? settings.frames
             : option == "--rounds" ? settings.rounds
                                    : settings.warmUp) = long (value);
        else
            throw Failure ("unknown option " + option + "\n" + usage);
    }
    if (settings.uris.empty())
        throw Failure (usage);
    if (settings.frames < 0)
        settings.frames = long (10 * settings.rate);
    if (settings.warmUp < 0)
        settings.warmUp = long (settings.rate / 4);
    // measure() rounds the frames down to whole blocks, so fewer than one block would leave
    // nothing to time.
    if (settings.frames < settings.block)
        throw Failure ("--frames must be at least one block");
    return settings;
}

/** A guitar-like loop, the same for every plug-in: a plucked open string every half second, each
    harmonic dying away faster than the one below it; each channel plays another string. */
std::vector<float> guitar (size_t channel, double rate, long block)
{
    static constexpr double strings[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    const auto noteLength = long (rate / 2);
    // runBlock copies a block without wrapping inside it, so the loop must end on a block
    // boundary. At 48000 Hz with 256 frames, 144000 rounds up to 563 blocks, or 144128 frames.
    const long length = (3 * long (rate) + block - 1) / block * block; // whole blocks, at least 3 s
    std::vector<float> samples (static_cast<size_t> (length));
    for (long i = 0; i < length; ++i)
    {
        // Channel 0 starts on 82.41 Hz and moves up one string per note; channel 1 starts two
        // strings higher, on 146.83. Channel 3 lands on the same strings as channel 0 again.
        const double pitch = strings[(size_t (i / noteLength) + 2 * channel) % 6], t = double (i % noteLength) / rate;
        double sum = 0;
        // Harmonics stop below half the sample rate, where they would fold back. Harmonic 1 decays
        // by exp(-5t), to about 8% at the end of a half-second note, and harmonic 10 by exp(-23t).
        for (int harmonic = 1; harmonic <= 10 && harmonic * pitch < rate / 2; ++harmonic)
            sum += std::sin (2 * M_PI * harmonic * pitch * t) * std::exp (-t * (3 + 2 * harmonic)) / harmonic;
        samples[size_t (i)] = float (0.3 * sum);
    }
    return samples;
}

// CPU time of the calling thread alone: time spent waiting, or used by threads a plug-in starts,
// is not in it. Only the difference between two readings is used.
double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return double (now.tv_sec) + 1e-9 * double (now.tv_nsec);
}

// Takes a copy, so sorting leaves the caller's values in round order, which print() relies on. An
// even count averages the middle two: 1, 2, 4, 8 give 3. It needs at least one value, which the
// minimum of one round provides.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/** One plug-in instance and its measurements. */
struct Subject
{
    std::unique_ptr<Lv2Host::Instance> plugin;
    long position = 0; // in the input loop
    float peak = 0;    // of the output while warming up
    std::vector<double> realTimeFactors;
};

class Bench
{
public:
    explicit Bench (const Settings& s) : settings (s)
    {
        for (const auto& uri : settings.uris)
        {
            subjects.push_back (std::make_unique<Subject>());
            subjects.back()->plugin = world.instantiate (uri);
        }
        // Starting at 1 keeps inputLoop from being empty when no plug-in has an audio input, since
        // runBlock reads the size of its first channel.
        size_t channels = 1; // the loop's length is the first channel's
        for (const auto& subject : subjects)
            channels = std::max (channels, subject->plugin->inputs.size());
        for (size_t channel = 0; channel < channels; ++channel)
            inputLoop.push_back (guitar (channel, settings.rate, settings.block));
    }

    void run()
    {
        // With three plug-ins the rounds go 0 1 2, then 1 2 0, then 2 0 1. Each is measured once a
        // round, so index r of realTimeFactors is round r for all of them.
        for (long round = 0; round < settings.rounds; ++round)
            for (size_t i = 0; i < subjects.size(); ++i)
                measure (*subjects[(size_t (round) + i) % subjects.size()]);
    }

    void print() const
    {
        // The same choice as the engine in our plug-in makes, in this process and its environment.
        const char* requested = std::getenv ("ZTKR3_BLOCK_CODE");
        std::printf ("block code: %s%s\n", QVR::ZTKR3Dsp::chosenBlockCodeName(),
                     requested != nullptr && *requested != '\0' ? "" : " (the best this processor runs)");
        std::printf ("%.0f Hz, %ld-frame blocks, %ld rounds of %ld frames a plug-in\n", settings.rate, settings.block,
                     settings.rounds, settings.frames);
        std::printf ("%6s %6s %9s %9s %9s %9s %11s %7s  %s\n", "in/out", "rounds", "rtf med", "min", "max", "ours/peer",
                     "per channel", "peak dB", "plug-in");
        const Subject& ours = *subjects.front();
        for (const auto& subject : subjects)
        {
            const auto& rtf = subject->realTimeFactors;
            // Paired by round, so that a change in the machine's load between rounds cancels out.
            std::vector<double> ratios;
            // If load halves both speeds in one round, say from 40 and 20 to 20 and 10, the ratio
            // stays 2 in both.
            for (size_t round = 0; round < rtf.size(); ++round)
                ratios.push_back (ours.realTimeFactors[round] / rtf[round]);
            const double ratio = median (ratios);
            char inOut[32];
            const auto& plugin = *subject->plugin;
            std::snprintf (inOut, sizeof (inOut), "%zu/%zu", plugin.inputs.size(), plugin.outputs.size());
            std::printf ("%6s %6zu %9.1f %9.1f %9.1f ", inOut, rtf.size(), median (rtf),
                         *std::min_element (rtf.begin(), rtf.end()), *std::max_element (rtf.begin(), rtf.end()));
            // The first plug-in's ratio to itself would be 1. For the others, a ratio of 0.8
            // between our two channels and a peer's one becomes 1.6 per channel.
            if (subject == subjects.front())
                std::printf ("%9s %11s", "-", "-");
            else
                std::printf ("%9.2f %11.2f", ratio,
                             ratio * double (ours.plugin->channels()) / double (plugin.channels()));
            // A peak of 0.5 prints as -6.0 dB; a silent output has a peak of 0 and prints as minus
            // infinity.
            std::printf (" %7.1f  %s\n", 20 * std::log10 (subject->peak), plugin.uri.c_str());
        }
    }

private:
    /** One block: the next of the input loop in. */
    void runBlock (Subject& subject)
    {
        auto& plugin = *subject.plugin;
        for (size_t channel = 0; channel < plugin.inputs.size(); ++channel)
            std::copy_n (inputLoop[channel].begin() + subject.position, settings.block, plugin.inputs[channel].begin());
        plugin.run();
        // The position carries on from warm-up to measurement and from round to round, and returns
        // to exactly 0 at the loop's end.
        subject.position = (subject.position + settings.block) % long (inputLoop.front().size());
    }

    void measure (Subject& subject)
    {
        // Rounds up to whole blocks: 12000 frames at 256 a block run as 47 blocks. This stays
        // outside the timing, as does the search for the peak.
        for (long frame = 0; frame < settings.warmUp; frame += settings.block)
        {
            runBlock (subject);
            for (const auto& output : subject.plugin->outputs)
                for (const float sample : output)
                    subject.peak = std::max (subject.peak, std::abs (sample));
        }
        const long blocks = settings.frames / settings.block;
        const double start = threadSeconds();
        for (long i = 0; i < blocks; ++i)
            runBlock (subject);
        const double seconds = threadSeconds() - start;
        // Counts the frames that really ran: 1000 requested at 256 a block are 3 blocks, or 768
        // frames. Ten seconds of audio in 0.1 s of CPU time give 100. The time includes copying
        // the input.
        subject.realTimeFactors.push_back (double (blocks * settings.block) / settings.rate / seconds);
    }

    // The order of these members matters: world is built from settings, and subjects, declared
    // last, are destroyed first, so the plug-in instances go before the world that made them.
    const Settings settings;
    Lv2Host::World world{settings.rate, settings.block};
    std::vector<std::vector<float>> inputLoop; // by channel
    std::vector<std::unique_ptr<Subject>> subjects;
};

} // namespace

int main (int argc, char* argv[])
{
    try
    {
        // run() must come before print(), which takes medians of the measured rounds.
        Bench bench (parseArguments (argc, argv));
        bench.run();
        bench.print();
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "qvr-lv2-bench: %s\n", failure.what());
        return 1;
    }
}
