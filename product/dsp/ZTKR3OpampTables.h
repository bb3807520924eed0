#pragma once

#include <algorithm>
#include <cmath>

namespace QVR
{

/** Entries of every op-amp table; the last segment runs from opampLastSegment to the last entry. */
constexpr int opampEntries = 2048, opampLastSegment = opampEntries - 2;

/** One op-amp stage's static transfer curve: its output for opampEntries inputs spaced evenly
    from -9 (entry 0) to +9 (the last entry). */
struct OpampTable
{
    double values[opampEntries];
};

/** Table position per input volt, as a fraction of the table (0.5 at input 0): the same in
    every table. */
constexpr double opampInputScale = 0.0555555556;

/** The same in entries: the position of input x is x * opampEntriesPerVolt + opampRestEntry. */
constexpr double opampLastEntry = opampEntries - 1;
constexpr double opampEntriesPerVolt = opampInputScale * opampLastEntry, opampRestEntry = 0.5 * opampLastEntry;

extern const OpampTable ZTKR3OPAMP1A, ZTKR3OPAMP1B, ZTKR3OPAMP2, ZTKR3OPAMP3, ZTKR3OPAMP4, ZTKR3OPAMP5, ZTKR3OPAMP6;

/** Rest output (volts, the output at input 0) of ZTKR3OPAMP1A, 1B, 2, 3, 4, 5 and 6, in that
    order: values[1023] + 0.5 * (values[1024] - values[1023]) of each table, exactly. The chain
    subtracts it after every lookup so that a stage at rest outputs 0. */
inline constexpr double opampOffset[7] = {
    4.333256, 4.9304334999999995, 4.2430710000000005, 4.4419865000000005, 4.355722999999999, 4.672644, 4.339486};

/** The stage's output for input x, interpolated linearly between neighbouring entries and
    clamped at both rails. A NaN input reads as 0. Audio thread, no side effects. */
inline double opampLookup (const OpampTable& table, double x) noexcept
{
    const auto position = (std::isnan (x) ? 0.0 : x) * opampEntriesPerVolt + opampRestEntry;
    const auto p = std::min (std::max (0.0, position), opampLastEntry);
    const auto i = (int)p;
    const auto j = std::min (i, opampLastSegment);
    const auto f = p - i;
    return table.values[i] + f * (table.values[j + 1] - table.values[i]);
}

} // namespace QVR
