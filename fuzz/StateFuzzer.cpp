// setStateInformation on arbitrary bytes, as a damaged or foreign project hands them over. The
// first byte chooses between the raw bytes and the rest wrapped in a valid block header, so the
// XML reading behind the header is explored too. Whatever is restored must leave every parameter
// in its range, survive a save and restore unchanged, and keep the audio finite.
#include "FuzzCheck.h"

#include "processor/ZTKR3Processor.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double fuzzRate = 44100.0;
constexpr int fuzzBlock = 64;

struct Session
{
    Session() { processor.prepareToPlay (fuzzRate, fuzzBlock); }

    juce::ScopedJuceInitialiser_GUI juce;
    ZTKR3Processor processor;
    ZTKR3Processor reopened;
};

Session* session = nullptr;

juce::MemoryBlock wrapAsBlock (const std::uint8_t* text, std::size_t size)
{
    juce::MemoryBlock block;
    const auto magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32)0x21324356);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32)size);
    block.append (&magic, 4);
    block.append (&length, 4);
    block.append (text, size);
    block.append ("", 1);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session = new Session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    auto& processor = session->processor;
    const bool wrap = (data[0] & 1) != 0;
    const auto block = wrap ? wrapAsBlock (data + 1, size - 1) : juce::MemoryBlock (data + 1, size - 1);
    processor.setStateInformation (block.getData(), (int)block.getSize());

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        const auto* parameter = processor.getParameters()[i];
        const float normalised = parameter->getValue();
        FUZZ_CHECK (normalised >= 0.0f && normalised <= 1.0f);
        const float real = processor.getRawParameterValue (i);
        FUZZ_CHECK (std::isfinite (real));
        FUZZ_CHECK (real >= 0.0f && real <= (i < ZTKR3Parameter::level ? 2.0f : 1.0f));
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    session->reopened.setStateInformation (saved.getData(), (int)saved.getSize());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        FUZZ_CHECK (session->reopened.getRawParameterValue (i) == processor.getRawParameterValue (i));

    juce::AudioBuffer<float> buffer (2, fuzzBlock);
    for (int t = 0; t < fuzzBlock; ++t)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, t, (t * 7919 + ch * 104729) % 2001 / 1000.0f - 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < fuzzBlock; ++t)
            FUZZ_CHECK (std::isfinite (buffer.getSample (ch, t)));
    return 0;
}
