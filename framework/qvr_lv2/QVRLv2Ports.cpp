/*
 * Holds the naming and numbering that the description and the running plug-in must share: URIs,
 * port symbols, port order and control ranges. Both sides build a PortLayout from a channel count
 * and a processor, so a change here alters the text and the module together. It also creates the
 * processor itself through the product's createPluginFilter().
 */
#include "QVRLv2Ports.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace QVR::Lv2
{

std::unique_ptr<BaseProcessor> createProcessor()
{
    // JUCE reads this type while the processor is being constructed, so it is set just before and
    // reset right after, or later processors would count as LV2 too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // On a failed cast the unique_ptr still owns the processor and deletes it on return.
    if (dynamic_cast<BaseProcessor*> (processor.get()) == nullptr)
        return nullptr;
    return std::unique_ptr<BaseProcessor> (static_cast<BaseProcessor*> (processor.release()));
}

std::vector<Variant> variants (const std::string& productUri, const std::string& productName)
{
    // The order fixes the descriptor index: stereo is 0, mono is 1.
    return {{productUri, productName, 2}, {productUri + "/mono", productName + " Mono", 1}};
}

std::string uiUri (const std::string& productUri)
{
    return productUri + "/ui";
}

std::string stateKeyUri (const std::string& productUri)
{
    return productUri + "#state";
}

// "Lo-Cut 2" gives "lo_cut_2". LV2 symbols may not start with a digit, so "2x" becomes "_2x", and
// an empty name becomes "_". Hosts identify ports by symbol, so changing this rule breaks saved
// values.
std::string portSymbol (const juce::String& parameterName)
{
    std::string symbol;
    for (auto c : parameterName.toLowerCase())
        symbol += juce::CharacterFunctions::isLetterOrDigit (c) ? (char)c : '_';
    if (symbol.empty() || juce::CharacterFunctions::isDigit ((juce::juce_wchar)symbol[0]))
        symbol.insert (0, "_");
    return symbol;
}

// The order of these loops must match the index arithmetic in the class. Stereo with 10 parameters
// gives inputs 0 and 1, outputs 2 and 3, parameters 4 to 13, latency 14, freewheeling 15 and
// enabled 16.
PortLayout::PortLayout (int numChannels, const BaseProcessor& processor)
    : channels (numChannels), parameters (processor.getNumDeclaredParameters())
{
    // Mono gets no suffix, so its ports are "in" and "out"; stereo gets "in_l" and "in_r", and a
    // third channel would be "in_3".
    const auto channelSuffix = [this] (int channel) -> std::string {
        return channels == 1 ? "" : (channel == 0 ? "_l" : channel == 1 ? "_r" : "_" + std::to_string (channel + 1));
    };
    const auto channelName = [this] (int channel) -> std::string {
        return channels == 1 ? "" : (channel == 0 ? " L" : channel == 1 ? " R" : " " + std::to_string (channel + 1));
    };

    for (int c = 0; c < channels; ++c)
        all.push_back ({Port::Kind::audioInput, "in" + channelSuffix (c), "Input" + channelName (c), c});
    for (int c = 0; c < channels; ++c)
        all.push_back ({Port::Kind::audioOutput, "out" + channelSuffix (c), "Output" + channelName (c), c});
    for (int p = 0; p < parameters; ++p)
    {
        const auto name = processor.getParameterId (p);
        all.push_back ({Port::Kind::parameter, portSymbol (name), name.toStdString(), p});
    }
    all.push_back ({Port::Kind::latency, "latency", "Latency", 0});
    all.push_back ({Port::Kind::freeWheeling, "freewheel", "Freewheel", 0});
    all.push_back ({Port::Kind::enabled, "enabled", "Enabled", 0});
}

int PortLayout::parameterOf (int port) const noexcept
{
    // In stereo, port 6 is parameter 2, while port 3, an output, comes to -1 and is turned away by
    // the range check.
    const int parameter = port - parameterPort (0);
    return juce::isPositiveAndBelow (parameter, parameters) ? parameter : -1;
}

ControlRange controlRange (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // JUCE keeps the default normalised from 0 to 1, so it is converted to the same terms as the
    // start and end.
    ControlRange control{range.start, range.end, parameter.convertFrom0to1 (parameter.getDefaultValue()), {}};
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        control.choices = choice->choices;
    return control;
}

} // namespace QVR::Lv2
