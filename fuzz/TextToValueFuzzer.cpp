// What a user types into a host's parameter field: the two knob text functions, and every
// parameter's getValueForText (the choice parameters' too). Whatever the text, the value that
// reaches the host must be a normalised value in 0..1.
#include "FuzzCheck.h"

#include "processor/ZTKR3Processor.h"

#include <cmath>
#include <string>

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZTKR3Processor processor;
};

Session* session = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session = new Session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Hosts hand over valid text; bytes that are not UTF-8 never arrive as a juce::String.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    if (bytes.find ('\0') != std::string::npos || !juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int)size))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes.c_str(), (int)size);

    const float knob = knobTextToValue (text);
    const float mix = mixTextToValue (text);
    FUZZ_CHECK (!std::isnan (knob) || text.containsIgnoreCase ("nan"));
    FUZZ_CHECK (!std::isnan (mix) || text.containsIgnoreCase ("nan"));

    for (auto* parameter : session->processor.getParameters())
    {
        const float value = parameter->getValueForText (text);
        FUZZ_CHECK (value >= 0.0f && value <= 1.0f);
    }
    return 0;
}
