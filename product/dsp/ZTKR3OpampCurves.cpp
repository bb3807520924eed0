#include "ZTKR3OpampCurves.h"

#include <algorithm>

namespace QVR
{

#if QVR_PAIR_SSE2
namespace
{
SlopeTable withSlopes (const OpampTable& table) noexcept
{
    SlopeTable result;
    for (int i = 0; i < 2048; ++i)
    {
        const double value = table.values[i];
        result.entries[i][0] = value;
        result.entries[i][1] = (i < 2047 ? table.values[i + 1] : value) - value;
    }
    return result;
}
} // namespace

const SlopeTable slopeTables[7] = {withSlopes (ZTKR3OPAMP1A), withSlopes (ZTKR3OPAMP1B), withSlopes (ZTKR3OPAMP2),
                                   withSlopes (ZTKR3OPAMP3),  withSlopes (ZTKR3OPAMP4),  withSlopes (ZTKR3OPAMP5),
                                   withSlopes (ZTKR3OPAMP6)};
#endif

} // namespace QVR
