#pragma once

// The tone match brings the higher qualities' wet output to Standard's tone: one minimum-phase
// section at the host rate after the decimator, fitted when the engine is prepared (README, Quality).

#include "ZTKR3CurveForms.h"
#include "qvr_dsp/QVRFilterDesign.h"
#include "qvr_dsp/QVRQuality.h"
#include "qvr_dsp/QVRSections.h"

#include <array>

namespace QVR
{

class ToneMatch
{
public:
    /** The section for a quality at a host rate in Hz: at Standard the unit section. */
    static DSP::BiquadCoeffs design (double hostRate, Quality) noexcept;

    /** How far the bilinear transform at `rate` squeezes frequency f upwards, in dB of a
        first-order slope: 20 log10 (tan (x) / x), x = pi f / rate. */
    static double squeezeDb (double f, double rate) noexcept;
    /** An antialiased curve's small-signal roll-off in dB: the mean of two neighbouring values,
        cos (pi f / rate), then the sharpening (ZTKR3CurveForms.h). */
    static double curveDb (double f, double rate, Sharpening) noexcept;

    /** Host thread: designs every quality's section. */
    void prepare (double hostRate) noexcept;
    void reset() noexcept { state = {}; }

    /** Audio thread: the decimated wet output of one pass, in place; nothing at Standard. */
    void run (Quality, double (*frame)[DSP::maxChannels], int count, int channels) noexcept;

private:
    std::array<DSP::BiquadCoeffs, numQualities> sections{};
    DSP::SectionState state;
};

} // namespace QVR
