#pragma once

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

} // namespace QVR
