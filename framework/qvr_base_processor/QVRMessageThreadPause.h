#pragma once

#include <juce_events/juce_events.h>

namespace QVR
{

/** Holds JUCE's message thread between two of its messages for as long as it lives, so that a
    host's thread may build or tear down what the message thread's timers and async callbacks
    touch: while it holds, no such callback is running and none starts.

    On the message thread itself (or where no message manager exists) there is nothing to hold
    and it does nothing. Elsewhere it waits for the message thread at most `maxWaitMilliseconds`,
    then goes ahead without it (isHolding() is false): a host may free a plug-in from a thread
    while its message thread waits for that very thread, and a process may run no message loop
    at all; neither may hang. The message thread, once it arrives, waits only until the pause
    ends. Any thread but the audio thread: it allocates and waits. */
class MessageThreadPause
{
public:
    /** Long enough for a message thread that is dispatching to reach the pause on a loaded
        machine (JUCE's plug-in message thread polls every millisecond; a preempted callback
        finishes within a few scheduler slices), short enough that a host whose message thread
        is blocked, or that runs none, is not held up for long. */
    static constexpr int defaultMaxWaitMilliseconds = 1000;

    explicit MessageThreadPause (int maxWaitMilliseconds = defaultMaxWaitMilliseconds);
    ~MessageThreadPause();

    /** Whether the message thread is held here (false where it did not need to be or did not come). */
    bool isHolding() const noexcept { return holding; }

private:
    struct Parking;
    juce::ReferenceCountedObjectPtr<Parking> parking;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPause)
};

} // namespace QVR
