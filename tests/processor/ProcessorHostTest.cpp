// The processor as a host drives it: identity, bus layouts, preparation, latency, parameter
// forwarding, bypass and release.
#include "HostFixture.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores, and no duplicates within the suite.
    const char* name;
    Set in, out;
    bool accepted;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (LayoutTest, AcceptsOnlyMatchingMonoOrStereo)
{
    ZTKR3Processor processor;
    // Built by hand and only asked about, so the processor keeps its own layout even when the
    // answer is yes.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().accepted);
}

// Matching input and output is not enough, as the surround and three-channel cases show, and a
// disabled bus on either side is refused too.
INSTANTIATE_TEST_SUITE_P (Layouts, LayoutTest,
                          ::testing::Values (LayoutCase{"stereo", Set::stereo(), Set::stereo(), true},
                                             LayoutCase{"mono", Set::mono(), Set::mono(), true},
                                             LayoutCase{"monoToStereo", Set::mono(), Set::stereo(), false},
                                             LayoutCase{"stereoToMono", Set::stereo(), Set::mono(), false},
                                             LayoutCase{"surround", Set::create5point1(), Set::create5point1(), false},
                                             LayoutCase{"disabledInput", Set::disabled(), Set::stereo(), false},
                                             LayoutCase{"disabledOutput", Set::stereo(), Set::disabled(), false},
                                             LayoutCase{"lcr", Set::createLCR(), Set::createLCR(), false}),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (ProcessorIdentity, IsAStereoAudioEffectWithEditorAndDoublePrecision)
{
    ZTKR3Processor processor;
    EXPECT_EQ (processor.getName(), "ZT-KR3");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // Stereo is the layout of a freshly built processor; no layout has been requested here.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

struct LatencyListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // The same callback also announces other kinds of change, so only those flagged as latency
        // changes are kept.
        if (details.latencyChanged)
            reported.push_back (p->getLatencySamples());
    }
    std::vector<int> reported;
};

TEST (Preparation, ReportsThirtyTwoSamplesOfLatencyOnceAndTellsTheHost)
{
    ZTKR3Processor processor;
    LatencyListener listener;
    processor.addListener (&listener);

    // The latency is not known to the host until the first preparation.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 32);
    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 32);
    // A single entry after two preparations: the second one, at another rate and block size,
    // leaves the latency at 32, so the host is not told again.
    EXPECT_EQ (listener.reported, std::vector<int>{32});

    // The record describes the latest preparation, not the first, hence 96000 and 256.
    const auto preparation = processor.getLastPreparation();
    EXPECT_EQ (preparation.sampleRate, 96000.0);
    EXPECT_EQ (preparation.blockSize, 256);
    EXPECT_EQ (preparation.numInputChannels, 2);
    EXPECT_EQ (preparation.numOutputChannels, 2);
    // The listener is declared after the processor and so is destroyed first; removing it keeps
    // the processor from holding a dangling pointer.
    processor.removeListener (&listener);
}

TEST (Forwarding, NothingReachesTheEngineWhileParametersSitAtTheirDefaults)
{
    RecordedProcessor host;
    host.prepare();
    host.processBlock();
    host.processBlock();
    // The engine is taken to start at the defaults, so a first preparation sends nothing, unlike a
    // later one with a new configuration.
    EXPECT_TRUE (host.dsp->changes.empty());
    EXPECT_EQ (host.dsp->floatBlocks, 2);
}

TEST (Forwarding, SmallMovesAccumulateAgainstTheLastForwardedValue)
{
    RecordedProcessor host;
    host.prepare();
    host.processBlock();

    // A move of 0.00005 is too small to be forwarded, and it must not become the new reference
    // either: the next move is measured from 0.705, the value the engine still has.
    host.setNormalised ("Treble", 0.705f + 0.00005f);
    host.processBlock();
    EXPECT_TRUE (host.dsp->changes.empty());

    host.setNormalised ("Treble", 0.706f);
    host.processBlock();
    ASSERT_EQ (host.dsp->changes.size(), 1u);
    EXPECT_EQ (host.dsp->changes[0].first, ZTKR3Parameter::treble);
    EXPECT_FLOAT_EQ (host.dsp->changes[0].second, 0.706f);

    // Once forwarded, 0.706 is the new reference, so an unchanged parameter is not sent again.
    host.processBlock();
    EXPECT_EQ (host.dsp->changes.size(), 1u);
}

TEST (Forwarding, ChoicesArriveAsTheirIndex)
{
    RecordedProcessor host;
    host.prepare();
    // Mic is set before Power but arrives after it: changes are gathered when the block runs and
    // go out in index order, not in the order the host made them. Normalised 0.5 is the middle of
    // three choices, so the engine receives 1.
    host.setNormalised ("Mic", 0.5f);
    host.setNormalised ("Power", 0.0f);
    host.processBlock();
    ASSERT_EQ (host.dsp->changes.size(), 2u);
    // The cast makes this a pair of int and float, the type the recorder stores.
    EXPECT_EQ (host.dsp->changes[0], std::make_pair ((int)ZTKR3Parameter::power, 0.0f));
    EXPECT_EQ (host.dsp->changes[1], std::make_pair ((int)ZTKR3Parameter::mic, 1.0f));
}

struct ReprepareCase
{
    const char* name;
    double rate;
    int block;
    bool forwardsAll;
};

class ReprepareTest : public ::testing::TestWithParam<ReprepareCase>
{
};

TEST_P (ReprepareTest, ANewConfigurationResendsEveryParameterOnce)
{
    RecordedProcessor host;
    host.prepare (44100.0, 512);
    // A block must run under the first configuration, so that the following preparation is a real
    // change from a playing state.
    host.processBlock();
    host.prepare (GetParam().rate, GetParam().block);
    host.processBlock();
    // The second block shows that the resend happens once: a repeat would double the list of
    // indices.
    host.processBlock();

    const auto expected =
        GetParam().forwardsAll ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} : std::vector<int>{};
    EXPECT_EQ (host.dsp->changedIndices(), expected);
    // The engine is prepared both times, even when the configuration is the same and no parameter
    // is sent again.
    EXPECT_EQ (host.dsp->preparations, 2);
}

// The neighbouring double of 44100 counts as the same rate, since it differs only by rounding.
// 44100.001 is a tiny change too, but millions of such steps away, so it counts as a new rate.
INSTANTIATE_TEST_SUITE_P (
    Configurations, ReprepareTest,
    ::testing::Values (ReprepareCase{"same", 44100.0, 512, false},
                       ReprepareCase{"sameWithinOneUlp", std::nextafter (44100.0, 1.0e6), 512, false},
                       ReprepareCase{"newRate", 48000.0, 512, true}, ReprepareCase{"newBlockSize", 44100.0, 256, true},
                       ReprepareCase{"slightlyOtherRate", 44100.001, 512, true}),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Forwarding, ANewChannelCountResendsEveryParameter)
{
    RecordedProcessor host;
    host.prepare();
    host.processBlock();
    // Only the channel count changes; the next preparation repeats the default rate and block
    // size, so the resend can have no other cause.
    ASSERT_TRUE (host.processor.setBusesLayout ({{Set::mono()}, {Set::mono()}}));
    host.prepare();
    host.processBlock();
    // The first block sent nothing because all values were at their defaults, so the eleven
    // changes all belong to the second preparation.
    EXPECT_EQ (host.dsp->changes.size(), 11u);
    EXPECT_EQ (host.dsp->numInputChannels, 1);
}

TEST (Forwarding, TheFirstBlockAfterEveryPreparationSettlesWhatItForwarded)
{
    RecordedProcessor host;
    host.prepare();
    host.setNormalised ("Drive", 1.0f);
    host.processBlock(); // Drive, then settled
    host.setNormalised ("Level", 0.2f);
    host.processBlock(); // Level glides
    host.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    host.processor.processBlockBypassed (buffer, midi);
    host.processBlock(); // all eleven, then settled: the bypassed block before it does not count
    // Same configuration as before, so no parameter is resent; the settling depends on the
    // preparation alone.
    host.prepare (48000.0, 512);
    host.processBlock(); // nothing moved, settled all the same

    // Drive is change 1 and the first settle follows it. Level makes 2 without a settle, then the
    // new rate resends eleven, giving 13 at the second settle. The last preparation adds no
    // change, so its settle is recorded at 13 again.
    EXPECT_EQ (host.dsp->settledAfter, (std::vector<size_t>{1, 13, 13}));
}

TEST (SampleRateComparison, FollowsRelativeEpsilonAndExactNonFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (QVR::sampleRatesEqual (48000.0, 48000.0));
    EXPECT_TRUE (QVR::sampleRatesEqual (48000.0, std::nextafter (48000.0, 0.0)));
    // The tolerance grows with the rate: one step between neighbouring doubles passes, but a
    // relative difference of four epsilons does not.
    EXPECT_FALSE (QVR::sampleRatesEqual (48000.0, 48000.0 + 48000.0 * DBL_EPSILON * 4));
    // Around zero a relative tolerance shrinks to nothing, so a tiny absolute one takes over:
    // DBL_MIN still counts as equal to 0, four times that does not.
    EXPECT_TRUE (QVR::sampleRatesEqual (0.0, DBL_MIN));
    EXPECT_FALSE (QVR::sampleRatesEqual (0.0, 4 * DBL_MIN));
    // Infinity minus infinity is NaN, so a test on the difference alone would fail here;
    // non-finite rates have to be compared directly.
    EXPECT_TRUE (QVR::sampleRatesEqual (inf, inf));
    EXPECT_FALSE (QVR::sampleRatesEqual (inf, 48000.0));
    EXPECT_FALSE (QVR::sampleRatesEqual (nan, nan));
}

TEST (Bypass, BeforePreparationLeavesTheBufferAsItIs)
{
    ZTKR3Processor processor;
    juce::AudioBuffer<float> buffer (2, 64);
    // Every sample in a channel differs and the two channels have opposite signs, so a shift by
    // even one sample or a swap of channels would show.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, (float)(i + 1) * (ch == 0 ? 0.01f : -0.01f));
    // A deep copy, taken before processing because the processor works in place on the buffer.
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlockBypassed (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

// Works for both sample types. The block size should divide 128, so that the loop covers exactly
// that many samples.
template <typename Sample> void expectBypassDelaysAnImpulseBy32 (int blockSize)
{
    ZTKR3Processor processor;
    // Chosen ahead of prepareToPlay, so the processor already knows the sample type when it
    // prepares.
    processor.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                     : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay (48000.0, blockSize);

    const int total = 128;
    std::vector<Sample> out;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<Sample> buffer (2, blockSize);
        buffer.clear();
        // The impulse sits at sample 5 of the whole stream, so only the first block contains it;
        // the later blocks go in silent.
        for (int i = 0; i < blockSize; ++i)
            if (start + i == 5)
            {
                // Both values are exact in binary as float and as double, which allows the
                // bit-for-bit comparison below. They differ between channels so that mixed-up
                // channels are noticed.
                buffer.setSample (0, i, (Sample)0.8125);
                buffer.setSample (1, i, (Sample)-0.25);
            }
        processor.processBlockBypassed (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            // In at 5, out at 5 + 32 = 37, with exact zeros everywhere else. With blocks of 16
            // that is the third block, so the delayed samples must survive from one call to the
            // next.
            EXPECT_EQ (buffer.getSample (0, i), start + i == 37 ? (Sample)0.8125 : (Sample)0);
            EXPECT_EQ (buffer.getSample (1, i), start + i == 37 ? (Sample)-0.25 : (Sample)0);
        }
    }
}

TEST (Bypass, AfterPreparationDelaysEveryChannelByTheLatencyBitForBit)
{
    // The sizes lie below, above and at the delay of 32, so the impulse leaves two blocks later,
    // within the same block, or in the next one.
    expectBypassDelaysAnImpulseBy32<float> (16);
    expectBypassDelaysAnImpulseBy32<float> (64);
    expectBypassDelaysAnImpulseBy32<double> (32);
}

TEST (Bypass, ForwardsNoParametersAndKeepsTheProgramGuard)
{
    RecordedProcessor host;
    host.prepare();
    host.setNormalised ("Drive", 1.0f);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    host.processor.processBlockBypassed (buffer, midi);
    // The move of Drive stays pending: the bypassed block reaches the engine but carries no
    // parameter change with it.
    EXPECT_TRUE (host.dsp->changes.empty());
    EXPECT_EQ (host.dsp->bypassedBlocks, 1);
    host.processor.setCurrentProgram (5); // still the host's automatic call at load: ignored
    // A bypassed block does not count as the first processed block, so the program request is
    // still refused and the host's Drive setting survives.
    EXPECT_EQ (host.processor.getCurrentProgram(), 0);
    EXPECT_EQ (host.realValue ("Drive"), 1.0f);
}

TEST (Processing, DispatchesBySampleTypeLeavesMidiAloneAndSurvivesRelease)
{
    RecordedProcessor host;
    host.prepare();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    juce::AudioBuffer<double> buffer (2, 32);
    buffer.clear();
    host.processor.processBlock (buffer, midi);
    EXPECT_EQ (host.dsp->doubleBlocks, 1);
    // Asserted, not just expected, because the next line reads the first event and needs one to
    // exist.
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.cbegin()).getMessage().isNoteOn());

    host.processor.releaseResources();
    host.processBlock();
    // Release is not passed on to the engine, so a block sent afterwards is still processed
    // without a new preparation. The float count is 1 because the earlier block was counted as
    // double.
    EXPECT_EQ (host.dsp->releases, 0);
    EXPECT_EQ (host.dsp->floatBlocks, 1);
    EXPECT_EQ (host.dsp->preparations, 1);
}
} // namespace
