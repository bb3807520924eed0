#pragma once

#include "ZTKR3Chain.h"
#include "ZTKR3QualitySwitch.h"
#include "ZTKR3Voicing.h"
#include "ZTKR3WetDuck.h"
#include "qvr_dsp/QVRBaseDsp.h"
#include "qvr_dsp/QVRCircularBuffer.h"
#include "qvr_dsp/QVRFilterDesign.h"

#include <array>
#include <cstddef>
#include <memory>

namespace QVR
{

struct ZTKR3DspTestAccess;

/** The ZT-KR3 amplifier engine. Every path through it, wet, dry and bypassed, is delayed by
    exactly `latencySamples` (32) host samples. Per host sample, in signal order:

        input -> dryDelay ----------------------------------------------------------+
              -> oversampler: interpolator (Standard: 4x below 50 kHz, 2x below    |
                 100 kHz; the higher qualities more, QualitySwitch.h)               |
              -> stages (ZTKR3Chain.h): InputHighPass, Stage1,                      |
                 Stage1Coupling (Drive), AmpStageSvf, Stage2, ModStageSvf,          |
                 Stage3, Stage3Network, Stage4 (Cab), Stage4LowPass, Stage5,        |
                 ShelfCabinetAndLevel, Stage6HighPass, Stage6, ToneStack            |
              -> oversampler: decimator -> tone match (the higher qualities,        |
                 ZTKR3ToneMatch.h) -> cabDuck -> Phase, Mix, Power <----------------+

    The switches and knobs reach the stages through the voicing (ZTKR3Voicing.h) and the 50 ms
    smoother; Bass and Treble through the tone stack's crossfade. The block code (one pass after
    another, ZTKR3DspPasses.h) is compiled for Standard's factors here and for the higher
    qualities' antialiased curves (ZTKR3CurveForms.h) in ZTKR3DspAntialiased.cpp. */
class ZTKR3Dsp final : public BaseDsp
{
public:
    static constexpr int maxChannels = DSP::maxChannels;
    static constexpr int numSmoothedSlots = 30;
    using Oversampler = QualitySwitch::Oversampler;
    static constexpr int subBlock = Oversampler::maxBlock; // host samples per pass at the most

    /** Slots of `targets` and `smoothed`. A filter slot is the first of its five values. */
    enum Slot : int
    {
        powerGain = 0,
        outputGain = 1,
        driveAmount = 2,
        cabFilterMix = 3,
        modHotMix = 4,
        modScale = 5,
        ampTableMix = 6,
        ampInputHighPass = 7,
        ampStageSvf = 12,
        modStageSvf = 17,
        cabSvf = 22,
        mix = 27,
        cabOn = 28,
        phaseIn = 29
    };

    /** Message thread. Applies the control defaults. */
    ZTKR3Dsp();
    ~ZTKR3Dsp() override;

    /** Host thread, never during a block. Rate in Hz. Redesigns and reallocates when the
        configuration changed (and then returns to the control defaults); always clears every
        history and filter state. */
    void prepareToPlay (double newSampleRate, int newMaxBlockSize, int newNumInputChannels,
                        int newNumOutputChannels) override;
    void releaseResources() override {}

    /** Audio thread, between blocks: the real value of parameter `index` (0 Power .. 10 Mix). */
    void parameterChanged (int index, float value) noexcept override;

    /** Audio thread, before the first block after a preparation: the values forwarded so far take
        effect at once (smoothed values at their targets, the tone stack on its newest set). */
    void settleControls() noexcept override;

    /** Audio thread. In-place safe; channels beyond min(inputs, outputs) are left untouched. */
    void processFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept override;
    void processDouble (int numSamples, const double* const* inputs, double* const* outputs) noexcept override;

    /** Audio thread, while the host bypasses us: the input delayed by the same 32 samples. */
    void processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs) noexcept override;
    void processBypassedDouble (int numSamples, const double* const* inputs, double* const* outputs) noexcept override;

    /** Audio thread, between blocks: see QualitySwitch.h. */
    void setQuality (Quality) noexcept override;
    /** Any thread while no block runs: the quality in force and its oversampler. */
    Quality getQuality() const noexcept { return qualitySwitch.quality(); }
    const Oversampler& oversampler() const noexcept { return qualitySwitch.oversampler(); }

    /** The names ZTKR3_BLOCK_CODE takes, one a build of the block code: SSE2, AVX2 with FMA,
        and the same with AVX-512VL's 32 registers. */
    static constexpr const char* blockCodeNames[] = {"baseline", "avx2", "avx512vl"};
    /** Any thread: the build this engine runs, one of blockCodeNames. */
    const char* getBlockCodeName() const noexcept { return blockCodeNames[(int)build]; }
    /** Any thread: the build an engine made now would run, without making one. */
    static const char* chosenBlockCodeName() { return blockCodeNames[(int)chooseBuild()]; }

    std::unique_ptr<DSP::CircularBuffer> dryDelay;

private:
    friend struct ZTKR3DspTestAccess;

    static_assert (Oversampler::maxValues <= maxChainValues);

    /** What runs between the interpolator and the decimator. */
    enum class Chain
    {
        amplifier,
        wire
    };
    /** How channels are grouped in the inner loops: one at a time, or stereo pairs sharing a register. */
    enum class Lanes
    {
        scalar,
        pairs
    };

    /** The builds of the block code (QVRLanes.h), in the order of blockCodeNames. */
    enum class Build
    {
        baseline,
        wide,
        wideRegisters
    };
    /** The last build this machine runs, or the one that ZTKR3_BLOCK_CODE names where the
        machine runs it (ZTKR3BlockCode.cpp). */
    static Build chooseBuild();
    Build build = chooseBuild();

    // Raw control values
    bool powerOn = true;
    float bass = 0.705f, treble = 0.705f;
    int micPosition = 0;
    float level = 0.5f, cabSwitch = 1.0f;
    AmpModel ampModel = AmpModel::tweed;
    ModPosition modPosition = ModPosition::clean;

    // Smoother
    std::size_t numSmoothed = numSmoothedSlots;
    double smoothingCoeff = 0.0;
    std::array<double, numSmoothedSlots> smoothed{}, targets{};

    /** Cab on and off dip the wet output while the cab path and its gain switch. */
    WetDuck cabDuck;
    bool cabEngaged = true; // the cab position the chain's smoothed values belong to

    QualitySwitch qualitySwitch;

    /** The amplifier between the interpolator and the decimator, stage by stage. */
    ZTKR3Chain stages;
    ToneStack& toneStack() noexcept { return std::get<ToneStack> (stages); }
    const ToneStack& toneStack() const noexcept { return std::get<ToneStack> (stages); }

    // Working arrays of one pass (no state across passes)
    /** The smoothed values of each host sample of the pass: frame hostFrame[r] of the arrays
        below (in a pass where the smoother stands still, every sample shares frame 0). */
    int hostFrame[subBlock]{};
    std::array<ChainControls, subBlock> chainControls{};
    struct OutputControls
    {
        double phaseIn, mix, powerGain, wetGain;
    };
    OutputControls outputControls[subBlock]{};
    alignas (16) double dryFrame[subBlock][maxChannels]{};
    alignas (16) double wetFrame[subBlock][maxChannels]{};

    int processedChannels() const noexcept;
    double oversampledRate() const noexcept { return sampleRate * oversampler().factor; }

    void applyControlDefaults();
    void designFixedFilters() noexcept;
    void reset() noexcept;
    /** Puts the quality asked for in force: the chain redesigned at its rate, cleared. */
    void applyQuality() noexcept;
    void clearStates() noexcept;

    void setBassAndTreble() noexcept;
    void setAmp (AmpModel model) noexcept;
    void setMod (ModPosition position) noexcept;
    void setCabPath() noexcept;
    void engageCab() noexcept;

    template <Chain chain, Lanes lanes, typename Sample>
    void process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, typename Sample>
    void processPiece (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    /** The higher qualities: the antialiased curves at their factors (4 and 8), in stereo pairs
        (ZTKR3DspAntialiased.cpp). */
    template <Chain chain, typename Sample>
    void processAntialiased (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves = PlainCurves, typename Sample>
    void processAtBuild (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves, Build code, typename Sample>
    void processAt (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves, typename Sample>
    void processAtWide (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves, typename Sample>
    void processAtWideRegisters (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <typename Sample>
    void processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;

    // One pass of `count` host samples, in signal order
    /** From the smoother to the tone match: no sample type, so float and double processing
        share one body of it in each build of the block code. */
    template <Chain chain, Lanes lanes, int factor, typename Curves, Build code>
    void runPass (int count, int channels) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves, Build code>
    void runPassSteps (int count, int channels) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves>
    void runPassBaseline (int count, int channels) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves>
    void runPassWide (int count, int channels) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Curves>
    void runPassWideRegisters (int count, int channels) noexcept;
    void stepSmoother (int count) noexcept;
    void setFrame (int frame, double wetGain) noexcept;
    template <typename Sample>
    void takeInputs (const Sample* const* inputs, int start, int count, int channels) noexcept;
    template <Lanes lanes, int factor, typename Curves> void runChain (int count, int channels) noexcept;
    template <typename Sample> void writeOutputs (Sample* const* outputs, int start, int count, int channels) noexcept;

    /** The amplifier chain over one pass for the channel (or stereo pair) starting at ch, its
        stages folded as Folding says (a lone channel's ZTKR3Folds, or none). */
    template <typename V, int factor, typename Curves, typename Folding> void amplifier (int count, int ch) noexcept;
    /** The same, value t with the controls at *controls[t]. */
    template <typename V, int factor, typename Curves, typename Folding, typename ControlsAt>
    void amplifier (int count, int ch, ControlsAt controls) noexcept;
};

} // namespace QVR
