#pragma once

#include "QVRLv2Ports.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QVR::Lv2
{

/** What the bundle's description says beyond what the processor tells. */
struct BundleInfo
{
    std::string uri;    // the product's (stereo) plug-in
    std::string binary; // the module's file name in the bundle
    std::string maker, homepage, email;
    int minorVersion = 0, microVersion = 0;
    std::vector<std::string> classes;         // e.g. "lv2:AmplifierPlugin"
    std::map<std::string, std::string> units; // parameter name to unit, e.g. "Mix" -> "units:coef"
};

/** The Turtle files of the bundle: manifest.ttl, plugins.ttl (every variant with its ports),
    presets.ttl (the factory programs as port values, for every variant) and ui.ttl, as file name
    and text. */
std::map<std::string, std::string> describeBundle (const BundleInfo& info, BaseProcessor& processor);

/** Writes them into the bundle folder. Throws std::runtime_error where a file cannot be written. */
void writeBundle (const std::filesystem::path& folder, const BundleInfo& info, BaseProcessor& processor);

} // namespace QVR::Lv2
