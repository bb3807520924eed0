/*
 * Declares the plug-in's parameters and factory programs to the base processor, and converts
 * parameter values to display text and back. Both value-to-text functions scale the value to a
 * whole number of last digits and share one formatter. The choice names, the defaults and the
 * program values depend on each other's order, so they have to be edited together.
 */
#include "ZTKR3Processor.h"

#include "dsp/ZTKR3Dsp.h"
#include "editor/ZTKR3Editor.h"

#include <cmath>

namespace
{
// JUCE's Audio Unit wrapper sorts parameters by version hint first. A parameter added in a later
// release needs a higher hint to come after the existing ones.
constexpr int versionHint = 1;
constexpr bool automatable = true;

const juce::StringArray& onOff()
{
    static const juce::StringArray choices{"Off", "On"};
    return choices;
}

// createParameters picks the rows by number: 0 is Mic, 1 is Mod, 2 is Amp. A name's place in its
// row is its choice index, and the voicing's enums use the same order, so moving a name would make
// the label select a different circuit.
const char* const SWITCH_CHOICES[3][3] = {
    {"Clasic", "Center", "Off Axis"},
    {"Clean", "Hi Gain", "Hot Wired"},
    {"Tweed", "British", "Cali"},
};

/** Writes a rounded, scaled value as decimal digits with a point before the last `decimals`. */
juce::String fixedPointText (double scaled, int decimals, int maximumCharacters)
{
    constexpr double largestShown = 1.0e15; // far beyond any range, and safely inside long long
    // NaN and infinity become 0 before the cast, because converting a value that long long cannot
    // hold is undefined.
    const auto bounded = std::isfinite (scaled) ? juce::jlimit (-largestShown, largestShown, scaled) : 0.0;
    const auto n = static_cast<long long> (std::round (bounded));
    // Padding to one digit more than the decimals guarantees a digit before the point: 5 with two
    // decimals becomes "005", then "0.05".
    auto digits = juce::String (std::llabs (n)).paddedLeft ('0', decimals + 1);
    auto text = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);
    // The sign comes from the rounded number, so -0.3 rounds to 0 and shows no minus.
    if (n < 0)
        text = "-" + text;
    // This cuts without rounding, and a minus sign counts as one of the characters.
    return text.substring (0, maximumCharacters);
}

float leadingNumber (const juce::String& text)
{
    return static_cast<float> (QVR::readLeadingNumber (text));
}
} // namespace

// The default 0.705 is stored as a float just below that value, so it scales to slightly under
// 70.5, rounds to 70 and reads "0.70". The length passed in is ignored; four characters is the
// fixed limit.
juce::String knobValueToText (float value, int)
{
    return fixedPointText (static_cast<double> (value) * 100.0, 2, 4);
}

float knobTextToValue (const juce::String& text)
{
    return leadingNumber (text) * 0.1f;
}

// Only the number is cut to four characters, and the unit is added afterwards. 0.5 scales to 500
// and gives "50.0 %"; 1.0 scales to 1000, and its "100.0" loses the last zero.
juce::String mixValueToText (float value, int)
{
    const float percent = value * 100.0f;
    return fixedPointText (static_cast<double> (percent) * 10.0, 1, 4) + " %";
}

float mixTextToValue (const juce::String& text)
{
    return leadingNumber (text) * 0.01f;
}

//==============================================================================
QVR::ProductInfo ztkr3ProductInfo()
{
    return {JucePlugin_Name, JucePlugin_VersionString, ZTKR3_BUILD_NUMBER};
}

ZTKR3Processor::ZTKR3Processor (std::unique_ptr<QVR::BaseDsp> engine)
    : QVR::BaseProcessor (ztkr3ProductInfo(), std::move (engine))
{
    // Virtual calls made in the base constructor would not reach this class's createParameters and
    // createPresets, so setup that relies on them has to start from this body.
    initialise();
}

ZTKR3Processor::~ZTKR3Processor() = default;

juce::AudioProcessorEditor* ZTKR3Processor::createEditor()
{
    return new ZTKR3Editor (*this);
}

// A choice parameter's default is an index into its names: 1 is "On" or "In", 0 is the first name
// of a three-way switch. The program "Default" repeats these defaults as separate literals, so a
// change here does not reach it.
void ZTKR3Processor::createParameters()
{
    createChoicesParameter (ZTKR3Parameter::power, "Power", onOff(), 1, versionHint, automatable);
    createChoicesParameter (ZTKR3Parameter::phase, "Phase", {"Out", "In"}, 1, versionHint, automatable);
    createChoicesParameter (ZTKR3Parameter::cab, "Cab", onOff(), 1, versionHint, automatable);
    createChoicesParameter (ZTKR3Parameter::mic, "Mic", juce::StringArray (SWITCH_CHOICES[0], 3), 0, versionHint,
                            automatable);
    createChoicesParameter (ZTKR3Parameter::mod, "Mod", juce::StringArray (SWITCH_CHOICES[1], 3), 0, versionHint,
                            automatable);
    createChoicesParameter (ZTKR3Parameter::amp, "Amp", juce::StringArray (SWITCH_CHOICES[2], 3), 0, versionHint,
                            automatable);
    createFloatParameter (ZTKR3Parameter::level, "Level", 0.5f, knobValueToText, knobTextToValue, versionHint,
                          automatable);
    createFloatParameter (ZTKR3Parameter::treble, "Treble", 0.705f, knobValueToText, knobTextToValue, versionHint,
                          automatable);
    createFloatParameter (ZTKR3Parameter::bass, "Bass", 0.705f, knobValueToText, knobTextToValue, versionHint,
                          automatable);
    createFloatParameter (ZTKR3Parameter::drive, "Drive", 0.5f, knobValueToText, knobTextToValue, versionHint,
                          automatable);
    createFloatParameter (ZTKR3Parameter::mix, "Mix", 1.0f, mixValueToText, mixTextToValue, versionHint, automatable);
}

void ZTKR3Processor::createPresets()
{
    //                       Power Phase Cab  Mic   Mod   Amp   Level      Treble     Bass       Drive      Mix
    addPreset ("Default", {1, 1, 1, 0.0f, 0.0f, 0.0f, 0.5f, 0.705f, 0.705f, 0.5f, 1});
    addPreset ("Bass Man", {1, 1, 1, 0.0f, 0.0f, 0.0f, 0.719496f, 0.705f, 0.705f, 0.5f, 1});
    addPreset ("Funk", {1, 1, 1, 0.5f, 0.0f, 0.0f, 0.642667f, 0.823093f, 0.829307f, 0.298864f, 1});
    // Mic, Mod and Amp are written on a 0..1 scale, where 0, 0.5 and 1 stand for the first, second
    // and third choice. This row therefore means Center, Hi Gain and British.
    addPreset ("Plexi", {1, 1, 1, 0.5f, 0.5f, 0.5f, 0.393519f, 0.705f, 0.705f, 0.5f, 1});
    addPreset ("Tamblo", {1, 1, 1, 0.5f, 0.5f, 0.0f, 0.393519f, 0.705f, 0.705f, 0.37587f, 1});
    addPreset ("Boogie", {1, 1, 1, 1.0f, 1.0f, 1.0f, 0.362003f, 0.705f, 0.705f, 0.5f, 1});
    // Bass at 1.0 is the knob's end stop, which potFraction turns into 0.001 and not 0, so the
    // tone stack keeps its fifth-order terms.
    addPreset ("Blues Break", {1, 1, 1, 0.0f, 0.0f, 0.5f, 0.376722f, 0.778118f, 1.0f, 0.5f, 1});
    addPreset ("Orlen", {1, 1, 1, 1.0f, 1.0f, 0.5f, 0.362003f, 0.705f, 0.705f, 1.0f, 1});
    addPreset ("Slap Bass", {1, 1, 1, 1.0f, 0.0f, 0.0f, 0.659055f, 0.705f, 0.705f, 0.186612f, 1});
    addPreset ("Metall", {1, 1, 1, 1.0f, 1.0f, 1.0f, 0.376722f, 0.828153f, 0.823732f, 1.0f, 1});
    addPreset ("SVT Bass", {1, 1, 1, 1.0f, 0.0f, 0.0f, 0.376722f, 0.705f, 0.705f, 0.5f, 1});
    addPreset ("Killer Metal", {1, 1, 1, 0.5f, 1.0f, 1.0f, 0.376722f, 0.766257f, 1.0f, 1.0f, 1});
    addPreset ("King Bass", {1, 1, 1, 0.5f, 0.5f, 0.0f, 0.376722f, 0.818015f, 0.763132f, 0.389062f, 1});
}

// The factory function that JUCE's plug-in wrappers call for each instance; the caller owns the
// result. The default constructor argument supplies the product's own engine.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZTKR3Processor();
}
