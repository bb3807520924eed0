#pragma once

// The voicing: what the switches and the tone knobs do to the circuit. Each design computes the
// sections of one switch or knob at the oversampled rate from the component values it changes;
// the engine hands the results to its smoother (or, for the tone stack, to the crossfade).

#include "ZTKR3Chain.h"
#include "qvr_dsp/QVRFilterDesign.h"

namespace QVR
{

enum class AmpModel
{
    tweed,
    british,
    cali
};

enum class ModPosition
{
    clean,
    hiGain,
    hotWired
};

enum class MicPosition
{
    clasic,
    center,
    offAxis
};

/** Switch positions from parameter values (the choice index 0, 1 or 2); a value between two
    positions reads as one of them. */
AmpModel ampModelOf (float value) noexcept;
ModPosition modPositionOf (float value) noexcept;
MicPosition micPositionOf (int truncatedValue) noexcept;

/** AMP: the first op-amp stage's curve and coupling (tableMix 0 Tweed, 1 British/Cali), the
    high-pass of the British/Cali coupling, and the section before op-amp stage 2. */
struct AmpVoicing
{
    double tableMix;
    DSP::BiquadCoeffs inputHighPass;
    DSP::SvfCoeffs stageSvf;
};
AmpVoicing ampVoicing (AmpModel model, double oversampledRate) noexcept;

/** MOD: the section before op-amp stage 3, the Hot Wired shelf's blend and stage 5's scale. */
struct ModVoicing
{
    double hotMix, scale;
    DSP::SvfCoeffs stageSvf;
};
ModVoicing modVoicing (ModPosition position, double oversampledRate) noexcept;

/** CAB SIM, MIC and LEVEL: the cabinet section, its blend, the path through stage 4 (cabOn) and
    the output gain with its compensation. */
struct CabVoicing
{
    double cabOn, cabFilterMix, outputGain;
    DSP::SvfCoeffs cabSvf;
};
CabVoicing cabVoicing (MicPosition mic, bool cab, float level, double oversampledRate) noexcept;

/** BASS and TREBLE: the tone stack's three sections (knobs 0..1). */
ToneStack::Coeffs toneStackVoicing (float bass, float treble, double oversampledRate) noexcept;

} // namespace QVR
