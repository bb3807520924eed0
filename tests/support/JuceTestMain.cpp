// GoogleTest main for tests that need JUCE's message manager (parameters, timers, editors).
//
// Every test program runs with HOME in a fresh temporary folder, and so do the programs it starts:
// the user's settings file (read by every processor as it is created), documents and installed
// plug-ins stay out of the tests, and the tests out of them.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("qvr-test-home");
    if (home.createDirectory().failed() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
    {
        std::cerr << "cannot make a temporary HOME in " << home.getParentDirectory().getFullPathName() << "\n";
        return EXIT_FAILURE;
    }

    int result = 0;
    {
        // JUCE first: test tables built while GoogleTest registers its tests may create
        // processors, and a timer started before the message manager exists never runs.
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
