#include "QVRLv2Runtime.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// JUCE detaches its threads, and a stopped one still runs a few instructions of this module on its
// way out: a host that unloads the module right after closing the last panel would jump into
// unmapped code. So the last panel waits until the timer thread that the panels started has
// ended. Timer threads of other JUCE modules in the host, there when the first panel opened,
// are not waited for (one started while a panel was open is, for 2 s at the most).
const char* const timerThreadName = "JUCE Timer";
constexpr auto longestTimerExit = std::chrono::seconds (2);
std::vector<std::filesystem::path> othersTimers;

std::vector<std::filesystem::path> timerTasks()
{
    std::vector<std::filesystem::path> tasks;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        if (std::getline (comm, name) && name == timerThreadName)
            tasks.push_back (task.path());
    }
    return tasks;
}

std::vector<std::filesystem::path> panelsTimers()
{
    auto tasks = timerTasks();
    tasks.erase (
        std::remove_if (tasks.begin(), tasks.end(),
                        [] (const auto& task)
                        { return std::find (othersTimers.begin(), othersTimers.end(), task) != othersTimers.end(); }),
        tasks.end());
    return tasks;
}

void waitUntilEnded (const std::vector<std::filesystem::path>& tasks)
{
    const auto giveUp = std::chrono::steady_clock::now() + longestTimerExit;
    for (const auto& task : tasks)
    {
        std::error_code error;
        while (std::filesystem::exists (task, error) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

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
    {
        othersTimers = timerTasks();
        juce::initialiseJuce_GUI();
    }
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

PanelScope::~PanelScope()
{
    const std::lock_guard lock (mutex);
    if (--panels == 0)
    {
        const auto started = panelsTimers();
        juce::shutdownJuce_GUI();
        waitUntilEnded (started);
    }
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
