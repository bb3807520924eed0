#pragma once

// The forms the op-amp curves take in the chain, chosen when the block code is compiled: plain
// (Standard), antialiased at the stages that clip hard (High) or everywhere (Highest; README,
// Inside the engine).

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

/** The curves' means, for the forms below. */
struct CurveMeans
{
    /** Below this step of the table position (entries) the mean is taken as the average of the
        two outputs: there the antiderivative's difference would be mostly rounding. The
        difference from the exact mean is below 1e-5 V even across the tables' sharpest bend. */
    static constexpr double minStep = 0.01;

    template <OpampStage stage, OpampStage second, typename V>
    QVR_HOT_INLINE static V curve (DSP::Section<V>* s, V x) noexcept
    {
        const auto at = positionOf (x);
        const V step = at.fromRest - s[0].s1;
        s[0].s1 = at.fromRest;
        return mean (step, curvePoint<stage, second> (at), s[0].s2, s[1].s1);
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

private:
    /** A curve's output and antiderivative at one input. */
    template <typename V> struct Point
    {
        V value, integral;
    };

    /** The curve's mean over a step of the table position to `point`; the state moves on to it. */
    template <typename V> QVR_HOT_INLINE static V mean (V step, Point<V> point, V& lastIntegral, V& lastValue) noexcept
    {
        // The step is known long before the antiderivative: its reciprocal is taken meanwhile,
        // which keeps the division out of the chain from the lookup to the output.
        const V y =
            pickMean (step, (point.integral - lastIntegral) * (V (1.0) / step), (point.value + lastValue) * V (0.5));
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
    template <OpampStage stage, OpampStage second = stage>
    QVR_HOT_INLINE static Point<double> curvePoint (ScalarAt at) noexcept
    {
        static_assert (stage == second, "one channel, one stage");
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

    template <OpampStage stage, OpampStage second = stage>
    QVR_HOT_INLINE static Point<DSP::Pair> curvePoint (const PairAt& p) noexcept
    {
        const __m128d a = _mm_load_pd (slopeTables[stage].entries[p.at.i0]);
        const __m128d b = _mm_load_pd (slopeTables[second].entries[p.at.i1]);
        const __m128d offset = _mm_set_pd (opampOffset[second], opampOffset[stage]);
        const __m128d u = _mm_sub_pd (_mm_unpacklo_pd (a, b), offset);
        const __m128d slope = _mm_unpackhi_pd (a, b);
        const __m128d y = _mm_add_pd (u, _mm_mul_pd (p.at.f, slope));

        const __m128d integral = _mm_loadh_pd (_mm_load_sd (integralTables[stage].entries + p.at.i0),
                                               integralTables[second].entries + p.at.i1);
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

    template <OpampStage stage, OpampStage second = stage>
    QVR_HOT_INLINE static Point<DSP::Pair> curvePoint (const PairAt& p) noexcept
    {
        const auto a = curvePoint<stage> (p.a), b = curvePoint<second> (p.b);
        return {{a.value, b.value}, {a.integral, b.integral}};
    }
#endif
};

/** How an antialiased curve's stage takes back its mean's delay and roll-off:
    x + lead (x - x') + trim (x - 2 x' + x''), which leads by `lead` of a value at low frequencies
    and lifts by (lead (1 + lead) - 2 trim) w^2 at w radians a value. */
struct Sharpening
{
    double lead, trim;
};

/** No sharpening: Standard's and Highest's. */
struct Unsharpened
{
    static constexpr Sharpening sharpening{0.0, 0.0};
};

/** A form of the curves: those of the stages listed are antialiased, each handing on the curve's
    mean between one value and the next (and so half a value late), its stage's output sharpened;
    the others are plain. */
template <typename Sharpen, OpampStage... listed> struct CurvesAntialiasedAt
{
    static constexpr Sharpening sharpening = Sharpen::sharpening;
    static constexpr bool antialiases (int stage) noexcept { return ((stage == listed) || ...); }
    static_assert (antialiases (opamp1A) == antialiases (opamp1B), "stage 1's curves share one position");

    /** The curve of `stage`; in a register of two folded stages, lane 1's is that of `second`. */
    template <OpampStage stage, OpampStage second = stage, typename V>
    QVR_HOT_INLINE static V curve (DSP::Section<V>* s, V x) noexcept
    {
        static_assert (antialiases (stage) == antialiases (second), "folded curves take one form");
        if constexpr (antialiases (stage))
            return CurveMeans::curve<stage, second> (s, x);
        else
        {
            static_assert (stage == second, "plain curves are not folded");
            return opamp<stage> (x);
        }
    }

    /** Both stage-1 curves at one input; s holds curveSections + 1 sections. */
    template <typename V> QVR_HOT_INLINE static std::pair<V, V> stage1 (DSP::Section<V>* s, V x) noexcept
    {
        if constexpr (antialiases (opamp1A))
            return CurveMeans::stage1 (s, x);
        else
            return stage1Curves (x);
    }

    /** The signal that goes around stage 4's curve, in step with it. */
    template <typename V> QVR_HOT_INLINE static V around (V& before, V x) noexcept
    {
        if constexpr (antialiases (opamp4))
            return CurveMeans::around (before, x);
        else
            return x;
    }

    /** An antialiased curve stage's output, its last two values in s1 and s2. */
    template <typename V> QVR_HOT_INLINE static V sharpen (DSP::Section<V>& s, V x) noexcept
    {
        if constexpr (sharpening.lead == 0.0 && sharpening.trim == 0.0)
            return x;
        // As three taps: the older values' share is ready before x comes, which then costs one
        // multiply-add on the way to the output
        constexpr double now = 1.0 + sharpening.lead + sharpening.trim;
        constexpr double last = -(sharpening.lead + 2.0 * sharpening.trim), beforeLast = sharpening.trim;
        const V y = x * V (now) + (s.s1 * V (last) + s.s2 * V (beforeLast));
        s.s2 = s.s1;
        s.s1 = x;
        return y;
    }
};

/** Standard's form. */
using PlainCurves = CurvesAntialiasedAt<Unsharpened>;

/** Highest's form: every curve antialiased. */
using AntialiasedCurves = CurvesAntialiasedAt<Unsharpened, opamp1A, opamp1B, opamp2, opamp3, opamp4, opamp5, opamp6>;

/** High's sharpening: half a value of lead, which takes back the mean's delay (the decimator reads
    no value ahead), and a lift of w^2 / 3, 8/3 of the mean's small-signal roll-off, as the means
    hand on their harmonics darker. The demo through every program is then within 0.03 dB of
    Standard's in every third-octave band to 16 kHz (Slap Bass 0.16 dB). With the same lift and no
    lead, High's aliasing came out up to 1.1 dB higher at 7149 Hz. */
struct HighSharpening
{
    static constexpr Sharpening sharpening{0.5, 5.0 / 24};
};

/** High's form: only the two curves that the chain drives hard into their rails. Made plain one at
    a time at High, stage 3 took every high-gain program's aliasing back to Standard's and stage 2
    cost up to 14 dB, while stages 1, 4, 5 and 6 left every program's worst figure as it was; each
    antialiased curve costs about a seventh of Standard's time. */
using HighCurves = CurvesAntialiasedAt<HighSharpening, opamp2, opamp3>;

} // namespace QVR
