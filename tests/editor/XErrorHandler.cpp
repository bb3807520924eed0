// JUCE installs its tolerant X error handler only inside a JUCE application; a test program
// installs one itself, as plug-in hosts do. On a bare X server (no window manager) JUCE's windows
// without a title bar set a property whose atom does not exist there, which Xlib's default
// handler would turn into an exit.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
class XErrorHandler final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
};

[[maybe_unused]] auto* const xErrorHandler = ::testing::AddGlobalTestEnvironment (new XErrorHandler);
} // namespace
