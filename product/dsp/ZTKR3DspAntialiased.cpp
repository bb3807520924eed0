// The block code at the higher qualities: the antialiased curves at their factors, compiled apart
// from Standard's.
#include "ZTKR3DspPasses.h"

namespace QVR
{

template <ZTKR3Dsp::Chain chain, typename Sample>
void ZTKR3Dsp::processAntialiased (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    // The quality picks the form, as it picks the decimator's lead (QualitySwitch::prepare).
    constexpr int high = QualitySwitch::highFactor, highest = QualitySwitch::highestFactor;
    if (getQuality() == Quality::highest)
        processAtBuild<chain, Lanes::pairs, highest, AntialiasedCurves> (numSamples, inputs, outputs);
    else
        processAtBuild<chain, Lanes::pairs, high, HighCurves> (numSamples, inputs, outputs);
}

template void ZTKR3Dsp::processAntialiased<ZTKR3Dsp::Chain::amplifier, float> (int, const float* const*,
                                                                               float* const*) noexcept;
template void ZTKR3Dsp::processAntialiased<ZTKR3Dsp::Chain::amplifier, double> (int, const double* const*,
                                                                                double* const*) noexcept;
template void ZTKR3Dsp::processAntialiased<ZTKR3Dsp::Chain::wire, double> (int, const double* const*,
                                                                           double* const*) noexcept;

} // namespace QVR
