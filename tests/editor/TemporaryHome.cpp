// Every editor test runs with HOME in a fresh temporary folder, so the settings file, the
// documents folder and everything else under the user's home stay untouched.
//
// JUCE installs its tolerant X error handler only inside a JUCE application; a test program
// installs one itself, as plug-in hosts do. On a bare X server (no window manager) JUCE's windows
// without a title bar set a property whose atom does not exist there, which Xlib's default
// handler would turn into an exit.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
class TemporaryHome final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::createTempFile ("ztkr3-editor-home");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ASSERT_EQ (setenv ("HOME", home.getFullPathName().toRawUTF8(), 1), 0);
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    void TearDown() override { home.deleteRecursively(); }

private:
    juce::File home;
};

[[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);
} // namespace
