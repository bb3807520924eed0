#pragma once

// The op-amp stages' transfer curves for the block code: one channel (double) or a stereo pair
// (Pair) per lookup, with the same arithmetic as opampLookup, minus the stage's rest output.

#include "ZTKR3OpampTables.h"
#include "qvr_dsp/QVRLanes.h"

#include <utility>

namespace QVR
{

/** The op-amp tables, in the order of opampOffset. */
enum OpampStage
{
    opamp1A,
    opamp1B,
    opamp2,
    opamp3,
    opamp4,
    opamp5,
    opamp6
};

inline const OpampTable* const opampTables[] = {&ZTKR3OPAMP1A, &ZTKR3OPAMP1B, &ZTKR3OPAMP2, &ZTKR3OPAMP3,
                                                &ZTKR3OPAMP4,  &ZTKR3OPAMP5,  &ZTKR3OPAMP6};

/** An op-amp stage's output around its rest value. */
template <OpampStage stage> QVR_HOT_INLINE double opamp (double x) noexcept
{
    return opampLookup (*opampTables[stage], x) - opampOffset[stage];
}

/** A table's antiderivative at its entries: entry i holds the integral of the curve, less its rest
    output, from the rest entry (where the curve is 0) to entry i, in volts times entries. The
    curve is linear between entries, so the trapezoids that add up to it are exact. */
struct IntegralTable
{
    alignas (16) double entries[opampEntries];
};

/** The seven antiderivatives, in the order of opampOffset (built when the library loads). */
extern const IntegralTable integralTables[7];

#if QVR_PAIR_SSE2
/** A table's entries, each beside its step to the next one (0 after the last): the two numbers
    that opampLookup interpolates with, loaded together. */
struct SlopeTable
{
    alignas (16) double entries[opampEntries][2];
};

/** The seven tables with slopes, in the order of opampOffset (built when the library loads). */
extern const SlopeTable slopeTables[7];

/** Where an input falls in a table (opampLookup's first steps) for both lanes at once:
    the entries i to interpolate from and the fraction f towards the next one (0 at the last). */
struct PairPosition
{
    __m128d f, entry; // entry: i0 and i1 as doubles
    unsigned i0, i1;
};

/** An input with NaN read as 0. */
QVR_HOT_INLINE __m128d finiteInput (DSP::Pair x) noexcept
{
    return _mm_and_pd (x.v, _mm_cmpord_pd (x.v, x.v));
}

/** Where a position in entries (not NaN, not yet clamped) falls in the table. */
QVR_HOT_INLINE PairPosition tablePositionAt (__m128d position) noexcept
{
    const __m128d p = _mm_min_pd (_mm_max_pd (position, _mm_setzero_pd()), _mm_set1_pd (opampLastEntry));
    const __m128i i = _mm_cvttpd_epi32 (p);
    const auto both = (unsigned long long)_mm_cvtsi128_si64 (i);
    const __m128d entry = _mm_cvtepi32_pd (i);
    return {_mm_sub_pd (p, entry), entry, (unsigned)both, (unsigned)(both >> 32)};
}

QVR_HOT_INLINE PairPosition tablePosition (DSP::Pair x) noexcept
{
    return tablePositionAt (
        _mm_add_pd (_mm_mul_pd (finiteInput (x), _mm_set1_pd (opampEntriesPerVolt)), _mm_set1_pd (opampRestEntry)));
}

template <OpampStage stage> QVR_HOT_INLINE DSP::Pair opamp (const PairPosition& at) noexcept
{
    const auto& entries = slopeTables[stage].entries;
    const __m128d first = _mm_load_pd (entries[at.i0]), second = _mm_load_pd (entries[at.i1]);
    const __m128d value = _mm_unpacklo_pd (first, second);
    const __m128d slope = _mm_unpackhi_pd (first, second);
    const __m128d result = _mm_add_pd (value, _mm_mul_pd (at.f, slope));
    return DSP::Pair (_mm_sub_pd (result, _mm_set1_pd (opampOffset[stage])));
}

/** opampLookup on both lanes, minus the rest output. */
template <OpampStage stage> QVR_HOT_INLINE DSP::Pair opamp (DSP::Pair x) noexcept
{
    return opamp<stage> (tablePosition (x));
}

/** Both stage-1 curves at one input: the position is found once. */
QVR_HOT_INLINE std::pair<DSP::Pair, DSP::Pair> stage1Curves (DSP::Pair x) noexcept
{
    const auto at = tablePosition (x);
    return {opamp<opamp1A> (at), opamp<opamp1B> (at)};
}
#else
template <OpampStage stage> QVR_HOT_INLINE DSP::Pair opamp (DSP::Pair x) noexcept
{
    return {opamp<stage> (x.a), opamp<stage> (x.b)};
}

QVR_HOT_INLINE std::pair<DSP::Pair, DSP::Pair> stage1Curves (DSP::Pair x) noexcept
{
    return {opamp<opamp1A> (x), opamp<opamp1B> (x)};
}
#endif

QVR_HOT_INLINE std::pair<double, double> stage1Curves (double x) noexcept
{
    return {opamp<opamp1A> (x), opamp<opamp1B> (x)};
}

} // namespace QVR
