#include "QVRMessageThreadPause.h"

namespace QVR
{

/** The message that parks the message thread: it says it has arrived, then waits for the release.
    A release that came first (the pause gave up waiting) lets it pass at once. */
struct MessageThreadPause::Parking : juce::MessageManager::MessageBase
{
    void messageCallback() override
    {
        arrived.signal();
        released.wait();
    }

    juce::WaitableEvent arrived{true}, released{true};
};

MessageThreadPause::MessageThreadPause (int maxWaitMilliseconds)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return;

    parking = new Parking();
    if (!parking->post())
    {
        parking = nullptr; // the message loop has ended: nothing of ours runs there any more
        return;
    }
    holding = parking->arrived.wait (maxWaitMilliseconds);
}

MessageThreadPause::~MessageThreadPause()
{
    if (parking != nullptr)
        parking->released.signal();
}

} // namespace QVR
