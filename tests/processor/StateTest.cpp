// The state block a host stores with its project, byte for byte, and how it is restored.
#include "HostFixture.h"

#include "qvr_base_processor/QVRQualityPreference.h"

namespace
{
// Checks the saved state in both directions: the exact bytes written, and what a restore accepts,
// repairs or refuses. The helpers below save a block, build one from XML text or damage a copy,
// and the tests feed these to a processor and compare its values before and after. A block is the
// four characters VC2!, a four-byte text length, the XML and a closing zero, which is where the
// offsets 8 and 9 come from. Quality preferences are shared by the whole process, so a test that
// changes them must put them back.
juce::MemoryBlock saveState (ZTKR3Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Wraps the text in the same binary header a saved block has. The text must be well-formed XML,
// because the parse result is dereferenced directly.
juce::MemoryBlock blockFromXml (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

void restore (ZTKR3Processor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

// Snapshot in host parameter order, so two snapshots can be compared element by element.
std::vector<float> normalisedValues (ZTKR3Processor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Formats the number through juce::var, so the expected text has the full precision of a double.
// Callers widen 0.705f first because the stored value is a float, and its widened form is not the
// same number as the double 0.705.
juce::String paramElement (const char* id, double value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + juce::var (value).toString() + "\"/>";
}

TEST (State, AFreshBlockIsVC2WithOneLineXmlSortedById)
{
    ZTKR3Processor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = block.getSize();

    // Nine bytes is the overhead alone: four of magic, four of length and one terminating zero.
    // Stopping here keeps the reads below inside the block.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    uint32_t length = 0;
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto xml = juce::String::fromUTF8 (bytes + 8, (int)length);
    const juce::String expected = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK>") +
                                  paramElement ("Amp", 0.0) + paramElement ("Bass", (double)0.705f) +
                                  paramElement ("Cab", 1.0) + paramElement ("Drive", 0.5) +
                                  paramElement ("Level", 0.5) + paramElement ("Mic", 0.0) + paramElement ("Mix", 1.0) +
                                  paramElement ("Mod", 0.0) + paramElement ("Phase", 1.0) +
                                  paramElement ("Power", 1.0) + paramElement ("Treble", (double)0.705f) + "</OK>";
    EXPECT_EQ (xml, expected);
    EXPECT_TRUE (xml.contains ("value=\"0.7049999833106995\""));
}

TEST (State, TheUsersQualityIsNeitherSavedNorRestored)
{
    ZTKR3Processor processor;
    const auto atDefaults = saveState (processor);
    auto& preference = QVR::QualityPreference::get();
    preference.setRealTime (QVR::Quality::highest);
    preference.setOffline (QVR::Quality::high);
    processor.setNonRealtime (true);
    EXPECT_EQ (saveState (processor), atDefaults);

    // The block was saved while the defaults were in force, so a restore that touched the
    // preference would show up as a change from the choices made above.
    restore (processor, atDefaults);
    EXPECT_EQ (preference.getRealTime(), QVR::Quality::highest);
    EXPECT_EQ (preference.getOffline(), QVR::Quality::high);
    preference.setRealTime (QVR::Quality::standard); // process-wide: back to the defaults
    preference.setOffline (std::nullopt);
}

TEST (State, SaveChangeRestoreReturnsEveryParameterAndForwardsIt)
{
    RecordedProcessor host;
    host.prepare();
    // Running a block before the program change below keeps that request from being dropped.
    host.processBlock();
    const auto saved = saveState (host.processor);
    const auto before = normalisedValues (host.processor);

    host.processor.setCurrentProgram (11);
    // Everything goes to zero and one block passes that on to the engine, so what the engine hears
    // later comes from the restore alone, once the record is cleared.
    for (auto* p : host.processor.getParameters())
        p->setValueNotifyingHost (0.0f);
    host.processBlock();
    host.dsp->changes.clear();

    restore (host.processor, saved);
    EXPECT_EQ (normalisedValues (host.processor), before);
    // The program number is not part of the saved state, so it stays at 11 although the values are
    // back at their defaults.
    EXPECT_EQ (host.processor.getCurrentProgram(), 11);

    host.processBlock();
    // Indices 3, 4 and 5 (Mic, Mod and Amp) are missing because their saved value is zero, which
    // the engine already has.
    EXPECT_EQ (host.dsp->changedIndices(), (std::vector<int>{0, 1, 2, 6, 7, 8, 9, 10}));
}

TEST (State, RootNameIsComparedIgnoringCase)
{
    ZTKR3Processor processor;
    restore (processor, blockFromXml ("<ok><PARAM id=\"Drive\" value=\"0.25\"/></ok>"));
    EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue ("Drive")->load(), 0.25f);

    // A different root name is refused, so Drive keeps the 0.25 from the first restore.
    restore (processor, blockFromXml ("<Preset><PARAM id=\"Drive\" value=\"0.75\"/></Preset>"));
    EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue ("Drive")->load(), 0.25f);
}

TEST (State, MissingElementsKeepTheirValuesAndAreWrittenAgain)
{
    ZTKR3Processor processor;
    processor.getParameterState().getParameter ("Mix")->setValueNotifyingHost (0.3f);
    // One document covers each odd case: Mix is absent, Mic and Drive are above their ranges,
    // Future is an unknown id and Bass has no value.
    restore (processor, blockFromXml ("<OK><PARAM id=\"Level\" value=\"0.9\"/><PARAM id=\"Mic\" value=\"5\"/>"
                                      "<PARAM id=\"Drive\" value=\"2\"/><PARAM id=\"Future\" value=\"7\"/>"
                                      "<PARAM id=\"Bass\"/></OK>"));

    auto value = [&] (const char* id) { return processor.getParameterState().getRawParameterValue (id)->load(); };
    EXPECT_FLOAT_EQ (value ("Mix"), 0.3f);
    EXPECT_FLOAT_EQ (value ("Level"), 0.9f);
    EXPECT_EQ (value ("Mic"), 2.0f);    // above the last choice: the last choice
    EXPECT_EQ (value ("Drive"), 1.0f);  // clamped into the range
    EXPECT_EQ (value ("Bass"), 0.705f); // no value: the default

    const auto resaved = saveState (processor);
    const auto xml =
        juce::String::fromUTF8 (static_cast<const char*> (resaved.getData()) + 8, (int)resaved.getSize() - 9);
    EXPECT_TRUE (xml.contains ("<PARAM id=\"Future\" value=\"7\"/>"));
    // Equal first and last positions mean that the id is not written twice, which could happen if
    // missing parameters were appended without looking for existing elements.
    for (auto& id : parameterOrder())
        EXPECT_EQ (xml.indexOf ("id=\"" + id + "\""), xml.lastIndexOf ("id=\"" + id + "\"")) << id;
    EXPECT_TRUE (xml.contains ("<PARAM id=\"Mix\""));
    // The restored document's order comes first, then the parameters it lacked.
    EXPECT_LT (xml.indexOf ("\"Level\""), xml.indexOf ("\"Amp\""));
}

juce::MemoryBlock rawBlock (std::initializer_list<uint8_t> bytes)
{
    return juce::MemoryBlock (std::data (bytes), bytes.size());
}

// Takes the block by value, so the caller's original stays intact for the next case. The index
// must lie inside the block.
juce::MemoryBlock withByte (juce::MemoryBlock block, size_t index, uint8_t value)
{
    static_cast<uint8_t*> (block.getData())[index] = value;
    return block;
}

// Overwrites only the length field at offset 4; the text behind it keeps its real size.
juce::MemoryBlock withLength (juce::MemoryBlock block, uint32_t length)
{
    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
    return block;
}

TEST (State, BadBlocksChangeNothing)
{
    ZTKR3Processor donor;
    // Moves Drive off its default, so a damaged block that was applied by mistake would visibly
    // change the processor under test.
    donor.getParameterState().getParameter ("Drive")->setValueNotifyingHost (0.1f);
    const auto good = saveState (donor);
    juce::MemoryBlock notXml;
    // The count is passed explicitly because the text contains zero bytes: 4 of magic, 4 holding
    // the length 5, 5 letters and a terminator make 14. The header is therefore valid and only the
    // XML is not.
    juce::MemoryOutputStream (notXml, false).write ("VC2!\x05\0\0\0hello\0", 14);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"empty", juce::MemoryBlock()},
        {"eight bytes", rawBlock ({'V', 'C', '2', '!', 4, 0, 0, 0})},
        {"corrupted magic", withByte (good, 0, 'X')},
        {"zero length", withLength (good, 0)},
        {"not xml", notXml},
        {"truncated xml", juce::MemoryBlock (good.getData(), good.getSize() / 2)},
        {"other root", blockFromXml ("<STATE><PARAM id=\"Drive\" value=\"0.1\"/></STATE>")},
    };

    for (const auto& [name, block] : cases)
    {
        ZTKR3Processor processor;
        // A non-default Level also exposes a failed restore that resets the parameters instead of
        // leaving them alone.
        processor.getParameterState().getParameter ("Level")->setValueNotifyingHost (0.8f);
        const auto before = normalisedValues (processor);
        const auto stateBefore = saveState (processor);
        restore (processor, block);
        EXPECT_EQ (normalisedValues (processor), before) << name;
        // Comparing the saved bytes as well catches changes to the stored tree that no parameter
        // value reveals.
        EXPECT_EQ (saveState (processor), stateBefore) << name;
    }
}

TEST (State, ALengthBeyondTheDataIsBoundedByTheData)
{
    ZTKR3Processor donor;
    donor.getParameterState().getParameter ("Drive")->setValueNotifyingHost (0.1f);
    // Unlike the truncated case, the whole XML is present here and only the claimed length,
    // 1073741824, is wrong, so the restore succeeds.
    const auto block = withLength (saveState (donor), 1u << 30);

    ZTKR3Processor processor;
    restore (processor, block);
    EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue ("Drive")->load(), 0.1f);
}
} // namespace
