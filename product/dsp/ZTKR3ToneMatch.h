#pragma once

// Every filter of the chain is designed by the bilinear transform at the oversampled rate, which
// hears frequency f as tan (pi f / rate): the top of the band is squeezed upwards, the more so the
// lower the rate. Standard (at 176.4 or 192 kHz at the usual host rates) is therefore a little
// darker at the top than the higher qualities at four and eight times its rate: at 44.1 kHz they
// were 0.3 dB brighter at 8 kHz and 1.1 to 1.2 dB at 15 kHz. The tone match takes the higher
// qualities' wet output down by as much, so that every quality has Standard's tone: one section at
// the host rate after the decimator, minimum phase, so it adds no latency. Standard runs none.
//
// How much brighter comes from the squeeze itself, Standard's less the quality's, times the
// order of the amplifier's roll-off that it acts on; that order is measured (the mean of the
// factory programs). The section is fitted to the curve when the engine is prepared.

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
