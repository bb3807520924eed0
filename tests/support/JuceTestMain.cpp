// GoogleTest main for tests that need JUCE's message manager (parameters, timers, editors).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // JUCE first: test tables built while GoogleTest registers its tests may create processors,
    // and a timer started before the message manager exists never runs.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
