#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace QVR
{

/** How hard an engine works against aliasing. Standard is the engine's designed sound; the
    higher ones cost more CPU for cleaner high-gain tones. */
enum class Quality : int
{
    standard,
    high,
    highest
};

constexpr int numQualities = 3;

/** The names users see and the renderer takes, in the order of Quality. */
constexpr const char* qualityNames[numQualities] = {"Standard", "High", "Highest"};

/** The quality a name of qualityNames stands for, in any case; none for any other text. */
inline std::optional<Quality> qualityNamed (std::string_view text) noexcept
{
    const auto sameLetter = [] (char a, char b)
    { return std::tolower ((unsigned char)a) == std::tolower ((unsigned char)b); };
    for (int i = 0; i < numQualities; ++i)
    {
        const std::string_view name = qualityNames[i];
        if (std::equal (text.begin(), text.end(), name.begin(), name.end(), sameLetter))
            return (Quality)i;
    }
    return std::nullopt;
}

} // namespace QVR
