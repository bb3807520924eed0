// The block code at the higher qualities' factors, compiled apart from Standard's.
#include "ZTKR3DspPasses.h"

namespace QVR
{

// Turns the run-time factor into a template argument, so that each case gets its own pass loop
// with the factor and passLength as constants; processAtBuild then picks the build.
template <ZTKR3Dsp::Chain chain, typename Sample>
void ZTKR3Dsp::processAtHighFactor (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    // Read once per block, so the factor must stay the same until the call returns.
    switch (oversampler().factor)
    {
    case 8:
        processAtBuild<chain, Lanes::pairs, 8> (numSamples, inputs, outputs);
        break;
    case 16:
        processAtBuild<chain, Lanes::pairs, 16> (numSamples, inputs, outputs);
        break;
    case 32:
        processAtBuild<chain, Lanes::pairs, 32> (numSamples, inputs, outputs);
        break;
    case 64:
        processAtBuild<chain, Lanes::pairs, 64> (numSamples, inputs, outputs);
        break;
    default:
        break;
    }
}

// The template's body is in this source file, so callers elsewhere link against these
// instantiations: a new pairing of chain and sample type needs its own line here, as wire has only
// double.
template void ZTKR3Dsp::processAtHighFactor<ZTKR3Dsp::Chain::amplifier, float> (int, const float* const*,
                                                                                float* const*) noexcept;
template void ZTKR3Dsp::processAtHighFactor<ZTKR3Dsp::Chain::amplifier, double> (int, const double* const*,
                                                                                 double* const*) noexcept;
template void ZTKR3Dsp::processAtHighFactor<ZTKR3Dsp::Chain::wire, double> (int, const double* const*,
                                                                            double* const*) noexcept;

} // namespace QVR
