// A session as a host runs it: audio on its own thread, automation from another, and on the
// message thread the editor opening and closing, the project saved and reloaded and programs
// picked, all while blocks are processed.
#include "StressSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace Stress;

constexpr double sessionRate = 48000.0;
constexpr int sessionBlock = 256;
constexpr int messageThreadRounds = 40;
constexpr int editorPumpMilliseconds = 15;

TEST (HostThreads, AutomationEditorStateAndProgramsWhileAudioRuns)
{
    Host host (2, sessionRate, sessionBlock);
    auto& processor = host.processor;

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<double> worstPeak{0.0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, sessionBlock);
            juce::MidiBuffer midi;
            const auto noise = makeSignal (Signal::whiteNoise, sessionBlock * 64, sessionRate, 21);
            for (int k = 0; !stop.load(); ++k)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int t = 0; t < sessionBlock; ++t)
                        buffer.setSample (ch, t, (float)noise[(size_t)((k % 64) * sessionBlock + t)]);

                if (k % 16 == 15)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);

                double peak = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int t = 0; t < sessionBlock; ++t)
                    {
                        const double v = buffer.getSample (ch, t);
                        peak = std::max (peak, std::isfinite (v) ? std::abs (v) : INFINITY);
                    }
                if (peak > worstPeak.load())
                    worstPeak = peak;
                ++blocks;
            }
        });

    std::thread automation (
        [&]
        {
            std::mt19937 random (3);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            auto parameters = processor.getParameters();
            while (!stop.load())
            {
                auto* parameter = parameters[(int)(random() % (unsigned)parameters.size())];
                parameter->beginChangeGesture();
                for (int step = 0; step < 8; ++step)
                    parameter->setValueNotifyingHost (unit (random));
                parameter->endChangeGesture();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    int editorsOpened = 0;
    for (int round = 0; round < messageThreadRounds; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ++editorsOpened;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorPumpMilliseconds);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        editor.reset();
        processor.setStateInformation (saved.getData(), (int)saved.getSize());
        processor.setCurrentProgram (round % processor.getNumPrograms());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorPumpMilliseconds);
    }

    stop = true;
    automation.join();
    audio.join();

    EXPECT_EQ (editorsOpened, messageThreadRounds);
    EXPECT_GT (blocks.load(), messageThreadRounds);
    EXPECT_LE (worstPeak.load(), outputBound);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    // Nothing moved during the session is lost: one more block forwards every parameter's
    // final value to the engine.
    host.run (Channels<float> (2, std::vector<float> (sessionBlock, 0.0f)), {sessionBlock});
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_NEAR (processor.getForwardedValue (i), processor.getRawParameterValue (i), 0.0001f) << i;
}

TEST (HostThreads, ProgramAndStateChangesReachTheEngineBetweenBlocks)
{
    // The same program picked while audio runs and in a quiet session ends in the same sound:
    // changes arriving from the message thread are applied whole at a block boundary.
    Host running (2, sessionRate, sessionBlock), quiet (2, sessionRate, sessionBlock);
    const auto input = toChannels<float> (makeSignal (Signal::square, sessionBlock * 200, sessionRate), 2);

    std::atomic<bool> stop{false};
    std::atomic<int> blocksRun{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, sessionBlock);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                buffer.clear();
                running.processor.processBlock (buffer, midi);
                ++blocksRun;
            }
        });
    // Counted in blocks, not in time: on a loaded machine the audio thread may not run at all
    // for a while.
    const auto runBlocks = [&] (int count)
    {
        const int until = blocksRun.load() + count;
        while (blocksRun.load() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    runBlocks (20);
    running.processor.setCurrentProgram (11);
    runBlocks (20);
    stop = true;
    audio.join();

    quiet.run (Channels<float> (2, std::vector<float> (1, 0.0f)), {1});
    quiet.processor.setCurrentProgram (11);
    quiet.run (Channels<float> (2, std::vector<float> (1, 0.0f)), {1});

    // Same preparation for both, so histories and smoothed values start equal.
    running.processor.prepareToPlay (sessionRate, sessionBlock);
    quiet.processor.prepareToPlay (sessionRate, sessionBlock);
    EXPECT_EQ (running.run (input, {sessionBlock}), quiet.run (input, {sessionBlock}));
}

} // namespace
