#include "ZTKR3Dsp.h"

#include "ZTKR3Parameters.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <tuple>
#include <type_traits>
#include <utility>

// The chain's small steps must inline into its loop; the compiler's size limits stop short.
// The block functions inline into one body per instruction set (see process).
#if defined(__GNUC__)
#define QVR_HOT_INLINE inline __attribute__ ((always_inline))
#define QVR_HOT_LAMBDA __attribute__ ((always_inline))
#else
#define QVR_HOT_INLINE inline
#define QVR_HOT_LAMBDA
#endif

// On x86-64 the same code is also compiled for AVX and chosen at run time. AVX only gives the
// SSE2 arithmetic a three-operand encoding (no fused multiply-add), so both produce the same
// bits on every machine.
#if defined(__GNUC__) && defined(__x86_64__)
#define QVR_AVX_DISPATCH 1
#else
#define QVR_AVX_DISPATCH 0
#endif

namespace QVR
{

namespace
{

using DSP::BiquadCoeffs;
using DSP::SvfCoeffs;

constexpr double pi = 3.141592653589793;

// Lifecycle and smoothing
constexpr double smoothingTimeSeconds = 0.05;    // one-pole time constant of every smoothed control
constexpr double toneFadeSeconds = 0.05;         // length of one tone-stack crossfade
constexpr double oversamplingBelow4x = 50000.0;  // Hz: host rates below this run 4x
constexpr double oversamplingBelow2x = 100000.0; // Hz: below this 2x, else 1x

// Cab switch duck: fade out, switch, wait for the decimator (firHostOrder samples) and the
// filters behind the switch, fade in
constexpr double cabDuckFadeSeconds = 0.004;
constexpr double cabDuckSettleSeconds = 0.003;

// Oversampling filters: Dolph-Chebyshev windowed sincs, 32 host samples long at every factor
constexpr double cutoffTimesFactor = 2.9845130209103035; // rad per oversampled sample times the factor: 0.95 pi
constexpr double sincThreshold = 2.220446049250313e-16;
constexpr double windowRipple = 3981.0717055349733;  // 72 dB sidelobes, 10^(72/20)
constexpr double windowNorm = 0.0005023772863019159; // 2 / windowRipple

// Level into and out of the oversampled chain: a net factor of 0.1
constexpr double inputTrim = 0.1;
constexpr double railScale = 8.70142984443495;

// Fixed sections of the chain
constexpr double inputCouplingHz = 7.162688708006092;
constexpr double stage4LowPassHz = 3251.583052815181; // natural frequency of the section
constexpr double stage6HighPassHz = 159.15494309189535;
constexpr double stage6Gain = 3.298876825316369;
constexpr double stage1MakeUp = 2.7574014523463606; // +8.81 dB for the Tweed stage 1

// Positions of the op-amp tables in opampOffset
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

// Drive
constexpr double driveRange = 0.968054213;
constexpr double driveFloor = 0.031945787;

// Amp voicing
constexpr double ampHighPassOhms = 103300.0;
constexpr double ampStageHz = 2192.2168469958037; // prewarp of the amp and mod stage sections
constexpr float ampSwitchBand = 0.33f;

// Mod voicing
constexpr double modSwitchLow = 0.33, modSwitchHigh = 0.66;
constexpr double hiGainScale = 0.6517221776731001; // -3.71875 dB

// Cab and Mic voicing
constexpr double cabLegOhms = 12400.0;
constexpr double offAxisGain = 0.6888505349357115; // -3.2375 dB
constexpr double cabOffGain = 0.06295061828571975; // -24.02 dB

double driveTarget (float drive) noexcept
{
    return (double)drive * driveRange + driveFloor;
}

double* coefficientsOf (BiquadCoeffs* sections) noexcept
{
    return &sections->b0;
}

SvfCoeffs svfOf (const BiquadCoeffs& section) noexcept
{
    SvfCoeffs svf;
    DSP::svf2 (&section.b0, &svf.g);
    return svf;
}

void setSlots (double* slots, const BiquadCoeffs& c) noexcept
{
    const double values[] = {c.b0, c.b1, c.a1, c.b2, c.a2};
    std::copy (std::begin (values), std::end (values), slots);
}

void setSlots (double* slots, const SvfCoeffs& c) noexcept
{
    const double values[] = {c.g, c.R, c.cHP, c.cBP, c.cLP};
    std::copy (std::begin (values), std::end (values), slots);
}

//==============================================================================
// Lanes: the chain is written once for one channel (double) and for a stereo pair (Pair);
// both do the same arithmetic per channel, so their results are bit-identical.

#if defined(__SSE2__) || defined(_M_X64)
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

template <typename V> V load (const double* p) noexcept;
template <> QVR_HOT_INLINE double load<double> (const double* p) noexcept
{
    return *p;
}
QVR_HOT_INLINE void store (double* p, double x) noexcept
{
    *p = x;
}

/** Calls run (lane, ch, from) for every channel: where the build pairs lanes, the stereo pairs
    together as one Pair from sample pairStart (ch) on (what a wider path has already done), and
    the channels left over one at a time from sample 0. */
template <bool pairs, typename Run, typename PairStart>
QVR_HOT_INLINE void forEachLane (int channels, const Run& run, const PairStart& pairStart) noexcept
{
    int ch = 0;
    if constexpr (pairs)
        for (; ch + 1 < channels; ch += 2)
            run (Pair(), ch, pairStart (ch));
    for (; ch < channels; ++ch)
        run (0.0, ch, 0);
}

/** Blend of a towards b by t. */
template <typename V> QVR_HOT_INLINE V blend (V a, V b, V t) noexcept
{
    return a + (b - a) * t;
}

const OpampTable* const opampTables[] = {&ZTKR3OPAMP1A, &ZTKR3OPAMP1B, &ZTKR3OPAMP2, &ZTKR3OPAMP3,
                                         &ZTKR3OPAMP4,  &ZTKR3OPAMP5,  &ZTKR3OPAMP6};

/** An op-amp stage's output around its rest value. */
template <OpampStage stage> QVR_HOT_INLINE double opamp (double x) noexcept
{
    return opampLookup (*opampTables[stage], x) - opampOffset[stage];
}

#if defined(__SSE2__) || defined(_M_X64)
template <> QVR_HOT_INLINE Pair load<Pair> (const double* p) noexcept
{
    return Pair (_mm_load_pd (p));
}
QVR_HOT_INLINE void store (double* p, Pair x) noexcept
{
    _mm_store_pd (p, x.v);
}

/** A table's entries with the last one repeated, so that every entry and the one opampLookup
    interpolates towards sit side by side and load together. */
struct NeighbourTable
{
    double values[2049];
};

NeighbourTable withNeighbours (const OpampTable& table) noexcept
{
    NeighbourTable result;
    std::copy (std::begin (table.values), std::end (table.values), result.values);
    result.values[2048] = table.values[2047];
    return result;
}

const NeighbourTable neighbourTables[] = {withNeighbours (ZTKR3OPAMP1A), withNeighbours (ZTKR3OPAMP1B),
                                          withNeighbours (ZTKR3OPAMP2),  withNeighbours (ZTKR3OPAMP3),
                                          withNeighbours (ZTKR3OPAMP4),  withNeighbours (ZTKR3OPAMP5),
                                          withNeighbours (ZTKR3OPAMP6)};

/** Where an input falls in a table (opampLookup's first three steps) for both lanes at once:
    the entries i to interpolate from and the fraction f towards the next one (0 at the last). */
struct PairPosition
{
    __m128d f;
    unsigned i0, i1;
};

QVR_HOT_INLINE PairPosition tablePosition (Pair x) noexcept
{
    const __m128d lastEntry = _mm_set1_pd (2047.0);
    const __m128d input = _mm_and_pd (x.v, _mm_cmpord_pd (x.v, x.v)); // NaN reads as 0
    const __m128d u = _mm_add_pd (_mm_mul_pd (input, _mm_set1_pd (0.0555555556)), _mm_set1_pd (0.5));
    // Beyond u = 1 the product passes 2047, so the lower clamp and the cap give the same position.
    const __m128d p = _mm_min_pd (_mm_mul_pd (_mm_max_pd (u, _mm_setzero_pd()), lastEntry), lastEntry);
    const __m128i i = _mm_cvttpd_epi32 (p);
    const auto both = (unsigned long long)_mm_cvtsi128_si64 (i);
    return {_mm_sub_pd (p, _mm_cvtepi32_pd (i)), (unsigned)both, (unsigned)(both >> 32)};
}

template <OpampStage stage> QVR_HOT_INLINE Pair opamp (const PairPosition& at) noexcept
{
    const double* values = neighbourTables[stage].values;
    const __m128d first = _mm_loadu_pd (values + at.i0), second = _mm_loadu_pd (values + at.i1);
    const __m128d lower = _mm_unpacklo_pd (first, second);
    const __m128d upper = _mm_unpackhi_pd (first, second);
    const __m128d result = _mm_add_pd (lower, _mm_mul_pd (at.f, _mm_sub_pd (upper, lower)));
    return Pair (_mm_sub_pd (result, _mm_set1_pd (opampOffset[stage])));
}

/** opampLookup on both lanes, minus the rest output. */
template <OpampStage stage> QVR_HOT_INLINE Pair opamp (Pair x) noexcept
{
    return opamp<stage> (tablePosition (x));
}

QVR_HOT_INLINE std::pair<Pair, Pair> stage1Curves (Pair x) noexcept
{
    const auto at = tablePosition (x);
    return {opamp<opamp1A> (at), opamp<opamp1B> (at)};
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

template <OpampStage stage> QVR_HOT_INLINE Pair opamp (Pair x) noexcept
{
    return {opamp<stage> (x.a), opamp<stage> (x.b)};
}

QVR_HOT_INLINE std::pair<Pair, Pair> stage1Curves (Pair x) noexcept
{
    return {opamp<opamp1A> (x), opamp<opamp1B> (x)};
}
#endif

/** Both stage-1 curves at one input. */
QVR_HOT_INLINE std::pair<double, double> stage1Curves (double x) noexcept
{
    return {opamp<opamp1A> (x), opamp<opamp1B> (x)};
}

/** Calls fn (element, index) for each element of a tuple, in order. */
template <typename Tuple, typename Fn, std::size_t... index>
QVR_HOT_INLINE void forEachIndexed (Tuple& tuple, Fn&& fn, std::index_sequence<index...>) noexcept
{
    (fn (std::get<index> (tuple), (int)index), ...);
}

template <typename Tuple, typename Fn> QVR_HOT_INLINE void forEachIndexed (Tuple& tuple, Fn&& fn) noexcept
{
    forEachIndexed (tuple, fn, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

/** Pushes the values of `rows` for channel ch into the history, leaving out those that the
    history would drop again before the end: it ends as if every value had been pushed. */
QVR_HOT_INLINE void keepNewest (DSP::CircularBuffer& history, int ch, const double (*rows)[ZTKR3Dsp::maxChannels],
                                int count) noexcept
{
    for (int i = std::max (0, count - history.length); i < count; ++i)
        history.push (ch, rows[i][ch]);
}

//==============================================================================
// Sections

template <typename V> struct Section
{
    V s1, s2;
};

template <typename V> Section<V> loadSection (const ZTKR3Dsp::SectionState& state, int ch) noexcept
{
    return {load<V> (state.s1 + ch), load<V> (state.s2 + ch)};
}

template <typename V> void saveSection (ZTKR3Dsp::SectionState& state, int ch, const Section<V>& s) noexcept
{
    store (state.s1 + ch, s.s1);
    store (state.s2 + ch, s.s2);
}

template <typename V, std::size_t N>
std::array<Section<V>, N> loadSections (const std::array<ZTKR3Dsp::SectionState, N>& states, int ch) noexcept
{
    std::array<Section<V>, N> sections;
    for (std::size_t i = 0; i < N; ++i)
        sections[i] = loadSection<V> (states[i], ch);
    return sections;
}

template <typename V, std::size_t N>
void saveSections (std::array<ZTKR3Dsp::SectionState, N>& states, int ch,
                   const std::array<Section<V>, N>& sections) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        saveSection (states[i], ch, sections[i]);
}

using Splat = ZTKR3Dsp::Splat;
using BiquadSplat = ZTKR3Dsp::BiquadSplat;
using SvfSplat = ZTKR3Dsp::SvfSplat;
using ChainControls = ZTKR3Dsp::ChainControls;

template <typename V> QVR_HOT_INLINE V lane (const Splat& s) noexcept
{
    return load<V> (s.v);
}

BiquadSplat splat (const BiquadCoeffs& c) noexcept
{
    return {c.b0, c.b1, c.a1, c.b2, c.a2};
}

SvfSplat splat (const SvfCoeffs& c) noexcept
{
    return {c.g, c.g + 2.0 * c.R, 1.0 + 2.0 * c.R * c.g + c.g * c.g, 2.0 * c.g, c.cHP, c.cBP, c.cLP};
}

template <std::size_t N> std::array<BiquadSplat, N> splat (const std::array<BiquadCoeffs, N>& sections) noexcept
{
    std::array<BiquadSplat, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = splat (sections[i]);
    return result;
}

BiquadCoeffs biquadAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}
SvfCoeffs svfAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}

/** Transposed direct form II. */
template <typename V> QVR_HOT_INLINE V runBiquad (const BiquadSplat& c, Section<V>& s, V x) noexcept
{
    const V y = lane<V> (c.b0) * x + s.s1;
    s.s1 = lane<V> (c.b1) * x - lane<V> (c.a1) * y + s.s2;
    s.s2 = lane<V> (c.b2) * x - lane<V> (c.a2) * y;
    return y;
}

template <typename V> QVR_HOT_INLINE V runFirstOrder (const BiquadSplat& c, Section<V>& s, V x) noexcept
{
    const V y = lane<V> (c.b0) * x + s.s1;
    s.s1 = lane<V> (c.b1) * x - lane<V> (c.a1) * y;
    return y;
}

/** Trapezoidal state-variable filter. */
template <typename V> QVR_HOT_INLINE V runSvf (const SvfSplat& c, Section<V>& s, V x) noexcept
{
    const V g = lane<V> (c.g), twoG = lane<V> (c.twoG);
    const V hp = (x - lane<V> (c.gPlus2R) * s.s1 - s.s2) / lane<V> (c.denominator);
    const V bp = g * hp + s.s1;
    const V lp = g * bp + s.s2;
    s.s1 = s.s1 + twoG * hp;
    s.s2 = s.s2 + twoG * bp;
    return lane<V> (c.cHP) * hp + lane<V> (c.cBP) * bp + lane<V> (c.cLP) * lp;
}

//==============================================================================
// Steps of the amplifier chain shared by its groups below. `k` holds the smoothed values of
// the current host sample.

/** Op-amp stage 1: the Tweed curve blended towards the British/Cali curve. */
template <typename V> QVR_HOT_INLINE V stage1 (V x, const ChainControls& k) noexcept
{
    const auto [a, b] = stage1Curves (x);
    return blend (a, b, lane<V> (k.ampTableMix));
}

/** Drive after the blend of the Tweed coupling network's output (y) towards the British/Cali
    high-pass's (z), then the stage-1 make-up gain, heard at Tweed only. */
template <typename V> QVR_HOT_INLINE V driveAndMakeUp (V y, V z, const ChainControls& k) noexcept
{
    const V tableMix = lane<V> (k.ampTableMix);
    const V d = blend (y, z, tableMix) * lane<V> (k.driveAmount);
    return blend (stage1MakeUp * d, d, tableMix);
}

#if QVR_AVX_DISPATCH
//==============================================================================
// The oversampling filters of a stereo pair in 256-bit registers, two host samples to a
// register: every output is still its own sum in tap order, of the same products.

using Rows = double (*)[ZTKR3Dsp::maxChannels];
using PairRows = double (*)[2];

#define QVR_AVX_INLINE __attribute__ ((target ("avx"))) inline

__attribute__ ((target ("avx"), always_inline)) inline __m256d broadcast (const Splat& s) noexcept
{
    return _mm256_broadcast_sd (s.v);
}

/** Independent sums in flight in each filter: enough to hide the adder's latency. */
constexpr int wideSums = 4;
constexpr int wideOutputsAtOnce = 2 * wideSums; // host samples of the pair

__attribute__ ((target ("avx"), always_inline)) inline void storeTwo (double* first, double* second, __m256d v) noexcept
{
    _mm_store_pd (first, _mm256_castpd256_pd128 (v));
    _mm_store_pd (second, _mm256_extractf128_pd (v, 1));
}

/** Interpolates the pair at ch for the first multiple of wideOutputsAtOnce host samples; returns how many. */
template <int factor>
QVR_AVX_INLINE int interpolatePairWide (const double (*window)[ZTKR3Dsp::maxChannels], int ch,
                                        const Splat (*phases)[ZTKR3Dsp::firHostOrder + 1], int count, Rows out,
                                        PairRows pairInputs) noexcept
{
    constexpr int order = ZTKR3Dsp::firHostOrder;
    for (int m = 0; m < order + count; ++m)
        _mm_store_pd (pairInputs[m], _mm_load_pd (window[m] + ch));

    const int done = count & ~(wideOutputsAtOnce - 1);
    for (int p = 0; p < factor; ++p)
    {
        const Splat* phase = phases[p];
        for (int r = 0; r < done; r += wideOutputsAtOnce)
        {
            const double* x = pairInputs[order + r];
            __m256d acc[wideSums];
            for (int a = 0; a < wideSums; ++a)
                acc[a] = _mm256_mul_pd (broadcast (phase[0]), _mm256_loadu_pd (x + 4 * a));
#pragma GCC unroll 32
            for (int k = 1; k <= order; ++k)
            {
                const __m256d tap = broadcast (phase[k]);
                for (int a = 0; a < wideSums; ++a)
                    acc[a] = _mm256_add_pd (acc[a], _mm256_mul_pd (tap, _mm256_loadu_pd (x + 4 * a - 2 * k)));
            }
            for (int a = 0; a < wideSums; ++a)
                storeTwo (out[(r + 2 * a) * factor + p] + ch, out[(r + 2 * a + 1) * factor + p] + ch, acc[a]);
        }
    }
    return done;
}

/** Where the decimator's pair values sit when sorted by phase: window row q goes to phase
    q % factor, slot q / factor, so the values that consecutive outputs weigh with one tap sit
    side by side. */
template <int factor> struct ByPhase
{
    static constexpr int length = ZTKR3Dsp::firHostOrder * factor + 1;
    static constexpr int slots = (length + ZTKR3Dsp::subBlock * factor) / factor + 1;

    static constexpr int indexOf (int q) { return (q % factor) * slots + q / factor; }

    /** For tap k >= 1, where window row N - k (the row it weighs for the first output) sits,
        in doubles from the start. */
    static constexpr std::array<std::ptrdiff_t, length> tapOffsets()
    {
        std::array<std::ptrdiff_t, length> offsets{};
        for (int k = 1; k < length; ++k)
            offsets[(std::size_t)k] = 2 * indexOf (length - k);
        return offsets;
    }
};

/** Decimates the pair at ch for the first multiple of wideOutputsAtOnce host samples; returns how many. */
template <int factor>
QVR_AVX_INLINE int decimatePairWide (const double (*window)[ZTKR3Dsp::maxChannels], int ch, const Splat* taps,
                                     int count, Rows wet, PairRows byPhase) noexcept
{
    using Layout = ByPhase<factor>;
    static constexpr auto tapOffsets = Layout::tapOffsets();
    constexpr int length = Layout::length;
    const int rows = length + count * factor;
    for (int slot = 0; slot * factor < rows; ++slot)
        for (int phase = 0; phase < factor && slot * factor + phase < rows; ++phase)
            _mm_store_pd (byPhase[phase * Layout::slots + slot], _mm_load_pd (window[slot * factor + phase] + ch));

    const __m256d rail = _mm256_set1_pd (railScale);
    const int done = count & ~(wideOutputsAtOnce - 1);
    for (int r = 0; r < done; r += wideOutputsAtOnce)
    {
        // Tap 0 weighs window row n t: phase 0, slot t. Tap k weighs row N + n t - k.
        const double* first = byPhase[r];
        __m256d acc[wideSums];
        for (int a = 0; a < wideSums; ++a)
            acc[a] = _mm256_mul_pd (broadcast (taps[0]), _mm256_loadu_pd (first + 4 * a));
#pragma GCC unroll 129
        for (int k = 1; k < length; ++k)
        {
            const double* x = first + tapOffsets[(std::size_t)k];
            const __m256d tap = broadcast (taps[k]);
            for (int a = 0; a < wideSums; ++a)
                acc[a] = _mm256_add_pd (acc[a], _mm256_mul_pd (tap, _mm256_loadu_pd (x + 4 * a)));
        }
        for (int a = 0; a < wideSums; ++a)
            storeTwo (wet[r + 2 * a] + ch, wet[r + 2 * a + 1] + ch, _mm256_div_pd (acc[a], rail));
    }
    return done;
}
#endif

} // namespace

//==============================================================================
ZTKR3Dsp::ZTKR3Dsp (juce::AudioProcessor* owner)
    : BaseDsp (owner), upsamplerHistory (std::make_unique<DSP::CircularBuffer>()),
      downsamplerHistory (std::make_unique<DSP::CircularBuffer>()), dryDelay (std::make_unique<DSP::CircularBuffer>())
{
    latencySamples = 32;
#if QVR_AVX_DISPATCH
    __builtin_cpu_init();
    useAvx = __builtin_cpu_supports ("avx");
#endif
    applyControlDefaults();
}

ZTKR3Dsp::~ZTKR3Dsp() = default;

void ZTKR3Dsp::prepareToPlay (double newSampleRate, int newMaxBlockSize, int newNumInputChannels,
                              int newNumOutputChannels)
{
    const bool sameConfiguration = newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize &&
                                   newNumInputChannels == numInputChannels && newNumOutputChannels == numOutputChannels;
    if (!sameConfiguration)
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        numInputChannels = newNumInputChannels;
        numOutputChannels = newNumOutputChannels;

        smoothingCoeff = 1.0 - std::exp (-1.0 / (smoothingTimeSeconds * sampleRate));
        numSmoothed = numSmoothedSlots;

        oversampling = sampleRate < oversamplingBelow4x ? 4 : (sampleRate < oversamplingBelow2x ? 2 : 1);
        designOversamplingFilters();
        toneRampStep = 1.0 / (toneFadeSeconds * oversampledRate());
        cabDuckStep = 1.0 / (cabDuckFadeSeconds * sampleRate);
        cabDuckHoldSamples = firHostOrder + (int)std::ceil (cabDuckSettleSeconds * sampleRate);

        const int channels = processedChannels();
        upsamplerHistory = DSP::CircularBuffer::realloc (std::move (upsamplerHistory), channels, firHostOrder + 1);
        downsamplerHistory = DSP::CircularBuffer::realloc (std::move (downsamplerHistory), channels, decimatorLength());
        dryDelay = DSP::CircularBuffer::realloc (std::move (dryDelay), channels, latencySamples);

        designFixedFilters();
        applyControlDefaults();
    }

    reset();
}

int ZTKR3Dsp::processedChannels() const noexcept
{
    return std::clamp (std::min (numInputChannels, numOutputChannels), 0, maxChannels);
}

void ZTKR3Dsp::designOversamplingFilters()
{
    const int n = oversampling;
    const int order = firHostOrder * n;
    const int length = order + 1;
    const double cutoff = n == 1 ? pi : cutoffTimesFactor / n;
    const double x0 = std::cosh (std::acosh (windowRipple) / order);

    std::fill (&upsamplerPhases[0][0], &upsamplerPhases[0][0] + maxOversampling * (firHostOrder + 1), 0.0);
    std::fill (std::begin (downsamplerTaps), std::end (downsamplerTaps), 0.0);

    for (int m = 0; m <= order; ++m)
    {
        const double d = m - order / 2;
        const double a = cutoff * d;
        const double sinc = std::abs (a) > sincThreshold ? std::sin (a) / a : 1.0;

        double s1 = 0.0, s2 = 0.0;
        for (int k = 1; k <= order / 2; ++k)
        {
            const double J = x0 * std::cos (k * pi / length);
            const double T =
                std::abs (J) <= 1.0 ? std::cos (order * std::acos (J)) : std::cosh (order * std::acosh (J));
            s1 += T * std::cos (2.0 * pi * k * d / length);
            s2 += T;
        }
        const double window = (1.0 + windowNorm * s1) / (1.0 + windowNorm * s2);

        upsamplerPhases[m % n][m / n] = sinc * (n * cutoff / pi) * window;
        downsamplerTaps[m] = sinc * (cutoff / pi) * window;
    }

    for (int p = 0; p < maxOversampling; ++p)
        std::copy (std::begin (upsamplerPhases[p]), std::end (upsamplerPhases[p]), upsamplerPhaseLanes[p]);
    std::copy (std::begin (downsamplerTaps), std::end (downsamplerTaps), downsamplerTapLanes);
}

void ZTKR3Dsp::designFixedFilters()
{
    const double fs = oversampledRate();

    inputHighPass = DSP::highPass1 (inputCouplingHz, 1.0, fs);
    DSP::tf2sos (coefficientsOf (stage1Network.data()),
                 {0.0, 0.0011726, 1.24858448e-06, 8.240657568e-11, 6.0431488832e-14},
                 {1.0, 0.0077374, 1.111018128e-05, 3.26969371168e-09, 1.17121440832e-13}, fs);
    DSP::tf2sos (coefficientsOf (stage3Network.data()), {22000.0, 10.34},
                 {32000.0, 59.37968, 0.00107735936, 5.3503296e-08}, fs);
    stage4LowPass = svfOf (DSP::bilinear (1.0, 0.0, 0.0, 1.0, 6.6e-05, 2.3958e-09, stage4LowPassHz, fs));
    DSP::tf2sos (coefficientsOf (&stage5Shelf), {2684000000.0, 268400.0}, {4124000000.0, 268400.0}, fs);
    stage6HighPass = DSP::highPass1 (stage6HighPassHz, stage6Gain, fs);

    inputHighPassLanes = splat (inputHighPass);
    stage1NetworkLanes = splat (stage1Network);
    stage3NetworkLanes = splat (stage3Network);
    stage4LowPassLanes = splat (stage4LowPass);
    stage5ShelfLanes = splat (stage5Shelf);
    stage6HighPassLanes = splat (stage6HighPass);
}

void ZTKR3Dsp::applyControlDefaults()
{
    powerOn = true;
    targets[powerGain] = 1.0;

    bass = 0.705f;
    treble = 0.705f;
    micPosition = 0;
    level = 0.5f;
    cabSwitch = 1.0f;
    setBassAndTreble();

    setAmp (0.0f);
    targets[driveAmount] = driveTarget (0.5f);
    setMod (0.0f);
    setCabPath();

    targets[mix] = 1.0;
    targets[phaseIn] = 1.0;
}

void ZTKR3Dsp::reset() noexcept
{
    std::copy (targets.begin(), targets.begin() + (std::ptrdiff_t)numSmoothed, smoothed.begin());
    cabEngaged = cabSwitch > 0.5f;
    cabDuck = CabDuck::idle;
    cabDuckLevel = 1.0;

    upsamplerHistory->clear();
    downsamplerHistory->clear();
    dryDelay->clear();

    toneFadeOut = tonePending;
    toneFadeIn = tonePending;
    toneFadeOutLanes = splat (tonePending);
    toneFadeInLanes = toneFadeOutLanes;
    toneStateOut = {};
    toneStateIn = {};
    toneRamp = 1.0;
    tonePendingFlag = true;

    inputHighPassState = {};
    stage1NetworkState = {};
    ampInputHighPassState = {};
    ampStageSvfState = {};
    modStageSvfState = {};
    stage3NetworkState = {};
    stage4LowPassState = {};
    stage5ShelfState = {};
    cabSvfState = {};
    stage6HighPassState = {};
}

void ZTKR3Dsp::settleControls() noexcept
{
    std::copy (targets.begin(), targets.begin() + (std::ptrdiff_t)numSmoothed, smoothed.begin());
    cabEngaged = cabSwitch > 0.5f;
    cabDuck = CabDuck::idle;
    cabDuckLevel = 1.0;

    toneFadeOut = tonePending;
    toneFadeIn = tonePending;
    toneFadeOutLanes = splat (tonePending);
    toneFadeInLanes = toneFadeOutLanes;
    toneStateOut = toneStateIn;
    toneRamp = 1.0;
    tonePendingFlag = false;
}

//==============================================================================
void ZTKR3Dsp::parameterChanged (int index, float value) noexcept
{
    switch (index)
    {
    case ZTKR3Parameter::power:
        powerOn = value > 0.5f;
        targets[powerGain] = powerOn ? 1.0 : 0.0;
        break;
    case ZTKR3Parameter::phase:
        targets[phaseIn] = value > 0.5f ? 1.0 : 0.0;
        break;
    case ZTKR3Parameter::cab:
        cabSwitch = value;
        setCabPath();
        break;
    case ZTKR3Parameter::mic:
        micPosition = (int)value;
        setCabPath();
        break;
    case ZTKR3Parameter::mod:
        setMod (value);
        break;
    case ZTKR3Parameter::amp:
        setAmp (value);
        break;
    case ZTKR3Parameter::level:
        level = value;
        setCabPath();
        break;
    case ZTKR3Parameter::treble:
        treble = value;
        setBassAndTreble();
        break;
    case ZTKR3Parameter::bass:
        bass = value;
        setBassAndTreble();
        break;
    case ZTKR3Parameter::drive:
        targets[driveAmount] = driveTarget (value);
        break;
    case ZTKR3Parameter::mix:
        targets[mix] = value;
        break;
    default:
        break;
    }
}

void ZTKR3Dsp::setBassAndTreble() noexcept
{
    static constexpr double LINTAPER1[3] = {0.001, 0.5, 0.999};
    static constexpr double LINTAPER2[3] = {0.0, 0.5, 1.0};

    // Turning a knob up lowers its pot fraction.
    const auto potFraction = [] (float knob, const double (&taper)[3])
    {
        const double a = std::clamp (2.0 * (1.0 - (double)knob), 0.0, 2.0);
        const int i = (int)a;
        const double t = a - i;
        return taper[i] + (taper[std::min (i, 1) + 1] - taper[i]) * t;
    };
    const double pb = potFraction (bass, LINTAPER1);
    const double pt = potFraction (treble, LINTAPER2);

    // Each coefficient (seconds to the power of its degree) is a polynomial in the pot fractions;
    // columns: 1, pb, pb^2, pt, pt^2, pb pt, pb^2 pt, pb pt^2, pb^2 pt^2.
    static constexpr double NUMERATOR[6][9] = {
        {4.5, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.073897, 0.001, 0, 0, 0, 0, 0, 0, 0},
        {0.0001132165, 0.000336446, -0.00033088, 9e-06, -4.5e-06, -9e-06, 0, 0, 0},
        {4.128102e-08, 4.2059468e-07, -4.2056168e-07, 6.303e-08, -6.28e-08, 2e-09, -1e-09, -1e-09, 0},
        {3.55014e-12, 1.09895104e-10, -1.09895104e-10, 1.9646e-11, -1.958e-11, 2.1846e-10, -2.1846e-10, -2.1758e-10,
         2.1758e-10},
        {0, 7.810308e-15, -7.810308e-15, 0, 0, 4.32212e-14, -4.32212e-14, -4.3076e-14, 4.3076e-14}};
    static constexpr double DENOMINATOR[6][9] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.005666, 0.01, 0, 0, 0, 0, 0, 0, 0},
        {9.2938e-06, 5.39e-05, -4.224e-05, 2e-06, -1e-06, -2e-06, 0, 0, 0},
        {3.63132e-09, 4.774264e-08, -4.741264e-08, 5.5e-09, -3.2e-09, 2e-08, -1e-08, -1e-08, 0},
        {7.26e-14, 8.642304e-12, -8.642304e-12, 2.86e-12, -2.2e-12, 3.564e-11, -3.564e-11, -2.684e-11, 2.684e-11},
        {0, 1.5972e-16, -1.5972e-16, 0, 0, 6.292e-15, -6.292e-15, -4.84e-15, 4.84e-15}};
    const double monomials[9] = {1.0, pb, pb * pb, pt, pt * pt, pb * pt, pb * pb * pt, pb * pt * pt, pb * pb * pt * pt};

    const auto polynomial = [&monomials] (const double (&table)[6][9])
    {
        DSP::Polynomial result;
        for (const auto& row : table)
        {
            double sum = 0.0;
            for (int column = 0; column < 9; ++column)
                if (row[column] != 0.0)
                    sum += row[column] * monomials[column];
            result.push_back (sum);
        }
        return result;
    };

    DSP::tf2sos (coefficientsOf (tonePending.data()), polynomial (NUMERATOR), polynomial (DENOMINATOR),
                 oversampledRate());
    tonePendingFlag = true;
}

void ZTKR3Dsp::setAmp (float value) noexcept
{
    static constexpr double R1[2] = {22000.0, 11000.0};
    static constexpr double c1[2] = {2.2e-09, 1e-08};
    const double fs = oversampledRate();

    const double cap = value == 2.0f ? c1[1] : c1[0];
    setSlots (&targets[ampInputHighPass], DSP::highPass1 (1.0 / (2.0 * pi * ampHighPassOhms * cap), 1.0, fs));
    targets[ampTableMix] = value < ampSwitchBand ? 0.0 : 1.0;

    const double R = value > ampSwitchBand ? R1[1] : R1[0];
    const double u = 4.84e-18 * R * 330000.0;
    const double N1 = R * 2.2e-08 + 0.007332599999999999;
    const double M1 = R * 2.2e-08 + 7.26e-05;
    setSlots (&targets[ampStageSvf], svfOf (DSP::bilinear (1.0, N1, u, 1.0, M1, u, ampStageHz, fs)));
}

void ZTKR3Dsp::setMod (float value) noexcept
{
    static constexpr double R1[2] = {10000.0, 909.0909090909091}; // 10 k, or 10 k parallel to 1 k
    const double position = (double)value / 2.0;

    const double R = position > modSwitchLow ? R1[1] : R1[0];
    const double M2 = 4.84e-16 * R * 330000.0 + 1.5971999999999998e-07;
    const double N1 = 2.2e-06 * R + 0.7282726;
    const double M1 = 2.2e-06 * R + 0.0022726;
    setSlots (&targets[modStageSvf], svfOf (DSP::bilinear (1.0, N1, M2, 1.0, M1, M2, ampStageHz, oversampledRate())));

    targets[modHotMix] = position >= modSwitchHigh ? 1.0 : 0.0;
    targets[modScale] = (position < modSwitchLow || position > modSwitchHigh) ? 1.0 : hiGainScale;
}

void ZTKR3Dsp::setCabPath() noexcept
{
    static constexpr double C1[2] = {4.7e-09, 9.4e-09};

    const double cap = micPosition > 0 ? C1[1] : C1[0];
    const double e = cap * 6200.0 * 22000.0;
    const double N1 = e * 100000.0 + 300079.99999999994;
    const double M1 = e * 22000.0 + e * 100000.0 + 1064800.0 + 300079.99999999994 + 66017.59999999999;
    const double S2 = 2.2e-08 * cap * 6200.0 * 22000.0 * 22000.0 * 100000.0;
    const double prewarpHz = 1.0 / (2.0 * pi * cabLegOhms * cap);
    setSlots (&targets[cabSvf],
              svfOf (DSP::bilinear (2200000000.0, N1, S2, 2684000000.0, M1, S2, prewarpHz, oversampledRate())));

    const bool cab = cabSwitch > 0.5f;
    targets[cabOn] = cab ? 1.0 : 0.0;
    const double k = !cab ? cabOffGain : (micPosition >= 2 ? offAxisGain : 1.0);
    targets[outputGain] = (double)level * k;
    targets[cabFilterMix] = cab && micPosition < 2 ? 1.0 : 0.0;

    if (cab != cabEngaged)
        cabDuck = CabDuck::fadingOut;
}

/** While the wet output is silent: the cab path and its gain jump to their targets. */
void ZTKR3Dsp::engageCab() noexcept
{
    for (const auto slot : {cabOn, outputGain, cabFilterMix})
        smoothed[slot] = targets[slot];
    cabEngaged = cabSwitch > 0.5f;
}

//==============================================================================
void ZTKR3Dsp::processFloat (int n, const float* const* in, float* const* out) noexcept
{
    process<Chain::amplifier, Lanes::pairs> (n, in, out);
}

void ZTKR3Dsp::processDouble (int n, const double* const* in, double* const* out) noexcept
{
    process<Chain::amplifier, Lanes::pairs> (n, in, out);
}

void ZTKR3Dsp::processBypassedFloat (int n, const float* const* in, float* const* out) noexcept
{
    processBypassed (n, in, out);
}
void ZTKR3Dsp::processBypassedDouble (int n, const double* const* in, double* const* out) noexcept
{
    processBypassed (n, in, out);
}

template <typename Sample>
void ZTKR3Dsp::processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = std::min (numOutputChannels, dryDelay->numChannels);
    for (int t = 0; t < numSamples; ++t)
        for (int ch = 0; ch < channels; ++ch)
            outputs[ch][t] = static_cast<Sample> (dryDelay->push (ch, static_cast<double> (inputs[ch][t])));
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, typename Sample>
void ZTKR3Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const auto at = [&] (auto factor)
    {
#if QVR_AVX_DISPATCH
        if (useAvx)
            return processAtAvx<chain, lanes, decltype (factor)::value> (numSamples, inputs, outputs);
#endif
        processAt<chain, lanes, decltype (factor)::value, false> (numSamples, inputs, outputs);
    };

    switch (oversampling)
    {
    case 4:
        at (std::integral_constant<int, 4>());
        break;
    case 2:
        at (std::integral_constant<int, 2>());
        break;
    default:
        at (std::integral_constant<int, 1>());
        break;
    }
}

#if QVR_AVX_DISPATCH
template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Sample>
__attribute__ ((target ("avx"))) void ZTKR3Dsp::processAtAvx (int numSamples, const Sample* const* inputs,
                                                              Sample* const* outputs) noexcept
{
    processAt<chain, lanes, factor, true> (numSamples, inputs, outputs);
}
#endif

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, bool wide, typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::processAt (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = processedChannels();

    for (int start = 0; start < numSamples; start += subBlock)
    {
        const int count = std::min (subBlock, numSamples - start);

        stepSmoother (count);
        takeInputs (inputs, start, count, channels);
        interpolate<lanes, factor, wide> (count, channels);
        if constexpr (chain == Chain::amplifier)
            runChain<lanes, factor> (count, channels);
        decimate<lanes, factor, wide> (count, channels);
        writeOutputs (outputs, start, count, channels);
    }
}

QVR_HOT_INLINE void ZTKR3Dsp::stepSmoother (int count) noexcept
{
    for (int r = 0; r < count; ++r)
    {
        const auto before = smoothed;
        for (std::size_t k = 0; k < numSmoothed; ++k)
            smoothed[k] += (targets[k] - smoothed[k]) * smoothingCoeff;
        if (cabDuck == CabDuck::fadingOut)
            for (const auto slot : {cabOn, outputGain, cabFilterMix})
                smoothed[slot] = before[slot];
        const double wetGain = stepCabDuck();

        // A step that moved nothing moves nothing again: the rest of the pass shares this frame.
        if (r == 0 && smoothed == before && cabDuck == CabDuck::idle)
        {
            std::fill (hostFrame, hostFrame + count, 0);
            setFrame (0, wetGain);
            return;
        }
        hostFrame[r] = r;
        setFrame (r, wetGain);
    }
}

QVR_HOT_INLINE void ZTKR3Dsp::setFrame (int frame, double wetGain) noexcept
{
    auto& k = chainControls[(std::size_t)frame];
    k.ampTableMix = smoothed[ampTableMix];
    k.driveAmount = smoothed[driveAmount];
    k.cabOn = smoothed[cabOn];
    k.modScale = smoothed[modScale];
    k.modHotMix = smoothed[modHotMix];
    k.cabFilterMix = smoothed[cabFilterMix];
    k.outputGain = smoothed[outputGain];
    k.ampInputHighPass = splat (biquadAt (&smoothed[ampInputHighPass]));
    k.ampStageSvf = splat (svfAt (&smoothed[ampStageSvf]));
    k.modStageSvf = splat (svfAt (&smoothed[modStageSvf]));
    k.cabSvf = splat (svfAt (&smoothed[cabSvf]));
    outputControls[frame] = {smoothed[phaseIn], smoothed[mix], smoothed[powerGain], wetGain};
}

/** One host sample of the cab switch duck; returns the wet signal's gain for it. */
QVR_HOT_INLINE double ZTKR3Dsp::stepCabDuck() noexcept
{
    switch (cabDuck)
    {
    case CabDuck::idle:
        return 1.0;
    case CabDuck::fadingOut:
        cabDuckLevel -= cabDuckStep;
        if (cabDuckLevel <= 0.0)
        {
            cabDuckLevel = 0.0;
            engageCab();
            cabDuck = CabDuck::holding;
            cabDuckHoldLeft = cabDuckHoldSamples;
        }
        break;
    case CabDuck::holding:
        if (--cabDuckHoldLeft <= 0)
            cabDuck = CabDuck::fadingIn;
        break;
    case CabDuck::fadingIn:
        cabDuckLevel += cabDuckStep;
        if (cabDuckLevel >= 1.0)
        {
            cabDuckLevel = 1.0;
            cabDuck = CabDuck::idle;
        }
        break;
    }
    return 0.5 - 0.5 * std::cos (pi * cabDuckLevel);
}

template <typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::takeInputs (const Sample* const* inputs, int start, int count, int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const double* history = upsamplerHistory->channel (ch);
        const int j = upsamplerHistory->position (ch);
        for (int m = 0; m < firHostOrder; ++m)
            upsamplerWindow[m][ch] = history[j + 1 + m];

        for (int r = 0; r < count; ++r)
        {
            const double x = static_cast<double> (inputs[ch][start + r]);
            dryFrame[r][ch] = dryDelay->push (ch, x);

            // A non-finite sample would stay in the chain's filter states for good.
            upsamplerWindow[firHostOrder + r][ch] = (std::isfinite (x) ? x : 0.0) * inputTrim * railScale;
        }
        keepNewest (*upsamplerHistory, ch, upsamplerWindow + firHostOrder, count);
    }
}

template <ZTKR3Dsp::Lanes lanes, int factor, bool wide>
QVR_HOT_INLINE void ZTKR3Dsp::interpolate (int count, int channels) noexcept
{
    const auto run = [&] (auto laneType, int ch, int from) QVR_HOT_LAMBDA
    {
        using V = decltype (laneType);
        constexpr int outputsAtOnce = 4; // independent sums keep the adder busy
        for (int p = 0; p < factor; ++p)
        {
            const Splat* phase = upsamplerPhaseLanes[p];
            int r = from;
            for (; r + outputsAtOnce <= count; r += outputsAtOnce)
            {
                V acc[outputsAtOnce];
                for (int i = 0; i < outputsAtOnce; ++i)
                    acc[i] = lane<V> (phase[0]) * load<V> (upsamplerWindow[firHostOrder + r + i] + ch);
                const double* newest = upsamplerWindow[firHostOrder + r - 1] + ch;
                for (int k = 1; k <= firHostOrder; ++k, newest -= maxChannels)
                    for (int i = 0; i < outputsAtOnce; ++i)
                        acc[i] = acc[i] + lane<V> (phase[k]) * load<V> (newest + i * maxChannels);
                for (int i = 0; i < outputsAtOnce; ++i)
                    store (oversampledRow ((r + i) * factor + p) + ch, acc[i]);
            }
            for (; r < count; ++r)
            {
                V acc = lane<V> (phase[0]) * load<V> (upsamplerWindow[firHostOrder + r] + ch);
                for (int k = 1; k <= firHostOrder; ++k)
                    acc = acc + lane<V> (phase[k]) * load<V> (upsamplerWindow[firHostOrder + r - k] + ch);
                store (oversampledRow (r * factor + p) + ch, acc);
            }
        }
    };

    forEachLane<lanes == Lanes::pairs> (channels, run,
                                        [&] ([[maybe_unused]] int ch) QVR_HOT_LAMBDA
                                        {
#if QVR_AVX_DISPATCH
                                            if constexpr (wide)
                                                return interpolatePairWide<factor> (upsamplerWindow, ch,
                                                                                    upsamplerPhaseLanes, count,
                                                                                    oversampledRows(), pairInputs);
#endif
                                            return 0;
                                        });
}

QVR_HOT_INLINE void ZTKR3Dsp::advanceToneRamp (int oversampledCount) noexcept
{
    toneHandoverIndex = -1;
    for (int i = 0; i < oversampledCount; ++i)
    {
        toneRamp = std::min (toneRamp + toneRampStep, 1.0);
        if (toneRamp >= 1.0 && tonePendingFlag)
        {
            tonePendingFlag = false;
            toneRamp = 0.0;
            toneHandoverIndex = i;
            tonePendingLanes = splat (tonePending);
        }
        toneRampValues[i] = toneRamp;
    }
}

template <ZTKR3Dsp::Lanes lanes, int factor> QVR_HOT_INLINE void ZTKR3Dsp::runChain (int count, int channels) noexcept
{
    advanceToneRamp (count * factor);

    const auto run = [&] (auto laneType, int ch, int) QVR_HOT_LAMBDA
    {
        using V = decltype (laneType);
        amplifier<V, factor> (count, ch);
    };
    forEachLane<lanes == Lanes::pairs> (channels, run, [] (int) { return 0; });

    if (toneHandoverIndex >= 0)
    {
        // The fully heard cascade goes on as the outgoing one; the new set starts from rest.
        toneFadeOut = toneFadeIn;
        toneFadeIn = tonePending;
        toneFadeOutLanes = toneFadeInLanes;
        toneFadeInLanes = tonePendingLanes;
        for (int c = channels; c < maxChannels; ++c)
            for (std::size_t s = 0; s < toneStateIn.size(); ++s)
            {
                toneStateOut[s].s1[c] = toneStateIn[s].s1[c];
                toneStateOut[s].s2[c] = toneStateIn[s].s2[c];
                toneStateIn[s].s1[c] = toneStateIn[s].s2[c] = 0.0;
            }
    }
}

/** The chain for the lanes starting at ch over one pass, in place. Each step keeps its states
    in locals for the pass. The steps are cut into short groups, mostly one filter's feedback
    loop or one op-amp lookup each, and the groups run skewed by one oversampled value each
    (group g works on value i - g): the groups of one step are independent, so the processor
    overlaps them instead of waiting for each value to cross the chain. Every value still meets
    every step in signal order with the same arithmetic. */
template <typename V, int factor> QVR_HOT_INLINE void ZTKR3Dsp::amplifier (int count, int ch) noexcept
{
    auto inputState = loadSection<V> (inputHighPassState, ch);
    auto tweedState = loadSections<V> (stage1NetworkState, ch);
    auto ampHighPassState = loadSection<V> (ampInputHighPassState, ch);
    auto ampStageState = loadSection<V> (ampStageSvfState, ch);
    auto modStageState = loadSection<V> (modStageSvfState, ch);
    auto cabNetworkState = loadSections<V> (stage3NetworkState, ch);
    auto lowPassState = loadSection<V> (stage4LowPassState, ch);
    auto shelfState = loadSection<V> (stage5ShelfState, ch);
    auto cabinetState = loadSection<V> (cabSvfState, ch);
    auto highPassState = loadSection<V> (stage6HighPassState, ch);
    auto outgoing = loadSections<V> (toneStateOut, ch);
    auto incoming = loadSections<V> (toneStateIn, ch);
    const std::array<BiquadSplat, 3>* fadeOut = &toneFadeOutLanes;
    const std::array<BiquadSplat, 3>* fadeIn = &toneFadeInLanes;

    const auto inputCoupling = [&] (V x) QVR_HOT_LAMBDA { return runBiquad (inputHighPassLanes, inputState, x); };
    const auto tweedNetwork = [&] (V x) QVR_HOT_LAMBDA
    { return runBiquad (stage1NetworkLanes[1], tweedState[1], runBiquad (stage1NetworkLanes[0], tweedState[0], x)); };
    const auto ampHighPass = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return runBiquad (k.ampInputHighPass, ampHighPassState, x); };
    const auto ampStageFilter = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return runSvf (k.ampStageSvf, ampStageState, x); };
    const auto modStageFilter = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return runSvf (k.modStageSvf, modStageState, x); };
    // With Cab off the signal goes around stage 4, whose network keeps running.
    alignas (16) double stage4Inputs[maxOversampledSubBlock][2]; // for the blend one group later
    const auto stage4Network = [&] (V j, int i) QVR_HOT_LAMBDA
    {
        store (stage4Inputs[i], j);
        return runBiquad (stage3NetworkLanes[1], cabNetworkState[1],
                          runBiquad (stage3NetworkLanes[0], cabNetworkState[0], j));
    };
    const auto stage4 = [&] (V w, const ChainControls& k, int i) QVR_HOT_LAMBDA
    { return blend (load<V> (stage4Inputs[i]), opamp<opamp4> (w), lane<V> (k.cabOn)); };
    const auto stage5Filter = [&] (V x) QVR_HOT_LAMBDA { return runSvf (stage4LowPassLanes, lowPassState, x); };
    const auto stage5 = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return opamp<opamp5> (x) * lane<V> (k.modScale); };
    const auto modShelf = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return blend (x, runFirstOrder (stage5ShelfLanes, shelfState, x), lane<V> (k.modHotMix)); };
    const auto cabinetAndLevel = [&] (V x, const ChainControls& k) QVR_HOT_LAMBDA
    { return blend (x, runSvf (k.cabSvf, cabinetState, x), lane<V> (k.cabFilterMix)) * lane<V> (k.outputGain); };
    const auto stage6Filter = [&] (V x) QVR_HOT_LAMBDA
    { return runFirstOrder (stage6HighPassLanes, highPassState, x); };
    // Two always-running cascades, crossfaded from the outgoing set to the incoming one.
    const auto toneStack = [&] (V x, int i) QVR_HOT_LAMBDA
    {
        const auto cascade = [] (const std::array<BiquadSplat, 3>& c, std::array<Section<V>, 3>& s, V in) QVR_HOT_LAMBDA
        { return runFirstOrder (c[2], s[2], runBiquad (c[1], s[1], runBiquad (c[0], s[0], in))); };
        const V u = cascade (*fadeOut, outgoing, x);
        const V v = cascade (*fadeIn, incoming, x);
        return blend (u, v, V (toneRampValues[i]));
    };
    // The fully heard cascade goes on as the outgoing one; the new set starts from rest.
    const auto toneHandover = [&]
    {
        outgoing = incoming;
        incoming = {};
        fadeOut = &toneFadeInLanes;
        fadeIn = &tonePendingLanes;
    };

    const auto groups = std::make_tuple (
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return inputCoupling (x); },
        [&] (V x, const ChainControls& k, int) QVR_HOT_LAMBDA { return stage1 (x, k); },
        [&] (V e1, const ChainControls& k, int) QVR_HOT_LAMBDA
        { return driveAndMakeUp (tweedNetwork (e1), ampHighPass (e1, k), k); },
        [&] (V x, const ChainControls& k, int) QVR_HOT_LAMBDA { return ampStageFilter (x, k); },
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return opamp<opamp2> (x); },
        [&] (V x, const ChainControls& k, int) QVR_HOT_LAMBDA { return modStageFilter (x, k); },
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return opamp<opamp3> (x); },
        [&] (V x, const ChainControls&, int i) QVR_HOT_LAMBDA { return stage4Network (x, i); },
        [&] (V x, const ChainControls& k, int i) QVR_HOT_LAMBDA { return stage4 (x, k, i); },
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return stage5Filter (x); },
        [&] (V x, const ChainControls& k, int) QVR_HOT_LAMBDA { return stage5 (x, k); },
        [&] (V x, const ChainControls& k, int) QVR_HOT_LAMBDA { return cabinetAndLevel (modShelf (x, k), k); },
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return stage6Filter (x); },
        [&] (V x, const ChainControls&, int) QVR_HOT_LAMBDA { return opamp<opamp6> (x); },
        [&] (V x, const ChainControls&, int i) QVR_HOT_LAMBDA { return toneStack (x, i); });
    constexpr int depth = (int)std::tuple_size_v<decltype (groups)>;

    const int total = count * factor;
    const ChainControls* controls[maxOversampledSubBlock];
    for (int i = 0; i < total; ++i)
        controls[i] = &chainControls[(std::size_t)hostFrame[i / factor]];

    double (*const rows)[maxChannels] = oversampledRows();
    const auto runGroups = [&] (int i, auto inRange) QVR_HOT_LAMBDA
    {
        // Only values inside the pass are touched, or even pointed at.
        forEachIndexed (groups,
                        [&] (auto& group, int g) QVR_HOT_LAMBDA
                        {
                            if (const int at = i - g; inRange (at))
                                store (rows[at] + ch, group (load<V> (rows[at] + ch), *controls[at], at));
                        });
    };
    const auto anywhere = [total] (int at) { return at >= 0 && at < total; };
    const auto always = [] (int) { return true; };
    const auto runRange = [&] (int from, int to) QVR_HOT_LAMBDA
    {
        for (int i = from; i < to; ++i)
            if (i >= depth - 1 && i < total)
                runGroups (i, always);
            else
                runGroups (i, anywhere);
    };

    // The tone stack, the last group, reaches value i - (depth - 1) at step i.
    const int end = total + depth - 1;
    const int handoverStep = toneHandoverIndex < 0 ? end : toneHandoverIndex + depth - 1;
    runRange (0, handoverStep);
    if (handoverStep < end)
    {
        toneHandover();
        runRange (handoverStep, end);
    }

    saveSection (inputHighPassState, ch, inputState);
    saveSections (stage1NetworkState, ch, tweedState);
    saveSection (ampInputHighPassState, ch, ampHighPassState);
    saveSection (ampStageSvfState, ch, ampStageState);
    saveSection (modStageSvfState, ch, modStageState);
    saveSections (stage3NetworkState, ch, cabNetworkState);
    saveSection (stage4LowPassState, ch, lowPassState);
    saveSection (stage5ShelfState, ch, shelfState);
    saveSection (cabSvfState, ch, cabinetState);
    saveSection (stage6HighPassState, ch, highPassState);
    saveSections (toneStateOut, ch, outgoing);
    saveSections (toneStateIn, ch, incoming);
}

template <ZTKR3Dsp::Lanes lanes, int factor, bool wide>
QVR_HOT_INLINE void ZTKR3Dsp::decimate (int count, int channels) noexcept
{
    constexpr int n = factor;
    constexpr int length = firHostOrder * n + 1;

    for (int ch = 0; ch < channels; ++ch)
    {
        const double* history = downsamplerHistory->channel (ch);
        const int j = downsamplerHistory->position (ch);
        for (int m = 0; m < length; ++m)
            decimatorWindow[m][ch] = history[j + m];
    }

    // Tap k >= 1 weighs oversampled value n t - k; tap 0 the oldest one held, n t - N.
    const auto run = [&] (auto laneType, int ch, int from) QVR_HOT_LAMBDA
    {
        using V = decltype (laneType);
        constexpr int outputsAtOnce = 4;
        int r = from;
        for (; r + outputsAtOnce <= count; r += outputsAtOnce)
        {
            V acc[outputsAtOnce];
            for (int i = 0; i < outputsAtOnce; ++i)
                acc[i] = lane<V> (downsamplerTapLanes[0]) * load<V> (decimatorWindow[(r + i) * n] + ch);
            const double* newest = decimatorWindow[length + r * n - 1] + ch; // value n t - 1 of the first output
            for (int k = 1; k < length; ++k, newest -= maxChannels)
                for (int i = 0; i < outputsAtOnce; ++i)
                    acc[i] = acc[i] + lane<V> (downsamplerTapLanes[k]) * load<V> (newest + i * n * maxChannels);
            for (int i = 0; i < outputsAtOnce; ++i)
                store (wetFrame[r + i] + ch, acc[i] / railScale);
        }
        for (; r < count; ++r)
        {
            V acc = lane<V> (downsamplerTapLanes[0]) * load<V> (decimatorWindow[r * n] + ch);
            for (int k = 1; k < length; ++k)
                acc = acc + lane<V> (downsamplerTapLanes[k]) * load<V> (decimatorWindow[length + r * n - k] + ch);
            store (wetFrame[r] + ch, acc / railScale);
        }
    };

    forEachLane<lanes == Lanes::pairs> (channels, run,
                                        [&] ([[maybe_unused]] int ch) QVR_HOT_LAMBDA
                                        {
#if QVR_AVX_DISPATCH
                                            if constexpr (wide)
                                                return decimatePairWide<factor> (decimatorWindow, ch,
                                                                                 downsamplerTapLanes, count, wetFrame,
                                                                                 pairValuesByPhase);
#endif
                                            return 0;
                                        });

    for (int ch = 0; ch < channels; ++ch)
        keepNewest (*downsamplerHistory, ch, oversampledRows(), count * n);
}

template <typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::writeOutputs (Sample* const* outputs, int start, int count, int channels) noexcept
{
    for (int r = 0; r < count; ++r)
    {
        const auto& k = outputControls[hostFrame[r]];
        for (int ch = 0; ch < channels; ++ch)
        {
            const double dry = dryFrame[r][ch];
            const double y = wetFrame[r][ch] * k.wetGain;
            const double w = 2.0 * y * k.phaseIn - y; // Phase: +y at "In", -y at "Out"
            const double m = dry + (w - dry) * k.mix;
            outputs[ch][start + r] = static_cast<Sample> (dry + (m - dry) * k.powerGain);
        }
    }
}

} // namespace QVR

// The test seams: a straight wire in place of the chain, and the chain in scalar lanes only.
namespace QVR
{
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::wire, ZTKR3Dsp::Lanes::pairs, double> (int, const double* const*,
                                                                                        double* const*) noexcept;
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::amplifier, ZTKR3Dsp::Lanes::scalar, double> (int, const double* const*,
                                                                                              double* const*) noexcept;
} // namespace QVR
