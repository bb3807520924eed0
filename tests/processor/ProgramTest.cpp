// The thirteen factory programs as a host lists and selects them.
#include "HostFixture.h"

namespace
{
// Pins the factory program list and what choosing a program does to the parameters, the engine and
// a listening host, using the two tables below as the expected data. Row k of the values belongs
// to name k, and column j to host parameter j. Order of calls matters, because a processor may
// drop a program request until it has run a block; tests of the values therefore start from
// RunningHost, while the guard tests make each step themselves. A selection is visible in the
// parameter state at once, and the engine has received the differing values after the next block.
const char* const programNames[] = {"Default",  "Bass Man",     "Funk",     "Plexi",     "Tamblo",
                                    "Boogie",   "Blues Break",  "Orlen",    "Slap Bass", "Metall",
                                    "SVT Bass", "Killer Metal", "King Bass"};

// Normalised values in host parameter order: Power Phase Cab Mic Mod Amp Level Treble Bass Drive Mix.
const float programValues[13][11] = {
    {1, 1, 1, 0, 0, 0, 0.5f, 0.705f, 0.705f, 0.5f, 1},
    {1, 1, 1, 0, 0, 0, 0.719496f, 0.705f, 0.705f, 0.5f, 1},
    {1, 1, 1, 0.5f, 0, 0, 0.642667f, 0.823093f, 0.829307f, 0.298864f, 1},
    {1, 1, 1, 0.5f, 0.5f, 0.5f, 0.393519f, 0.705f, 0.705f, 0.5f, 1},
    {1, 1, 1, 0.5f, 0.5f, 0, 0.393519f, 0.705f, 0.705f, 0.37587f, 1},
    {1, 1, 1, 1, 1, 1, 0.362003f, 0.705f, 0.705f, 0.5f, 1},
    {1, 1, 1, 0, 0, 0.5f, 0.376722f, 0.778118f, 1, 0.5f, 1},
    {1, 1, 1, 1, 1, 0.5f, 0.362003f, 0.705f, 0.705f, 1, 1},
    {1, 1, 1, 1, 0, 0, 0.659055f, 0.705f, 0.705f, 0.186612f, 1},
    {1, 1, 1, 1, 1, 1, 0.376722f, 0.828153f, 0.823732f, 1, 1},
    {1, 1, 1, 1, 0, 0, 0.376722f, 0.705f, 0.705f, 0.5f, 1},
    {1, 1, 1, 0.5f, 1, 1, 0.376722f, 0.766257f, 1, 1, 1},
    {1, 1, 1, 0.5f, 0.5f, 0, 0.376722f, 0.818015f, 0.763132f, 0.389062f, 1},
};

/** A processor past its first block, so program changes are applied. */
struct RunningHost : RecordedProcessor
{
    RunningHost()
    {
        prepare();
        processBlock();
    }
};

// Lookup clamps the index rather than failing: 20 gives entry 12 and -3 gives entry 0. Renaming is
// accepted as a call but leaves the fixed name in place.
TEST (Programs, ThirteenNamesInOrderWithClampedLookup)
{
    ZTKR3Processor processor;
    ASSERT_EQ (processor.getNumPrograms(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (processor.getProgramName (i), programNames[i]);
    EXPECT_EQ (processor.getProgramName (20), "King Bass");
    EXPECT_EQ (processor.getProgramName (-3), "Default");

    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (Programs, EverySelectionSetsAllElevenValues)
{
    RunningHost host;
    // Counts down because a new processor already reports program 0. Starting at 12 makes every
    // step, including the last one to 0, a real change of program.
    for (int k = 12; k >= 0; --k)
    {
        host.processor.setCurrentProgram (k);
        EXPECT_EQ (host.processor.getCurrentProgram(), k);
        // Values are compared exactly, so each must survive the trip to its real range and back; a
        // Mic of 0.5, for instance, is stored as choice 1 and must read as 0.5 again.
        for (int j = 0; j < 11; ++j)
            EXPECT_EQ (host.processor.getParameters()[j]->getValue(), programValues[k][j])
                << programNames[k] << " " << parameterOrder()[j];
    }
}

TEST (Programs, OutOfRangeIndicesClampToTheEnds)
{
    RunningHost host;
    host.processor.setCurrentProgram (99);
    EXPECT_EQ (host.processor.getCurrentProgram(), 12);
    host.processor.setCurrentProgram (-1);
    EXPECT_EQ (host.processor.getCurrentProgram(), 0);
}

TEST (Programs, TheFirstRequestAfterConstructionIsDropped)
{
    RecordedProcessor host;
    // This request is swallowed whole: neither the program number nor the parameters move. The
    // identical second request succeeds, so it is the count of requests that matters, not the
    // index.
    host.processor.setCurrentProgram (2);
    EXPECT_EQ (host.processor.getCurrentProgram(), 0);
    EXPECT_EQ (host.realValue ("Mic"), 0.0f);

    host.processor.setCurrentProgram (2);
    EXPECT_EQ (host.processor.getCurrentProgram(), 2);
    EXPECT_EQ (host.realValue ("Mic"), 1.0f);
}

// The guard is raised twice, by construction and by the first preparation, and each time one
// request clears it. Here request 1 clears the first, the next request for 2 clears the second,
// and only its repeat takes effect.
TEST (Programs, TheFirstRequestAfterTheFirstPreparationIsDroppedAgain)
{
    RecordedProcessor host;
    host.processor.setCurrentProgram (1); // dropped, clears the guard
    host.prepare();                       // first preparation raises it again
    host.processor.setCurrentProgram (2);
    EXPECT_EQ (host.processor.getCurrentProgram(), 0);
    host.processor.setCurrentProgram (2);
    EXPECT_EQ (host.processor.getCurrentProgram(), 2);

    host.prepare (48000.0); // later preparations leave the guard alone
    host.processor.setCurrentProgram (3);
    EXPECT_EQ (host.processor.getCurrentProgram(), 3);
}

TEST (Programs, AnLv2HostsPresetIsAppliedEvenBeforeTheFirstBlock)
{
    // The wrapper type is read while a processor is being constructed, so it must be set before
    // the constructor runs. It is put back straight afterwards so that processors built later do
    // not count as LV2.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    ZTKR3Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor.prepareToPlay (48000.0, 512);
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (processor.getParameterState().getRawParameterValue ("Mic")->load(), 1.0f);
}

// Against the default row, Funk differs only in Mic, Level, Treble, Bass and Drive. The engine
// gets those five in index order and as real values, so the normalised Mic of 0.5 arrives as 1.0.
TEST (Programs, FunkForwardsExactlyTheValuesThatDifferFromTheDefaults)
{
    RunningHost host;
    host.processor.setCurrentProgram (2);
    EXPECT_EQ (host.realValue ("Mic"), 1.0f);
    EXPECT_EQ (host.realValue ("Level"), 0.642667f);
    host.processBlock();

    const std::vector<std::pair<int, float>> expected{
        {ZTKR3Parameter::mic, 1.0f},       {ZTKR3Parameter::level, 0.642667f}, {ZTKR3Parameter::treble, 0.823093f},
        {ZTKR3Parameter::bass, 0.829307f}, {ZTKR3Parameter::drive, 0.298864f},
    };
    EXPECT_EQ (host.dsp->changes, expected);
}

struct HostNotifications final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        indices.push_back (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    std::vector<int> indices;
    int gestures = 0;
};

TEST (Programs, TheHostHearsEveryValueWithoutAGesture)
{
    RunningHost host;
    HostNotifications listener;
    host.processor.addListener (&listener);
    host.processor.setCurrentProgram (5);
    // The processor keeps a plain pointer to the listener, and the listener is destroyed before
    // the host, so it has to be removed first.
    host.processor.removeListener (&listener);
    // Program 5 shares seven values with the defaults, yet the host is told about all eleven
    // indices, unlike the engine, which is sent only differences.
    EXPECT_EQ (listener.indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ (listener.gestures, 0);
}
} // namespace
