#pragma once

#include "qvr_base_processor/QVRBaseProcessor.h"

#include <string>
#include <vector>

namespace QVR::Lv2
{

/** One plug-in of the bundle: the product at one channel count. */
struct Variant
{
    std::string uri, name;
    int numChannels = 2;
};

/** The bundle's plug-ins: the stereo one at the product's URI, the mono one beside it. */
std::vector<Variant> variants (const std::string& productUri, const std::string& productName);
/** The product's processor (its createPluginFilter) as an LV2 plug-in's; null where the product
    makes none of the maker's processors. */
std::unique_ptr<BaseProcessor> createProcessor();

/** The panel's URI; one panel serves every variant. */
std::string uiUri (const std::string& productUri);
/** The key under which the state block is stored. */
std::string stateKeyUri (const std::string& productUri);

/** A plug-in's ports in index order: audio inputs, audio outputs, one control input per parameter
    in the parameter order, then the latency output and the host's freewheeling and enabled inputs. */
struct Port
{
    enum class Kind
    {
        audioInput,
        audioOutput,
        parameter,
        latency,
        freeWheeling,
        enabled
    };

    Kind kind;
    std::string symbol, name;
    int channelOrParameter = 0;
};

class PortLayout
{
public:
    PortLayout (int numChannels, const BaseProcessor& processor);

    const std::vector<Port>& ports() const noexcept { return all; }
    int numChannels() const noexcept { return channels; }
    int numParameters() const noexcept { return parameters; }

    int audioInput (int channel) const noexcept { return channel; }
    int audioOutput (int channel) const noexcept { return channels + channel; }
    int parameterPort (int parameter) const noexcept { return 2 * channels + parameter; }
    /** The parameter a port carries, or -1 for a port that carries none. */
    int parameterOf (int port) const noexcept;
    int latencyPort() const noexcept { return 2 * channels + parameters; }
    int freeWheelingPort() const noexcept { return latencyPort() + 1; }
    int enabledPort() const noexcept { return latencyPort() + 2; }

private:
    int channels, parameters;
    std::vector<Port> all;
};

/** A control port's symbol: the parameter's name in lower case, letters, digits and '_' only. */
std::string portSymbol (const juce::String& parameterName);

/** What a control port declares for its parameter, in the plug-in's own terms: a switch's choice
    number, a knob's value. */
struct ControlRange
{
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    juce::StringArray choices; // a switch's texts, empty for a knob
};
ControlRange controlRange (const juce::RangedAudioParameter& parameter);

} // namespace QVR::Lv2
