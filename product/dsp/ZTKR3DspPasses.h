#pragma once

// The engine's block code: a block runs as passes of up to passLength (factor) host samples,
// each in signal order (inputs, smoother, interpolator, chain, decimator, tone match, outputs).
// Included by the two files that compile it: ZTKR3Dsp.cpp for Standard and
// ZTKR3DspAntialiased.cpp for the higher qualities. On x86-64 the same code is also compiled
// as the wide builds (QVRLanes.h) and chosen at run time; the pass functions inline into one
// body per build, shared by float and double (runPass).

#include "ZTKR3Dsp.h"

#include <algorithm>
#include <cmath>

namespace QVR
{

namespace ZTKR3Passes
{
// Level into and out of the oversampled chain: a net factor of 0.1
constexpr double inputTrim = 0.1;
constexpr double railScale = 8.70142984443495;

/** A filter's five smoothed coefficients, from its first slot on. */
inline DSP::BiquadCoeffs biquadAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}
inline DSP::SvfCoeffs svfAt (const double* slots) noexcept
{
    return {slots[0], slots[1], slots[2], slots[3], slots[4]};
}
} // namespace ZTKR3Passes

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, typename Sample>
inline void ZTKR3Dsp::processAtBuild (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
#if QVR_WIDE_BUILD
    if (build == Build::wideRegisters)
        return processAtWideRegisters<chain, lanes, factor, Curves> (numSamples, inputs, outputs);
    if (build == Build::wide)
        return processAtWide<chain, lanes, factor, Curves> (numSamples, inputs, outputs);
#endif
    processAt<chain, lanes, factor, Curves, Build::baseline> (numSamples, inputs, outputs);
}

#if QVR_WIDE_BUILD
template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, typename Sample>
QVR_WIDE_TARGET void ZTKR3Dsp::processAtWide (int numSamples, const Sample* const* inputs,
                                              Sample* const* outputs) noexcept
{
    processAt<chain, lanes, factor, Curves, Build::wide> (numSamples, inputs, outputs);
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, typename Sample>
QVR_WIDE_REGISTERS_TARGET void ZTKR3Dsp::processAtWideRegisters (int numSamples, const Sample* const* inputs,
                                                                 Sample* const* outputs) noexcept
{
    processAt<chain, lanes, factor, Curves, Build::wideRegisters> (numSamples, inputs, outputs);
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves>
QVR_NOINLINE QVR_WIDE_TARGET void ZTKR3Dsp::runPassWide (int count, int channels) noexcept
{
    runPassSteps<chain, lanes, factor, Curves, Build::wide> (count, channels);
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves>
QVR_NOINLINE QVR_WIDE_REGISTERS_TARGET void ZTKR3Dsp::runPassWideRegisters (int count, int channels) noexcept
{
    runPassSteps<chain, lanes, factor, Curves, Build::wideRegisters> (count, channels);
}
#endif

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves>
QVR_NOINLINE void ZTKR3Dsp::runPassBaseline (int count, int channels) noexcept
{
    runPassSteps<chain, lanes, factor, Curves, Build::baseline> (count, channels);
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, ZTKR3Dsp::Build code>
QVR_HOT_INLINE void ZTKR3Dsp::runPass (int count, int channels) noexcept
{
    if constexpr (code == Build::baseline)
        runPassBaseline<chain, lanes, factor, Curves> (count, channels);
#if QVR_WIDE_BUILD
    else if constexpr (code == Build::wide)
        runPassWide<chain, lanes, factor, Curves> (count, channels);
    else
        runPassWideRegisters<chain, lanes, factor, Curves> (count, channels);
#endif
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, ZTKR3Dsp::Build code,
          typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::processAt (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int channels = processedChannels();
    constexpr int passLength = Oversampler::passLength (factor);
    for (int start = 0; start < numSamples; start += passLength)
    {
        const int count = std::min (passLength, numSamples - start);
        takeInputs (inputs, start, count, channels);
        runPass<chain, lanes, factor, Curves, code> (count, channels);
        writeOutputs (outputs, start, count, channels);
    }
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, int factor, typename Curves, ZTKR3Dsp::Build code>
QVR_HOT_INLINE void ZTKR3Dsp::runPassSteps (int count, int channels) noexcept
{
    constexpr bool wide = code != Build::baseline;
    auto& os = qualitySwitch.oversampler();
    stepSmoother (count);
    os.interpolate<lanes == Lanes::pairs, factor, wide> (count, channels);
    if constexpr (chain == Chain::amplifier)
        runChain<lanes, factor, Curves> (count, channels);
    os.decimate<lanes == Lanes::pairs, factor, wide> (count, channels, wetFrame, ZTKR3Passes::railScale);
    if constexpr (chain == Chain::amplifier)
        qualitySwitch.matchTone (wetFrame, count, channels);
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
        const double wetGain = cabDuck.advance ([this] { engageCab(); }) * qualitySwitch.advance();

        // A step that moved nothing moves nothing again: the rest of the pass shares this frame.
        if (r == 0 && smoothed == before && cabDuck.isIdle() && qualitySwitch.isIdle())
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
    k.ampInputHighPass = DSP::splat (ZTKR3Passes::biquadAt (&smoothed[ampInputHighPass]));
    k.ampStageSvf = DSP::splat (ZTKR3Passes::svfAt (&smoothed[ampStageSvf]));
    k.modStageSvf = DSP::splat (ZTKR3Passes::svfAt (&smoothed[modStageSvf]));
    k.cabSvf = DSP::splat (ZTKR3Passes::svfAt (&smoothed[cabSvf]));
    outputControls[frame] = {smoothed[phaseIn], smoothed[mix], smoothed[powerGain], wetGain};
}

template <typename Sample>
QVR_HOT_INLINE void ZTKR3Dsp::takeInputs (const Sample* const* inputs, int start, int count, int channels) noexcept
{
    auto& os = qualitySwitch.oversampler();
    for (int ch = 0; ch < channels; ++ch)
    {
        auto dry = dryDelay->cursor (ch);
        for (int r = 0; r < count; ++r)
        {
            const double x = static_cast<double> (inputs[ch][start + r]);
            dryFrame[r][ch] = dry.push (x);

            // A non-finite sample would stay in the chain's filter states for good.
            os.input (r)[ch] = (std::isfinite (x) ? x : 0.0) * ZTKR3Passes::inputTrim * ZTKR3Passes::railScale;
        }
    }
}

template <ZTKR3Dsp::Lanes lanes, int factor, typename Curves>
QVR_HOT_INLINE void ZTKR3Dsp::runChain (int count, int channels) noexcept
{
    toneStack().advance (count * factor);
    const auto run = [&] (auto laneType, int ch, int) QVR_HOT_LAMBDA
    {
        using V = decltype (laneType);
        if constexpr (std::is_same_v<V, DSP::Pair>)
            if (ch + 1 == channels)
                return amplifier<V, factor, Curves, ZTKR3Folds<Curves>> (count, ch);
        amplifier<V, factor, Curves, DSP::Folds<>> (count, ch);
    };
    DSP::forEachLane<lanes == Lanes::pairs> (channels, run, [] (int) { return 0; });
    toneStack().finishPass (channels);
}

template <typename V, int factor, typename Curves, typename Folding>
QVR_HOT_INLINE void ZTKR3Dsp::amplifier (int count, int ch) noexcept
{
    // Most passes run on one frame (the controls stood still): Standard's steps then read them at
    // fixed places, not through a pointer per value. At High the same saved 1.5 % of the
    // instructions but ran no faster (1 to 2 % slower in some builds): its means need the registers.
    if constexpr (meansInSeries<Curves> == 0)
        if (hostFrame[count - 1] == 0)
            return amplifier<V, factor, Curves, Folding> (count, ch,
                                                          DSP::SameControls<ChainControls>{&chainControls[0]});

    const ChainControls* controls[Oversampler::maxValues];
    for (int r = 0; r < count; ++r)
        std::fill_n (controls + r * factor, factor, &chainControls[(std::size_t)hostFrame[r]]);
    amplifier<V, factor, Curves, Folding> (count, ch, +controls);
}

/** The chain over one pass for the lanes starting at ch, in place, its stages skewed. */
template <typename V, int factor, typename Curves, typename Folding, typename ControlsAt>
QVR_HOT_INLINE void ZTKR3Dsp::amplifier (int count, int ch, ControlsAt controls) noexcept
{
    const int total = count * factor;
    alignas (16) double bypass[maxChainValues][2];
    std::get<Stage3Network> (stages).bypass = bypass;
    std::get<Stage4> (stages).bypass = bypass;

    auto& tone = toneStack();
    tone.outgoing = &tone.fadeOutLanes;
    tone.incoming = &tone.fadeInLanes;
    const auto run = [&] (auto running) QVR_HOT_LAMBDA
    {
        auto& runningTone = std::get<std::tuple_size_v<ZTKR3Chain> - 1> (running);
        DSP::runSkewed<V, ZTKR3Schedule, Folding> (running, qualitySwitch.oversampler().rows(), ch, total, controls,
                                                   tone.handoverValue, [&] { tone.handOver (runningTone.sections); });
        DSP::saveStages (running, ch);
    };
    SteadyToneStack steady{tone, tone.states};
    if (tone.isFading())
        run (DSP::startStages<V, Curves> (stages, ch));
    else
        run (DSP::startStages<V, Curves> (stages, ch, steady)); // no handover in the pass: the event never comes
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
