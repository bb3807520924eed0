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

#if QVR_PAIR_SSE2
/** A table's entries with the last one repeated, so that every entry and the one opampLookup
    interpolates towards sit side by side and load together. */
struct NeighbourTable
{
    double values[2049];
};

/** The seven tables with neighbours, in the order of opampOffset (built when the library loads). */
extern const NeighbourTable neighbourTables[7];

/** Where an input falls in a table (opampLookup's first three steps) for both lanes at once:
    the entries i to interpolate from and the fraction f towards the next one (0 at the last). */
struct PairPosition
{
    __m128d f;
    unsigned i0, i1;
};

QVR_HOT_INLINE PairPosition tablePosition (DSP::Pair x) noexcept
{
    const __m128d lastEntry = _mm_set1_pd (2047.0);
    const __m128d input = _mm_and_pd (x.v, _mm_cmpord_pd (x.v, x.v)); // NaN reads as 0
    const __m128d u = _mm_add_pd (_mm_mul_pd (input, _mm_set1_pd (opampInputScale)), _mm_set1_pd (0.5));
    // Beyond u = 1 the product passes 2047, so the lower clamp and the cap give the same position.
    const __m128d p = _mm_min_pd (_mm_mul_pd (_mm_max_pd (u, _mm_setzero_pd()), lastEntry), lastEntry);
    const __m128i i = _mm_cvttpd_epi32 (p);
    const auto both = (unsigned long long)_mm_cvtsi128_si64 (i);
    return {_mm_sub_pd (p, _mm_cvtepi32_pd (i)), (unsigned)both, (unsigned)(both >> 32)};
}

template <OpampStage stage> QVR_HOT_INLINE DSP::Pair opamp (const PairPosition& at) noexcept
{
    const double* values = neighbourTables[stage].values;
    const __m128d first = _mm_loadu_pd (values + at.i0), second = _mm_loadu_pd (values + at.i1);
    const __m128d lower = _mm_unpacklo_pd (first, second);
    const __m128d upper = _mm_unpackhi_pd (first, second);
    const __m128d result = _mm_add_pd (lower, _mm_mul_pd (at.f, _mm_sub_pd (upper, lower)));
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
