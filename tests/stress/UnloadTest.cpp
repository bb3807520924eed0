// A host builds and frees the plug-in on a thread of its own while its message thread runs (as
// LV2 and many VST3 hosts on Linux do). Nothing of the processor may run on the message thread,
// so that neither waits for it and nothing is left to run once the processor is gone.
#include "StressSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace Stress;

constexpr double unloadRate = 48000.0;
constexpr int unloadBlock = 256;

/** Pumps the message thread (this one) until `work` has finished on a thread of its own. */
template <typename Work> void runOnHostThread (Work&& work)
{
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            work();
            done = true;
        });
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
}

/** Counts the parameter state's changes made on the message thread. */
struct MessageThreadWatcher : juce::ValueTree::Listener
{
    explicit MessageThreadWatcher (juce::ValueTree stateToWatch) : state (stateToWatch) { state.addListener (this); }
    ~MessageThreadWatcher() override { state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++writes;
    }

    juce::ValueTree state; // keeps the shared tree alive for the listener after the processor
    std::atomic<int> writes{0};
};

std::unique_ptr<ZTKR3Processor> makePreparedProcessor()
{
    auto processor = std::make_unique<ZTKR3Processor>();
    processor->setBusesLayout ({{juce::AudioChannelSet::stereo()}, {juce::AudioChannelSet::stereo()}});
    processor->prepareToPlay (unloadRate, unloadBlock);
    return processor;
}

/** One block with a Drive move before it, as automation arrives. */
void processWithMove (juce::AudioProcessor& processor, float drive)
{
    juce::AudioBuffer<float> buffer (2, unloadBlock);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    processor.getParameters()[9]->setValueNotifyingHost (drive);
    processor.processBlock (buffer, midi);
}

TEST (HostThreads, NothingOfTheProcessorRunsOnTheMessageThreadAndTheSavedStateHoldsEveryMove)
{
    // Automation moves Drive on the host's thread while the message thread dispatches; the tree
    // sees no write from the message thread, yet the saved state holds the last value.
    std::unique_ptr<ZTKR3Processor> processor;
    runOnHostThread ([&] { processor = makePreparedProcessor(); });
    MessageThreadWatcher watcher (processor->getParameterState().state);
    runOnHostThread (
        [&]
        {
            for (int k = 0; k < 38; ++k)
            {
                processWithMove (*processor, (float)(k % 10) / 10.0f);
                std::this_thread::sleep_for (std::chrono::milliseconds (10)); // the old timer ran every 10 to 100
            }
        });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (watcher.writes.load(), 0);

    juce::MemoryBlock state; // saved on this thread, as hosts do: its own writes are not counted
    processor->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* drive = xml->getChildByAttribute ("id", "Drive");
    ASSERT_NE (drive, nullptr);
    EXPECT_FLOAT_EQ ((float)drive->getDoubleAttribute ("value"), 0.7f); // the last move: 37 % 10 / 10

    watcher.writes = 0;
    runOnHostThread ([&] { processor.reset(); });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (watcher.writes.load(), 0);
}

TEST (HostThreads, BuiltAndFreedOnAHostThreadWhileTheMessageThreadDispatchesNothing)
{
    // A host whose message thread waits for the very thread that builds or frees the plug-in, or a
    // process that runs no message loop at all: neither may hang (the test would time out).
    for (int life = 0; life < 3; ++life)
    {
        std::unique_ptr<ZTKR3Processor> processor;
        std::thread builder ([&] { processor = makePreparedProcessor(); });
        builder.join(); // dispatches nothing meanwhile
        ASSERT_NE (processor, nullptr);
        processWithMove (*processor, 0.3f);
        std::thread freer ([&] { processor.reset(); });
        freer.join();
        EXPECT_EQ (processor, nullptr);
    }
}

TEST (HostThreads, ManyLifetimesFreedAtVariedMomentsWithAnEditorShownAndClosed)
{
    // The loose form, as hosts meet it: instances made, played with automation up to the end and
    // freed on a host thread at varied moments, some after the message thread showed their editor
    // in a window of its own and closed it, while the message thread dispatches throughout.
    constexpr int lifetimes = 60;
    std::mt19937 random (7);
    for (int life = 0; life < lifetimes; ++life)
    {
        const int blocks = 1 + (int)(random() % 40);
        const int pauseMicroseconds = (int)(random() % 20000);

        std::unique_ptr<ZTKR3Processor> processor;
        runOnHostThread ([&] { processor = makePreparedProcessor(); });
        if (life % 3 == 0)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            EXPECT_TRUE (editor->isShowing()) << "life " << life;
            EXPECT_EQ (processor->getActiveEditor(), editor.get());
            processor->editorBeingDeleted (editor.get());
            editor.reset();
            EXPECT_EQ (processor->getActiveEditor(), nullptr);
        }

        runOnHostThread (
            [&]
            {
                for (int k = 0; k < blocks; ++k)
                    processWithMove (*processor, (float)(random() % 1000) / 1000.0f);
                std::this_thread::sleep_for (std::chrono::microseconds (pauseMicroseconds));
                processor.reset();
            });
    }
}

} // namespace
