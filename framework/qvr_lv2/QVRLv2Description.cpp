/*
 * Builds the Turtle text of an LV2 bundle from BundleInfo and a live processor, and writes it to
 * disk. describeBundle() walks the variants and appends each one's part to shared manifest,
 * plug-in and preset streams. Port indices and symbols come from PortLayout, which the running
 * plug-in uses too, so the text and the module agree on port order. The helpers return or stream
 * fragments that are valid only when joined in order: prefixes first, then whole subjects, with
 * describeControl() continuing a port that is still open.
 */
#include "QVRLv2Description.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QVR::Lv2
{

namespace
{
// A Turtle prefix holds only within its own document, so describeBundle() puts this block at the
// head of all four files.
const char* const prefixes = R"(@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .
@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .
@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix foaf:  <http://xmlns.com/foaf/0.1/> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix opts:  <http://lv2plug.in/ns/ext/options#> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .

)";

// Nine significant digits are enough to bring a float back exactly, so 0.1f is written as
// 0.100000001. A whole number such as 2 prints as "2" and becomes "2.0". The 'n' in the search set
// keeps "inf" and "nan" from getting a point.
std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    std::string s = text;
    // A Turtle decimal: "1" would read as an integer, "1e-05" needs no point.
    if (s.find_first_of (".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// Escapes the two characters that would end or alter a Turtle string: the name 5" Cone keeps its
// quote behind a backslash. Other characters pass through unchanged.
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Turns a program name into the last part of a URI: "Warm Room 2" gives "warm-room-2". Changing
// this rule changes the preset URIs, which hosts may have stored.
std::string presetSlug (const juce::String& name)
{
    std::string slug;
    for (auto c : name.toLowerCase())
        slug += juce::CharacterFunctions::isLetterOrDigit (c) ? (char)c : '-';
    return slug;
}

// Names the node that describeProject() defines once and that each variant's lv2:project points
// to; both must build it here to stay linked.
std::string projectUri (const BundleInfo& info)
{
    return info.uri + "#project";
}

/** What the plug-ins share: their maker, as hosts show it. */
std::string describeProject (const BundleInfo& info, const std::string& productName)
{
    return "<" + projectUri (info) + ">\n    a doap:Project ;\n    doap:name " + quoted (productName) +
           " ;\n    doap:maintainer [ foaf:name " + quoted (info.maker) + " ; foaf:homepage <" + info.homepage +
           "> ; foaf:mbox <mailto:" + info.email + "> ] .\n\n";
}

// The manifest and presets.ttl both name a preset through this function, and the host joins the
// two entries by that URI. The variant's URI is part of it, so the mono and stereo presets of one
// program stay apart.
std::string presetUri (const Variant& variant, const juce::String& programName)
{
    return variant.uri + "/preset/" + presetSlug (programName);
}

// Continues a port that describePlugin() has opened: the text starts with " ;" and leaves the
// bracket for the caller to close. Minimum, maximum and default are in the parameter's own terms,
// the same range that Plugin::readControls() clamps to.
void describeControl (std::ostream& out, const juce::RangedAudioParameter& parameter, const BundleInfo& info)
{
    const auto range = controlRange (parameter);
    out << " ;\n        lv2:default " << number (range.defaultValue) << " ;\n        lv2:minimum "
        << number (range.minimum) << " ;\n        lv2:maximum " << number (range.maximum);
    if (!range.choices.isEmpty())
    {
        // A choice parameter's port carries the choice number. Three choices give the scale points
        // 0.0, 1.0 and 2.0, labelled with their texts in the same order.
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        // Toggled means on or off in LV2, so it fits just the controls with two choices, 0 and 1.
        if (range.choices.size() == 2)
            out << " , lv2:toggled";
        for (int c = 0; c < range.choices.size(); ++c)
            out << " ;\n        lv2:scalePoint [ rdfs:label " << quoted (range.choices[c].toStdString())
                << " ; rdf:value " << number (c) << " ]";
    }
    // Units are looked up by parameter ID, and a parameter without an entry simply declares none.
    // The text is written unquoted, so it has to be a Turtle term such as units:coef.
    if (auto unit = info.units.find (parameter.getParameterID().toStdString()); unit != info.units.end())
        out << " ;\n        units:unit " << unit->second;
}

// Writes one variant as a single subject, from its first line to the closing " .". Both variants
// are described from the same processor; what differs is the URI, the name and the number of audio
// ports.
std::string describePlugin (const Variant& variant, const BundleInfo& info, const BaseProcessor& processor)
{
    std::ostringstream out;
    out << "<" << variant.uri << ">\n    a lv2:Plugin";
    for (const auto& c : info.classes)
        out << " , " << c;
    out << " ;\n    doap:name " << quoted (variant.name) << " ;\n    lv2:project <" << projectUri (info)
        << "> ;\n    lv2:minorVersion " << info.minorVersion << " ;\n    lv2:microVersion " << info.microVersion
        << " ;\n    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
           "    opts:supportedOption bufsz:maxBlockLength ;\n    lv2:extensionData state:interface ;\n    ui:ui <"
        << uiUri (info.uri) << "> ;\n    lv2:port";

    const PortLayout layout (variant.numChannels, processor);
    const auto& ports = layout.ports();
    // The loop index becomes lv2:index, the number the host later passes to connectPort(), so
    // ports must be written in the layout's own order.
    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& port = ports[i];
        out << (i == 0 ? " " : " , ") << "[\n        a ";
        switch (port.kind)
        {
        case Port::Kind::audioInput:
            out << "lv2:InputPort , lv2:AudioPort";
            break;
        case Port::Kind::audioOutput:
            out << "lv2:OutputPort , lv2:AudioPort";
            break;
        case Port::Kind::latency:
            out << "lv2:OutputPort , lv2:ControlPort";
            break;
        // Parameters, freewheeling and enabled share this case, since the host writes all three.
        default:
            out << "lv2:InputPort , lv2:ControlPort";
            break;
        }
        out << " ;\n        lv2:index " << i << " ;\n        lv2:symbol " << quoted (port.symbol)
            << " ;\n        lv2:name " << quoted (port.name);
        // The second switch adds what differs after the shared index, symbol and name. Audio ports
        // take the default and need nothing more.
        switch (port.kind)
        {
        case Port::Kind::parameter:
            // For a parameter port channelOrParameter is the parameter's index; for an audio port
            // it would be the channel.
            describeControl (out, *processor.getDeclaredParameter (port.channelOrParameter), info);
            break;
        case Port::Kind::latency:
            out << " ;\n        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency , "
                   "lv2:integer , pprops:notOnGUI ;\n        lv2:minimum 0 ;\n        lv2:maximum 8192 ;\n"
                   "        units:unit units:frame";
            break;
        case Port::Kind::freeWheeling:
            out << " ;\n        lv2:designation lv2:freeWheeling ;\n        lv2:portProperty lv2:toggled , "
                   "pprops:notOnGUI ;\n        lv2:default 0 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1";
            break;
        case Port::Kind::enabled:
            out << " ;\n        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled , "
                   "lv2:integer ;\n        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1";
            break;
        default:
            break;
        }
        out << "\n    ]";
    }
    out << " .\n\n";
    return out.str();
}

// Writes every factory program as a preset for this variant, listing parameter ports only.
// Latency, freewheeling and enabled belong to the host's session and stay out of presets.
std::string describePresets (const Variant& variant, BaseProcessor& processor)
{
    std::ostringstream out;
    const PortLayout layout (variant.numChannels, processor);
    for (int program = 0; program < processor.getNumFactoryPrograms(); ++program)
    {
        const auto name = processor.getProgramName (program);
        out << "<" << presetUri (variant, name) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << variant.uri
            << "> ;\n    rdfs:label " << quoted (name.toStdString()) << " ;\n    lv2:port";
        for (int p = 0; p < layout.numParameters(); ++p)
        {
            const auto& parameter = *processor.getDeclaredParameter (p);
            // Factory values are stored normalised while ports carry real values, so each is
            // converted first. On a linear range from -12 to 12, a stored 0.75 becomes 6.
            const float value = parameter.convertFrom0to1 (processor.getFactoryProgramValue (program, p));
            // The symbol is taken from the layout rather than built again, so it matches the one
            // declared in plugins.ttl.
            out << (p == 0 ? " " : " , ") << "[ lv2:symbol "
                << quoted (layout.ports()[(size_t)layout.parameterPort (p)].symbol) << " ; pset:value "
                << number (value) << " ]";
        }
        out << " .\n\n";
    }
    return out.str();
}
} // namespace

// The manifest holds just enough for a host to find the plug-ins, presets and panel; rdfs:seeAlso
// sends it to the other files for the details.
std::map<std::string, std::string> describeBundle (const BundleInfo& info, BaseProcessor& processor)
{
    const auto all = variants (info.uri, processor.getName().toStdString());
    std::ostringstream manifest, plugins, presets;
    manifest << prefixes;
    plugins << prefixes << describeProject (info, processor.getName().toStdString());
    presets << prefixes;

    for (const auto& variant : all)
    {
        manifest << "<" << variant.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << info.binary
                 << "> ;\n    rdfs:seeAlso <plugins.ttl> .\n\n";
        // Presets must be announced in the manifest as well, because hosts discover bundle
        // contents from there before they load presets.ttl.
        for (int program = 0; program < processor.getNumFactoryPrograms(); ++program)
            manifest << "<" << presetUri (variant, processor.getProgramName (program)) << ">\n    a pset:Preset ;\n"
                     << "    lv2:appliesTo <" << variant.uri << "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
        plugins << describePlugin (variant, info, processor);
        presets << describePresets (variant, processor);
    }

    // The panel is written once, after the loop, since all variants name the same uiUri(). It
    // lives in the same binary as the plug-ins.
    manifest << "<" << uiUri (info.uri) << ">\n    a ui:X11UI ;\n    ui:binary <" << info.binary
             << "> ;\n    rdfs:seeAlso <ui.ttl> .\n";

    std::ostringstream uiText;
    // The panel depends on the host for its parent window and for regular idle calls, so both are
    // required; resizing and touch are optional.
    uiText << prefixes << "<" << uiUri (info.uri)
           << ">\n    a ui:X11UI ;\n    lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
              "    lv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
              "    lv2:extensionData ui:idleInterface .\n";

    return {{"manifest.ttl", manifest.str()},
            {"plugins.ttl", plugins.str()},
            {"presets.ttl", presets.str()},
            {"ui.ttl", uiText.str()}};
}

// Files are replaced one by one in name order. If one fails, those before it are already written,
// so after an exception the folder may hold a mix of new and old text.
void writeBundle (const std::filesystem::path& folder, const BundleInfo& info, BaseProcessor& processor)
{
    std::filesystem::create_directories (folder);
    for (const auto& [name, text] : describeBundle (info, processor))
    {
        // Binary mode keeps the line feeds as they are on every platform.
        std::ofstream file (folder / name, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushing here brings out errors of the buffered write while they can still be reported;
        // the destructor would drop them. A file that did not open is caught too, as its stream is
        // already in a failed state.
        if (!file.flush())
            throw std::runtime_error ("cannot write " + (folder / name).string());
    }
}

} // namespace QVR::Lv2
