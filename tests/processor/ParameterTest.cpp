// The eleven parameters as a host lists, shows and types them.
#include "HostFixture.h"

namespace
{
struct ParameterCase
{
    const char* id;
    float defaultNormalised;
    int numSteps; // 0 for continuous knobs
};

// Row order matters: row i is compared with the processor's parameter at index i, so moving a row
// here means the host's parameter order has changed.
const ParameterCase parameterTable[] = {
    {"Power", 1.0f, 2},  {"Phase", 1.0f, 2}, {"Cab", 1.0f, 2},   {"Mic", 0.0f, 3},
    {"Mod", 0.0f, 3},    {"Amp", 0.0f, 3},   {"Level", 0.5f, 0}, {"Treble", 0.705f, 0},
    {"Bass", 0.705f, 0}, {"Drive", 0.5f, 0}, {"Mix", 1.0f, 0},
};

TEST (Parameters, HostListsElevenInIndexOrderWithTheirDefaults)
{
    ZTKR3Processor processor;
    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        const auto& expected = parameterTable[i];
        // The ID and the value range are not part of the base class that getParameters returns,
        // hence the cast. The assertion after it stops the test before a null pointer is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getName (64), expected.id);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Exact comparison works because both sides are the same float literal's value, with no
        // arithmetic in between.
        EXPECT_EQ (p->getDefaultValue(), expected.defaultNormalised);
        EXPECT_EQ (p->getValue(), expected.defaultNormalised);
        EXPECT_EQ (processor.getParameterId (i), expected.id);
        // Only switches have a step count worth checking. A continuous knob is recognised by an
        // interval of 0, meaning its values are not snapped to a grid.
        if (expected.numSteps > 0)
            EXPECT_EQ (p->getNumSteps(), expected.numSteps);
        else
            EXPECT_EQ (p->getNormalisableRange().interval, 0.0f);
    }
    EXPECT_EQ (processor.getParameters().size(), 11);
}

TEST (Parameters, TheStoredDefaultIsTheNearestFloat)
{
    ZTKR3Processor processor;
    // 0.705 has no exact binary form, and the nearest float lies just below it. Widening to double
    // keeps the comparison exact, so a default that is off by a single float step fails.
    EXPECT_EQ ((double)processor.getParameterState().getRawParameterValue ("Treble")->load(), 0.7049999833106995);
}

struct ChoiceCase
{
    const char* id;
    // In index order, since the position of a text is the value the switch takes.
    std::vector<const char*> texts;
};

TEST (Parameters, SwitchesShowTheirChoiceNamesAndMapNormalisedToIndex)
{
    const ChoiceCase cases[] = {
        {"Power", {"Off", "On"}},
        {"Phase", {"Out", "In"}},
        {"Cab", {"Off", "On"}},
        {"Mic", {"Clasic", "Center", "Off Axis"}},
        {"Mod", {"Clean", "Hi Gain", "Hot Wired"}},
        {"Amp", {"Tweed", "British", "Cali"}},
    };
    RecordedProcessor host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = host.processor.getParameterState().getParameter (c.id);
        const int last = (int)c.texts.size() - 1;
        for (int k = 0; k <= last; ++k)
        {
            // Spreads the choices evenly from 0 to 1: two choices sit at 0 and 1, three at 0, 0.5
            // and 1. The divisor is the last index, so a case needs at least two texts.
            const float normalised = (float)k / (float)last;
            EXPECT_EQ (p->getText (normalised, 64), c.texts[(size_t)k]);
            EXPECT_EQ (p->getValueForText (c.texts[(size_t)k]), normalised);
            // Closes the loop from text to stored value: "Center" is choice 1 of "Mic", so 0.5
            // goes in and 1 must be read back.
            p->setValueNotifyingHost (normalised);
            EXPECT_EQ (host.realValue (c.id), (float)k);
        }
    }
}

struct TextCase
{
    float value;
    const char* text;
};

TEST (Parameters, KnobTextHasTwoDecimalsOnTheUnitScale)
{
    // Rounding follows the float actually stored: 0.705f is slightly under 0.705 and gives 0.70,
    // 0.995f is slightly over and gives 1.00, while 0.125f is an exact tie and goes up to 0.13.
    // The last two cases show the limit of four characters, where -0.50 loses its final digit and
    // 12.34 becomes 12.3.
    const TextCase cases[] = {{0.0f, "0.00"},   {0.5f, "0.50"},  {0.705f, "0.70"}, {0.719496f, "0.72"},
                              {0.995f, "1.00"}, {1.0f, "1.00"},  {0.004f, "0.00"}, {0.125f, "0.13"},
                              {-0.5f, "-0.5"},  {12.34f, "12.3"}};
    // The length argument of 2 is shorter than the expected texts, which shows that it does not
    // cut them.
    for (const auto& c : cases)
        EXPECT_EQ (knobValueToText (c.value, 2), c.text) << c.value;

    // The same texts must come out when a host asks the parameter itself, here at the default
    // values.
    ZTKR3Processor processor;
    EXPECT_EQ (processor.getParameterState().getParameter ("Level")->getCurrentValueAsText(), "0.50");
    EXPECT_EQ (processor.getParameterState().getParameter ("Treble")->getCurrentValueAsText(), "0.70");
}

TEST (Parameters, MixTextIsPercentCutToFourCharacters)
{
    // The limit applies to the number and not to the " %" after it: 1.0 becomes 100.0, whose first
    // four characters are "100.".
    const TextCase cases[] = {{0.0f, "0.0 %"},     {0.05f, "5.0 %"}, {0.1234f, "12.3 %"}, {0.5f, "50.0 %"},
                              {0.9995f, "99.9 %"}, {1.0f, "100. %"}, {0.001f, "0.1 %"}};
    for (const auto& c : cases)
        EXPECT_EQ (mixValueToText (c.value, 2), c.text) << c.value;
}

TEST (Parameters, NonFiniteValuesStillGiveText)
{
    // NaN and infinity both read as zero.
    EXPECT_EQ (knobValueToText (std::numeric_limits<float>::quiet_NaN(), 4), "0.00");
    EXPECT_EQ (mixValueToText (std::numeric_limits<float>::infinity(), 4), "0.0 %");
    // A finite value close to the largest float has far more digits than the display holds; only a
    // non-empty result is required, not a particular text.
    EXPECT_FALSE (knobValueToText (3.0e38f, 4).isEmpty());
}

struct TypedCase
{
    const char* id;
    const char* typed;
    // Normalised, from 0 to 1, whatever scale the text was typed on.
    float expected;
};

TEST (Parameters, TypedTextIsReadOnTheDisplayedScaleAndClamped)
{
    // A knob's typed number is divided by ten and Mix's by a hundred, so "7.05" gives 0.705 and
    // "50" gives 0.5. Leading spaces and trailing units are ignored, text without a number counts
    // as 0, and results outside 0 to 1 are clamped, as with "12" and "-3".
    const TypedCase cases[] = {
        {"Drive", "5", 0.5f},  {"Drive", "7.05", 0.705f}, {"Drive", "0.50", 0.05f}, {"Level", "abc", 0.0f},
        {"Level", "12", 1.0f}, {"Level", "-3", 0.0f},     {"Mix", "50", 0.5f},      {"Mix", "50.0 %", 0.5f},
        {"Mix", "100", 1.0f},  {"Mix", "150", 1.0f},      {"Mix", "", 0.0f},        {"Bass", " 2.5 dB", 0.25f},
    };
    ZTKR3Processor processor;
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (processor.getParameterState().getParameter (c.id)->getValueForText (c.typed), c.expected)
            << c.id << " '" << c.typed << "'";

    // The conversion functions only scale and do not clamp: "150" gives 1.5 here, while the same
    // text through the Mix parameter above ends at 1.0.
    EXPECT_FLOAT_EQ (knobTextToValue ("7.05"), 7.05f * 0.1f);
    EXPECT_FLOAT_EQ (mixTextToValue ("150"), 1.5f);
}
} // namespace
