#pragma once

#include "ZTKR3OpampTables.h"
#include "qvr_dsp/QVRBaseDsp.h"
#include "qvr_dsp/QVRCircularBuffer.h"
#include "qvr_dsp/QVRFilterDesign.h"

#include <array>
#include <cstddef>
#include <memory>

namespace QVR
{

struct ZTKR3DspTestAccess;

/** The ZT-KR3 amplifier engine. The input is oversampled, run through six modelled op-amp
    stages with their coupling networks and voicing filters and a fifth-order tone stack,
    decimated and blended with the dry signal. Every path through it, wet, dry and
    bypassed, is delayed by exactly `latencySamples` (32) host samples. */
class ZTKR3Dsp final : public BaseDsp
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int maxOversampling = 4;
    static constexpr int numSmoothedSlots = 30;
    static constexpr int firHostOrder = 32; // host samples spanned by each oversampling filter
    static constexpr int subBlock = 64;     // host samples per pass of the chain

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

    /** The state of one filter section for every channel: s1 and s2 of neighbouring channels
        sit side by side, so a stereo pair shares one register. */
    struct SectionState
    {
        alignas (16) double s1[maxChannels]{};
        alignas (16) double s2[maxChannels]{};
    };

    /** A coefficient held once per lane, so a stereo pair reads it with one aligned load. */
    struct Splat
    {
        Splat() = default;
        Splat (double x) noexcept : v{x, x} {}
        alignas (16) double v[2]{};
    };
    struct BiquadSplat
    {
        Splat b0, b1, a1, b2, a2;
    };
    /** An SvfCoeffs with the terms that depend on the coefficients only. */
    struct SvfSplat
    {
        Splat g, gPlus2R, denominator, twoG, cHP, cBP, cLP;
    };
    /** The smoothed values that the chain reads, for one host sample. */
    struct ChainControls
    {
        Splat ampTableMix, driveAmount, cabOn, modScale, modHotMix, cabFilterMix, outputGain;
        BiquadSplat ampInputHighPass;
        SvfSplat ampStageSvf, modStageSvf, cabSvf;
    };

    /** Message thread, with the owning processor (not owned). Applies the control defaults. */
    explicit ZTKR3Dsp (juce::AudioProcessor* owner);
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

    std::unique_ptr<DSP::CircularBuffer> upsamplerHistory, downsamplerHistory, dryDelay;

private:
    friend struct ZTKR3DspTestAccess;

    static constexpr int maxDecimatorTaps = firHostOrder * maxOversampling + 1;
    static constexpr int maxOversampledSubBlock = subBlock * maxOversampling;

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

    using ToneCoeffs = std::array<DSP::BiquadCoeffs, 3>;
    using ToneState = std::array<SectionState, 3>;

    bool useAvx = false; // this machine runs the AVX build of the block code (same results)

    // Raw control values
    bool powerOn = true;
    float bass = 0.705f, treble = 0.705f;
    int micPosition = 0;
    float level = 0.5f, cabSwitch = 1.0f;

    // Smoother
    std::size_t numSmoothed = numSmoothedSlots;
    double smoothingCoeff = 0.0;
    std::array<double, numSmoothedSlots> smoothed{}, targets{};

    /** Cab on and off take the signal through paths about 24 dB apart, with the output gain
        compensating; gliding both would overshoot on the way. So the wet output fades out, the
        cab path and its gain jump while it is silent, and it fades back in. */
    enum class CabDuck
    {
        idle,
        fadingOut, // the cab path and its gain stand still meanwhile
        holding,   // the switch has happened; waiting for the decimator and filters to settle
        fadingIn
    };
    CabDuck cabDuck = CabDuck::idle;
    bool cabEngaged = true;     // the cab position the chain's smoothed values belong to
    double cabDuckLevel = 1.0;  // 1 heard, 0 silent (before the raised-cosine shape)
    double cabDuckStep = 0.0;   // per host sample
    int cabDuckHoldSamples = 0, cabDuckHoldLeft = 0;

    // Oversampling
    int oversampling = maxOversampling;
    double upsamplerPhases[maxOversampling][firHostOrder + 1]{};
    double downsamplerTaps[maxDecimatorTaps]{};
    Splat upsamplerPhaseLanes[maxOversampling][firHostOrder + 1]{};
    Splat downsamplerTapLanes[maxDecimatorTaps]{};

    // Tone stack
    ToneCoeffs toneFadeOut{}, toneFadeIn{}, tonePending{};
    ToneState toneStateOut{}, toneStateIn{};
    double toneRamp = 1.0, toneRampStep = 0.0;
    bool tonePendingFlag = false;

    // Fixed filters of the chain, designed at the oversampled rate
    DSP::BiquadCoeffs inputHighPass;
    std::array<DSP::BiquadCoeffs, 2> stage1Network{}, stage3Network{};
    DSP::SvfCoeffs stage4LowPass;
    DSP::BiquadCoeffs stage5Shelf, stage6HighPass;
    // The same, held per lane for the chain (the op-amp rest outputs are opampOffset)
    BiquadSplat inputHighPassLanes, stage5ShelfLanes, stage6HighPassLanes;
    std::array<BiquadSplat, 2> stage1NetworkLanes, stage3NetworkLanes;
    SvfSplat stage4LowPassLanes;
    std::array<BiquadSplat, 3> toneFadeOutLanes, toneFadeInLanes, tonePendingLanes;

    // Per-channel states of the chain
    SectionState inputHighPassState;
    std::array<SectionState, 2> stage1NetworkState{};
    SectionState ampInputHighPassState, ampStageSvfState, modStageSvfState;
    std::array<SectionState, 2> stage3NetworkState{};
    SectionState stage4LowPassState, stage5ShelfState, cabSvfState, stage6HighPassState;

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
    /** Scaled host-rate inputs: the last 32 of the history, then this pass's. */
    alignas (16) double upsamplerWindow[firHostOrder + subBlock][maxChannels]{};
    /** Oversampled values: the decimator's last N of the history, then this pass's, which the
        interpolator writes and the chain transforms in place. */
    alignas (16) double decimatorWindow[maxDecimatorTaps + maxOversampledSubBlock][maxChannels]{};
    /** A stereo pair's share of the two windows above, for the 256-bit filters: the pair's
        host-rate inputs row by row, and its oversampled values sorted by phase. */
    alignas (32) double pairInputs[firHostOrder + subBlock][2]{};
    alignas (32) double pairValuesByPhase[maxDecimatorTaps + maxOversampledSubBlock + maxOversampling][2]{};
    double toneRampValues[maxOversampledSubBlock]{};
    int toneHandoverIndex = -1;

    int processedChannels() const noexcept;
    int decimatorLength() const noexcept { return firHostOrder * oversampling + 1; }
    double oversampledRate() const noexcept { return sampleRate * oversampling; }

    void applyControlDefaults();
    void designOversamplingFilters();
    void designFixedFilters();
    void reset() noexcept;

    void setBassAndTreble() noexcept;
    void setAmp (float value) noexcept;
    void setMod (float value) noexcept;
    void setCabPath() noexcept;
    void engageCab() noexcept;

    template <Chain chain, Lanes lanes, typename Sample>
    void process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, bool wide, typename Sample>
    void processAt (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <Chain chain, Lanes lanes, int factor, typename Sample>
    void processAtAvx (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <typename Sample>
    void processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;

    // One pass of `count` host samples, in signal order
    void stepSmoother (int count) noexcept;
    double stepCabDuck() noexcept;
    void setFrame (int frame, double wetGain) noexcept;
    template <typename Sample>
    void takeInputs (const Sample* const* inputs, int start, int count, int channels) noexcept;
    template <Lanes lanes, int factor, bool wide> void interpolate (int count, int channels) noexcept;
    void advanceToneRamp (int oversampledCount) noexcept;
    template <Lanes lanes, int factor> void runChain (int count, int channels) noexcept;
    template <Lanes lanes, int factor, bool wide> void decimate (int count, int channels) noexcept;
    template <typename Sample> void writeOutputs (Sample* const* outputs, int start, int count, int channels) noexcept;

    /** The amplifier chain over one pass for the channel (or stereo pair) starting at ch. */
    template <typename V, int factor> void amplifier (int count, int ch) noexcept;

    double* oversampledRow (int index) noexcept { return decimatorWindow[decimatorLength() + index]; }
    double (*oversampledRows() noexcept)[maxChannels] { return decimatorWindow + decimatorLength(); }
};

} // namespace QVR
