/*
 * Turns host controls into targets for a smoothed amplifier chain and runs audio blocks through
 * that chain at an oversampled rate. Control setters write only targets or a pending tone-stack
 * set, and the smoother and the tone stack's crossfade carry them into the sound. Filter voicings
 * depend on the oversampled rate, so a new sample rate or quality redesigns them from the stored
 * control values. Blocks go from process() through processPiece(), which picks the code compiled
 * for the oversampling factor. Bypassed blocks pass only through the dry delay, so preparation has
 * to come before either kind of block.
 */
#include "ZTKR3DspPasses.h"

#include "ZTKR3Parameters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace QVR
{

namespace
{

using DSP::BiquadCoeffs;
using DSP::SvfCoeffs;

// Lifecycle and smoothing
constexpr double smoothingTimeSeconds = 0.05; // one-pole time constant of every smoothed control
constexpr double toneFadeSeconds = 0.05;      // length of one tone-stack crossfade
/** After the cab path switched: the time its filters take to settle behind the silent output. */
constexpr double cabSettleSeconds = 0.003;
/** Host samples of a piece of a block while a change of quality fades the wet output out. */
constexpr int qualityPiece = 32;

// Drive
constexpr double driveRange = 0.968054213;
constexpr double driveFloor = 0.031945787;

// The two constants add up to 1, so the knob's range lands on 0.0319 to 1 and never reaches zero:
// a drive of 0.5 gives 0.4840 + 0.0319 = 0.5160.
double driveTarget (float drive) noexcept
{
    return (double)drive * driveRange + driveFloor;
}

// Fills five consecutive slots from the given one, with a1 ahead of b2; code that reads the slots
// back has to use the same order. Starting at ampInputHighPass (7) this writes 7 to 11, and the
// next filter begins at 12, so a sixth value would overwrite its neighbour.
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
// Chosen only when `design (double)` can be called on the stage; otherwise substitution fails
// quietly and the primary template's false stands.
template <typename Stage>
constexpr bool hasFixedDesign<Stage, std::void_t<decltype (std::declval<Stage&>().design (0.0))>> = true;

} // namespace

//==============================================================================
ZTKR3Dsp::ZTKR3Dsp() : dryDelay (std::make_unique<DSP::CircularBuffer>())
{
    // Set before any preparation, because prepareToPlay() sizes the dry delay from it.
    latencySamples = 32;
    applyControlDefaults();
}

ZTKR3Dsp::~ZTKR3Dsp() = default;

void ZTKR3Dsp::prepareToPlay (double newSampleRate, int newMaxBlockSize, int newNumInputChannels,
                              int newNumOutputChannels)
{
    // With an unchanged configuration the block below is skipped, so the control values survive
    // and only reset() runs.
    const bool sameConfiguration = newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize &&
                                   newNumInputChannels == numInputChannels && newNumOutputChannels == numOutputChannels;
    if (!sameConfiguration)
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        numInputChannels = newNumInputChannels;
        numOutputChannels = newNumOutputChannels;

        // The share of the remaining distance covered per host sample: at 48 kHz, 1 - exp (-1 /
        // 2400), or about 0.000417.
        smoothingCoeff = 1.0 - std::exp (-1.0 / (smoothingTimeSeconds * sampleRate));
        numSmoothed = numSmoothedSlots;

        cabDuck.prepare (sampleRate, cabSettleSeconds);

        const int channels = processedChannels();
        // Prepared before anything that calls oversampledRate(), which multiplies the sample rate
        // by this object's current factor.
        qualitySwitch.prepare (sampleRate);
        // The crossfade advances once per oversampled value: at 48 kHz and a factor of 4 the step
        // is 1 / 9600.
        toneStack().rampStep = 1.0 / (toneFadeSeconds * oversampledRate());
        dryDelay = DSP::CircularBuffer::realloc (std::move (dryDelay), channels, latencySamples);

        designFixedFilters();
        applyControlDefaults();
    }

    reset();
}

int ZTKR3Dsp::processedChannels() const noexcept
{
    // The lower bound turns a negative count into zero channels, and the upper one keeps indices
    // inside the fixed arrays of maxChannels.
    return std::clamp (std::min (numInputChannels, numOutputChannels), 0, maxChannels);
}

void ZTKR3Dsp::designFixedFilters() noexcept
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
    // The raw fields are assigned before the setters that read them. If the cab was off before,
    // setCabPath() starts a dip here, which the reset() at the end of prepareToPlay() cancels.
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
    // Has to agree with the values just copied, or the next setCabPath() would start a dip for a
    // switch that has already taken effect.
    cabEngaged = cabSwitch > 0.5f;
    cabDuck.reset();
    dryDelay->clear();

    qualitySwitch.reset();
    // Either branch ends in clearStates(), since applyQuality() calls it last.
    if (qualitySwitch.isDue())
        applyQuality();
    else
        clearStates();
}

void ZTKR3Dsp::clearStates() noexcept
{
    qualitySwitch.oversampler().reset();
    std::apply ([] (auto&... stage) { ((stage.states = {}), ...); }, stages);
    // The first value hands over between identical sets, inaudibly.
    toneStack().start (true);
}

void ZTKR3Dsp::setQuality (Quality wanted) noexcept
{
    qualitySwitch.request (wanted);
    if (qualitySwitch.isDue())
        applyQuality();
}

// The new quality is put in force first, because every design after it reads oversampledRate().
// The setters then run again on the stored controls. Only slots 7 to 26, the four filters of five
// values each, jump to their targets; gains and mixes keep gliding.
void ZTKR3Dsp::applyQuality() noexcept
{
    qualitySwitch.made();
    toneStack().rampStep = 1.0 / (toneFadeSeconds * oversampledRate());
    designFixedFilters();
    setAmp (ampModel);
    setMod (modPosition);
    setCabPath();
    setBassAndTreble();
    // The filters' smoothed coefficients belong to the old rate: they jump while the wet is silent.
    std::copy (&targets[ampInputHighPass], &targets[mix], &smoothed[ampInputHighPass]);
    clearStates();
}

// Unlike reset(), this leaves the dry delay and the filter states as they are.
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
    // Switch values count as on only above 0.5, and an index without a case is ignored. Level goes
    // through setCabPath() because the output gain is worked out from cab, microphone and level
    // together.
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
    // One set is designed from both knobs, so moving either replaces the whole set.
    toneStack().setPending (toneStackVoicing (bass, treble, oversampledRate()));
}

void ZTKR3Dsp::setAmp (AmpModel model) noexcept
{
    // Kept so that applyQuality() can design the same model again at another rate.
    ampModel = model;
    const auto voicing = ampVoicing (model, oversampledRate());
    setSlots (&targets[ampInputHighPass], voicing.inputHighPass);
    targets[ampTableMix] = voicing.tableMix;
    setSlots (&targets[ampStageSvf], voicing.stageSvf);
}

void ZTKR3Dsp::setMod (ModPosition position) noexcept
{
    modPosition = position;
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

    // Only a switch position that differs from the engaged one starts a dip; level and microphone
    // changes with the switch at rest are simply smoothed.
    if (cab != cabEngaged)
        cabDuck.start();
}

/** While the wet output is silent: the cab path and its gain jump to their targets. */
void ZTKR3Dsp::engageCab() noexcept
{
    // The cabSvf coefficients are not among the slots that jump. Updating cabEngaged afterwards
    // stops later setCabPath() calls from starting another dip for the same position.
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
        // Each input is read before the output at the same index is written, so a channel may be
        // processed in place. Using the dry path's own delay keeps the latency the same in bypass.
        for (int t = 0; t < numSamples; ++t)
            outputs[ch][t] = static_cast<Sample> (dry.push (static_cast<double> (inputs[ch][t])));
    }
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, typename Sample>
void ZTKR3Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    // While a change of quality fades the wet output out, the block runs in short pieces: the
    // change is made soon after the wet output falls silent.
    const int channels = processedChannels();
    const Sample* pieceInputs[maxChannels]{};
    Sample* pieceOutputs[maxChannels]{};
    for (int done = 0; done < numSamples;)
    {
        // For example, 100 samples during a fade-out begin with pieces of 32; if the wet falls
        // silent after the second, the quality changes and the other 36 run as one piece.
        const int count = qualitySwitch.isFadingOut() ? std::min (qualityPiece, numSamples - done) : numSamples - done;
        for (int ch = 0; ch < channels; ++ch)
        {
            pieceInputs[ch] = inputs[ch] + done;
            pieceOutputs[ch] = outputs[ch] + done;
        }
        processPiece<chain, lanes> (count, pieceInputs, pieceOutputs);
        done += count;
        // Checked between pieces, so the oversampling factor stays constant within each one.
        if (qualitySwitch.isDue())
            applyQuality();
    }
}

template <ZTKR3Dsp::Chain chain, ZTKR3Dsp::Lanes lanes, typename Sample>
void ZTKR3Dsp::processPiece (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    // The scalar lanes, a test seam, run Standard only.
    if constexpr (lanes == Lanes::pairs)
        if (QualitySwitch::antialiases (getQuality()))
            return processAntialiased<chain> (numSamples, inputs, outputs);

    // Turns the run-time factor into a template argument, so that each factor gets its own
    // compiled loops; anything other than 4 or 2 runs without oversampling.
    switch (oversampler().factor)
    {
    case 4:
        processAtBuild<chain, lanes, 4> (numSamples, inputs, outputs);
        break;
    case 2:
        processAtBuild<chain, lanes, 2> (numSamples, inputs, outputs);
        break;
    default:
        processAtBuild<chain, lanes, 1> (numSamples, inputs, outputs);
        break;
    }
}

} // namespace QVR

// The test seams: a straight wire in place of the chain, and the chain in scalar lanes only.
namespace QVR
{
// The template's body is in this source file, so callers elsewhere can link only to combinations
// instantiated here; both of these take double samples.
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::wire, ZTKR3Dsp::Lanes::pairs, double> (int, const double* const*,
                                                                                        double* const*) noexcept;
template void ZTKR3Dsp::process<ZTKR3Dsp::Chain::amplifier, ZTKR3Dsp::Lanes::scalar, double> (int, const double* const*,
                                                                                              double* const*) noexcept;
} // namespace QVR
