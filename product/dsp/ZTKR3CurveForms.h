#pragma once

// The two forms the op-amp curves take in the chain, chosen when the block code is compiled:
// plain (Standard) and antialiased (High and Highest; README, Inside the engine).

#include "ZTKR3OpampCurves.h"
#include "qvr_dsp/QVRSections.h"

#include <cmath>
#include <utility>

namespace QVR
{

/** A curve's memory between values: the input's table position (less the rest entry, so that
    cleared states are at rest) and the antiderivative there in `s[0]`, the curve's output there
    in s[1].s1 (s[1].s2 is free for the stage). */
constexpr std::size_t curveSections = 2;

/** A sharpening after each antialiased curve: x + lead (x - x') + trim (x - 2 x' + x''), which
    leads by `lead` of a value at low frequencies and lifts by (lead (1 + lead) - 2 trim) w^2. */
struct Sharpening
{
    double lead, trim;
};
/** High's: a third of a value, so the six curves delay one whole value, and a lift that brings the
    demo's top within 0.1 dB of Standard's. Taking back just the small signal's cos (pi f / rate),
    w^2 / 4, left it 0.2 dB brighter at 16 kHz: the curves' means pass their harmonics brighter. */
constexpr Sharpening highSharpening{1.0 / 3, 0.05};

struct PlainCurves
{
    template <OpampStage stage, typename V> QVR_HOT_INLINE static V curve (DSP::Section<V>*, V x) noexcept
    {
        return opamp<stage> (x);
    }

    /** Both stage-1 curves at one input; s holds curveSections + 1 sections. */
    template <typename V> QVR_HOT_INLINE static std::pair<V, V> stage1 (DSP::Section<V>*, V x) noexcept
    {
        return stage1Curves (x);
    }

    /** A signal that goes around a curve, in step with it. */
    template <typename V> QVR_HOT_INLINE static V around (V& /*before*/, V x) noexcept { return x; }

    /** A curve stage's output, sharpened back where the curve's mean rolled it off. */
    template <typename V> QVR_HOT_INLINE static V sharpen (DSP::Section<V>&, V x) noexcept { return x; }
};

struct AntialiasedCurves
{
    /** Below this step of the table position (entries) the mean is taken as the average of the
        two outputs: there the antiderivative's difference would be mostly rounding. The
        difference from the exact mean is below 1e-5 V even across the tables' sharpest bend. */
    static constexpr double minStep = 0.01;

    template <OpampStage stage, typename V> QVR_HOT_INLINE static V curve (DSP::Section<V>* s, V x) noexcept
    {
        const auto at = positionOf (x);
        const V step = at.fromRest - s[0].s1;
        s[0].s1 = at.fromRest;
        return mean (step, curvePoint<stage> (at), s[0].s2, s[1].s1);
    }

    template <typename V> QVR_HOT_INLINE static std::pair<V, V> stage1 (DSP::Section<V>* s, V x) noexcept
    {
        const auto at = positionOf (x);
        const V step = at.fromRest - s[0].s1;
        s[0].s1 = at.fromRest;
        const V a = mean (step, curvePoint<opamp1A> (at), s[0].s2, s[1].s1);
        const V b = mean (step, curvePoint<opamp1B> (at), s[1].s2, s[2].s1);
        return {a, b};
    }

    template <typename V> QVR_HOT_INLINE static V around (V& before, V x) noexcept
    {
        const V y = (x + before) * V (0.5);
        before = x;
        return y;
    }

    template <typename V> QVR_HOT_INLINE static V sharpen (DSP::Section<V>&, V x) noexcept { return x; }

private:
    /** A curve's output and antiderivative at one input. */
    template <typename V> struct Point
    {
        V value, integral;
    };

    /** The curve's mean over a step of the table position to `point`; the state moves on to it. */
    template <typename V> QVR_HOT_INLINE static V mean (V step, Point<V> point, V& lastIntegral, V& lastValue) noexcept
    {
        const V y = pickMean (step, (point.integral - lastIntegral) / step, (point.value + lastValue) * V (0.5));
        lastIntegral = point.integral;
        lastValue = point.value;
        return y;
    }

    QVR_HOT_INLINE static double pickMean (double step, double ratio, double average) noexcept
    {
        return std::abs (step) < minStep ? average : ratio;
    }

    // Positions beyond the table are held within this many entries of it, so that the
    // antiderivative stays finite.
    static constexpr double rawLimit = 1.0e9;

    /** An input's table position, not clamped to the table: from the rest entry, and raw. */
    struct ScalarAt
    {
        double fromRest, raw;
    };
    QVR_HOT_INLINE static ScalarAt positionOf (double x) noexcept
    {
        const double fromRest =
            std::min (std::max ((std::isnan (x) ? 0.0 : x) * opampEntriesPerVolt, -rawLimit), rawLimit);
        return {fromRest, fromRest + opampRestEntry};
    }

    /** Between entries i and i + 1 the antiderivative is the one at entry i plus the trapezoid
        from there; beyond either end of the table the curve holds its last value. */
    template <OpampStage stage> QVR_HOT_INLINE static Point<double> curvePoint (ScalarAt at) noexcept
    {
        const auto& values = opampTables[stage]->values;
        const double p = std::min (std::max (0.0, at.raw), opampLastEntry);
        const int i = (int)p;
        const double u = values[i] - opampOffset[stage];
        const double y = u + (p - i) * (values[std::min (i, opampLastSegment) + 1] - values[i]);
        return {y, integralTables[stage].entries[i] + (at.raw - i) * (u + y) * 0.5};
    }

#if QVR_PAIR_SSE2
    QVR_HOT_INLINE static DSP::Pair pickMean (DSP::Pair step, DSP::Pair ratio, DSP::Pair average) noexcept
    {
        const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), step.v);
        const __m128d small = _mm_cmplt_pd (magnitude, _mm_set1_pd (minStep));
        return DSP::Pair (_mm_or_pd (_mm_and_pd (small, average.v), _mm_andnot_pd (small, ratio.v)));
    }

    struct PairAt
    {
        PairPosition at;
        DSP::Pair fromRest, raw;
    };
    QVR_HOT_INLINE static PairAt positionOf (DSP::Pair x) noexcept
    {
        const __m128d scaled = _mm_mul_pd (finiteInput (x), _mm_set1_pd (opampEntriesPerVolt));
        const __m128d fromRest = _mm_min_pd (_mm_max_pd (scaled, _mm_set1_pd (-rawLimit)), _mm_set1_pd (rawLimit));
        const __m128d raw = _mm_add_pd (fromRest, _mm_set1_pd (opampRestEntry));
        return {tablePositionAt (raw), DSP::Pair (fromRest), DSP::Pair (raw)};
    }

    template <OpampStage stage> QVR_HOT_INLINE static Point<DSP::Pair> curvePoint (const PairAt& p) noexcept
    {
        const auto& entries = slopeTables[stage].entries;
        const __m128d first = _mm_load_pd (entries[p.at.i0]), second = _mm_load_pd (entries[p.at.i1]);
        const __m128d offset = _mm_set1_pd (opampOffset[stage]);
        const __m128d u = _mm_sub_pd (_mm_unpacklo_pd (first, second), offset);
        const __m128d slope = _mm_unpackhi_pd (first, second);
        const __m128d y = _mm_add_pd (u, _mm_mul_pd (p.at.f, slope));

        const auto& integrals = integralTables[stage].entries;
        const __m128d integral = _mm_loadh_pd (_mm_load_sd (integrals + p.at.i0), integrals + p.at.i1);
        const __m128d along = _mm_sub_pd (p.raw.v, p.at.entry);
        const __m128d g = _mm_add_pd (integral, _mm_mul_pd (_mm_mul_pd (along, _mm_add_pd (u, y)), _mm_set1_pd (0.5)));
        return {DSP::Pair (y), DSP::Pair (g)};
    }
#else
    QVR_HOT_INLINE static DSP::Pair pickMean (DSP::Pair step, DSP::Pair ratio, DSP::Pair average) noexcept
    {
        return {pickMean (step.a, ratio.a, average.a), pickMean (step.b, ratio.b, average.b)};
    }

    struct PairAt
    {
        ScalarAt a, b;
        DSP::Pair fromRest;
    };
    QVR_HOT_INLINE static PairAt positionOf (DSP::Pair x) noexcept
    {
        const auto a = positionOf (x.a), b = positionOf (x.b);
        return {a, b, {a.fromRest, b.fromRest}};
    }

    template <OpampStage stage> QVR_HOT_INLINE static Point<DSP::Pair> curvePoint (const PairAt& p) noexcept
    {
        const auto a = curvePoint<stage> (p.a), b = curvePoint<stage> (p.b);
        return {{a.value, b.value}, {a.integral, b.integral}};
    }
#endif
};

/** High's form: each curve's output sharpened right after it, so that harmonics born in the chain
    get back what its means took from them (at Highest's 8x the tone match after the chain fits). */
struct SharpenedCurves : AntialiasedCurves
{
    /** The last two values in s1 and s2. */
    template <typename V> QVR_HOT_INLINE static V sharpen (DSP::Section<V>& s, V x) noexcept
    {
        const V step = x - s.s1;
        const V y = x + step * V (highSharpening.lead) + (step - (s.s1 - s.s2)) * V (highSharpening.trim);
        s.s2 = s.s1;
        s.s1 = x;
        return y;
    }
};

} // namespace QVR
