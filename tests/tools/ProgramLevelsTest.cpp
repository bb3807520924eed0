// Every factory program, through the processor as a host drives it, in mono and stereo, single and
// double precision, at the common sample rates: sane output levels for a guitar, channels processed
// independently, and both sample types giving the same result.

#include "DemoPerformance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int numPrograms = 13;
constexpr int latencySamples = 32;
constexpr int hostBlockSize = 480;
constexpr double excerptSeconds = 2.0; // the demo's opening power chords
constexpr double sampleRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

// Output bounds. The wet signal leaves the last op-amp stage at most 3.41 V from its rest output (rails
// 1.52 V and 7.48 V, rest outputs 4.24 V to 4.93 V); the tone stack behind it gains at most 31.9 dB (both
// knobs fully up, at 10 kHz) and the wet path is scaled by 1 / 8.70142984443495 at the end. That bounds a
// steady tone at 3.41 x 39.4 / 8.70 = 15.4 (+23.8 dBFS); twice that leaves room for the filters' transient
// overshoot, so +29.8 dBFS. Every program has Mix at 1 and Power on, so the output is the amplifier's; a
// guitar at -26 dBFS RMS through it (Level 0.36 or more) must come out clearly: at least -40 dBFS RMS.
constexpr double peakCeilingDbfs = 29.8;
constexpr double rmsFloorDbfs = -40.0;

struct Levels
{
    double peakDbfs;
    double rmsDbfs;
};

Levels measure (const std::vector<float>& x)
{
    double peak = 0.0, sum = 0.0;
    for (float v : x)
    {
        peak = std::max (peak, double (std::abs (v)));
        sum += double (v) * v;
    }
    return {20.0 * std::log10 (peak), 10.0 * std::log10 (sum / double (x.size()))};
}

/** Renders the input channels through a fresh plug-in with the given program, as a host does: prepare,
    run, pick the program, prepare for the render, then feed blocks. Returns the output channels. */
template <typename Sample>
std::vector<std::vector<float>> renderProgram (int program, const std::vector<std::vector<float>>& input, double rate)
{
    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    const int channels = int (input.size());
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    plugin->setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                   : juce::AudioProcessor::singlePrecision);

    juce::AudioBuffer<Sample> block (channels, hostBlockSize);
    juce::MidiBuffer midi;
    plugin->setRateAndBufferSizeDetails (rate, hostBlockSize);
    plugin->prepareToPlay (rate, hostBlockSize);
    block.clear();
    plugin->processBlock (block, midi);
    plugin->setCurrentProgram (program);
    EXPECT_EQ (plugin->getCurrentProgram(), program);
    plugin->prepareToPlay (rate, hostBlockSize);
    EXPECT_EQ (plugin->getLatencySamples(), latencySamples);

    const int length = int (input[0].size());
    std::vector<std::vector<float>> output (static_cast<size_t> (channels),
                                            std::vector<float> (static_cast<size_t> (length)));
    for (int start = 0; start < length; start += hostBlockSize)
    {
        const int n = std::min (hostBlockSize, length - start);
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, Sample (input[size_t (c)][size_t (start + i)]));
        plugin->processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                output[size_t (c)][size_t (start + i)] = float (block.getSample (c, i));
    }
    return output;
}

class ProgramLevels : public ::testing::TestWithParam<int>
{
};

TEST_P (ProgramLevels, GuitarComesOutAtSaneLevelsInEveryLayoutTypeAndRate)
{
    const int program = GetParam();
    for (double rate : sampleRates)
    {
        SCOPED_TRACE ("at " + std::to_string (int (rate)) + " Hz");
        auto guitar = ZTKR3Render::renderDemoPerformance (rate);
        guitar.resize (size_t (excerptSeconds * rate));
        std::vector<float> quieter (guitar);
        for (auto& v : quieter)
            v *= 0.5f;

        const auto mono = renderProgram<float> (program, {guitar}, rate);
        const auto stereo = renderProgram<float> (program, {guitar, quieter}, rate);
        const auto monoDouble = renderProgram<double> (program, {guitar}, rate);
        const auto stereoDouble = renderProgram<double> (program, {guitar, quieter}, rate);

        // Channels are processed independently, and the double path rounds to the float path's samples.
        EXPECT_TRUE (stereo[0] == mono[0]) << "the left channel of a stereo render differs from the mono render";
        EXPECT_TRUE (monoDouble == mono) << "double precision differs from single precision";
        EXPECT_TRUE (stereoDouble == stereo) << "double precision differs from single precision";

        for (const auto* output : {&mono[0], &stereo[1]})
        {
            for (float v : *output)
                ASSERT_TRUE (std::isfinite (v));
            const auto levels = measure (*output);
            EXPECT_LT (levels.peakDbfs, peakCeilingDbfs);
            EXPECT_GT (levels.rmsDbfs, rmsFloorDbfs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FactoryPrograms, ProgramLevels, ::testing::Range (0, numPrograms));

} // namespace
