#pragma once

#include "QVRQuality.h"

namespace QVR
{

/** The engine interface a processor drives. Every call after construction comes from the
    host's threads as documented per function; an engine holds no locks and no atomics. */
class BaseDsp
{
public:
    BaseDsp() = default;
    virtual ~BaseDsp() = default;

    /** Host thread, never while a block is processed. Sizes buffers and designs filters. */
    virtual void prepareToPlay (double newSampleRate, int newMaxBlockSize, int newNumInputChannels,
                                int newNumOutputChannels) = 0;
    virtual void releaseResources() = 0;

    /** Audio thread, between blocks: a parameter's real value moved. */
    virtual void parameterChanged (int index, float value) noexcept = 0;

    /** Audio thread, before the first block after a preparation, once that block's parameter
        changes are forwarded: they take effect at once instead of gliding from the defaults. */
    virtual void settleControls() noexcept {}

    /** Audio thread, between blocks: the quality the next blocks run at. An engine prepares for
        every quality up front, so a change neither allocates nor blocks. The processor calls it
        at the start of a block, before that block's parameter changes, when the quality in force
        changed, and in the first block after every preparation even when it did not (there before
        settleControls, so an engine may take it at once rather than fade to it). */
    virtual void setQuality (Quality) noexcept {}

    /** Audio thread. Inputs and outputs may be the same arrays (in-place processing). */
    virtual void processFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept = 0;
    virtual void processDouble (int numSamples, const double* const* inputs, double* const* outputs) noexcept = 0;
    virtual void processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept = 0;
    virtual void processBypassedDouble (int numSamples, const double* const* inputs,
                                        double* const* outputs) noexcept = 0;

    virtual double getMeterValue (int /*index*/) const noexcept { return 0.0; }
    virtual double getHostMeterValue (int /*index*/) const noexcept { return 0.0; }

    int latencySamples = 32;
    int maxBlockSize = 0;
    double sampleRate = 0.0;
    int numInputChannels = 0;
    int numOutputChannels = 0;

    BaseDsp (const BaseDsp&) = delete;
    BaseDsp& operator= (const BaseDsp&) = delete;
};

} // namespace QVR
