#pragma once

// The amplifier between the interpolator and the decimator: one type per stage of the circuit, in
// signal order, each saying what it does to one oversampled value (README, Inside the engine).

#include "ZTKR3CurveForms.h"
#include "qvr_dsp/QVRSkewedChain.h"

#include <array>
#include <tuple>
#include <type_traits>

namespace QVR
{

using DSP::BiquadSplat;
using DSP::Splat;
using DSP::SvfSplat;

/** The smoothed values that the chain reads, for one host sample. */
struct ChainControls
{
    Splat ampTableMix, couplingGain, cabOn, modScale, modHotMix, cabFilterMix, outputGain;
    BiquadSplat ampInputHighPass;
    SvfSplat ampStageSvf, modStageSvf, cabSvf;
};

/** Oversampled values one pass of the chain holds at the most. */
constexpr int maxChainValues = 256;

/** A stage that keeps N filter sections. */
template <std::size_t N> struct ChainStage
{
    static constexpr std::size_t numSections = N;
    static constexpr int curve = -1; // the op-amp curve the signal goes through, if any
    std::array<DSP::SectionState, N> states{};
};

template <typename V, std::size_t N> using Sections = std::array<DSP::Section<V>, N>;

/** A stage whose output comes through an op-amp curve (stage 1's pair by its first); its last
    section keeps the sharpening's memory. */
template <std::size_t N, OpampStage opampStage> struct CurveStage : ChainStage<N + 1>
{
    static constexpr int curve = opampStage;
    template <typename Curves, typename V, std::size_t M>
    QVR_HOT_INLINE static V sharpened (Sections<V, M>& s, V x) noexcept
    {
        if constexpr (Curves::antialiases (curve))
            return Curves::sharpen (s[M - 1], x);
        else
            return x;
    }
};

/** The coupling capacitor at the input: a 7.16 Hz high-pass. */
struct InputHighPass : ChainStage<1>
{
    BiquadSplat coeffs;
    void design (double oversampledRate) noexcept;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 1>& s, V x, const ChainControls&, int) const noexcept
    {
        return runBiquad (coeffs, s[0], x);
    }
};

/** Op-amp stage 1: the Tweed curve (1A) blended towards the British/Cali curve (1B). */
struct Stage1 : CurveStage<curveSections + 1, opamp1A>
{
    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, numSections>& s, V x, const ChainControls& k, int) const noexcept
    {
        const auto [a, b] = Curves::stage1 (s.data(), x);
        return sharpened<Curves> (s, DSP::blend (a, b, DSP::lane<V> (k.ampTableMix)));
    }
};

/** From stage 1 to stage 2: the Tweed network (stage1Network, two sections) blended towards the
    British/Cali high-pass (ampInputHighPass), then Drive and the make-up gain heard at Tweed only,
    as one gain (couplingGain, from gain() once per host sample). */
struct Stage1Coupling : ChainStage<3>
{
    static constexpr double makeUp = 2.7574014523463606; // +8.81 dB
    std::array<BiquadSplat, 2> stage1Network;
    void design (double oversampledRate) noexcept;

    /** Drive times the make-up gain blended out towards British/Cali by tableMix. */
    static double gain (double drive, double tableMix) noexcept { return drive * DSP::blend (makeUp, 1.0, tableMix); }

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 3>& s, V e1, const ChainControls& k, int) const noexcept
    {
        const V y = runBiquad (stage1Network[1], s[1], runBiquad (stage1Network[0], s[0], e1));
        const V z = runBiquad (k.ampInputHighPass, s[2], e1);
        return DSP::blend (y, z, DSP::lane<V> (k.ampTableMix)) * DSP::lane<V> (k.couplingGain);
    }
};

/** The Amp voicing's section before op-amp stage 2 (smoothed). */
struct AmpStageSvf : ChainStage<1>
{
    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 1>& s, V x, const ChainControls& k, int) const noexcept
    {
        return runSvf (k.ampStageSvf, s[0], x);
    }
};

/** An op-amp stage's curve alone (stages 2, 3 and 6). */
template <OpampStage stage> struct OpampCurve : CurveStage<curveSections, stage>
{
    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, curveSections + 1>& s, V x, const ChainControls&, int) const noexcept
    {
        return this->template sharpened<Curves> (s, Curves::template curve<stage> (s.data(), x));
    }

    /** Folded with a later curve stage: its curve in lane 1. */
    template <typename Curves, typename V, OpampStage later>
    QVR_HOT_INLINE V stepFolded (const OpampCurve<later>&, Sections<V, curveSections + 1>& s, V x, const ChainControls&,
                                 const ChainControls&) const noexcept
    {
        return this->template sharpened<Curves> (s, Curves::template curve<stage, later> (s.data(), x));
    }
};
using Stage2 = OpampCurve<opamp2>;
using Stage3 = OpampCurve<opamp3>;
using Stage6 = OpampCurve<opamp6>;

/** The Mod voicing's section before op-amp stage 3 (smoothed). */
struct ModStageSvf : ChainStage<1>
{
    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 1>& s, V x, const ChainControls& k, int) const noexcept
    {
        return runSvf (k.modStageSvf, s[0], x);
    }
};

/** Where the signal around stage 4 waits for Stage4's blend: one pass's values of one lane
    group, on the stack of the block code. */
using Stage4Bypass = double (*)[2];

/** The network before op-amp stage 4 (two sections). It keeps running with Cab off, when the
    signal goes around it and stage 4: its input is kept for Stage4's blend. */
struct Stage3Network : ChainStage<2>
{
    std::array<BiquadSplat, 2> coeffs;
    void design (double oversampledRate) noexcept;
    Stage4Bypass bypass = nullptr;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 2>& s, V j, const ChainControls&, int i) const noexcept
    {
        DSP::store (bypass[i], j);
        return runBiquad (coeffs[1], s[1], runBiquad (coeffs[0], s[0], j));
    }
};

/** Op-amp stage 4, blended in from the signal around it by cabOn. */
struct Stage4 : CurveStage<curveSections, opamp4>
{
    Stage4Bypass bypass = nullptr;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, numSections>& s, V w, const ChainControls& k, int i) const noexcept
    {
        const V around = Curves::around (s[1].s2, DSP::load<V> (bypass[i]));
        return sharpened<Curves> (
            s, DSP::blend (around, Curves::template curve<opamp4> (s.data(), w), DSP::lane<V> (k.cabOn)));
    }
};

/** The low-pass before op-amp stage 5 (a state-variable section). */
struct Stage4LowPass : ChainStage<1>
{
    SvfSplat coeffs;
    void design (double oversampledRate) noexcept;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 1>& s, V x, const ChainControls&, int) const noexcept
    {
        return runSvf (coeffs, s[0], x);
    }
};

/** Op-amp stage 5, scaled down at Hi Gain. */
struct Stage5 : CurveStage<curveSections, opamp5>
{
    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, numSections>& s, V x, const ChainControls& k, int) const noexcept
    {
        return sharpened<Curves> (s, Curves::template curve<opamp5> (s.data(), x) * DSP::lane<V> (k.modScale));
    }

    /** Folded with stage 6, whose curve in lane 1 is scaled by 1 (exactly itself). */
    template <typename Curves, typename V>
    QVR_HOT_INLINE V stepFolded (const Stage6&, Sections<V, numSections>& s, V x, const ChainControls& k,
                                 const ChainControls&) const noexcept
    {
        const V scale = DSP::lanesOf (DSP::lane<V> (k.modScale), V (1.0));
        return sharpened<Curves> (s, Curves::template curve<opamp5, opamp6> (s.data(), x) * scale);
    }
};

/** The Hot Wired shelf (stage5Shelf, first order) blended in by modHotMix, then the cabinet
    section (cabSvf, smoothed) blended in by cabFilterMix, then Level (outputGain). */
struct ShelfCabinetAndLevel : ChainStage<2>
{
    BiquadSplat stage5Shelf;
    void design (double oversampledRate) noexcept;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 2>& s, V e6, const ChainControls& k, int) const noexcept
    {
        const V e7 = DSP::blend (e6, runFirstOrder (stage5Shelf, s[0], e6), DSP::lane<V> (k.modHotMix));
        return DSP::blend (e7, runSvf (k.cabSvf, s[1], e7), DSP::lane<V> (k.cabFilterMix)) *
               DSP::lane<V> (k.outputGain);
    }
};

/** The high-pass with gain before op-amp stage 6 (first order). */
struct Stage6HighPass : ChainStage<1>
{
    BiquadSplat coeffs;
    void design (double oversampledRate) noexcept;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 1>& s, V x, const ChainControls&, int) const noexcept
    {
        return runFirstOrder (coeffs, s[0], x);
    }
};

/** The tone stack: two always-running cascades of three sections (the outgoing coefficient set
    in sections 0 to 2, the incoming one in 3 to 5), crossfaded by the ramp. A new set from
    Bass or Treble waits in `pending` until the running crossfade ends, then the fully heard
    cascade goes on as the outgoing one and the new set starts from rest. */
struct ToneStack : ChainStage<6>
{
    using Coeffs = std::array<DSP::BiquadCoeffs, 3>;
    using Lanes = std::array<BiquadSplat, 3>;

    Coeffs fadeIn{}, pending{}; // the incoming set as designed (the cascades run on the lanes)
    Lanes fadeOutLanes{}, fadeInLanes{}, pendingLanes{};
    double ramp = 1.0, rampStep = 0.0;
    bool pendingFlag = false;

    // One pass: the ramp at each value, and the value at which a handover happens (or -1)
    double rampValues[maxChainValues]{};
    int handoverValue = -1;
    const Lanes* outgoing = &fadeOutLanes;
    const Lanes* incoming = &fadeInLanes;

    /** A new set to fade in, from Bass or Treble. */
    void setPending (const Coeffs& set) noexcept;
    /** Both cascades on the pending set, no crossfade running (nothing pending afterwards unless
        `handOverNext`, which makes the next value hand over to the same set, inaudibly). */
    void start (bool handOverNext) noexcept;
    /** Advances the ramp over the values of one pass and notes where a handover happens. */
    void advance (int values) noexcept;
    /** At the handover, for the running lane: the incoming cascade becomes the outgoing one. */
    template <typename V> void handOver (Sections<V, 6>& s) noexcept
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            s[i] = s[i + 3];
            s[i + 3] = {};
        }
        outgoing = &fadeInLanes;
        incoming = &pendingLanes;
    }
    /** Whether the outgoing cascade is heard anywhere in the pass advanced last (the ramp only
        falls at a handover). */
    bool isFading() const noexcept { return handoverValue >= 0 || rampValues[0] < 1.0; }
    /** After every lane's pass: the sets move on where a handover happened. */
    void finishPass (int channels) noexcept;

    template <typename V> QVR_HOT_INLINE static V cascade (const Lanes& c, DSP::Section<V>* sections, V x) noexcept
    {
        return runFirstOrder (c[2], sections[2], runBiquad (c[1], sections[1], runBiquad (c[0], sections[0], x)));
    }

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 6>& s, V x, const ChainControls&, int i) const noexcept
    {
        const V u = cascade (*outgoing, s.data(), x);
        const V v = cascade (*incoming, s.data() + 3, x);
        return DSP::blend (v, u, V (1.0 - rampValues[i])); // exactly v once the ramp is at 1
    }
};

/** The tone stack over a pass that holds no crossfade: the incoming cascade alone. The outgoing
    one is not heard, and the next handover replaces its states before it is heard again. */
struct SteadyToneStack
{
    static constexpr std::size_t numSections = ToneStack::numSections;
    const ToneStack& tone;
    std::array<DSP::SectionState, numSections>& states;

    template <typename Curves, typename V>
    QVR_HOT_INLINE V step (Sections<V, 6>& s, V x, const ChainControls&, int) const noexcept
    {
        return ToneStack::cascade (*tone.incoming, s.data() + 3, x);
    }
};

/** The amplifier's stages in signal order. */
using ZTKR3Chain =
    std::tuple<InputHighPass, Stage1, Stage1Coupling, AmpStageSvf, Stage2, ModStageSvf, Stage3, Stage3Network, Stage4,
               Stage4LowPass, Stage5, ShelfCabinetAndLevel, Stage6HighPass, Stage6, ToneStack>;

template <typename Curves, typename... Stage> constexpr int meansIn (std::tuple<Stage...>*) noexcept
{
    return (Curves::antialiases (Stage::curve) + ...);
}
/** The antialiased curves that the signal meets in turn in a form of the curves (with Cab off,
    Stage4's bypass in place of its curve). Each rolls it off by cos (pi f / rate) and its
    sharpening's response, which the tone match takes back. */
template <typename Curves> constexpr int meansInSeries = meansIn<Curves> ((ZTKR3Chain*)nullptr);

/** Each antialiased curve delays by half a value less its sharpening's lead; the decimator reads
    ahead by their sum, so the wet output keeps its time at every quality. */
template <typename Curves> constexpr double meansDelay = (0.5 - Curves::sharpening.lead) * meansInSeries<Curves>;
template <typename Curves> constexpr int meansDelayValues = (int)(meansDelay<Curves> + 0.5);
template <typename Curves> constexpr bool delaysWholeValues = meansDelay<Curves> == meansDelayValues<Curves>;
static_assert (delaysWholeValues<PlainCurves> && delaysWholeValues<HighCurves> && delaysWholeValues<AntialiasedCurves>,
               "the curves' means delay whole values");

/** How the stages share the slots of the skew (in order, how many stages each slot runs): a slot
    each. Pairing each filter with the op-amp stage after it (nine slots) ran 6 % slower; running
    the chain as two sweeps over the pass (its first 7, 8 or 10 stages, then the rest), each with
    fewer states to hold in the registers, 2 to 6 % slower. The slots of a time step run in signal
    order: reversed, or with the curves' slots first, the engine ran 1 to 2.5 % slower. */
using ZTKR3Schedule = DSP::Slots<1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1>;

template <typename Stage> constexpr int slotOf = ZTKR3Schedule::slotOf (DSP::indexOf<Stage, ZTKR3Chain>);
using FoldStages2And3 = DSP::Fold<slotOf<Stage2>, slotOf<Stage3>>;
using FoldStages5And6 = DSP::Fold<slotOf<Stage5>, slotOf<Stage6>>;

/** A lone channel's antialiased curves two by two in its register, where the lane beside it would
    idle: stages 2 and 3 (High and Highest), 5 and 6 (Highest). A fold spares one curve's work:
    for means that made a mono engine 7 % faster at High and 11 % at Highest; for plain curves it
    took 5.6 % of Standard's instructions away and no time, so those are not folded. A stereo pair
    keeps a register of its own: its means folded two stages to a 256-bit register (the wide
    builds) ran 2 % slower at High and 1.5 % at Highest. */
template <typename Curves>
using ZTKR3Folds =
    std::conditional_t<Curves::antialiases (opamp5), DSP::Folds<FoldStages2And3, FoldStages5And6>,
                       std::conditional_t<Curves::antialiases (opamp2), DSP::Folds<FoldStages2And3>, DSP::Folds<>>>;

} // namespace QVR
