#pragma once

#include <string>
#include <vector>

namespace ZTKR3Programs
{

struct Program
{
    std::string name;
    std::vector<float> values; // real values in parameter order, as the engine takes them
};

/** The factory programs, read from the plug-in itself. */
std::vector<Program> factoryPrograms();

} // namespace ZTKR3Programs
