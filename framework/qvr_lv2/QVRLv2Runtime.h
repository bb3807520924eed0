#pragma once

namespace QVR::Lv2::Runtime
{

/** JUCE's runtime in the plug-in module. Plug-in instances run no JUCE message loop and start no
    JUCE thread; an open panel brings up JUCE's GUI runtime on the host's UI thread for as long as
    any panel is open. What JUCE keeps until shutdown is freed once neither remains, so that an
    unloaded module leaves nothing behind. Instantiation and cleanup threads only. */

/** Counts a plug-in instance from before its processor is made; undone at its end unless kept. */
class PluginScope
{
public:
    PluginScope();
    ~PluginScope();
    void keep() const noexcept { kept = true; }

private:
    mutable bool kept = false;
};

/** After a plug-in instance is deleted. */
void pluginDestroyed();

/** JUCE's GUI runtime, with the calling thread (the host's UI thread) as its message thread. */
class PanelScope
{
public:
    PanelScope();
    ~PanelScope();
    PanelScope (const PanelScope&) = delete;
    PanelScope& operator= (const PanelScope&) = delete;
};

/** UI thread: runs what JUCE has pending (messages, timers, window events) and returns. */
void dispatchPending();

} // namespace QVR::Lv2::Runtime
