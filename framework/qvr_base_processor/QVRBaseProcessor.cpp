#include "QVRBaseProcessor.h"
#include "QVRQualityPreference.h"
#include "QVRSettingsFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

namespace QVR
{

namespace
{
constexpr float parameterChangeThreshold = 0.0001f; // smallest move worth forwarding to the engine
const juce::Identifier stateType{"OK"};
const juce::Identifier parameterElementType{"PARAM"};
const juce::Identifier parameterIdProperty{"id"};
const juce::Identifier parameterValueProperty{"value"};
} // namespace

bool sampleRatesEqual (double a, double b) noexcept
{
    if (!(std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= DBL_MIN || difference <= std::max (std::abs (a), std::abs (b)) * DBL_EPSILON;
}

static double readNumber (const juce::String& text)
{
    auto reader = text.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (reader);
}

juce::String safeNumberText (const juce::String& text)
{
    // JUCE's reader gathers the exponent's digits in an int, which overflows (undefined
    // behaviour) from ten digits on. An exponent of five digits already makes every double 0 or
    // infinite, so a longer one is shortened to five nines before the reader sees it.
    constexpr int longestExponentDigits = 5;
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    while (p.isDigit())
        ++p;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
        {
        }

    auto safe = text;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        while (*p == '0')
            ++p;
        const auto firstDigit = p;
        int digits = 0;
        for (; p.isDigit(); ++p)
            ++digits;
        // Both pieces are copied byte for byte by start and end: a juce::String built from a
        // lone pointer re-measures its text and overruns on overlong UTF-8 sequences.
        if (digits > longestExponentDigits)
            safe = juce::String (text.getCharPointer(), firstDigit) +
                   juce::String::repeatedString ("9", longestExponentDigits) +
                   juce::String (p, text.getCharPointer().findTerminatingNull());
    }

    return std::isnan (readNumber (safe)) ? juce::String ("0") : safe;
}

double readLeadingNumber (const juce::String& text)
{
    return readNumber (safeNumberText (text));
}

BaseProcessor::BaseProcessor (ProductInfo productInfo, std::unique_ptr<BaseDsp> engine)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      product (std::move (productInfo)), dsp (std::move (engine))
{
    // A host may load a session with every panel closed: the user's quality comes from the file.
    QualityPreference::get().readFile (defaultSettingsPath());
}

BaseProcessor::~BaseProcessor() = default;

void BaseProcessor::initialise()
{
    parameters.emplace (*this, nullptr);
    // The tree's timer only copies parameter values into the tree, which getStateInformation does
    // itself. Stopped at once (its first call is 100 ms away), it leaves no message-thread callback
    // that could touch this processor while a host builds or frees it on a thread of its own.
    // The timer is a private base of the tree: only a C-style cast may name it.
    ((juce::Timer*)&*parameters)->stopTimer();
    createParameters();
    parameters->state = juce::ValueTree (stateType);
    createPresets();
}

const juce::String BaseProcessor::getName() const
{
    return product.name;
}

//==============================================================================
void BaseProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int numIns = getTotalNumInputChannels();
    const int numOuts = getTotalNumOutputChannels();

    if (lastSampleRate.load() == 0.0)
        ignoreNextProgramChange = true;
    else if (!sampleRatesEqual (sampleRate, lastSampleRate.load()) || samplesPerBlock != lastBlockSize.load() ||
             numIns != lastNumInputChannels.load() || numOuts != lastNumOutputChannels.load())
        forceParameterUpdate = true;

    lastSampleRate = sampleRate;
    lastBlockSize = samplesPerBlock;
    lastNumInputChannels = numIns;
    lastNumOutputChannels = numOuts;

    dsp->prepareToPlay (sampleRate, samplesPerBlock, numIns, numOuts);
    settleParameters = true;

    if (dsp->latencySamples != getLatencySamples())
        setLatencySamples (dsp->latencySamples);
}

void BaseProcessor::releaseResources() {}

void BaseProcessor::forwardQuality() noexcept
{
    // The first block after a preparation passes the quality even when it did not change: the
    // engine settles on it there, together with the controls.
    const auto quality = QualityPreference::get().qualityFor (isNonRealtime());
    if (quality != forwardedQuality || settleParameters.load())
    {
        forwardedQuality = quality;
        dsp->setQuality (quality);
    }
}

void BaseProcessor::updateParameters() noexcept
{
    const bool forceAll = forceParameterUpdate.load();

    for (int i = 0; i < numParameters; ++i)
    {
        const float value = rawParameterValues[i]->load();

        if (forceAll || std::abs (lastParameterValues[i] - value) >= parameterChangeThreshold)
        {
            lastParameterValues[i] = value;
            dsp->parameterChanged (i, value);
        }
    }

    forceParameterUpdate = false;

    // A fresh start plays the host's settings from its first sample, not a glide from the defaults.
    if (settleParameters.exchange (false))
        dsp->settleControls();
}

template <typename Sample> void BaseProcessor::process (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    ignoreNextProgramChange = false;
    forwardQuality();
    updateParameters();

    auto* const* channels = buffer.getArrayOfWritePointers();
    if constexpr (std::is_same_v<Sample, float>)
        dsp->processFloat (buffer.getNumSamples(), channels, channels);
    else
        dsp->processDouble (buffer.getNumSamples(), channels, channels);
}

template <typename Sample> void BaseProcessor::processBypassed (juce::AudioBuffer<Sample>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (getLatencySamples() != 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        if constexpr (std::is_same_v<Sample, float>)
            dsp->processBypassedFloat (buffer.getNumSamples(), channels, channels);
        else
            dsp->processBypassedDouble (buffer.getNumSamples(), channels, channels);
        return;
    }

    // Before the first preparation: JUCE's own bypass, which clears outputs without inputs.
    for (int ch = getMainBusNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void BaseProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer);
}
void BaseProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    process (buffer);
}
void BaseProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBypassed (buffer);
}
void BaseProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBypassed (buffer);
}

bool BaseProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();

    return !in.isDisabled() && !out.isDisabled() && in.size() <= 2 && out.size() <= 2 && in == out;
}

juce::AudioProcessorEditor* BaseProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
void BaseProcessor::registerParameter (int index, const juce::String& name, float realDefault)
{
    rawParameterValues[index] = parameters->getRawParameterValue (name);
    parameterObjects[index] = parameters->getParameter (name);
    lastParameterValues[index] = realDefault;
    parameterIds[index] = name;
    ++numParameters;
}

void BaseProcessor::createFloatParameter (int index, const juce::String& name, float defaultValue,
                                          ValueToText valueToText, TextToValue textToValue, int versionHint,
                                          bool automatable)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction (std::move (valueToText))
                          .withValueFromStringFunction (std::move (textToValue))
                          .withAutomatable (automatable)
                          .withMeta (false);

    parameters->createAndAddParameter (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{name, versionHint}, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
        defaultValue, attributes));
    registerParameter (index, name, defaultValue);
}

void BaseProcessor::createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices,
                                            int defaultIndex, int versionHint, bool automatable)
{
    parameters->createAndAddParameter (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{name, versionHint}, name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable (automatable)));
    registerParameter (index, name, (float)defaultIndex);
}

juce::String BaseProcessor::getParameterId (int index) const
{
    return juce::isPositiveAndBelow (index, numParameters) ? parameterIds[index] : juce::String();
}

float BaseProcessor::getRawParameterValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numParameters) ? rawParameterValues[index]->load() : 0.0f;
}

juce::RangedAudioParameter* BaseProcessor::getDeclaredParameter (int index) const
{
    return juce::isPositiveAndBelow (index, numParameters) ? parameterObjects[index] : nullptr;
}

void BaseProcessor::setParameterFromHost (int index, float realValue) noexcept
{
    if (!juce::isPositiveAndBelow (index, numParameters))
        return;
    // JUCE's own notification takes the listeners' locks; the tree's raw value is what blocks
    // forward, so it is written directly and the tree is brought up to date in getStateInformation.
    auto& parameter = *parameterObjects[index];
    parameter.setValue (parameter.convertTo0to1 (realValue));
    rawParameterValues[index]->store (parameter.convertFrom0to1 (parameter.getValue()));
}

float BaseProcessor::getFactoryProgramValue (int program, int index) const noexcept
{
    if (!juce::isPositiveAndBelow (program, numPresets) ||
        !juce::isPositiveAndBelow (index, presets[program].numValues))
        return 0.0f;
    return presets[program].values[index];
}

float BaseProcessor::getForwardedValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numParameters) ? lastParameterValues[index] : 0.0f;
}

BaseProcessor::Preparation BaseProcessor::getLastPreparation() const noexcept
{
    return {lastSampleRate.load(), lastBlockSize.load(), lastNumInputChannels.load(), lastNumOutputChannels.load()};
}

//==============================================================================
void BaseProcessor::createPresets() {}

void BaseProcessor::addPreset (const juce::String& name, std::initializer_list<float> values)
{
    // The table is fixed: a product past its capacity loses the extra programs and values.
    jassert (numPresets < maxPresets && (int)values.size() <= maxParameters);
    if (numPresets >= maxPresets)
        return;

    auto& preset = presets[numPresets];
    preset.name = name;
    preset.numValues = std::min ((int)values.size(), maxParameters);
    std::copy_n (values.begin(), preset.numValues, preset.values);
    ++numPresets;
}

static int clampProgramIndex (int index, int count) noexcept
{
    if (index >= count)
        return count - 1;
    return index < 1 ? 0 : index;
}

void BaseProcessor::setCurrentProgram (int index)
{
    // The guard keeps a host's automatic program call at load from overwriting a restored
    // project. An LV2 host calls this only when the user applies a preset (projects come back
    // through the state block), so there the call is always honoured.
    const bool ignore = ignoreNextProgramChange.load() && wrapperType != wrapperType_LV2;

    if (!ignore && numPresets > 0)
    {
        currentPreset = clampProgramIndex (index, numPresets);
        const auto& preset = presets[currentPreset];

        for (int j = 0; j < preset.numValues; ++j)
        {
            if (auto* parameter = parameters->getParameter (parameterIds[j]))
            {
                parameter->setValue (preset.values[j]);
                parameter->sendValueChangedMessageToListeners (preset.values[j]);
            }
        }
    }

    ignoreNextProgramChange = false;
}

const juce::String BaseProcessor::getProgramName (int index)
{
    if (numPresets == 0)
        return {};
    return presets[clampProgramIndex (index, numPresets)].name;
}

//==============================================================================
void BaseProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Values set by setParameterFromHost reached the raw values but not the tree's properties.
    for (int i = 0; i < numParameters; ++i)
    {
        auto element = parameters->state.getChildWithProperty (parameterIdProperty, parameterIds[i]);
        const auto value = rawParameterValues[i]->load();
        if (element.isValid() && (float)element.getProperty (parameterValueProperty) != value)
            element.setProperty (parameterValueProperty, value, nullptr);
    }
    if (auto xml = parameters->copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

/** Whether JUCE's XML reader can safely read the block's text. It decodes UTF-8 without checking
    it (and runs past the end of text that is not UTF-8), and it loops for ever on a processing
    instruction inside a tag. Our blocks hold no processing instruction but the leading XML
    declaration, so text with another one is as unreadable as text that is not XML. */
static bool hasReadableText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8; // magic and text length
    if (sizeInBytes <= headerBytes)
        return true;
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textBytes = (int)std::min ((juce::uint32) (sizeInBytes - headerBytes), length);
    const auto* text = static_cast<const char*> (data) + headerBytes;
    if (!juce::CharPointer_UTF8::isValidString (text, textBytes))
        return false;

    const std::string_view view (text, (size_t)textBytes);
    const auto declaration = view.find_first_not_of (" \t\r\n");
    const auto firstInstruction = view.find ("<?");
    const auto searchFrom = firstInstruction == declaration ? firstInstruction + 2 : 0;
    return firstInstruction == std::string_view::npos || view.find ("<?", searchFrom) == std::string_view::npos;
}

/** JUCE's value tree keeps every copy of an attribute that an element repeats, reads the first
    and writes the last, so a block with one would restore one value and save another. Only the
    first copy, the one that is read, is kept. */
static void keepFirstOfRepeatedAttributes (juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.addIfNotAlreadyThere (element.getAttributeName (i));
    if (names.size() < element.getNumAttributes())
    {
        juce::Array<std::pair<juce::String, juce::String>> firsts;
        for (const auto& name : names)
            firsts.add ({name, element.getStringAttribute (name)});
        element.removeAllAttributes();
        for (const auto& [name, value] : firsts)
            element.setAttribute (name, value);
    }
    for (auto* child : element.getChildIterator())
        keepFirstOfRepeatedAttributes (*child);
}

void BaseProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool BaseProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || !hasReadableText (data, sizeInBytes))
        return false;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters->state.getType().toString()))
        return false;
    keepFirstOfRepeatedAttributes (*xml);

    // A parameter the block does not mention keeps its current value (the tree alone would
    // reset it to its default); its element goes after the restored ones.
    auto restored = juce::ValueTree::fromXml (*xml);
    for (auto element : restored)
    {
        // Values arrive as text; no text may give a parameter a NaN or reach the unsafe corner
        // of JUCE's number reader.
        const auto value = element.getProperty (parameterValueProperty);
        if (value.isString() &&
            parameters->getParameter (element.getProperty (parameterIdProperty).toString()) != nullptr)
            element.setProperty (parameterValueProperty, safeNumberText (value.toString()), nullptr);
    }
    for (int i = 0; i < numParameters; ++i)
    {
        if (!restored.getChildWithProperty (parameterIdProperty, parameterIds[i]).isValid())
        {
            juce::ValueTree element (parameterElementType);
            element.setProperty (parameterIdProperty, parameterIds[i], nullptr);
            element.setProperty (parameterValueProperty, (double)rawParameterValues[i]->load(), nullptr);
            restored.appendChild (element, nullptr);
        }
    }
    parameters->replaceState (restored);
    return true;
}

} // namespace QVR
