#include "ZTKR3QualitySwitch.h"

namespace QVR
{

namespace
{
constexpr double oversamplingBelow4x = 50000.0;  // Hz: host rates below this run 4x at Standard
constexpr double oversamplingBelow2x = 100000.0; // Hz: below this 2x, else 1x
constexpr int qualityMultiplier[numQualities] = {1, 4, 8};
/** Hz: below this Highest doubles again, to 64x, as 32x leaves the high-gain programs' folded
    7149 Hz harmonics less than 45 dB down at 44.1 kHz. */
constexpr double highestAt64xBelow = 48000.0;
/** After a change the whole chain starts from rest: its coupling high-passes need this long before
    the wet output comes back, or their start would push the curves past the settled level. */
constexpr double settleSeconds = 0.06;
} // namespace

int QualitySwitch::factorAt (double hostRate, Quality quality) noexcept
{
    const int standard = hostRate < oversamplingBelow4x ? 4 : (hostRate < oversamplingBelow2x ? 2 : 1);
    const bool highestAt64x = quality == Quality::highest && hostRate < highestAt64xBelow;
    return standard * (highestAt64x ? 16 : qualityMultiplier[(int)quality]);
}

void QualitySwitch::prepare (double hostRate)
{
    for (int q = 0; q < numQualities; ++q)
        oversamplers[(std::size_t)q].design (factorAt (hostRate, (Quality)q));
    toneMatch.prepare (hostRate);
    duck.prepare (hostRate, settleSeconds);
}

void QualitySwitch::reset() noexcept
{
    for (auto& o : oversamplers)
        o.reset();
    toneMatch.reset();
    duck.reset();
    fresh = true;
}

} // namespace QVR
