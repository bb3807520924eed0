// A plug-in's whole life as a host gives it: instantiate, prepare, ten seconds of processing with
// automation, open and close the editor, destroy. Run under LeakSanitizer (scripts/sanitize.sh)
// or valgrind (scripts/leaks.sh) it shows leaks; on its own it prints the memory figures: the
// engine's object plus the buffers its preparation allocates, and the process's peak resident
// memory.
#include "StressSupport.h"

#include "dsp/ZTKR3Dsp.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

namespace
{
constexpr double lifeRate = 44100.0; // 4x oversampling: the largest buffers
constexpr int lifeBlock = 512;
constexpr double lifeSeconds = 10.0;
constexpr int editorMilliseconds = 300;

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

int run()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto heapBefore = heapInUse();
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    const auto heapConstructed = heapInUse();
    plugin->setPlayConfigDetails (2, 2, lifeRate, lifeBlock);
    plugin->prepareToPlay (lifeRate, lifeBlock);
    const auto heapPrepared = heapInUse();

    juce::AudioBuffer<float> buffer (2, lifeBlock);
    juce::MidiBuffer midi;
    const auto noise = Stress::makeSignal (Stress::Signal::whiteNoise, lifeBlock, lifeRate, 9);
    auto parameters = plugin->getParameters();
    const int blocks = (int)(lifeSeconds * lifeRate / lifeBlock);
    bool finite = true;
    for (int k = 0; k < blocks; ++k)
    {
        // Automation: one parameter moves every block, sweeping its range.
        auto* parameter = parameters[k % parameters.size()];
        parameter->setValueNotifyingHost ((float)((k * 37) % 101) / 100.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < lifeBlock; ++t)
                buffer.setSample (ch, t, (float)noise[(size_t)t]);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < lifeBlock; ++t)
                finite = finite && std::isfinite (buffer.getSample (ch, t));
    }

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return 1;
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorMilliseconds);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (editorMilliseconds);
    plugin.reset();

    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    std::printf ("engine object: %zu bytes\n", sizeof (QVR::ZTKR3Dsp));
    std::printf ("heap taken by construction: %zu bytes; by the first preparation (%g Hz, stereo): %zu bytes\n",
                 heapConstructed - heapBefore, lifeRate, heapPrepared - heapConstructed);
    std::printf ("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    std::printf ("output finite throughout: %s\n", finite ? "yes" : "no");
    return finite ? 0 : 1;
}
} // namespace

int main()
{
    return run();
}
