#pragma once

// Lanes: block code is written once for one channel (double) and for a stereo pair (Pair); both
// do the same arithmetic per channel, so their results are bit-identical.

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QVR_PAIR_SSE2 1
#else
#define QVR_PAIR_SSE2 0
#endif

// Small per-sample steps must inline into their loops; the compiler's size limits stop short.
#if defined(__GNUC__)
#define QVR_HOT_INLINE inline __attribute__ ((always_inline))
#define QVR_HOT_LAMBDA __attribute__ ((always_inline))
#else
#define QVR_HOT_INLINE inline
#define QVR_HOT_LAMBDA
#endif

// A large body kept out of its callers, so that they share one copy of it.
#if defined(__GNUC__)
#define QVR_NOINLINE __attribute__ ((noinline))
#elif defined(_MSC_VER)
#define QVR_NOINLINE __declspec(noinline)
#else
#define QVR_NOINLINE
#endif

// The block code's wide build (AVX2 with fused multiply-add), chosen at run time where the machine
// has both. GCC fuses each multiply with the add or subtract that takes its product, so the wide
// build rounds differently from the SSE2 build (within rounding of the same arithmetic).
// Clang takes no per-function contraction, so there the wide build only widens the registers
// and gives the SSE2 build's bits. On processors with AVX-512VL the same code is also built with
// the 32 vector registers that it brings (QVR_WIDE_REGISTERS_TARGET): the chain's filter states
// and values in flight then stay in registers instead of spilling to the stack. It uses no
// 512-bit instructions.
#if defined(__GNUC__) && defined(__x86_64__)
#define QVR_WIDE_BUILD 1
#if defined(__clang__)
#define QVR_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
#define QVR_WIDE_REGISTERS_TARGET __attribute__ ((target ("avx2,fma,avx512f,avx512vl")))
#define QVR_WIDE_BUILD_FUSES 0
#else
#define QVR_WIDE_TARGET __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=fast")))
#define QVR_WIDE_REGISTERS_TARGET __attribute__ ((target ("avx2,fma,avx512f,avx512vl"), optimize ("fp-contract=fast")))
#define QVR_WIDE_BUILD_FUSES 1
#endif
#else
#define QVR_WIDE_BUILD 0
#define QVR_WIDE_TARGET
#define QVR_WIDE_REGISTERS_TARGET
#define QVR_WIDE_BUILD_FUSES 0
#endif

namespace QVR::DSP
{

/** Channels that lane-structured state holds side by side. */
constexpr int maxChannels = 8;

#if QVR_PAIR_SSE2
struct Pair
{
    Pair (double x = 0.0) noexcept : v (_mm_set1_pd (x)) {}
    explicit Pair (__m128d x) noexcept : v (x) {}
    __m128d v;
};

QVR_HOT_INLINE Pair operator+ (Pair a, Pair b) noexcept
{
    return Pair (_mm_add_pd (a.v, b.v));
}
QVR_HOT_INLINE Pair operator- (Pair a, Pair b) noexcept
{
    return Pair (_mm_sub_pd (a.v, b.v));
}
QVR_HOT_INLINE Pair operator* (Pair a, Pair b) noexcept
{
    return Pair (_mm_mul_pd (a.v, b.v));
}
QVR_HOT_INLINE Pair operator/ (Pair a, Pair b) noexcept
{
    return Pair (_mm_div_pd (a.v, b.v));
}
#else
/** Without SSE2 the pair is two plain doubles, with the same arithmetic per lane. */
struct Pair
{
    Pair (double x = 0.0) noexcept : a (x), b (x) {}
    Pair (double first, double second) noexcept : a (first), b (second) {}
    double a, b;
};

QVR_HOT_INLINE Pair operator+ (Pair x, Pair y) noexcept
{
    return {x.a + y.a, x.b + y.b};
}
QVR_HOT_INLINE Pair operator- (Pair x, Pair y) noexcept
{
    return {x.a - y.a, x.b - y.b};
}
QVR_HOT_INLINE Pair operator* (Pair x, Pair y) noexcept
{
    return {x.a * y.a, x.b * y.b};
}
QVR_HOT_INLINE Pair operator/ (Pair x, Pair y) noexcept
{
    return {x.a / y.a, x.b / y.b};
}
#endif

/** The lane at p: one double, or two neighbouring ones (16-byte aligned). */
template <typename V> V load (const double* p) noexcept;

template <> QVR_HOT_INLINE double load<double> (const double* p) noexcept
{
    return *p;
}
QVR_HOT_INLINE void store (double* p, double x) noexcept
{
    *p = x;
}

#if QVR_PAIR_SSE2
template <> QVR_HOT_INLINE Pair load<Pair> (const double* p) noexcept
{
    return Pair (_mm_load_pd (p));
}
QVR_HOT_INLINE void store (double* p, Pair x) noexcept
{
    _mm_store_pd (p, x.v);
}
#else
template <> QVR_HOT_INLINE Pair load<Pair> (const double* p) noexcept
{
    return {p[0], p[1]};
}
QVR_HOT_INLINE void store (double* p, Pair x) noexcept
{
    p[0] = x.a;
    p[1] = x.b;
}
#endif

// A pair's lanes one by one: loadLanes takes lane 0 from first and lane 1 from second;
// firstLanes (a, b) is lane 0 of a and of b, secondLanes the same of lane 1; lanesOf (a, b) is
// lane 0 of a and lane 1 of b.
#if QVR_PAIR_SSE2
QVR_HOT_INLINE Pair loadLanes (const double* first, const double* second) noexcept
{
    return Pair (_mm_loadh_pd (_mm_load_sd (first), second));
}
QVR_HOT_INLINE Pair firstLanes (Pair a, Pair b) noexcept
{
    return Pair (_mm_unpacklo_pd (a.v, b.v));
}
QVR_HOT_INLINE Pair secondLanes (Pair a, Pair b) noexcept
{
    return Pair (_mm_unpackhi_pd (a.v, b.v));
}
QVR_HOT_INLINE Pair lanesOf (Pair a, Pair b) noexcept
{
    return Pair (_mm_move_sd (b.v, a.v));
}
#else
QVR_HOT_INLINE Pair loadLanes (const double* first, const double* second) noexcept
{
    return {*first, *second};
}
QVR_HOT_INLINE Pair firstLanes (Pair a, Pair b) noexcept
{
    return {a.a, b.a};
}
QVR_HOT_INLINE Pair secondLanes (Pair a, Pair b) noexcept
{
    return {a.b, b.b};
}
QVR_HOT_INLINE Pair lanesOf (Pair a, Pair b) noexcept
{
    return {a.a, b.b};
}
#endif

/** A coefficient held once per lane, so a stereo pair reads it with one aligned load. */
struct Splat
{
    Splat() = default;
    Splat (double x) noexcept : v{x, x} {}
    alignas (16) double v[2]{};
};

template <typename V> QVR_HOT_INLINE V lane (const Splat& s) noexcept
{
    return load<V> (s.v);
}

/** Blend of a towards b by t. */
template <typename V> QVR_HOT_INLINE V blend (V a, V b, V t) noexcept
{
    return a + (b - a) * t;
}

/** Calls run (lane, ch, from) for every channel: in pairs, each pair of channels as one Pair
    from sample pairStart (ch) on (what a wider path has already done), an odd last channel with
    the lane beside it idle (its column of lane-structured data is scratch); else one channel at a
    time from sample 0. In pairs every channel runs the same instructions in the same lane order,
    so a channel's output does not depend on how many there are, even where the compiler fuses
    products and sums. */
template <bool pairs, typename Run, typename PairStart>
QVR_HOT_INLINE void forEachLane (int channels, const Run& run, const PairStart& pairStart) noexcept
{
    static_assert (maxChannels % 2 == 0, "an odd last channel has a lane beside it");
    if constexpr (pairs)
        for (int ch = 0; ch < channels; ch += 2)
            run (Pair(), ch, pairStart (ch));
    else
        for (int ch = 0; ch < channels; ++ch)
            run (0.0, ch, 0);
}

} // namespace QVR::DSP
