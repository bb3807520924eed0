/*
 * Designs the chain's fixed filters for the oversampled rate and manages the tone stack's change
 * from one coefficient set to the next. The design methods turn analogue constants into digital
 * coefficients spread over the lanes, so they must run again when the rate changes. For the tone
 * stack, setPending stores a new set, advance plans the ramp of a pass and marks a handover, and
 * finishPass moves the sets on after the lanes have run.
 */
#include "ZTKR3Chain.h"

#include <algorithm>

namespace QVR
{

namespace
{
// Fixed sections of the chain
constexpr double inputCouplingHz = 7.162688708006092;
constexpr double stage4LowPassHz = 3251.583052815181; // natural frequency of the section
constexpr double stage6HighPassHz = 159.15494309189535;
constexpr double stage6Gain = 3.298876825316369;

template <std::size_t N>
std::array<DSP::BiquadCoeffs, N> sections (const DSP::Polynomial& numerator, const DSP::Polynomial& denominator,
                                           double fs) noexcept
{
    // tf2sos fills all N sections from this first coefficient. Two sections reach fourth order,
    // which the polynomials of stage 1 need.
    std::array<DSP::BiquadCoeffs, N> result{};
    DSP::tf2sos (&result[0].b0, numerator, denominator, fs);
    return result;
}
} // namespace

void InputHighPass::design (double fs) noexcept
{
    coeffs = DSP::splat (DSP::highPass1 (inputCouplingHz, 1.0, fs));
}

void Stage1Coupling::design (double fs) noexcept
{
    const DSP::Polynomial numerator{0.0, 0.0011726, 1.24858448e-06, 8.240657568e-11, 6.0431488832e-14};
    const DSP::Polynomial denominator{1.0, 0.0077374, 1.111018128e-05, 3.26969371168e-09, 1.17121440832e-13};
    stage1Network = DSP::splat (sections<2> (numerator, denominator, fs));
}

void Stage3Network::design (double fs) noexcept
{
    // Coefficients rise in powers of s, so the gain at DC is 22000 / 32000, about -3.3 dB.
    coeffs = DSP::splat (sections<2> ({22000.0, 10.34}, {32000.0, 59.37968, 0.00107735936, 5.3503296e-08}, fs));
}

void Stage4LowPass::design (double fs) noexcept
{
    // stage4LowPassHz is 1 / (2 pi sqrt (2.3958e-09)), so the two must change together.
    coeffs = DSP::splat (DSP::svf2 (DSP::bilinear (1.0, 0.0, 0.0, 1.0, 6.6e-05, 2.3958e-09, stage4LowPassHz, fs)));
}

void ShelfCabinetAndLevel::design (double fs) noexcept
{
    stage5Shelf = DSP::splat (sections<1> ({2684000000.0, 268400.0}, {4124000000.0, 268400.0}, fs)[0]);
}

void Stage6HighPass::design (double fs) noexcept
{
    coeffs = DSP::splat (DSP::highPass1 (stage6HighPassHz, stage6Gain, fs));
}

//==============================================================================
void ToneStack::setPending (const Coeffs& set) noexcept
{
    // A set still waiting is overwritten, so only the latest is faded in. Not to be called between
    // advance and finishPass: the lanes were taken from `pending` in the one, and fadeIn is in the
    // other.
    pending = set;
    pendingFlag = true;
}

void ToneStack::start (bool handOverNext) noexcept
{
    fadeIn = pending;
    fadeOutLanes = DSP::splat (pending);
    fadeInLanes = fadeOutLanes;
    for (std::size_t s = 0; s < 3; ++s)
        states[s] = states[s + 3];
    ramp = 1.0;
    pendingFlag = handOverNext;
}

void ToneStack::advance (int values) noexcept
{
    handoverValue = -1;
    // Most passes: no fade running and none waiting, so the ramp stays at its end. Without a
    // handover only the first value tells whether the pass fades (isFading).
    if (ramp >= 1.0 && !pendingFlag)
    {
        rampValues[0] = 1.0;
        return;
    }
    for (int i = 0; i < values; ++i)
    {
        // With a rampStep of 0.25 and a set waiting at rest, the first value hands over and gives
        // 0, then 0.25, 0.5, 0.75 and 1. During a fade the set waits until the ramp reaches 1.
        ramp = std::min (ramp + rampStep, 1.0);
        if (ramp >= 1.0 && pendingFlag)
        {
            pendingFlag = false;
            ramp = 0.0;
            handoverValue = i;
            pendingLanes = DSP::splat (pending);
        }
        rampValues[i] = ramp;
    }
}

void ToneStack::finishPass (int channels) noexcept
{
    if (handoverValue < 0)
        return;

    fadeIn = pending;
    fadeOutLanes = fadeInLanes;
    fadeInLanes = pendingLanes;
    // handOver moved the states of the lanes that ran; the channels that did not run get the same
    // move here.
    for (int c = channels; c < DSP::maxChannels; ++c)
        for (std::size_t s = 0; s < 3; ++s)
        {
            states[s].s1[c] = states[s + 3].s1[c];
            states[s].s2[c] = states[s + 3].s2[c];
            states[s + 3].s1[c] = states[s + 3].s2[c] = 0.0;
        }
}

} // namespace QVR
