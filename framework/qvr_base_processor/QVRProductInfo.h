#pragma once

#include <juce_core/juce_core.h>

namespace QVR
{

/** What a product tells the maker's framework about itself. */
struct ProductInfo
{
    juce::String name;        // as hosts list it, e.g. "ZT-KR3"
    juce::String version;     // from the build, e.g. "3.0.0"
    juce::String buildNumber; // e.g. "336"
};

} // namespace QVR
