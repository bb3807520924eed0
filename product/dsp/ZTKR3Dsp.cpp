#include "ZTKR3Dsp.h"

#include "ZTKR3Parameters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

// On x86-64 the same block code is also compiled as the wide build (QVRLanes.h) and chosen at run
// time; the block functions inline into one body per build (see process).

namespace QVR
{

namespace
{

using DSP::BiquadCoeffs;
using DSP::blend;
using DSP::lane;
using DSP::load;
using DSP::Pair;
using DSP::Splat;
using DSP::store;
using DSP::SvfCoeffs;

// Lifecycle and smoothing
constexpr double smoothingTimeSeconds = 0.05;    // one-pole time constant of every smoothed control
constexpr double toneFadeSeconds = 0.05;         // length of one tone-stack crossfade
constexpr double oversamplingBelow4x = 50000.0;  // Hz: host rates below this run 4x
constexpr double oversamplingBelow2x = 100000.0; // Hz: below this 2x, else 1x

// Level into and out of the oversampled chain: a net factor of 0.1
constexpr double inputTrim = 0.1;
constexpr double railScale = 8.70142984443495;

// Drive
constexpr double driveRange = 0.968054213;
constexpr double driveFloor = 0.031945787;

double driveTarget (float drive) noexcept
{
    return (double)drive * driveRange + driveFloor;
}

void setSlots (double* slots, const BiquadCoeffs& c) noexcept
{
    const double values[] = {c.b0, c.b1, c.a1, c.b2, c.a2};
    std::copy (std::begin (values), std::end (values), slots);
}

void setSlots (double* slots, const SvfCoeffs& c) noexcept
{
    const double values[] = {c.g, c.R, c.cHP, c.cBP, c.cLP};
    std::copy (std::begin (values), std::end (values), slots);
}

/** Whether a stage of the chain has fixed coefficients, designed at the oversampled rate. */
template <typename Stage, typename = void> constexpr bool hasFixedDesign = false;
template <typename Stage>
constexpr bool hasFixedDesign<Stage, std::void_t<decltype (std::declval<Stage&>().design (0.0))>> = true;

BiquadCoeffs biquadAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}
SvfCoeffs svfAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}

} // namespace

//==============================================================================
ZTKR3Dsp::ZTKR3Dsp() : dryDelay (std::make_unique<DSP::CircularBuffer>())
{
    latencySamples = 32;
    applyControlDefaults();
}

ZTKR3Dsp::~ZTKR3Dsp() = default;

void ZTKR3Dsp::prepareToPlay (double newSampleRate, int newMaxBlockSize, int newNumInputChannels,
                              int newNumOutputChannels)
{
    const bool sameConfiguration = newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize &&
                                   newNumInputChannels == numInputChannels && newNumOutputChannels == numOutputChannels;
    if (!sameConfiguration)
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        numInputChannels = newNumInputChannels;
        numOutputChannels = newNumOutputChannels;

        smoothingCoeff = 1.0 - std::exp (-1.0 / (smoothingTimeSeconds * sampleRate));
        numSmoothed = numSmoothedSlots;

        cabDuck.prepare (sampleRate);

        const int channels = processedChannels();
        oversampler.design (sampleRate < oversamplingBelow4x ? 4 : (sampleRate < oversamplingBelow2x ? 2 : 1),
                            channels);
        toneStack().rampStep = 1.0 / (toneFadeSeconds * oversampledRate());
        dryDelay = DSP::CircularBuffer::realloc (std::move (dryDelay), channels, latencySamples);

        designFixedFilters();
        applyControlDefaults();
    }

    reset();
}

int ZTKR3Dsp::processedChannels() const noexcept
{
    return std::clamp (std::min (numInputChannels, numOutputChannels), 0, maxChannels);
}

void ZTKR3Dsp::designFixedFilters()
{
    const double fs = oversampledRate();
    std::apply (
        [fs] (auto&... stage)
        {
            const auto design = [fs] (auto& s)
            {
                if constexpr (hasFixedDesign<std::decay_t<decltype (s)>>)
                    s.design (fs);
            };
            (design (stage), ...);
        },
        stages);
}

void ZTKR3Dsp::applyControlDefaults()
{
    powerOn = true;
    targets[powerGain] = 1.0;

    bass = 0.705f;
    treble = 0.705f;
    micPosition = 0;
    level = 0.5f;
    cabSwitch = 1.0f;
    setBassAndTreble();

    setAmp (AmpModel::tweed);
    targets[driveAmount] = driveTarget (0.5f);
    setMod (ModPosition::clean);
    setCabPath();

    targets[mix] = 1.0;
    targets[phaseIn] = 1.0;
}

void ZTKR3Dsp::reset() noexcept
{
    std::copy (targets.begin(), targets.begin() + (std::ptrdiff_t)numSmoothed, smoothed.begin());
    cabEngaged = cabSwitch > 0.5f;
    cabDuck.reset();

    oversampler.reset();
    dryDelay->clear();

    std::apply ([] (auto&... stage) { ((stage.states = {}), ...); }, stages);
    // The first value hands over between identical sets, inaudibly.
    toneStack().start (true);
}

void ZTKR3Dsp::settleControls() noexcept
{
    std::copy (targets.begin(), targets.begin() + (std::ptrdiff_t)numSmoothed, smoothed.begin());
    cabEngaged = cabSwitch > 0.5f;
    cabDuck.reset();

    toneStack().start (false);
}

//==============================================================================
void ZTKR3Dsp::parameterChanged (int index, float value) noexcept
{
    switch (index)
    {
    case ZTKR3Parameter::power:
        powerOn = value > 0.5f;
        targets[powerGain] = powerOn ? 1.0 : 0.0;
        break;
    case ZTKR3Parameter::phase:
        targets[phaseIn] = value > 0.5f ? 1.0 : 0.0;
        break;
    case ZTKR3Parameter::cab:
        cabSwitch = value;
        setCabPath();
        break;
    case ZTKR3Parameter::mic:
        micPosition = (int)value;
        setCabPath();
        break;
    case ZTKR3Parameter::mod:
        setMod (modPositionOf (value));
        break;
    case ZTKR3Parameter::amp:
        setAmp (ampModelOf (value));
        break;
    case ZTKR3Parameter::level:
        level = value;
        setCabPath();
        break;
    case ZTKR3Parameter::treble:
        treble = value;
        setBassAndTreble();
        break;
    case ZTKR3Parameter::bass:
        bass = value;
        setBassAndTreble();
        break;
    case ZTKR3Parameter::drive:
        targets[driveAmount] = driveTarget (value);
        break;
    case ZTKR3Parameter::mix:
        targets[mix] = value;
        break;
    default:
        break;
    }
}

void ZTKR3Dsp::setBassAndTreble() noexcept
{
    toneStack().setPending (toneStackVoicing (bass, treble, oversampledRate()));
}

void ZTKR3Dsp::setAmp (AmpModel model) noexcept
{
    const auto voicing = ampVoicing (model, oversampledRate());
    setSlots (&targets[ampInputHighPass], voicing.inputHighPass);
    targets[ampTableMix] = voicing.tableMix;
    setSlots (&targets[ampStageSvf], voicing.stageSvf);
}

void ZTKR3Dsp::setMod (ModPosition position) noexcept
{
    const auto voicing = modVoicing (position, oversampledRate());
    setSlots (&targets[modStageSvf], voicing.stageSvf);
    targets[modHotMix] = voicing.hotMix;
    targets[modScale] = voicing.scale;
}

void ZTKR3Dsp::setCabPath() noexcept
{
    const bool cab = cabSwitch > 0.5f;
    const auto voicing = cabVoicing (micPositionOf (micPosition), cab, level, oversampledRate());
    setSlots (&targets[cabSvf], voicing.cabSvf);
    targets[cabOn] = voicing.cabOn;
    targets[outputGain] = voicing.outputGain;
    targets[cabFilterMix] = voicing.cabFilterMix;

    if (cab != cabEngaged)
        cabDuck.start();
}

/** While the wet output is silent: the cab path and its gain jump to their targets. */
void ZTKR3Dsp::engageCab() noexcept
{
    for (const auto slot : {cabOn, outputGain, cabFilterMix})
        smoothed[slot] = targets[slot];
    cabEngaged = cabSwitch > 0.5f;
}

//==============================================================================
void ZTKR3Dsp::processFloat (int n, const float* const* in, float* const* out) noexcept
{
    process<Chain::amplifier, Lanes::pairs> (n, in, out);
}

void ZTKR3Dsp::processDouble (int n, const double* const* in, double* const* out) noexcept
{
    process<Chain::amplifier, Lanes::pairs> (n, in, out);
}

void ZTKR3Dsp::processBypassedFloat (int n, const float* const* in, float* const* out) noexcept
{
    processBypassed (n, in, out);
}
void ZTKR3Dsp::processBypassedDouble (int n, const double* const* in, double* const* out) noexcept
{
    processBypassed (n, in, out);
}

template <typename Sample>
void ZTKR3Dsp::processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = std::min (numOutputChannels, dryDelay->numChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto dry = dryDelay->cursor (ch);
        for (int t = 0; t < numSamples; ++t)
            outputs[ch][t] = static_cast<Sample> (dry.push (static_cast<double> (inputs[ch][t])));
    }
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, typename Sample>
void ZTKR3Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const auto at = [&] (auto factor)
    {
#if QVR_WIDE_BUILD
        if (build == Build::wideRegisters)
            return processAtWideRegisters<chain, lanes, decltype (factor)::value> (numSamples, inputs, outputs);
        if (build == Build::wide)
            return processAtWide<chain, lanes, decltype (factor)::value> (numSamples, inputs, outputs);
#endif
        processAt<chain, lanes, decltype (factor)::value, false> (numSamples, inputs, outputs);
    };

    switch (oversampler.factor)
    {
    case 4:
        at (std::integral_constant<int, 4>());
        break;
    case 2:
        at (std::integral_constant<int, 2>());
        break;
    default:
        at (std::integral_constant<int, 1>());
        break;
    }
}

#if QVR_WIDE_BUILD
template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Sample>
QVR_WIDE_TARGET void ZTKR3Dsp::processAtWide (int numSamples, const Sample* const* inputs,
                                              Sample* const* outputs) noexcept
{
    processAt<chain, lanes, factor, true> (numSamples, inputs, outputs);
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Sample>
QVR_WIDE_REGISTERS_TARGET void ZTKR3Dsp::processAtWideRegisters (int numSamples, const Sample* const* inputs,
                                                                 Sample* const* outputs) noexcept
{
    processAt<chain, lanes, factor, true> (numSamples, inputs, outputs);
}
#endif

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, bool wide, typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::processAt (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = processedChannels();

    constexpr int passLength = DSP::Oversampler::passLength (factor);
    for (int start = 0; start < numSamples; start += passLength)
    {
        const int count = std::min (passLength, numSamples - start);

        stepSmoother (count);
        takeInputs (inputs, start, count, channels);
        oversampler.interpolate<lanes == Lanes::pairs, factor, wide> (count, channels);
        if constexpr (chain == Chain::amplifier)
            runChain<lanes, factor> (count, channels);
        oversampler.decimate<lanes == Lanes::pairs, factor, wide> (count, channels, wetFrame, railScale);
        writeOutputs (outputs, start, count, channels);
    }
}

QVR_HOT_INLINE void ZTKR3Dsp::stepSmoother (int count) noexcept
{
    for (int r = 0; r < count; ++r)
    {
        const auto before = smoothed;
        for (std::size_t k = 0; k < numSmoothed; ++k)
            smoothed[k] += (targets[k] - smoothed[k]) * smoothingCoeff;
        if (cabDuck.isFadingOut())
            for (const auto slot : {cabOn, outputGain, cabFilterMix})
                smoothed[slot] = before[slot];
        const double wetGain = cabDuck.advance ([this] { engageCab(); });

        // A step that moved nothing moves nothing again: the rest of the pass shares this frame.
        if (r == 0 && smoothed == before && cabDuck.isIdle())
        {
            std::fill (hostFrame, hostFrame + count, 0);
            setFrame (0, wetGain);
            return;
        }
        hostFrame[r] = r;
        setFrame (r, wetGain);
    }
}

QVR_HOT_INLINE void ZTKR3Dsp::setFrame (int frame, double wetGain) noexcept
{
    auto& k = chainControls[(std::size_t)frame];
    k.ampTableMix = smoothed[ampTableMix];
    k.couplingGain = Stage1Coupling::gain (smoothed[driveAmount], smoothed[ampTableMix]);
    k.cabOn = smoothed[cabOn];
    k.modScale = smoothed[modScale];
    k.modHotMix = smoothed[modHotMix];
    k.cabFilterMix = smoothed[cabFilterMix];
    k.outputGain = smoothed[outputGain];
    k.ampInputHighPass = DSP::splat (biquadAt (&smoothed[ampInputHighPass]));
    k.ampStageSvf = DSP::splat (svfAt (&smoothed[ampStageSvf]));
    k.modStageSvf = DSP::splat (svfAt (&smoothed[modStageSvf]));
    k.cabSvf = DSP::splat (svfAt (&smoothed[cabSvf]));
    outputControls[frame] = {smoothed[phaseIn], smoothed[mix], smoothed[powerGain], wetGain};
}

template <typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::takeInputs (const Sample* const* inputs, int start, int count, int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        oversampler.beginInputs (ch);
        auto dry = dryDelay->cursor (ch);
        for (int r = 0; r < count; ++r)
        {
            const double x = static_cast<double> (inputs[ch][start + r]);
            dryFrame[r][ch] = dry.push (x);

            // A non-finite sample would stay in the chain's filter states for good.
            oversampler.input (r)[ch] = (std::isfinite (x) ? x : 0.0) * inputTrim * railScale;
        }
        oversampler.endInputs (ch, count);
    }
}

template <ZTKR3Dsp::Lanes lanes, int factor> QVR_HOT_INLINE void ZTKR3Dsp::runChain (int count, int channels) noexcept
{
    toneStack().advance (count * factor);
    const auto run = [&] (auto laneType, int ch, int) QVR_HOT_LAMBDA
    {
        using V = decltype (laneType);
        amplifier<V, factor> (count, ch);
    };
    DSP::forEachLane<lanes == Lanes::pairs> (channels, run, [] (int) { return 0; });
    toneStack().finishPass (channels);
}

/** The chain over one pass for the lanes starting at ch, in place, its stages skewed. */
template <typename V, int factor> QVR_HOT_INLINE void ZTKR3Dsp::amplifier (int count, int ch) noexcept
{
    const int total = count * factor;
    const ChainControls* controls[DSP::Oversampler::maxValues];
    for (int i = 0; i < total; ++i)
        controls[i] = &chainControls[(std::size_t)hostFrame[i / factor]];

    alignas (16) double bypass[maxChainValues][2];
    std::get<Stage3Network> (stages).bypass = bypass;
    std::get<Stage4> (stages).bypass = bypass;

    auto& tone = toneStack();
    tone.outgoing = &tone.fadeOutLanes;
    tone.incoming = &tone.fadeInLanes;
    const auto run = [&] (auto running) QVR_HOT_LAMBDA
    {
        auto& runningTone = std::get<std::tuple_size_v<ZTKR3Chain> - 1> (running);
        DSP::runSkewed<V, ZTKR3Schedule> (running, oversampler.rows(), ch, total, controls, tone.handoverValue,
                                          [&] { tone.handOver (runningTone.sections); });
        DSP::saveStages (running, ch);
    };
    SteadyToneStack steady{tone, tone.states};
    if (tone.isFading())
        run (DSP::startStages<V> (stages, ch));
    else
        run (DSP::startStages<V> (stages, ch, steady)); // no handover in the pass: the event never comes
}

template <typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::writeOutputs (Sample* const* outputs, int start, int count, int channels) noexcept
{
    // Channel by channel: each runs the same loop whatever the channel count.
    const auto write = [&] (const auto& frameOf) QVR_HOT_LAMBDA
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int r = 0; r < count; ++r)
            {
                const auto& k = outputControls[frameOf (r)];
                const double dry = dryFrame[r][ch];
                const double y = wetFrame[r][ch] * k.wetGain;
                const double w = 2.0 * y * k.phaseIn - y; // Phase: +y at "In", -y at "Out"
                const double m = dry + (w - dry) * k.mix;
                outputs[ch][start + r] = static_cast<Sample> (dry + (m - dry) * k.powerGain);
            }
    };
    // A pass on one frame (the controls stood still) writes with its values as constants.
    if (hostFrame[count - 1] == 0)
        write ([] (int) { return 0; });
    else
        write ([this] (int r) { return hostFrame[r]; });
}

} // namespace QVR

// The test seams: a straight wire in place of the chain, and the chain in scalar lanes only.
namespace QVR
{
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::wire, ZTKR3Dsp::Lanes::pairs, double> (int, const double* const*,
                                                                                        double* const*) noexcept;
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::amplifier, ZTKR3Dsp::Lanes::scalar, double> (int, const double* const*,
                                                                                              double* const*) noexcept;
} // namespace QVR
