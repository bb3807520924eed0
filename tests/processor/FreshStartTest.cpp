// A render starts at the host's settings: what the host sets before the first block after a
// preparation is heard from the first sample, exactly as if the plug-in had been running at those
// settings all along (here: after two seconds of silence). Later changes still glide.

#include "processor/ZTKR3Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double comparedSeconds = 0.4;
constexpr double leadInSeconds = 2.0;
constexpr double tolerance = 1e-9; // of the output's peak
constexpr int blockSize = 256;

using Signal = std::vector<std::vector<double>>; // [channel][sample]
using HostSetUp = std::function<void (ZTKR3Processor&)>;

/** Two plucked notes per channel, peaking near -6 dBFS. */
Signal guitarLike (double rate, int channels, double seconds)
{
    Signal signal ((size_t)channels, std::vector<double> ((size_t)(seconds * rate)));
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < signal[(size_t)ch].size(); ++i)
        {
            const double t = double (i) / rate;
            const double f = ch == 0 ? 110.0 : 146.8;
            signal[(size_t)ch][i] = 0.5 * std::exp (-3.0 * t) *
                                    (0.6 * std::sin (2.0 * M_PI * f * t) + 0.3 * std::sin (4.0 * M_PI * f * t + 0.3) +
                                     0.1 * std::sin (6.0 * M_PI * f * t + 1.1));
        }
    return signal;
}

void setNormalised (ZTKR3Processor& p, const char* id, float value)
{
    p.getParameterState().getParameter (id)->setValueNotifyingHost (value);
}

/** Runs the input through the processor in double precision, block by block. */
Signal process (ZTKR3Processor& p, Signal audio)
{
    juce::MidiBuffer midi;
    const int length = (int)audio[0].size();
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        std::vector<double*> channels;
        for (auto& channel : audio)
            channels.push_back (channel.data() + start);
        juce::AudioBuffer<double> block (channels.data(), (int)channels.size(), n);
        p.processBlock (block, midi);
    }
    return audio;
}

struct Host
{
    double rate = 48000.0;
    int channels = 2;
    /** Runs between construction and the preparation that the render follows. */
    HostSetUp beforeRender;
};

/** A fresh plug-in set up by the host, then `leadIn` seconds of silence and the signal; returns the
    output that follows the silence. */
Signal render (const Host& host, double leadIn)
{
    ZTKR3Processor p;
    const auto set = juce::AudioChannelSet::canonicalChannelSet (host.channels);
    EXPECT_TRUE (p.setBusesLayout ({{set}, {set}}));
    p.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    host.beforeRender (p);

    const auto signal = guitarLike (host.rate, host.channels, comparedSeconds);
    Signal input ((size_t)host.channels, std::vector<double> ((size_t)(leadIn * host.rate)));
    for (size_t ch = 0; ch < input.size(); ++ch)
        input[ch].insert (input[ch].end(), signal[ch].begin(), signal[ch].end());

    auto output = process (p, input);
    for (auto& channel : output)
        channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) (leadIn * host.rate));
    return output;
}

/** The largest difference between the two renders, as a fraction of the settled render's peak. */
double startError (const Host& host)
{
    const auto fresh = render (host, 0.0);
    const auto settled = render (host, leadInSeconds);
    double peak = 0.0, error = 0.0;
    for (size_t ch = 0; ch < fresh.size(); ++ch)
        for (size_t i = 0; i < fresh[ch].size(); ++i)
        {
            peak = std::max (peak, std::abs (settled[ch][i]));
            error = std::max (error, std::abs (fresh[ch][i] - settled[ch][i]));
        }
    EXPECT_GT (peak, 0.01);
    return error / peak;
}

void prepare (ZTKR3Processor& p, double rate)
{
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

/** A host that loads the plug-in, runs it, then (as before a bounce) picks a program and prepares again. */
HostSetUp programThenPrepare (int program, double rate)
{
    return [=] (ZTKR3Processor& p)
    {
        prepare (p, rate);
        process (p, Signal (2, std::vector<double> (blockSize)));
        p.setCurrentProgram (program);
        prepare (p, rate);
    };
}

TEST (FreshStart, EveryProgramIsHeardFromTheFirstSample)
{
    for (const double rate : {44100.0, 96000.0})
        for (int program = 0; program < 13; ++program)
        {
            SCOPED_TRACE (::testing::Message() << "program " << program << " at " << rate << " Hz");
            EXPECT_LT (startError ({rate, 2, programThenPrepare (program, rate)}), tolerance);
        }
}

TEST (FreshStart, SettingsMadeBeforeTheFirstBlockAreHeardFromTheFirstSample)
{
    struct Case
    {
        const char* name;
        int channels;
        HostSetUp setUp;
    };
    const std::vector<Case> cases = {
        {"Cab off, mono", 1,
         [] (ZTKR3Processor& p)
         {
             prepare (p, 48000.0);
             setNormalised (p, "Cab", 0.0f);
         }},
        {"Power off", 2,
         [] (ZTKR3Processor& p)
         {
             prepare (p, 48000.0);
             setNormalised (p, "Power", 0.0f);
         }},
        {"knobs and switches", 2,
         [] (ZTKR3Processor& p)
         {
             prepare (p, 48000.0);
             for (const auto& [id, value] : {std::pair{"Mic", 1.0f},
                                             {"Amp", 0.5f},
                                             {"Mod", 1.0f},
                                             {"Treble", 0.1f},
                                             {"Bass", 0.9f},
                                             {"Drive", 0.8f},
                                             {"Level", 0.3f},
                                             {"Mix", 0.7f},
                                             {"Phase", 0.0f}})
                 setNormalised (p, id, value);
         }},
        {"restored state", 2,
         [] (ZTKR3Processor& p)
         {
             ZTKR3Processor other;
             setNormalised (other, "Cab", 0.0f);
             setNormalised (other, "Bass", 0.0f);
             juce::MemoryBlock state;
             other.getStateInformation (state);
             prepare (p, 48000.0);
             p.setStateInformation (state.getData(), (int)state.getSize());
         }},
        {"new rate after playing", 2,
         [] (ZTKR3Processor& p)
         {
             prepare (p, 44100.0);
             process (p, guitarLike (44100.0, 2, 0.2));
             setNormalised (p, "Cab", 0.0f);
             setNormalised (p, "Treble", 1.0f);
             prepare (p, 48000.0);
         }},
        {"same configuration again after playing", 2,
         [] (ZTKR3Processor& p)
         {
             prepare (p, 48000.0);
             process (p, guitarLike (48000.0, 2, 0.2));
             setNormalised (p, "Amp", 1.0f);
             setNormalised (p, "Level", 1.0f);
             prepare (p, 48000.0);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_LT (startError ({48000.0, c.channels, c.setUp}), tolerance);
    }
}

TEST (FreshStart, ChangesAfterTheFirstBlockStillGlide)
{
    // Drive moved after the first block glides, so the render differs from the settled one.
    const auto after = [] (ZTKR3Processor& p)
    {
        prepare (p, 48000.0);
        process (p, Signal (2, std::vector<double> (blockSize)));
        setNormalised (p, "Drive", 1.0f);
    };
    EXPECT_GT (startError ({48000.0, 2, after}), 1e-3);
}

} // namespace
