// The skewed scheduler against the same stages run value by value: whatever the schedule, every
// value meets every stage in order, the states carry over from block to block, a mid-block event
// lands on the value asked for, lanes of a pair stay apart, and a lone channel's folded stages
// each keep their own coefficient and states.

#include "qvr_dsp/QVRSkewedChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace QVR::DSP;

namespace
{

struct Controls
{
    double gain;
};

/** A one-pole low-pass (state s1): order-sensitive and with memory. */
struct Smooth
{
    static constexpr std::size_t numSections = 1;
    std::array<SectionState, numSections> states{};
    double coefficient = 0.5;

    template <typename Form, typename V> V step (std::array<Section<V>, 1>& s, V x, const Controls&, int) const noexcept
    {
        return smooth (s, x, V (coefficient));
    }

    /** Folded with a later Smooth: its coefficient in lane 1. */
    template <typename Form, typename V>
    V stepFolded (const Smooth& later, std::array<Section<V>, 1>& s, V x, const Controls&,
                  const Controls&) const noexcept
    {
        return smooth (s, x, lanesOf (V (coefficient), V (later.coefficient)));
    }

    template <typename V> static V smooth (std::array<Section<V>, 1>& s, V x, V c) noexcept
    {
        s[0].s1 = s[0].s1 + (x - s[0].s1) * c;
        return s[0].s1;
    }
};

/** The block code's form: the curve's cubic term. */
struct Form
{
    static constexpr double cubic = 0.25;
};

/** A memoryless curve scaled by the value's controls. */
struct Curve
{
    static constexpr std::size_t numSections = 0;
    std::array<SectionState, numSections> states{};

    template <typename Form, typename V> V step (std::array<Section<V>, 0>&, V x, const Controls& k, int) const noexcept
    {
        return (x - x * x * x * V (Form::cubic)) * V (k.gain);
    }
};

/** A difference (state s1 holds the last input) whose sign the event flips. */
struct Difference
{
    static constexpr std::size_t numSections = 1;
    std::array<SectionState, numSections> states{};
    double sign = 1.0;

    template <typename Form, typename V>
    V step (std::array<Section<V>, 1>& s, V x, const Controls&, int value) const noexcept
    {
        const V y = (x - s[0].s1) * V (sign) + V (0.001 * value);
        s[0].s1 = x;
        return y;
    }
};

using Chain = std::tuple<Smooth, Curve, Smooth, Difference>;

/** A stand-in for Difference on its states: half the difference, whatever the sign. */
struct HalfDifference
{
    static constexpr std::size_t numSections = 1;
    std::array<SectionState, numSections>& states;

    template <typename Form, typename V>
    V step (std::array<Section<V>, 1>& s, V x, const Controls&, int value) const noexcept
    {
        const V y = (x - s[0].s1) * V (0.5) + V (0.001 * value);
        s[0].s1 = x;
        return y;
    }
};

/** The second Smooth's coefficient: unlike the first, so that folded lanes cannot trade them. */
constexpr double secondSmoothing = 0.25;

/** The chain value by value on one channel: the model the schedules must match. */
struct PlainChain
{
    double smooth1 = 0, smooth2 = 0, last = 0, sign = 1;
    bool halved = false;

    double run (double x, double gain, int value)
    {
        smooth1 += (x - smooth1) * 0.5;
        const double c = (smooth1 - smooth1 * smooth1 * smooth1 * 0.25) * gain;
        smooth2 += (c - smooth2) * secondSmoothing;
        const double y = (smooth2 - last) * (halved ? 0.5 : sign) + 0.001 * value;
        last = smooth2;
        return y;
    }
};

double input (int ch, int t)
{
    return 0.9 * std::sin (0.05 * t * (ch + 1)) + (t % 7 == 0 ? 0.3 : 0.0);
}

/** Blocks through the scheduled chain on lanes V at channel 0 (and 1 for a pair); the event
    flips the last stage's sign at value `eventValue` of the second block; block `standIn` runs
    HalfDifference in place of Difference. With Folding, the pair's register holds channel 0 alone
    and channel 1's output is scratch. */
template <typename V, typename Schedule, typename Folding = Folds<>>
std::vector<std::vector<double>> scheduled (int eventValue, int blocks = 2, int standIn = -1)
{
    constexpr int block = 40;
    Chain chain;
    std::get<2> (chain).coefficient = secondSmoothing;
    std::vector<Controls> controls (block);
    std::vector<const Controls*> pointers (block);
    std::vector<std::vector<double>> out (2);
    for (int b = 0; b < blocks; ++b)
    {
        alignas (16) double rows[block][maxChannels]{};
        for (int t = 0; t < block; ++t)
        {
            for (int ch = 0; ch < 2; ++ch)
                rows[t][ch] = input (ch, b * block + t);
            controls[(size_t)t].gain = 1.0 + 0.01 * (b * block + t);
            pointers[(size_t)t] = &controls[(size_t)t];
        }
        for (int ch = 0; ch < 2; ch += std::is_same_v<V, double> ? 1 : 2)
        {
            // Each lane starts the block on the sign the block started with (the event comes in
            // the second and last block only).
            auto& difference = std::get<3> (chain);
            difference.sign = 1.0;
            const auto run = [&] (auto running)
            {
                runSkewed<V, Schedule, Folding> (running, rows, ch, block, pointers.data(), b == 1 ? eventValue : -1,
                                                 [&] { difference.sign = -1.0; });
                saveStages (running, ch);
            };
            HalfDifference half{difference.states};
            if (b == standIn)
                run (startStages<V, Form> (chain, ch, half));
            else
                run (startStages<V, Form> (chain, ch));
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < block; ++t)
                out[(size_t)ch].push_back (rows[t][ch]);
    }
    return out;
}

std::vector<std::vector<double>> plain (int eventValue, int blocks = 2, int standIn = -1)
{
    std::vector<std::vector<double>> out (2);
    for (int ch = 0; ch < 2; ++ch)
    {
        PlainChain chain;
        for (int t = 0; t < 40 * blocks; ++t)
        {
            chain.halved = t / 40 == standIn;
            if (eventValue >= 0 && t == 40 + eventValue)
                chain.sign = -1.0;
            if (t == 80)
                chain.sign = 1.0;
            out[(size_t)ch].push_back (chain.run (input (ch, t), 1.0 + 0.01 * t, t % 40));
        }
    }
    return out;
}

template <typename Schedule> void expectScheduleMatchesPlainChain (const char* name)
{
    for (const int eventValue : {-1, 0, 17, 39})
    {
        const auto expected = plain (eventValue);
        EXPECT_EQ ((scheduled<double, Schedule> (eventValue)), expected) << name << ", event at " << eventValue;
        EXPECT_EQ ((scheduled<Pair, Schedule> (eventValue)), expected) << name << " in pairs, event at " << eventValue;
    }
}

} // namespace

TEST (SkewedChain, EveryScheduleGivesTheResultsOfTheChainRunValueByValue)
{
    expectScheduleMatchesPlainChain<Slots<1, 1, 1, 1>> ("a slot each");
    expectScheduleMatchesPlainChain<Slots<2, 2>> ("two slots of two");
    expectScheduleMatchesPlainChain<Slots<1, 3>> ("one, then three");
    expectScheduleMatchesPlainChain<Slots<4>> ("one slot");
}

TEST (SkewedChain, AStandInForTheLastStageWorksOnItsStatesForOneBlock)
{
    for (const int standIn : {0, 1, 2})
    {
        const auto expected = plain (-1, 3, standIn);
        EXPECT_EQ ((scheduled<double, Slots<1, 1, 1, 1>> (-1, 3, standIn)), expected)
            << "stand-in in block " << standIn;
        EXPECT_EQ ((scheduled<Pair, Slots<1, 3>> (-1, 3, standIn)), expected) << "pairs, stand-in in block " << standIn;
    }
}

TEST (SkewedChain, ALoneChannelsFoldedStagesGiveTheResultsOfTheChainRunValueByValue)
{
    // The two Smooth stages share channel 0's register wherever every slot has a value; the states
    // move into the fold and back in every block.
    for (const int standIn : {-1, 2})
        for (const int eventValue : {-1, 0, 39})
            EXPECT_EQ ((scheduled<Pair, Slots<1, 1, 1, 1>, Folds<Fold<0, 2>>> (eventValue, 3, standIn)[0]),
                       plain (eventValue, 3, standIn)[0])
                << "event at " << eventValue << ", stand-in in block " << standIn;
}
