// The antialiased curves of the higher qualities, one step at a time: each hands on the curve's
// mean over the input's path from the value before, checked against the curve integrated
// numerically (plain lookups, many small steps), in both lane forms.

#include "dsp/ZTKR3CurveForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace QVR;

namespace
{

/** The curve less its rest output, plainly: opampLookup. */
double plainCurve (double x)
{
    return opampLookup (ZTKR3OPAMP3, x) - opampOffset[opamp3];
}

/** Its mean from a to b by the midpoint rule on a million steps (the curve itself where a = b). */
double numericMean (double a, double b)
{
    if (a == b)
        return plainCurve (a);
    constexpr int steps = 1000000;
    double sum = 0;
    for (int k = 0; k < steps; ++k)
        sum += plainCurve (a + (b - a) * (k + 0.5) / steps);
    return sum / steps;
}

struct StepCase
{
    const char* what;
    double from, to; // input volts
};

class AntialiasedStep : public ::testing::TestWithParam<StepCase>
{
};

/** One step from `from` to `to` after the curve has settled at `from`, in scalar lanes and in a
    stereo pair (the step in one lane, its reverse in the other). */
TEST_P (AntialiasedStep, HandsOnTheCurvesMeanOverTheStep)
{
    const auto [what, from, to] = GetParam();
    const double expected = numericMean (from, to), reverse = numericMean (to, from);

    DSP::Section<double> s[curveSections]{};
    AntialiasedCurves::curve<opamp3> (s, from);
    EXPECT_NEAR (AntialiasedCurves::curve<opamp3> (s, to), expected, 1e-9) << what;

    DSP::Section<DSP::Pair> p[curveSections]{};
    const auto pair = [] (double a, double b)
    {
        alignas (16) const double lanes[2] = {a, b};
        return DSP::load<DSP::Pair> (lanes);
    };
    AntialiasedCurves::curve<opamp3> (p, pair (from, to));
    alignas (16) double out[2];
    DSP::store (out, AntialiasedCurves::curve<opamp3> (p, pair (to, from)));
    EXPECT_NEAR (out[0], expected, 1e-9) << what;
    EXPECT_NEAR (out[1], reverse, 1e-9) << what;
}

constexpr double entry = 1.0 / opampEntriesPerVolt; // volts from one table entry to the next

INSTANTIATE_TEST_SUITE_P (
    Steps, AntialiasedStep,
    ::testing::Values (StepCase{"within one entry", 0.1 + 0.2 * entry, 0.1 + 0.7 * entry},
                       StepCase{"across a few entries", 0.5, 0.5 + 3.7 * entry},
                       StepCase{"across the rest entry", -0.3, 0.4},
                       StepCase{"through the bend into the rail", 1.0, 6.0},
                       StepCase{"from beyond the table's end to inside it", 12.0, 3.0},
                       StepCase{"from beyond one end to beyond the other", -20.0, 25.0},
                       StepCase{"wholly beyond the table", 10.0, 30.0},
                       StepCase{"a step too small for the antiderivative", 0.2, 0.2 + 0.004 * entry},
                       StepCase{"across an entry by a hair", 0.3 - 0.002 * entry, 0.3 + 0.003 * entry}),
    [] (const ::testing::TestParamInfo<StepCase>& step)
    {
        std::string name;
        for (const char* c = step.param.what; *c != '\0'; ++c)
            name += std::isalnum ((unsigned char)*c) ? *c : '_';
        return name;
    });

/** Cleared states are the curve at rest: a first input of 0 hands on 0, a first input x the mean
    from 0 to x. A NaN reads as 0, as in the plain lookup. */
TEST (AntialiasedCurves, StartFromRestAndReadNaNAsZero)
{
    DSP::Section<double> s[curveSections]{};
    EXPECT_NEAR (AntialiasedCurves::curve<opamp3> (s, 0.0), 0.0, 1e-15);

    DSP::Section<double> fresh[curveSections]{};
    EXPECT_NEAR (AntialiasedCurves::curve<opamp3> (fresh, 2.0), numericMean (0.0, 2.0), 1e-9);
    EXPECT_NEAR (AntialiasedCurves::curve<opamp3> (fresh, std::numeric_limits<double>::quiet_NaN()),
                 numericMean (2.0, 0.0), 1e-9);
}

/** Both stage-1 curves share the input's position: each is the mean of its own curve. */
TEST (AntialiasedCurves, Stage1GivesEachCurvesOwnMean)
{
    const auto mean = [] (const OpampTable& table, int index, double a, double b)
    {
        constexpr int steps = 1000000;
        double sum = 0;
        for (int k = 0; k < steps; ++k)
            sum += opampLookup (table, a + (b - a) * (k + 0.5) / steps) - opampOffset[index];
        return sum / steps;
    };
    DSP::Section<double> s[curveSections + 1]{};
    AntialiasedCurves::stage1 (s, -0.8);
    const auto [a, b] = AntialiasedCurves::stage1 (s, 1.1);
    EXPECT_NEAR (a, mean (ZTKR3OPAMP1A, opamp1A, -0.8, 1.1), 1e-9);
    EXPECT_NEAR (b, mean (ZTKR3OPAMP1B, opamp1B, -0.8, 1.1), 1e-9);
}

} // namespace
