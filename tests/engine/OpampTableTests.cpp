/*
 * Checks seven op-amp transfer curves, stored as tables, and opampLookup, which reads them,
 * against measured figures. One Figures row per curve drives the parameterised tests of stored
 * entries, extremes, output at rest, slope, swing and direction. inputOfEntry turns an entry
 * number into the input that reads it, so table and lookup can be checked at the same point. The
 * plain tests at the end pin the input scale and the clamping with a ramp table, apart from the
 * curve data.
 */
#include "dsp/ZTKR3OpampTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

using namespace QVR;

namespace
{
// This is 1/18 rounded up, and the rounding shows: an input of 9 gives 9 * 0.0555555556 + 0.5 =
// 1.0000000004, just past the end of the table.
constexpr double inputScale = 0.0555555556;
constexpr int lastEntry = 2047;

// These are the columns of Figures::rows, in the same order. The first and last must stay entries
// 0 and 2047, because a later test reads rows.front() and rows.back() as the ends of the table.
constexpr std::array<int, 20> rowEntries{0,    256,  512,  640,  768,  832,  896,  960,  992,  1023,
                                         1024, 1055, 1088, 1152, 1216, 1280, 1408, 1536, 1792, 2047};

/** The measured figures of one curve. */
struct Figures
{
    const char* name;
    const OpampTable& table;
    // Input 0 falls at position 1023.5, so this is the middle of entries 1023 and 1024: for 1A,
    // (4.336291 + 4.330221) / 2 = 4.333256.
    double restOutput;
    double slopeAtZero; // per input volt, four significant digits
    double lowest;
    int lowestEntry;
    double highest;
    int highestEntry;
    double swingInputs[2]; // 90 % of the swing, below and above input 0
    // The one stretch where the curve runs against its direction, and by how much at most.
    int reversalFirst, reversalLast;
    // Zero means that the curve has no reversal; the two entries above are then not read.
    double reversalSize;
    std::array<double, rowEntries.size()> rows;
};

// A row's position is also its index into opampOffset, so rows and offsets must move together.
const Figures figures[] = {
    {"1A",
     ZTKR3OPAMP1A,
     4.333256,
     -0.6903,
     1.533274,
     1970,
     7.476274,
     0,
     {-4.42, 4.08},
     1977,
     2047,
     0.000158,
     {7.476274, 7.474561, 7.204783, 6.570800, 5.865428, 5.490742, 5.107504, 4.719415, 4.524721, 4.336291,
      4.330221, 4.142427, 3.943681, 3.563528, 3.193432, 2.836967, 2.178530, 1.625727, 1.535040, 1.533432}},
    {"1B",
     ZTKR3OPAMP1B,
     4.9304334999999995,
     -3.5533,
     1.522922,
     1949,
     7.476562,
     0,
     {-0.62, 0.95},
     1985,
     2047,
     0.000051,
     {7.476562, 7.476532, 7.476506, 7.476494, 7.476482, 7.475082, 7.459049, 7.011947, 5.938394, 4.946056,
      4.914811, 3.969537, 3.012088, 1.587088, 1.538919, 1.525941, 1.523179, 1.523090, 1.522951, 1.522973}},
    {"2",
     ZTKR3OPAMP2,
     4.2430710000000005,
     -0.6043,
     1.581248,
     2047,
     7.41978,
     84,
     {-4.49, 4.74},
     0,
     84,
     7.41978 - 7.418708,
     {7.418708, 7.413714, 7.109650, 6.364828, 5.639088, 5.283642, 4.931684, 4.583558, 4.411267, 4.245728,
      4.240414, 4.076488, 3.903966, 3.576309, 3.259773, 2.956810, 2.401532, 1.929657, 1.600123, 1.581248}},
    {"3",
     ZTKR3OPAMP3,
     4.4419865000000005,
     -1.6204,
     1.550679,
     2032,
     7.447488,
     0,
     {-1.78, 1.64},
     2036,
     2047,
     0.000007,
     {7.447488, 7.444127, 7.431662, 7.416969, 7.368370, 7.041413, 6.239201, 5.345209, 4.890692, 4.449111,
      4.434862, 3.993441, 3.524999, 2.625381, 1.745256, 1.597096, 1.573989, 1.563260, 1.553224, 1.550686}},
    {"4",
     ZTKR3OPAMP4,
     4.355722999999999,
     -0.5745,
     1.545711,
     2045,
     7.457448,
     0,
     {-5.59, 5.19},
     0,
     0,
     0.0,
     {7.457448, 7.428708, 6.727293, 6.208943, 5.625239, 5.315822, 4.998629, 4.676720, 4.514965, 4.358249,
      4.353197, 4.196840, 4.031181, 3.713777, 3.404047, 3.104979, 2.550240, 2.070920, 1.567512, 1.545711}},
    {"5", ZTKR3OPAMP5, 4.672644, -0.6985, 1.532247, 2046, 7.476274, 0, {-3.91, 4.40}, 0, 0, 0.0, {7.476274, 7.476265,
                                                                                                  7.434411, 6.860073,
                                                                                                  6.188829, 5.824513,
                                                                                                  5.447454, 5.061226,
                                                                                                  4.865842, 4.675715,
                                                                                                  4.669573, 4.479042,
                                                                                                  4.276281, 3.885152,
                                                                                                  3.499967, 3.124449,
                                                                                                  2.416805, 1.789548,
                                                                                                  1.536736, 1.532247}},
    {"6", ZTKR3OPAMP6, 4.339486, 1.3797, 1.523336, 0, 7.476848, 2043, {-1.70, 2.30}, 0, 0, 0.0, {1.523336, 1.523336,
                                                                                                 1.523336, 1.529280,
                                                                                                 1.559490, 1.827825,
                                                                                                 2.709808, 3.548657,
                                                                                                 3.952295, 4.333420,
                                                                                                 4.345552, 4.716691,
                                                                                                 5.101194, 5.815875,
                                                                                                 6.489554, 7.121928,
                                                                                                 7.448066, 7.468522,
                                                                                                 7.476795, 7.476848}},
};

void PrintTo (const Figures& f, std::ostream* os)
{
    *os << "ZTKR3OPAMP" << f.name;
}

double inputOfEntry (double entry)
{
    // Solves position = (input * inputScale + 0.5) * lastEntry for the input. Entry 960 gives (960
    // / 2047 - 0.5) / 0.0555555556, about -0.5584 V.
    return (entry / lastEntry - 0.5) / inputScale;
}

/** The input at which the table, interpolated between entries and read outward from input 0,
    first reaches `level`; NaN if it never does. */
double crossingInput (const OpampTable& t, double level, bool aboveZero)
{
    const int step = aboveZero ? 1 : -1;
    // In both directions the first pair is 1023 and 1024, the segment that holds input 0.
    for (int i = aboveZero ? 1023 : 1024; i + step >= 0 && i + step <= lastEntry; i += step)
    {
        const auto a = t.values[i], b = t.values[i + step];
        // The product is zero or negative when the level lies between the two values or on one of
        // them. A flat pair is skipped, since a level equal to both would make the interpolation
        // divide zero by zero.
        if ((a - level) * (b - level) <= 0.0 && a != b)
            return inputOfEntry (i + step * (level - a) / (b - a));
    }
    // EXPECT_NEAR fails on NaN, so a level that is not reached fails the calling test.
    return std::numeric_limits<double>::quiet_NaN();
}

class OpampTables : public ::testing::TestWithParam<Figures>
{
};

std::string figuresName (const ::testing::TestParamInfo<Figures>& info)
{
    return std::string ("Table") + info.param.name;
}
} // namespace

TEST_P (OpampTables, HoldEveryMeasuredRowExactly)
{
    const auto& f = GetParam();
    for (std::size_t r = 0; r < rowEntries.size(); ++r)
    {
        EXPECT_EQ (f.table.values[rowEntries[r]], f.rows[r]) << "entry " << rowEntries[r];
        // The stored entry must match exactly, but the lookup gets its input from inputOfEntry,
        // whose rounding can land it slightly beside the entry.
        EXPECT_NEAR (opampLookup (f.table, inputOfEntry (rowEntries[r])), f.rows[r], 1e-6) << "entry " << rowEntries[r];
    }
}

TEST_P (OpampTables, ReachTheirExtremesFirstAtTheMeasuredEntries)
{
    const auto& f = GetParam();
    const auto* begin = std::begin (f.table.values);
    const auto* end = std::end (f.table.values);

    // Both searches return the first of equal entries. In table 6 entries 0, 256 and 512 all hold
    // the lowest value, 1.523336, and entry 0 is expected.
    const auto* low = std::min_element (begin, end);
    const auto* high = std::max_element (begin, end);
    EXPECT_EQ (*low, f.lowest);
    EXPECT_EQ (low - begin, f.lowestEntry);
    EXPECT_EQ (*high, f.highest);
    EXPECT_EQ (high - begin, f.highestEntry);
}

TEST_P (OpampTables, RestOutputIsTheLookupAtZeroAndTheStoredOffset)
{
    const auto& f = GetParam();
    const auto& v = f.table.values;

    // The comparison is exact, so the form of the sum matters: (a + b) / 2 could differ from a +
    // 0.5 * (b - a) in the last bit.
    EXPECT_EQ (v[1023] + 0.5 * (v[1024] - v[1023]), f.restOutput);
    EXPECT_EQ (opampLookup (f.table, 0.0), f.restOutput);
    EXPECT_EQ (opampLookup (f.table, 0.0) - f.restOutput, 0.0);
    EXPECT_EQ (opampLookup (f.table, std::numeric_limits<double>::quiet_NaN()), f.restOutput);

    // opampOffset lists the tables in the order of `figures`.
    const auto* entry = std::find_if (std::begin (figures), std::end (figures),
                                      [&f] (const Figures& other) { return &other.table == &f.table; });
    // The test parameter is a copy of its row, so the search goes by the table's address, which
    // the copied reference keeps.
    EXPECT_EQ (opampOffset[entry - std::begin (figures)], f.restOutput);
}

TEST_P (OpampTables, SlopeAtZeroMatchesToFourSignificantDigits)
{
    const auto& f = GetParam();
    constexpr double dx = 1e-3; // stays between entries 1023 and 1024
    // As 0.001 V is about 0.114 of an entry, both readings lie on one straight segment and the
    // quotient is its slope.
    const auto slope = (opampLookup (f.table, dx) - opampLookup (f.table, -dx)) / (2.0 * dx);
    // Half a unit of the fourth significant digit: for 0.6903 the floor of the logarithm is -1,
    // which gives 0.5 * 10^-4 = 0.00005.
    const auto halfUnit = 0.5 * std::pow (10.0, std::floor (std::log10 (std::abs (f.slopeAtZero))) - 3.0);

    EXPECT_NEAR (slope, f.slopeAtZero, halfUnit);
}

TEST_P (OpampTables, ReachNinetyPercentOfTheirSwingAtTheMeasuredInputs)
{
    const auto& f = GetParam();
    const bool inverting = f.slopeAtZero < 0;
    // The two sides of rest swing by different amounts, so each has its own level. For 1A the high
    // one is 4.333256 + 0.9 * 3.143018 = 7.161972.
    const auto towardsHigh = f.restOutput + 0.9 * (f.highest - f.restOutput);
    const auto towardsLow = f.restOutput + 0.9 * (f.lowest - f.restOutput);

    // An inverting curve heads for its high level below input 0 and for its low level above it;
    // table 6 does the reverse. The tolerance of 0.02 V is about 2.3 entries.
    EXPECT_NEAR (crossingInput (f.table, inverting ? towardsHigh : towardsLow, false), f.swingInputs[0], 0.02);
    EXPECT_NEAR (crossingInput (f.table, inverting ? towardsLow : towardsHigh, true), f.swingInputs[1], 0.02);
}

TEST_P (OpampTables, RunInOneDirectionOutsideTheirOneSmallReversal)
{
    const auto& f = GetParam();
    const double direction = f.slopeAtZero < 0 ? -1.0 : 1.0;
    const bool hasReversal = f.reversalSize > 0.0;

    for (int i = 0; i < lastEntry; ++i)
    {
        const auto step = direction * (f.table.values[i + 1] - f.table.values[i]);
        // Step i runs from entry i to i + 1, so the last step inside the stretch is reversalLast -
        // 1: for 1A, steps 1977 to 2046.
        const bool inReversal = hasReversal && i >= f.reversalFirst && i < f.reversalLast;
        if (inReversal)
            EXPECT_LE (step, 0.0) << "entry " << i;
        else
            EXPECT_GE (step, 0.0) << "entry " << i;
    }

    if (hasReversal)
    {
        const auto size = std::abs (f.table.values[f.reversalLast] - f.table.values[f.reversalFirst]);
        // No step inside the stretch goes the other way, so the difference between its ends is the
        // whole reversal. A merely flat stretch fails here.
        EXPECT_GT (size, 0.0);
        EXPECT_LE (size, f.reversalSize + 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P (AllSeven, OpampTables, ::testing::ValuesIn (figures), figuresName);

//==============================================================================
namespace
{
/** A table whose value is its own entry number, so a lookup returns the position it read. */
const OpampTable& rampTable()
{
    static const auto ramp = []
    {
        auto t = std::make_unique<OpampTable>();
        for (int i = 0; i <= lastEntry; ++i)
            t->values[i] = i;
        return t;
    }();
    return *ramp;
}
} // namespace

TEST (OpampLookup, ReadsItsPositionAtAnEighteenthOfATablePerVoltClampedToTheTable)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double input, position;
    };

    // The input 8.9999999928 is 0.5 / inputScale, where the table ends; 9 lies just beyond it. The
    // last case holds the lookup to the rounded scale: an exact 1/18 would shift the position by
    // about 9e-8, more than the 1e-9 allowed.
    const Case cases[] = {
        {0.0, 1023.5},
        {std::numeric_limits<double>::quiet_NaN(), 1023.5},
        {-std::numeric_limits<double>::quiet_NaN(), 1023.5},
        {9.0, 2047.0},
        {8.9999999928, 2047.0},
        {12.5, 2047.0},
        {1e300, 2047.0},
        {inf, 2047.0},
        {-9.0, 0.0},
        {-8.9999999928, 0.0},
        {-1e300, 0.0},
        {-inf, 0.0},
        {inputOfEntry (2046.25), 2046.25},
        {inputOfEntry (2046.999), 2046.999},
        {inputOfEntry (0.5), 0.5},
        {inputOfEntry (960.0), 960.0},
        {1.0, (1.0 * 0.0555555556 + 0.5) * 2047.0},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (opampLookup (rampTable(), c.input), c.position, 1e-9) << "input " << c.input;
}

TEST (OpampLookup, EndsReturnTheEndEntriesOfTheRealTables)
{
    for (const auto& f : figures)
    {
        // At and beyond the ends the entry itself must come back, with no rounding left over from
        // interpolation.
        EXPECT_EQ (opampLookup (f.table, 9.0), f.rows.back()) << f.name;
        EXPECT_EQ (opampLookup (f.table, 1e9), f.rows.back()) << f.name;
        EXPECT_EQ (opampLookup (f.table, -9.0), f.rows.front()) << f.name;
        EXPECT_EQ (opampLookup (f.table, -1e9), f.rows.front()) << f.name;
    }

    EXPECT_DOUBLE_EQ (opampLookup (ZTKR3OPAMP1A, 9.0) - opampOffset[0], 1.533432 - 4.333256);
}

TEST (OpampLookup, BritishCurveIsFiveTimesSteeperAroundRest)
{
    // At this one input 1B has moved about 2.0815 from its rest output and 1A 0.3862, a ratio of
    // 5.4; their slopes at zero, 3.5533 and 0.6903, give 5.1.
    const auto x = inputOfEntry (960.0);
    EXPECT_NEAR (x, -0.5584, 1e-4);
    EXPECT_NEAR (opampLookup (ZTKR3OPAMP1B, x), 7.011947, 1e-6);
    EXPECT_NEAR (opampLookup (ZTKR3OPAMP1A, x), 4.719415, 1e-6);
}
