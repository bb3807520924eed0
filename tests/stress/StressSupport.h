// What a host does to the plug-in, reduced to a few helpers: a prepared processor with a chosen
// channel layout, full-scale test signals, and block-wise processing with any block pattern.
#pragma once

#include "processor/ZTKR3Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Stress
{

/** Samples of delay the plug-in reports, on the wet, dry and bypassed paths alike. */
constexpr int latencySamples = 32;

// Output bound for full-scale input (|x| <= 1), from the end of the wet path:
//  - the last op-amp stage swings between its rails, about 1.52 V and 7.48 V, around a rest
//    output of 4.339486 V that is subtracted, so its output stays within 7.48 - 4.339486 = 3.1405;
//  - the tone stack after it is linear, with a DC gain of 4.5 (13.1 dB) and at most about 32 dB
//    (knobs fully up, at 10 kHz): 3.1405 x 10^(32/20) = 125.0 for a steady sine;
//  - the decimator divides by the rail scale 8.70142984443495 (the 0.1 input trim was applied
//    before the chain, whose rails bound the signal regardless): 125.0 / 8.7014 = 14.4;
//  - a factor of 2 covers what a steady-state gain does not: the overshoot of the tone stack's
//    resonant sections and of the crossfade between two of its coefficient sets on transients,
//    and the decimator's passband ripple and negative taps;
//  - Phase only flips the sign, and Mix and Power blend wet with the dry input (|dry| <= 1).
constexpr double lastStageSwing = 7.48 - 4.339486;
constexpr double toneStackPeakGain = 39.81071705534972; // 10^(32/20)
constexpr double railScale = 8.70142984443495;
constexpr double transientAllowance = 2.0;
constexpr double outputBound = transientAllowance * lastStageSwing * toneStackPeakGain / railScale; // 28.7

enum class Signal
{
    whiteNoise, // uniform in [-1, 1]
    square,     // +-1 at 110 Hz
    dc,         // constant +1
    spikes      // a +1 and a -1 single-sample spike every 1000 samples, silence between
};

inline const char* signalName (Signal s)
{
    switch (s)
    {
    case Signal::whiteNoise:
        return "whiteNoise";
    case Signal::square:
        return "square";
    case Signal::dc:
        return "dc";
    case Signal::spikes:
        return "spikes";
    }
    return "";
}

/** One channel of a full-scale test signal; `seed` varies the noise between channels. */
inline std::vector<double> makeSignal (Signal signal, int numSamples, double sampleRate, std::uint32_t seed = 1)
{
    std::vector<double> x ((size_t)numSamples, 0.0);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    constexpr double squareHz = 110.0;
    constexpr int spikeSpacing = 1000;

    for (int t = 0; t < numSamples; ++t)
    {
        switch (signal)
        {
        case Signal::whiteNoise:
            x[(size_t)t] = uniform (random);
            break;
        case Signal::square:
            x[(size_t)t] = std::fmod (t * squareHz / sampleRate, 1.0) < 0.5 ? 1.0 : -1.0;
            break;
        case Signal::dc:
            x[(size_t)t] = 1.0;
            break;
        case Signal::spikes:
            if (t % spikeSpacing == 0)
                x[(size_t)t] = (t / spikeSpacing) % 2 == 0 ? 1.0 : -1.0;
            break;
        }
    }
    return x;
}

/** Multichannel audio as the tests keep it: one vector per channel. */
template <typename Sample> using Channels = std::vector<std::vector<Sample>>;

template <typename Sample> Channels<Sample> toChannels (const std::vector<double>& mono, int numChannels)
{
    Channels<Sample> c ((size_t)numChannels);
    for (auto& channel : c)
        for (auto v : mono)
            channel.push_back (static_cast<Sample> (v));
    return c;
}

/** A processor as a host holds it: bus layout set, prepared, processed block by block. */
struct Host
{
    explicit Host (int numChannels = 2, double sampleRate = 48000.0, int maxBlock = 512)
    {
        setChannels (numChannels);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    /** Mono or stereo on both buses, as a host negotiates it before preparing. */
    void setChannels (int numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        const bool accepted = processor.setBusesLayout ({{set}, {set}});
        EXPECT_TRUE (accepted);
    }

    void setNormalised (const juce::String& id, float value)
    {
        processor.getParameterState().getParameter (id)->setValueNotifyingHost (value);
    }

    /** Runs `input` through processBlock (or the host's bypass) in blocks of the sizes in
        `pattern`, repeated; zero-sized blocks are passed on like any other. */
    template <typename Sample>
    Channels<Sample> run (const Channels<Sample>& input, const std::vector<int>& pattern, bool bypassed = false)
    {
        const int numChannels = (int)input.size();
        const int total = (int)input[0].size();
        Channels<Sample> output = input;
        juce::MidiBuffer midi;

        for (size_t k = 0, start = 0; (int)start < total; ++k)
        {
            const int n = std::min (pattern[k % pattern.size()], total - (int)start);
            juce::AudioBuffer<Sample> buffer (numChannels, n);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int t = 0; t < n; ++t)
                    buffer.setSample (ch, t, input[(size_t)ch][start + (size_t)t]);

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int t = 0; t < n; ++t)
                    output[(size_t)ch][start + (size_t)t] = buffer.getSample (ch, t);
            start += (size_t)n;
        }
        return output;
    }

    ZTKR3Processor processor;
};

/** The largest |sample| of the output, or infinity when any sample is not finite. */
template <typename Sample> double peakOrInfinity (const Channels<Sample>& output)
{
    double peak = 0.0;
    for (auto& channel : output)
        for (auto v : channel)
        {
            if (!std::isfinite ((double)v))
                return INFINITY;
            peak = std::max (peak, std::abs ((double)v));
        }
    return peak;
}

/** The eleven parameter IDs in host order. */
inline const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids{"Power", "Phase",  "Cab",  "Mic",   "Mod", "Amp",
                                       "Level", "Treble", "Bass", "Drive", "Mix"};
    return ids;
}

} // namespace Stress
