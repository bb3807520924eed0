/*
 * Derives two lookup forms from the op-amp curves when the library loads: running integrals and,
 * with SSE2, each value beside its step, so that one aligned load fetches both. The source tables
 * must hold their values before this runs.
 */
#include "ZTKR3OpampCurves.h"

#include <algorithm>

namespace QVR
{

namespace
{
/** Outwards from the rest entry, trapezoid by trapezoid: the rest entry lies halfway between
    entries 1023 and 1024, where the curve is 0 (its rest output taken off). */
IntegralTable integralOf (const OpampTable& table, double offset) noexcept
{
    IntegralTable result;
    const auto u = [&] (int i) { return table.values[i] - offset; };
    constexpr int above = opampEntries / 2, below = above - 1;
    // Only half a step separates the rest point from this entry, so the area is a triangle: u =
    // 0.004 gives 0.5 * 0.5 * 0.004 = 0.001.
    result.entries[above] = 0.5 * (0.5 * u (above));
    // Integrating leftwards flips the sign: u = -0.004 here also gives +0.001.
    result.entries[below] = -0.5 * (0.5 * u (below));
    for (int i = above; i < opampEntries - 1; ++i)
        result.entries[i + 1] = result.entries[i] + 0.5 * (u (i) + u (i + 1));
    for (int i = below; i > 0; --i)
        result.entries[i - 1] = result.entries[i] - 0.5 * (u (i - 1) + u (i));
    return result;
}
} // namespace

const IntegralTable integralTables[7] = {
    integralOf (ZTKR3OPAMP1A, opampOffset[opamp1A]), integralOf (ZTKR3OPAMP1B, opampOffset[opamp1B]),
    integralOf (ZTKR3OPAMP2, opampOffset[opamp2]),   integralOf (ZTKR3OPAMP3, opampOffset[opamp3]),
    integralOf (ZTKR3OPAMP4, opampOffset[opamp4]),   integralOf (ZTKR3OPAMP5, opampOffset[opamp5]),
    integralOf (ZTKR3OPAMP6, opampOffset[opamp6])};

#if QVR_PAIR_SSE2
namespace
{
// The values keep their rest output, since opamp subtracts opampOffset after interpolating.
SlopeTable withSlopes (const OpampTable& table) noexcept
{
    SlopeTable result;
    for (int i = 0; i < opampEntries; ++i)
    {
        const double value = table.values[i];
        result.entries[i][0] = value;
        // The last entry has no neighbour: its step is 0, and values[2048] is not read.
        result.entries[i][1] = (i < opampEntries - 1 ? table.values[i + 1] : value) - value;
    }
    return result;
}
} // namespace

const SlopeTable slopeTables[7] = {withSlopes (ZTKR3OPAMP1A), withSlopes (ZTKR3OPAMP1B), withSlopes (ZTKR3OPAMP2),
                                   withSlopes (ZTKR3OPAMP3),  withSlopes (ZTKR3OPAMP4),  withSlopes (ZTKR3OPAMP5),
                                   withSlopes (ZTKR3OPAMP6)};
#endif

} // namespace QVR
