// A host frees the plug-in from a thread of its own while JUCE's message thread keeps running the
// parameter tree's timer, as every LV2 host on Linux does. The tree's timer writes moved values
// into the state tree; a callback in flight must end before the processor goes, and nothing of
// the processor may run on the message thread afterwards.
#include "StressSupport.h"

#include "qvr_base_processor/QVRMessageThreadPause.h"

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

/** Watches the parameter state from the message thread. The first value the tree's timer writes
    holds the message thread inside that write for `holdMilliseconds`, so the host can free the
    processor while the callback is in flight. Counts what was written after the processor was
    gone. */
struct FlushWatcher : juce::ValueTree::Listener
{
    FlushWatcher (juce::ValueTree stateToWatch, int holdMilliseconds) : state (stateToWatch), holdMs (holdMilliseconds)
    {
        state.addListener (this);
    }
    ~FlushWatcher() override { state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        if (processorGone.load())
            ++writesAfterDestruction;
        if (holdMs > 0 && !held.exchange (true))
        {
            inFlush.signal();
            juce::Thread::sleep (holdMs);
            if (processorGone.load())
                ++callbacksOutlivingProcessor;
        }
    }

    juce::ValueTree state; // keeps the shared tree alive for the listener after the processor
    const int holdMs;
    juce::WaitableEvent inFlush;
    std::atomic<bool> held{false}, processorGone{false};
    std::atomic<int> writesAfterDestruction{0}, callbacksOutlivingProcessor{0};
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

TEST (HostThreads, FreedOnAHostThreadWhileTheTreeTimerIsInFlight)
{
    // The deterministic form of the race: the message thread is held inside the tree's write for
    // long enough that a free that does not wait for it is over before the write ends.
    constexpr int lifetimes = 6;
    constexpr int holdMilliseconds = 60;
    for (int life = 0; life < lifetimes; ++life)
    {
        std::unique_ptr<ZTKR3Processor> processor;
        runOnHostThread ([&] { processor = makePreparedProcessor(); });
        FlushWatcher watcher (processor->getParameterState().state, holdMilliseconds);
        bool sawFlush = false;
        runOnHostThread (
            [&]
            {
                for (int k = 0; k < 200 && !sawFlush; ++k)
                {
                    processWithMove (*processor, (float)((k + life) % 10) / 10.0f);
                    sawFlush = watcher.inFlush.wait (5);
                }
                processor.reset();
                watcher.processorGone = true;
            });
        ASSERT_TRUE (sawFlush) << "the tree's timer never wrote a value; life " << life;

        // Anything left armed or queued would run now.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        EXPECT_EQ (watcher.callbacksOutlivingProcessor.load(), 0) << "freed during the timer's callback; life " << life;
        EXPECT_EQ (watcher.writesAfterDestruction.load(), 0) << "the timer ran after the free; life " << life;
    }
}

TEST (HostThreads, ManyLifetimesFreedAtVariedMomentsWithAnEditorOpenedAndClosed)
{
    // The loose form, as hosts meet it: instances made, played with automation up to the end and
    // freed on a host thread at varied moments, some after the message thread showed and closed
    // their editor, while the message thread dispatches throughout.
    constexpr int lifetimes = 60;
    std::mt19937 random (7);
    int editorsShown = 0;
    for (int life = 0; life < lifetimes; ++life)
    {
        const int blocks = 1 + (int)(random() % 40);
        const int pauseMicroseconds = (int)(random() % 20000);
        const bool showEditor = life % 3 == 0;

        std::unique_ptr<ZTKR3Processor> processor;
        runOnHostThread ([&] { processor = makePreparedProcessor(); });
        if (showEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            editor.reset();
            ++editorsShown;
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
    EXPECT_EQ (editorsShown, (lifetimes + 2) / 3);
}

} // namespace

TEST (HostThreads, FreedOnAHostThreadWhileTheMessageThreadWaitsForThatThread)
{
    // A host whose message thread waits for the very thread that frees the plug-in, or a process
    // that runs no message loop at all: the message thread never comes to the pause, so the free
    // goes ahead after a bounded wait instead of hanging.
    auto processor = makePreparedProcessor();
    processWithMove (*processor, 0.3f);
    const auto start = std::chrono::steady_clock::now();
    std::thread host ([&] { processor.reset(); });
    host.join(); // dispatches nothing meanwhile
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ (processor, nullptr);
    EXPECT_LT (waited, std::chrono::milliseconds (QVR::MessageThreadPause::defaultMaxWaitMilliseconds + 5000));

    // Its parking message, reached late, lets the message thread pass at once.
    const auto pumpStart = std::chrono::steady_clock::now();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_LT (std::chrono::steady_clock::now() - pumpStart, std::chrono::milliseconds (1000));
}
