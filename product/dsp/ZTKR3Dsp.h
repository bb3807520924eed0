#pragma once

#include "qvr_dsp/QVRBaseDsp.h"
#include "qvr_dsp/QVRCircularBuffer.h"

#include <memory>

namespace QVR
{

/** The ZT-KR3 amplifier engine. Every path through it, wet, dry and bypassed, is delayed by
    exactly `latencySamples` (32) host samples. */
class ZTKR3Dsp final : public BaseDsp
{
public:
    explicit ZTKR3Dsp (juce::AudioProcessor* owner);
    ~ZTKR3Dsp() override;

    void prepareToPlay (double newSampleRate, int newMaxBlockSize,
                        int newNumInputChannels, int newNumOutputChannels) override;
    void releaseResources() override {}
    void parameterChanged (int index, float value) noexcept override;

    void processFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept override;
    void processDouble (int numSamples, const double* const* inputs, double* const* outputs) noexcept override;
    void processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept override;
    void processBypassedDouble (int numSamples, const double* const* inputs, double* const* outputs) noexcept override;

    std::unique_ptr<DSP::CircularBuffer> upsamplerHistory, downsamplerHistory, dryDelay;

private:
    int processedChannels() const noexcept;

    template <typename Sample>
    void process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;

    template <typename Sample>
    void processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
};

} // namespace QVR
