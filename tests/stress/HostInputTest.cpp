// What reaches the plug-in as text from outside: a project's state block, damaged or foreign,
// what a user types into a host's parameter field, and the editor's settings file. Whatever the text, every parameter
// keeps a value inside its range, and unreadable blocks change nothing.
#include "StressSupport.h"

#include "qvr_gui/QVRBaseEditor.h"

namespace
{
using namespace Stress;

juce::MemoryBlock blockWithText (const std::string& text)
{
    juce::MemoryBlock block;
    const auto magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32)0x21324356);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32)text.size());
    block.append (&magic, 4);
    block.append (&length, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

float realValue (ZTKR3Processor& processor, const char* id)
{
    return processor.getParameterState().getRawParameterValue (id)->load();
}

TEST (DamagedState, TextThatIsNotUtf8ChangesNothing)
{
    // Bytes 0xff are no UTF-8; the XML reader used to decode past the end of such a block.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    for (const std::string& text :
         {header + "<OK><PARAM id=\"Level\" value=\"1.0\"/>\xff\xff</OK>",
          header + "<OK><PARAM id=\"Level\" value=\"1.0\"/></OK>\xff",
          header + "<OK><PARAM id=\"Level\" value=\"1.0\xc3\"/></OK>",
          std::string ("<ok><PARAM id=\"Level\" value=\"1\"/>A<P>RAM d=\"L></ok>") + std::string (200, '\xff')})
    {
        ZTKR3Processor processor;
        const auto block = blockWithText (text);
        processor.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (realValue (processor, "Level"), 0.5f) << text;
    }
}

TEST (DamagedState, AProcessingInstructionInsideATagChangesNothing)
{
    // JUCE's XML reader used to loop for ever on these (found by fuzzing).
    for (const char* text :
         {"<OK><PARAM id=\"Level\" value=\"1\"/><P #<?x?>id</OK>",
          "<?xml version=\"1.0\"?> <OK><PARAM \x01<?xml version=\"1.0\"?>id=\"Level\" value=\"1\"/></OK>"})
    {
        ZTKR3Processor processor;
        const auto block = blockWithText (text);
        processor.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (realValue (processor, "Level"), 0.5f) << text;
    }
}

TEST (DamagedState, ARepeatedAttributeRestoresWhatIsSavedAgain)
{
    // The first copy of a repeated attribute is the one read; saving used to write the last,
    // so the next session lost the value (found by fuzzing).
    ZTKR3Processor processor;
    const auto block = blockWithText ("<OK><PARAM id=\"Bass\" id=\"Trive\" value=\"0.25\" value=\"0.75\"/>"
                                      "<PARAM id=\"Drive\" value=\"0.5\"/></OK>");
    processor.setStateInformation (block.getData(), (int)block.getSize());
    ASSERT_EQ (realValue (processor, "Bass"), 0.25f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    ZTKR3Processor reopened;
    reopened.setStateInformation (saved.getData(), (int)saved.getSize());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (reopened.getRawParameterValue (i), processor.getRawParameterValue (i))
            << processor.getParameters()[i]->getName (20);
}

TEST (DamagedState, ValueTextsGiveValuesInRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected; // real value
    };
    // Text without a number gives 0, as in a typed value; out-of-range numbers are clamped.
    for (const auto& c :
         {Case{"Level", "nan", 0.0f}, Case{"Level", "-NaN", 0.0f}, Case{"Mic", "nan", 0.0f},
          Case{"Level", "1e66156115615", 1.0f}, Case{"Level", "1e-66156115615", 0.0f},
          Case{"Mod", "7e0000000000000000001", 2.0f}, Case{"Level", "inf", 1.0f}, Case{"Bass", "0.25 and more", 0.25f},
          // An overlong UTF-8 sequence after an exponent that gets shortened:
          // copying the tail used to overrun its buffer (found by fuzzing).
          Case{"Level", "1e123456\xc0\x9c tail", 1.0f}})
    {
        ZTKR3Processor processor;
        processor.getParameterState().getParameter ("Mic")->setValueNotifyingHost (1.0f);
        processor.getParameterState().getParameter ("Level")->setValueNotifyingHost (0.75f);
        const auto block =
            blockWithText (std::string ("<OK><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></OK>");
        processor.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (realValue (processor, c.id), c.expected) << c.id << " = " << c.text;
        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (20);
    }
}

TEST (TypedText, EveryParameterAnswersWithANormalisedValue)
{
    struct Case
    {
        const char* text;
        float knob; // knobTextToValue
        float mix;  // mixTextToValue
    };
    for (const auto& c :
         {Case{"nan", 0.0f, 0.0f}, Case{"NaN %", 0.0f, 0.0f}, Case{"1e66156115615", INFINITY, INFINITY},
          Case{"-1e-99999999999", -0.0f, -0.0f}, Case{"5e0000000000000000000", 5.0f * 0.1f, 5.0f * 0.01f},
          Case{"50.0 %", 50.0f * 0.1f, 50.0f * 0.01f}})
    {
        EXPECT_EQ (knobTextToValue (c.text), c.knob) << c.text;
        EXPECT_EQ (mixTextToValue (c.text), c.mix) << c.text;
    }

    ZTKR3Processor processor;
    for (auto* parameter : processor.getParameters())
        for (const char* text : {"nan", "-nan", "inf", "-inf", "1e66156115615", "Off Axis", ""})
        {
            const float value = parameter->getValueForText (text);
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (20) << " <- " << text;
        }
}

TEST (DamagedSettingsFile, TextJuceCannotReadSafelyIsNotOurs)
{
    // JUCE's JSON reader overflows on long numbers and reads past the end of the text after a
    // final minus sign (found by fuzzing); the file never holds numbers, so a file with either is
    // not ours and the preferences take their defaults.
    juce::TemporaryFile file (".json");
    ZTKR3Processor processor;
    std::unique_ptr<QVR::BaseEditor> editor (dynamic_cast<QVR::BaseEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto& menu = editor->getMenu();
    menu.settingsPath = file.getFile().getFullPathName();

    const juce::String circular = "{\"knob_mode\": \"circular\", \"extra\": ";
    for (const auto& [text, expected] : {std::pair{circular + "123456789}", QVR::Menu::knobCircular},
                                         std::pair{circular + "88888888888888888888}", QVR::Menu::knobLinear},
                                         std::pair{circular + "1e66156115615}", QVR::Menu::knobLinear},
                                         std::pair{circular + "\"1234567890\"}", QVR::Menu::knobLinear}})
    {
        ASSERT_TRUE (file.getFile().replaceWithText (text));
        menu.loadSettings();
        EXPECT_EQ (menu.knobMode, expected) << text;
    }

    // A minus sign before a NUL byte, with digits after it that only the reader would see.
    const std::string minusAtEnd = circular.toStdString() + "-" + std::string (1, '\0') + std::string (40, '7') + "}";
    ASSERT_TRUE (file.getFile().replaceWithData (minusAtEnd.data(), minusAtEnd.size()));
    menu.setKnobMode (QVR::Menu::knobCircular);
    menu.loadSettings();
    EXPECT_EQ (menu.knobMode, QVR::Menu::knobLinear);
}

} // namespace
