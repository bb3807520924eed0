#include "ZTKR3OpampCurves.h"

#include <algorithm>
#include <iterator>

namespace QVR
{

#if QVR_PAIR_SSE2
namespace
{
NeighbourTable withNeighbours (const OpampTable& table) noexcept
{
    NeighbourTable result;
    std::copy (std::begin (table.values), std::end (table.values), result.values);
    result.values[2048] = table.values[2047];
    return result;
}
} // namespace

const NeighbourTable neighbourTables[7] = {withNeighbours (ZTKR3OPAMP1A), withNeighbours (ZTKR3OPAMP1B),
                                           withNeighbours (ZTKR3OPAMP2),  withNeighbours (ZTKR3OPAMP3),
                                           withNeighbours (ZTKR3OPAMP4),  withNeighbours (ZTKR3OPAMP5),
                                           withNeighbours (ZTKR3OPAMP6)};
#endif

} // namespace QVR
