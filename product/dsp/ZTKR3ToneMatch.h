#pragma once

// Every filter of the chain is designed by the bilinear transform at the oversampled rate, which
// hears frequency f as tan (pi f / rate): the top of the band is squeezed upwards, the more so the
// lower the rate. Where a higher quality runs faster than Standard (Highest's 8x against 4x at
// 44.1 and 48 kHz; both higher qualities above 50 kHz) its top is therefore a little brighter: at
// 16x of 44.1 kHz it was 0.3 dB at 8 kHz and 1.1 to 1.2 dB at 15 kHz. Their antialiased curves
// (ZTKR3CurveForms.h) pull the other way: each rolls off as the mean of two neighbouring values,
// cos (pi f / rate). The tone match brings the higher qualities' wet output to Standard's tone: one
// section at the host rate after the decimator, minimum phase, so it adds no latency. Standard
// runs none.
//
// The difference is the squeeze's, Standard's less the quality's, times the order of the
// amplifier's roll-off that it acts on (measured: the mean of the factory programs), plus the
// curves' roll-off times the number of curves in series. The section is fitted to it when the
// engine is prepared.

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
