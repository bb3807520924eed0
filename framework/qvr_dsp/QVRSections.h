#pragma once

// Filter sections for lane-structured block code: the states of every channel side by side,
// coefficients held per lane, and the per-sample kernels.

#include "QVRFilterDesign.h"
#include "QVRLanes.h"

#include <array>
#include <cstddef>

namespace QVR::DSP
{

/** The state of one filter section for every channel: s1 and s2 of neighbouring channels sit
    side by side, so a stereo pair shares one register. */
struct SectionState
{
    alignas (16) double s1[maxChannels]{};
    alignas (16) double s2[maxChannels]{};
};

/** One lane's state of a section, held in registers while a block runs. */
template <typename V> struct Section
{
    V s1, s2;
};

template <typename V> Section<V> loadSection (const SectionState& state, int ch) noexcept
{
    return {load<V> (state.s1 + ch), load<V> (state.s2 + ch)};
}

template <typename V> void saveSection (SectionState& state, int ch, const Section<V>& s) noexcept
{
    store (state.s1 + ch, s.s1);
    store (state.s2 + ch, s.s2);
}

template <typename V, std::size_t N>
std::array<Section<V>, N> loadSections (const std::array<SectionState, N>& states, int ch) noexcept
{
    std::array<Section<V>, N> sections;
    for (std::size_t i = 0; i < N; ++i)
        sections[i] = loadSection<V> (states[i], ch);
    return sections;
}

template <typename V, std::size_t N>
void saveSections (std::array<SectionState, N>& states, int ch, const std::array<Section<V>, N>& sections) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        saveSection (states[i], ch, sections[i]);
}

/** A BiquadCoeffs held per lane. */
struct BiquadSplat
{
    Splat b0, b1, a1, b2, a2;
};

/** An SvfCoeffs held per lane, with the terms that depend on the coefficients only: the high-pass
    output's divisor as its reciprocal, and the output mix taken over from the high-pass output and
    the two states (cHP hp + cBP bp + cLP lp, with bp and lp written out), so that a value costs
    multiplies and adds only and lp is not formed. */
struct SvfSplat
{
    Splat g, gPlus2R, overDenominator, twoG, fromHp, fromS1, fromS2;
};

inline BiquadSplat splat (const BiquadCoeffs& c) noexcept
{
    return {c.b0, c.b1, c.a1, c.b2, c.a2};
}

inline SvfSplat splat (const SvfCoeffs& c) noexcept
{
    // bp = g hp + s1 and lp = g bp + s2 = g (g hp + s1) + s2
    return {c.g,
            c.g + 2.0 * c.R,
            1.0 / (1.0 + 2.0 * c.R * c.g + c.g * c.g),
            2.0 * c.g,
            c.cHP + c.g * (c.cBP + c.g * c.cLP),
            c.cBP + c.g * c.cLP,
            c.cLP};
}

template <typename Coeffs, std::size_t N> auto splat (const std::array<Coeffs, N>& sections) noexcept
{
    std::array<decltype (splat (sections[0])), N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = splat (sections[i]);
    return result;
}

/** Transposed direct form II. */
template <typename V> QVR_HOT_INLINE V runBiquad (const BiquadSplat& c, Section<V>& s, V x) noexcept
{
    const V y = lane<V> (c.b0) * x + s.s1;
    s.s1 = lane<V> (c.b1) * x - lane<V> (c.a1) * y + s.s2;
    s.s2 = lane<V> (c.b2) * x - lane<V> (c.a2) * y;
    return y;
}

/** A first-order section: b0, b1 and a1 of a BiquadSplat, state s1 only. */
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
    const V hp = (x - lane<V> (c.gPlus2R) * s.s1 - s.s2) * lane<V> (c.overDenominator);
    const V bp = g * hp + s.s1;
    const V y = lane<V> (c.fromHp) * hp + lane<V> (c.fromS1) * s.s1 + lane<V> (c.fromS2) * s.s2;
    s.s1 = s.s1 + twoG * hp;
    s.s2 = s.s2 + twoG * bp;
    return y;
}

} // namespace QVR::DSP
