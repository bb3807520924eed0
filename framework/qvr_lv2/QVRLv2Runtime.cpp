#include "QVRLv2Runtime.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace QVR::Lv2::Runtime
{

namespace
{
std::mutex mutex;
int plugins = 0, panels = 0;

void releaseIfUnused()
{
    // Plug-in processors leave JUCE's timer object behind (stopped, never started without a
    // message loop): freed here, while no processor can be made, since nothing else would.
    if (plugins == 0 && panels == 0)
        juce::DeletedAtShutdown::deleteAll();
}
} // namespace

PluginScope::PluginScope()
{
    const std::lock_guard lock (mutex);
    ++plugins;
}

PluginScope::~PluginScope()
{
    if (!kept)
        pluginDestroyed();
}

void pluginDestroyed()
{
    const std::lock_guard lock (mutex);
    --plugins;
    releaseIfUnused();
}

PanelScope::PanelScope()
{
    const std::lock_guard lock (mutex);
    if (panels++ == 0)
        juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

PanelScope::~PanelScope()
{
    const std::lock_guard lock (mutex);
    if (--panels == 0)
        juce::shutdownJuce_GUI();
}

void dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // Starts JUCE's timer thread where it was made before the message loop existed.
    juce::Timer::callPendingTimersSynchronously();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

} // namespace QVR::Lv2::Runtime
