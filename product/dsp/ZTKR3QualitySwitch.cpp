#include "ZTKR3QualitySwitch.h"

#include "ZTKR3Chain.h"

namespace QVR
{

namespace
{
constexpr double oversamplingBelow4x = 50000.0;  // Hz: host rates below this run 4x at Standard
constexpr double oversamplingBelow2x = 100000.0; // Hz: below this 2x, else 1x
/** After a change the whole chain starts from rest: its coupling high-passes need this long before
    the wet output comes back, or their start would push the curves past the settled level. */
constexpr double settleSeconds = 0.06;
} // namespace

int QualitySwitch::factorAt (double hostRate, Quality quality) noexcept
{
    if (quality == Quality::high)
        return highFactor;
    if (quality == Quality::highest)
        return highestFactor;
    return hostRate < oversamplingBelow4x ? standardFactor : (hostRate < oversamplingBelow2x ? standardFactor / 2 : 1);
}

namespace
{
/** f (form) for the form of the curves (ZTKR3CurveForms.h) that a quality runs. */
template <typename F> auto withCurvesOf (Quality quality, const F& f) noexcept
{
    if (quality == Quality::high)
        return f (HighCurves{});
    if (quality == Quality::highest)
        return f (AntialiasedCurves{});
    return f (PlainCurves{});
}
} // namespace

int QualitySwitch::curveMeansInSeries (Quality quality) noexcept
{
    return withCurvesOf (quality, [] (auto form) { return meansInSeries<decltype (form)>; });
}

Sharpening QualitySwitch::sharpening (Quality quality) noexcept
{
    return withCurvesOf (quality, [] (auto form) { return decltype (form)::sharpening; });
}

// The decimator holds one host sample of values beyond the pass: it can read no further ahead.
static_assert (meansDelayValues<HighCurves> <= QualitySwitch::highFactor &&
               meansDelayValues<AntialiasedCurves> <= QualitySwitch::highestFactor);

void QualitySwitch::prepare (double hostRate)
{
    for (int q = 0; q < numQualities; ++q)
        filters[(std::size_t)q].design (
            factorAt (hostRate, (Quality)q),
            withCurvesOf ((Quality)q, [] (auto form) { return meansDelayValues<decltype (form)>; }));
    sampler.use (filters[(std::size_t)inForce]);
    toneMatch.prepare (hostRate);
    duck.prepare (hostRate, settleSeconds);
}

void QualitySwitch::reset() noexcept
{
    sampler.reset();
    toneMatch.reset();
    duck.reset();
    fresh = true;
}

} // namespace QVR
