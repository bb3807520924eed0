#pragma once

// Oversampling for lane-structured block code, a pass at a time (README, Inside the engine). The
// 256-bit forms of the filters (a stereo pair's, a lone channel's) sum the same products in the
// same order: the same bits.

#include "QVRLanes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>
#if QVR_WIDE_BUILD
#include <immintrin.h>
#endif

namespace QVR::DSP
{
/** Host samples spanned by each oversampling filter, and oversampled values per pass. */
constexpr int oversamplingHostOrder = 32, oversamplingMaxValues = 256;

/** One term of a filter's sum: tap `first` times the input `first` host samples back, or times
    that input plus the one `second` back, which an equal tap weighs (second >= 0). */
struct TapTerm
{
    int first, second;
};

/** The interpolator's phase p at `factor`: it weighs the inputs 0 to `last` host samples back.
    Phases 0 and factor / 2 are symmetric (tap k equals tap last - k), so there the two inputs
    that equal taps weigh are added before the multiply. Term k of the sum is `operator[] (k)`:
    the sum's order, the same in every form of the filter. */
struct PhaseTerms
{
    int last;
    bool symmetric;
    int count;

    constexpr PhaseTerms (int factor, int p) noexcept
        : last ((oversamplingHostOrder * factor - p) / factor), symmetric (p == 0 || 2 * p == factor),
          count (symmetric ? (last + 2) / 2 : last + 1)
    {
    }
    constexpr std::size_t size() const noexcept { return (std::size_t)count; }
    constexpr TapTerm operator[] (std::size_t k) const noexcept
    {
        return {(int)k, symmetric && last - (int)k != (int)k ? last - (int)k : -1};
    }
};

/** Phase p's terms known when the block code is compiled, so its sum unrolls. */
template <int factor, int p> struct InterpolatorPhase
{
    static constexpr std::array<TapTerm, PhaseTerms (factor, p).size()> terms()
    {
        std::array<TapTerm, PhaseTerms (factor, p).size()> t{};
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = PhaseTerms (factor, p)[k];
        return t;
    }
};

template <typename F, int... p>
QVR_HOT_INLINE void forEachPhaseOf (const F& f, std::integer_sequence<int, p...>) noexcept
{
    (f (std::integral_constant<int, p>()), ...);
}

/** Calls f (p) for each phase p of `factor`, in order, p a std::integral_constant. */
template <int factor, typename F> QVR_HOT_INLINE void forEachPhase (const F& f) noexcept
{
    forEachPhaseOf (f, std::make_integer_sequence<int, factor>());
}
} // namespace QVR::DSP

#if QVR_WIDE_BUILD
namespace QVR::DSP
{
//==============================================================================
// The oversampling filters in 256-bit registers, for a stereo pair (two host samples of both
// channels to a register) or for a lone channel (four host samples to a register): every output is
// still its own sum in tap order (each product fused with its add), so a channel comes out the
// same in either.

using Rows = double (*)[maxChannels];

QVR_WIDE_TARGET QVR_HOT_INLINE __m256d broadcast (const Splat& s) noexcept
{
    return _mm256_broadcast_sd (s.v);
}

/** Independent sums in flight in each filter: enough to hide the adder's latency. */
constexpr int wideSums = 4;

/** A register of `channels` (2 or 1) channels' values: 4 / channels consecutive host samples. */
template <int channels> struct WideLanes
{
    static_assert (channels == 1 || channels == 2);
    static constexpr int samples = 4 / channels;
    static constexpr int outputsAtOnce = wideSums * samples; // host samples a round of sums makes

    /** The channels' values of sample j of v at first + j * stride. */
    QVR_WIDE_TARGET QVR_HOT_INLINE static void store (double* first, std::ptrdiff_t stride, __m256d v) noexcept
    {
        const __m128d low = _mm256_castpd256_pd128 (v), high = _mm256_extractf128_pd (v, 1);
        if constexpr (channels == 2)
        {
            _mm_store_pd (first, low);
            _mm_store_pd (first + stride, high);
        }
        else
        {
            _mm_storel_pd (first, low);
            _mm_storeh_pd (first + stride, low);
            _mm_storel_pd (first + 2 * stride, high);
            _mm_storeh_pd (first + 3 * stride, high);
        }
    }

    /** A row's channels (from `row` on) to their packed place `to`. */
    QVR_WIDE_TARGET QVR_HOT_INLINE static void pack (const double* row, double* to) noexcept
    {
        if constexpr (channels == 2)
            _mm_store_pd (to, _mm_load_pd (row));
        else
            *to = *row;
    }
};

/** What a term weighs in the register of packed host-rate inputs at x (x and the samples before it). */
template <int channels> QVR_WIDE_TARGET QVR_HOT_INLINE __m256d termInput (const double* x, const TapTerm& term) noexcept
{
    const __m256d first = _mm256_loadu_pd (x - channels * term.first);
    return term.second < 0 ? first : _mm256_add_pd (first, _mm256_loadu_pd (x - channels * term.second));
}

/** Phase p of the interpolator over the first `done` host samples of the channels at ch, its terms
    indexable TapTerms; `inputs` holds them packed. */
template <int factor, int channels, typename Terms>
QVR_WIDE_TARGET QVR_HOT_INLINE void interpolatePhaseWide (const Terms& terms, const Splat* phase, int p, int done,
                                                          Rows out, int ch, const double* inputs) noexcept
{
    using Lanes = WideLanes<channels>;
    for (int r = 0; r < done; r += Lanes::outputsAtOnce)
    {
        const double* x = inputs + channels * (oversamplingHostOrder + r);
        __m256d acc[wideSums];
        for (int a = 0; a < wideSums; ++a)
            acc[a] = _mm256_mul_pd (broadcast (phase[terms[0].first]), termInput<channels> (x + 4 * a, terms[0]));
#pragma GCC unroll 33
        for (std::size_t t = 1; t < terms.size(); ++t)
        {
            const __m256d tap = broadcast (phase[terms[t].first]);
            for (int a = 0; a < wideSums; ++a)
                acc[a] = _mm256_add_pd (acc[a], _mm256_mul_pd (tap, termInput<channels> (x + 4 * a, terms[t])));
        }
        for (int a = 0; a < wideSums; ++a)
            Lanes::store (out[(r + Lanes::samples * a) * factor + p] + ch, factor * maxChannels, acc[a]);
    }
}

/** Phase p, unrolled. */
template <int factor, int channels, int p>
QVR_WIDE_TARGET inline void interpolatePhaseWide (const Splat* phase, int done, Rows out, int ch,
                                                  const double* inputs) noexcept
{
    static constexpr auto terms = InterpolatorPhase<factor, p>::terms();
    interpolatePhaseWide<factor, channels> (terms, phase, p, done, out, ch, inputs);
}

/** Every phase, in the order of forEachPhase (a lambda would lose this function's target). */
template <int factor, int channels, int... p>
QVR_WIDE_TARGET inline void interpolatePhasesWide (std::integer_sequence<int, p...>,
                                                   const Splat (*phases)[oversamplingHostOrder + 1], int done, Rows out,
                                                   int ch, const double* inputs) noexcept
{
    (interpolatePhaseWide<factor, channels, p> (phases[p], done, out, ch, inputs), ...);
}

/** Interpolates the channels at ch for the first multiple of WideLanes::outputsAtOnce host
    samples; returns how many. */
template <int factor, int channels>
QVR_WIDE_TARGET inline int interpolateWide (const double (*window)[maxChannels], int ch,
                                            const Splat (*phases)[oversamplingHostOrder + 1], int count, Rows out,
                                            double* inputs) noexcept
{
    using Lanes = WideLanes<channels>;
    for (int m = 0; m < oversamplingHostOrder + count; ++m)
        Lanes::pack (window[m] + ch, inputs + channels * m);

    const int done = count & ~(Lanes::outputsAtOnce - 1);
    interpolatePhasesWide<factor, channels> (std::make_integer_sequence<int, factor>(), phases, done, out, ch, inputs);
    return done;
}

/** Where the decimator's values sit when sorted by phase: window row q goes to phase q % factor,
    slot q / factor, so the values that consecutive outputs weigh with one tap sit side by side,
    each slot holding `channels` values. */
template <int factor, int channels> struct ByPhase
{
    static constexpr int length = oversamplingHostOrder * factor + 1;
    static constexpr int slots = (length + oversamplingMaxValues) / factor + 1;

    static constexpr int indexOf (int q) { return (q % factor) * slots + q / factor; }

    /** For tap k >= 1, where window row N - k (the row it weighs for the first output) sits,
        in doubles from the start. */
    static constexpr std::array<std::ptrdiff_t, length> tapOffsets()
    {
        std::array<std::ptrdiff_t, length> offsets{};
        for (int k = 1; k < length; ++k)
            offsets[(std::size_t)k] = channels * indexOf (length - k);
        return offsets;
    }
};

/** The register of values that tap k weighs for the outputs of sum a of those from first (tap 0's
    row of the first output, phase 0). */
template <int factor, int channels>
QVR_WIDE_TARGET QVR_HOT_INLINE __m256d decimatorInput (const double* first, int k, int a) noexcept
{
    using Layout = ByPhase<factor, channels>;
    static constexpr auto tapOffsets = Layout::tapOffsets();
    return _mm256_loadu_pd (first + (k == Layout::length ? 0 : tapOffsets[(std::size_t)k]) + 4 * a);
}

/** Decimates the channels at ch for the first multiple of WideLanes::outputsAtOnce host samples;
    returns how many. `window` starts `lead` rows into the oversampled values, whose last `lead`
    rows it leaves. */
template <int factor, int channels>
QVR_WIDE_TARGET inline int decimateWide (const double (*window)[maxChannels], int ch, const Splat* taps, int count,
                                         int lead, Rows wet, double* byPhase, double divisor) noexcept
{
    using Layout = ByPhase<factor, channels>;
    using Lanes = WideLanes<channels>;
    constexpr int length = Layout::length;
    const int rows = length + count * factor - lead;
    for (int slot = 0; slot * factor < rows; ++slot)
        for (int phase = 0; phase < factor && slot * factor + phase < rows; ++phase)
            Lanes::pack (window[slot * factor + phase] + ch, byPhase + channels * (phase * Layout::slots + slot));

    const __m256d rail = _mm256_set1_pd (divisor);
    constexpr int order = length - 1;
    const int done = count & ~(Lanes::outputsAtOnce - 1);
    for (int r = 0; r < done; r += Lanes::outputsAtOnce)
    {
        // Tap 0 weighs window row n t: phase 0, slot t. Tap k weighs row N + n t - k. The filter
        // is symmetric, so rows whose taps are equal are added before the multiply: k and
        // order - k, and the two oldest (taps order and 0).
        const double* first = byPhase + channels * r;
        __m256d acc[wideSums];
        for (int a = 0; a < wideSums; ++a)
            acc[a] = _mm256_mul_pd (broadcast (taps[order]),
                                    _mm256_add_pd (decimatorInput<factor, channels> (first, order, a),
                                                   decimatorInput<factor, channels> (first, length, a)));
        for (int a = 0; a < wideSums; ++a)
            acc[a] = _mm256_add_pd (acc[a], _mm256_mul_pd (broadcast (taps[order / 2]),
                                                           decimatorInput<factor, channels> (first, order / 2, a)));
#pragma GCC unroll 64
        for (int k = 1; k < order / 2; ++k)
        {
            const __m256d tap = broadcast (taps[k]);
            for (int a = 0; a < wideSums; ++a)
                acc[a] = _mm256_add_pd (
                    acc[a],
                    _mm256_mul_pd (tap, _mm256_add_pd (decimatorInput<factor, channels> (first, k, a),
                                                       decimatorInput<factor, channels> (first, order - k, a))));
        }
        for (int a = 0; a < wideSums; ++a)
            Lanes::store (wet[r + Lanes::samples * a] + ch, maxChannels, _mm256_div_pd (acc[a], rail));
    }
    return done;
}
} // namespace QVR::DSP
#endif

namespace QVR::DSP
{

/** Designs the filters for `factor`: the decimator's hostOrder * factor + 1 taps, and the
    interpolator's, tap m of which (the decimator's times factor) weighs in phases[m % factor][m / factor]. */
void designOversamplingFilters (int factor, double* decimatorTaps,
                                double (*interpolatorPhases)[oversamplingHostOrder + 1]);

/** Both filters at one factor, up to `largestFactor`. */
template <int largestFactor> struct OversamplingFilters
{
    static constexpr int maxFactor = largestFactor;
    static constexpr int maxTaps = oversamplingHostOrder * maxFactor + 1;

    /** Host thread. The decimator is to read `leadValues` oversampled values ahead (at most
        `factor`): the round trip is that many values shorter, to take back a delay that the
        caller's transform adds. */
    void design (int newFactor, int leadValues = 0)
    {
        assert (newFactor >= 1 && newFactor <= maxFactor && 0 <= leadValues && leadValues <= newFactor);
        factor = newFactor;
        lead = leadValues;
        for (auto& phase : upsamplerPhases)
            std::fill (std::begin (phase), std::end (phase), 0.0);
        std::fill (std::begin (downsamplerTaps), std::end (downsamplerTaps), 0.0);
        designOversamplingFilters (factor, downsamplerTaps, upsamplerPhases);
        for (int p = 0; p < maxFactor; ++p)
            std::copy (std::begin (upsamplerPhases[p]), std::end (upsamplerPhases[p]), phaseLanes[p]);
        std::copy (std::begin (downsamplerTaps), std::end (downsamplerTaps), tapLanes);
    }

    int factor = 1;
    int lead = 0;                                                   // values the decimator reads ahead
    double upsamplerPhases[maxFactor][oversamplingHostOrder + 1]{}; // phase p weighs input m with tap m * factor + p
    double downsamplerTaps[maxTaps]{};
    Splat phaseLanes[maxFactor][oversamplingHostOrder + 1]{};
    Splat tapLanes[maxTaps]{};
};

/** Runs any OversamplingFilters up to `largestFactor`: the histories are sized for it, and the
    filters of every factor a product may switch to share them. */
template <int largestFactor> class Oversampler
{
public:
    static constexpr int maxFactor = largestFactor;
    static constexpr int hostOrder = oversamplingHostOrder;
    static constexpr int maxValues = oversamplingMaxValues;
    static constexpr int maxBlock = maxValues; // host samples per pass at the most (at factor 1)
    static constexpr int maxTaps = hostOrder * maxFactor + 1;
    using Filters = OversamplingFilters<maxFactor>;

    /** Host samples per pass at `factor`: the passes hold the same number of values at every
        factor, so a higher host rate does not pay the per-pass work more often. */
    static constexpr int passLength (int factor) { return maxValues / factor; }

    /** Runs `filters` (kept by the caller) from now on, from rest. No allocation. */
    void use (const Filters& filters) noexcept
    {
        inUse = &filters;
        factor = filters.factor;
        reset();
    }
    const Filters& filters() const noexcept { return *inUse; }

    /** Zeroes both histories. */
    void reset() noexcept
    {
        std::fill_n (&upsamplerWindow[0][0], hostOrder * maxChannels, 0.0);
        std::fill_n (&decimatorWindow[0][0], decimatorLength() * maxChannels, 0.0);
    }

    int decimatorLength() const noexcept { return hostOrder * factor + 1; }

    /** Row r of the pass's host-rate inputs (rows 0..count-1 before interpolate (count)). */
    double* input (int r) noexcept { return upsamplerWindow[hostOrder + r]; }

    /** The pass's oversampled values: row r holds value r of every channel. */
    double* row (int index) noexcept { return decimatorWindow[decimatorLength() + index]; }
    double (*rows() noexcept)[maxChannels] { return decimatorWindow + decimatorLength(); }

    /** Host samples 0..count-1 of the pass (after the inputs) to the oversampled rows. */
    template <bool pairs, int factor, bool wide> QVR_HOT_INLINE void interpolate (int count, int channels) noexcept
    {
        if constexpr (factor == 1)
        {
            // At the host rate the filter is the unit impulse at its centre: a delay.
            for (int r = 0; r < count; ++r)
                std::copy_n (upsamplerWindow[hostOrder / 2 + r], maxChannels, row (r));
            return keepNewest (upsamplerWindow, hostOrder, count, channels);
        }
        const auto run = [&] (auto laneType, int ch, int from) QVR_HOT_LAMBDA
        {
            using V = decltype (laneType);
            forEachPhase<factor> (
                [&] (auto p) QVR_HOT_LAMBDA
                {
                    const Splat* phase = inUse->phaseLanes[p];
                    const auto terms = InterpolatorPhase<factor, decltype (p)::value>::terms();
                    const auto outputs = [&] (int r, auto many) QVR_HOT_LAMBDA
                    {
                        constexpr int m = decltype (many)::value; // independent sums keep the adder busy
                        // the input k host samples back of output r + i
                        const auto at = [&] (int i, int k)
                        { return load<V> (upsamplerWindow[hostOrder + r + i - k] + ch); };
                        const auto input = [&] (int i, const TapTerm& term)
                        { return term.second < 0 ? at (i, term.first) : at (i, term.first) + at (i, term.second); };
                        V acc[m];
                        for (int i = 0; i < m; ++i)
                            acc[i] = lane<V> (phase[terms[0].first]) * input (i, terms[0]);
                        for (std::size_t t = 1; t < terms.size(); ++t)
                            for (int i = 0; i < m; ++i)
                                acc[i] = acc[i] + lane<V> (phase[terms[t].first]) * input (i, terms[t]);
                        for (int i = 0; i < m; ++i)
                            store (row ((r + i) * factor + p) + ch, acc[i]);
                    };
                    int r = from;
                    for (; r + 4 <= count; r += 4)
                        outputs (r, std::integral_constant<int, 4>());
                    for (; r < count; ++r)
                        outputs (r, std::integral_constant<int, 1>());
                });
        };

        forEachLane<pairs> (channels, run,
                            [&] ([[maybe_unused]] int ch) QVR_HOT_LAMBDA
                            {
#if QVR_WIDE_BUILD
                                if constexpr (wide)
                                    return ch + 1 < channels
                                               ? interpolateWide<factor, 2> (upsamplerWindow, ch, inUse->phaseLanes,
                                                                             count, rows(), wideInputs)
                                               : interpolateWide<factor, 1> (upsamplerWindow, ch, inUse->phaseLanes,
                                                                             count, rows(), wideInputs);
#endif
                                return 0;
                            });
        keepNewest (upsamplerWindow, hostOrder, count, channels);
    }

    /** The oversampled rows to host samples 0..count-1 of `out`, each divided by `divisor`. */
    template <bool pairs, int factor, bool wide>
    QVR_HOT_INLINE void decimate (int count, int channels, double (*out)[maxChannels], double divisor) noexcept
    {
        constexpr int n = factor;
        constexpr int length = hostOrder * n + 1;

        const int lead = inUse->lead;
        const Splat* tapLanes = inUse->tapLanes;
        const auto window = decimatorWindow + lead;
        if constexpr (factor == 1)
        {
            for (int r = 0; r < count; ++r)
                for (int ch = 0; ch < channels; ++ch)
                    out[r][ch] = window[hostOrder / 2 + 1 + r][ch] / divisor;
            return keepNewest (decimatorWindow, length, count, channels);
        }

        // Tap k >= 1 weighs oversampled value n t - k; tap 0 the oldest one held, n t - N. The
        // filter is symmetric, so values whose taps are equal are added before the multiply: n t - k
        // and n t - (order - k), and the two oldest (taps order and 0). The same sums in the same
        // order as the 256-bit form.
        const auto run = [&] (auto laneType, int ch, int from) QVR_HOT_LAMBDA
        {
            using V = decltype (laneType);
            constexpr int outputsAtOnce = 4;
            constexpr int order = length - 1;
            const auto outputs = [&] (int r, auto many) QVR_HOT_LAMBDA
            {
                constexpr int m = decltype (many)::value;
                // value n (r + i) - k of output r + i
                const auto at = [&] (int i, int k) QVR_HOT_LAMBDA
                { return load<V> (window[length + (r + i) * n - k] + ch); };
                V acc[m];
                for (int i = 0; i < m; ++i)
                    acc[i] = lane<V> (tapLanes[order]) * (at (i, order) + at (i, length));
                for (int i = 0; i < m; ++i)
                    acc[i] = acc[i] + lane<V> (tapLanes[order / 2]) * at (i, order / 2);
                for (int k = 1; k < order / 2; ++k)
                    for (int i = 0; i < m; ++i)
                        acc[i] = acc[i] + lane<V> (tapLanes[k]) * (at (i, k) + at (i, order - k));
                for (int i = 0; i < m; ++i)
                    store (out[r + i] + ch, acc[i] / divisor);
            };
            int r = from;
            for (; r + outputsAtOnce <= count; r += outputsAtOnce)
                outputs (r, std::integral_constant<int, outputsAtOnce>());
            for (; r < count; ++r)
                outputs (r, std::integral_constant<int, 1>());
        };

        forEachLane<pairs> (channels, run,
                            [&] ([[maybe_unused]] int ch) QVR_HOT_LAMBDA
                            {
#if QVR_WIDE_BUILD
                                if constexpr (wide)
                                    return ch + 1 < channels
                                               ? decimateWide<factor, 2> (window, ch, tapLanes, count, lead, out,
                                                                          wideValuesByPhase, divisor)
                                               : decimateWide<factor, 1> (window, ch, tapLanes, count, lead, out,
                                                                          wideValuesByPhase, divisor);
#endif
                                return 0;
                            });

        keepNewest (decimatorWindow, length, count * n, channels);
    }

    int factor = 1; // the factor of the filters in use

private:
    const Filters* inUse = nullptr;

    /** Scaled host-rate inputs: the last hostOrder of the history, then this pass's. */
    alignas (16) double upsamplerWindow[hostOrder + maxBlock][maxChannels]{};
    /** Oversampled values: the decimator's last N of the history, then this pass's, which the
        interpolator writes and the caller transforms in place. */
    alignas (16) double decimatorWindow[maxTaps + maxValues][maxChannels]{};
    /** A stereo pair's or a lone channel's share of the two windows above, for the 256-bit
        filters: its host-rate inputs sample by sample, and its oversampled values sorted by phase. */
    alignas (32) double wideInputs[(hostOrder + maxBlock) * 2]{};
    alignas (32) double wideValuesByPhase[(maxTaps + maxValues + maxFactor) * 2]{};

    /** A window is its own history: its first `held` rows are the newest of the last pass's.
        After a pass of `added` rows the newest `held` move to the front, two channels at a time. */
    static QVR_HOT_INLINE void keepNewest (double (*window)[maxChannels], int held, int added, int channels) noexcept
    {
        for (int ch = 0; ch < channels; ch += 2)
            for (int m = 0; m < held; ++m)
                store (window[m] + ch, load<Pair> (window[m + added] + ch));
    }
};

} // namespace QVR::DSP
