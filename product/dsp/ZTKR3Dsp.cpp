#include "ZTKR3Dsp.h"

#include <algorithm>

namespace QVR
{

ZTKR3Dsp::ZTKR3Dsp (juce::AudioProcessor* owner)
    : BaseDsp (owner),
      upsamplerHistory (std::make_unique<DSP::CircularBuffer>()),
      downsamplerHistory (std::make_unique<DSP::CircularBuffer>()),
      dryDelay (std::make_unique<DSP::CircularBuffer>())
{
}

ZTKR3Dsp::~ZTKR3Dsp() = default;

void ZTKR3Dsp::prepareToPlay (double newSampleRate, int newMaxBlockSize,
                              int newNumInputChannels, int newNumOutputChannels)
{
    const bool sameConfiguration = newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize
                                   && newNumInputChannels == numInputChannels
                                   && newNumOutputChannels == numOutputChannels;
    if (! sameConfiguration)
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        numInputChannels = newNumInputChannels;
        numOutputChannels = newNumOutputChannels;

        const int channels = processedChannels();
        upsamplerHistory = DSP::CircularBuffer::realloc (std::move (upsamplerHistory), channels, 33);
        downsamplerHistory = DSP::CircularBuffer::realloc (std::move (downsamplerHistory), channels, 33);
        dryDelay = DSP::CircularBuffer::realloc (std::move (dryDelay), channels, latencySamples);
    }

    upsamplerHistory->clear();
    downsamplerHistory->clear();
    dryDelay->clear();
}

void ZTKR3Dsp::parameterChanged (int, float) noexcept {}

int ZTKR3Dsp::processedChannels() const noexcept
{
    return std::min (numInputChannels, numOutputChannels);
}

template <typename Sample>
void ZTKR3Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    processBypassed (numSamples, inputs, outputs);
}

template <typename Sample>
void ZTKR3Dsp::processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = std::min (numOutputChannels, dryDelay->numChannels);
    for (int t = 0; t < numSamples; ++t)
        for (int ch = 0; ch < channels; ++ch)
            outputs[ch][t] = static_cast<Sample> (dryDelay->push (ch, static_cast<double> (inputs[ch][t])));
}

void ZTKR3Dsp::processFloat (int n, const float* const* in, float* const* out) noexcept { process (n, in, out); }
void ZTKR3Dsp::processDouble (int n, const double* const* in, double* const* out) noexcept { process (n, in, out); }
void ZTKR3Dsp::processBypassedFloat (int n, const float* const* in, float* const* out) noexcept { processBypassed (n, in, out); }
void ZTKR3Dsp::processBypassedDouble (int n, const double* const* in, double* const* out) noexcept { processBypassed (n, in, out); }

} // namespace QVR
