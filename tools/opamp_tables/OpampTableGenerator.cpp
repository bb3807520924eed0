// Builds the seven op-amp transfer curves of the ZT-KR3 from their measured rows and writes
// them as C++ source (product/dsp/ZTKR3OpampTables.cpp). Usage:
//     ztkr3_opamp_tables_gen > product/dsp/ZTKR3OpampTables.cpp
//
// Each curve passes exactly through its measured rows and through knots that put its lowest
// and highest value on their measured entries. Between knots it is a monotone rational
// quadratic (Gregory-Delbourgo) segment, whose slopes at the knots come from a natural cubic
// spline, limited so that a near-flat segment next to a steep one keeps its knee. Where the
// input at which the curve reaches 90 % of its swing misses the measured one, a knot is added
// there. Values are rounded to six decimals, like the measurements.

#include "dsp/ZTKR3OpampTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int lastEntry = QVR::opampEntries - 1;
constexpr double inputScale = QVR::opampInputScale;
constexpr double swingFraction = 0.9;
constexpr double swingTolerance = 0.01;    // input volts; a swing point further off gets a knot
constexpr double stepsPerVolt = 1e6;       // the measurements' rounding: six decimals
constexpr double extremeApproach = 0.8e-6; // volts: the entry before an extreme rounds one step off it
constexpr double maxSlopeToSecant = 5.0;   // knee sharpness limit of a knot's slope

constexpr std::array<int, 20> measuredEntries{0,    256,  512,  640,  768,  832,  896,  960,  992,  1023,
                                              1024, 1055, 1088, 1152, 1216, 1280, 1408, 1536, 1792, 2047};

struct Curve
{
    const char* name;
    std::array<double, measuredEntries.size()> measured; // volts at measuredEntries
    double lowest;
    int lowestEntry;
    double highest;
    int highestEntry;
    double swingInputs[2]; // inputs (volts) of 90 % swing below and above input 0
    int riseStart;         // first entry of the slight rise after the lowest value near the rail, or -1
};

const Curve curves[] = {
    {"ZTKR3OPAMP1A",
     {7.476274, 7.474561, 7.204783, 6.570800, 5.865428, 5.490742, 5.107504, 4.719415, 4.524721, 4.336291,
      4.330221, 4.142427, 3.943681, 3.563528, 3.193432, 2.836967, 2.178530, 1.625727, 1.535040, 1.533432},
     1.533274,
     1970,
     7.476274,
     0,
     {-4.42, 4.08},
     1977},
    {"ZTKR3OPAMP1B",
     {7.476562, 7.476532, 7.476506, 7.476494, 7.476482, 7.475082, 7.459049, 7.011947, 5.938394, 4.946056,
      4.914811, 3.969537, 3.012088, 1.587088, 1.538919, 1.525941, 1.523179, 1.523090, 1.522951, 1.522973},
     1.522922,
     1949,
     7.476562,
     0,
     {-0.62, 0.95},
     1985},
    {"ZTKR3OPAMP2",
     {7.418708, 7.413714, 7.109650, 6.364828, 5.639088, 5.283642, 4.931684, 4.583558, 4.411267, 4.245728,
      4.240414, 4.076488, 3.903966, 3.576309, 3.259773, 2.956810, 2.401532, 1.929657, 1.600123, 1.581248},
     1.581248,
     2047,
     7.41978,
     84,
     {-4.49, 4.74},
     -1},
    {"ZTKR3OPAMP3",
     {7.447488, 7.444127, 7.431662, 7.416969, 7.368370, 7.041413, 6.239201, 5.345209, 4.890692, 4.449111,
      4.434862, 3.993441, 3.524999, 2.625381, 1.745256, 1.597096, 1.573989, 1.563260, 1.553224, 1.550686},
     1.550679,
     2032,
     7.447488,
     0,
     {-1.78, 1.64},
     2036},
    {"ZTKR3OPAMP4",
     {7.457448, 7.428708, 6.727293, 6.208943, 5.625239, 5.315822, 4.998629, 4.676720, 4.514965, 4.358249,
      4.353197, 4.196840, 4.031181, 3.713777, 3.404047, 3.104979, 2.550240, 2.070920, 1.567512, 1.545711},
     1.545711,
     2045,
     7.457448,
     0,
     {-5.59, 5.19},
     -1},
    {"ZTKR3OPAMP5",
     {7.476274, 7.476265, 7.434411, 6.860073, 6.188829, 5.824513, 5.447454, 5.061226, 4.865842, 4.675715,
      4.669573, 4.479042, 4.276281, 3.885152, 3.499967, 3.124449, 2.416805, 1.789548, 1.536736, 1.532247},
     1.532247,
     2046,
     7.476274,
     0,
     {-3.91, 4.40},
     -1},
    {"ZTKR3OPAMP6",
     {1.523336, 1.523336, 1.523336, 1.529280, 1.559490, 1.827825, 2.709808, 3.548657, 3.952295, 4.333420,
      4.345552, 4.716691, 5.101194, 5.815875, 6.489554, 7.121928, 7.448066, 7.468522, 7.476795, 7.476848},
     1.523336,
     0,
     7.476848,
     2043,
     {-1.70, 2.30},
     -1},
};

constexpr auto numCurves = sizeof (curves) / sizeof (curves[0]);
static_assert (numCurves == std::size (QVR::opampOffset));

using Table = std::array<double, QVR::opampEntries>;

struct Knot
{
    double entry, value;
};

double entryOfInput (double input)
{
    return (input * inputScale + 0.5) * lastEntry;
}

double inputOfEntry (double entry)
{
    return (entry / lastEntry - 0.5) / inputScale;
}

double sign (double x)
{
    return (double)((x > 0) - (x < 0));
}

/** Slopes at the knots: those of the natural cubic spline through them, zero where the curve
    turns or stays flat, and at most maxSlopeToSecant times the flatter neighbouring secant. */
std::vector<double> knotSlopes (const std::vector<Knot>& knots)
{
    const auto n = knots.size();
    std::vector<double> h (n - 1), secant (n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
    {
        h[k] = knots[k + 1].entry - knots[k].entry;
        secant[k] = (knots[k + 1].value - knots[k].value) / h[k];
    }

    // Tridiagonal system of the spline's slopes (Thomas algorithm), natural ends.
    std::vector<double> lower (n), diagonal (n), upper (n), rhs (n), slope (n);
    diagonal[0] = 2.0;
    upper[0] = 1.0;
    rhs[0] = 3.0 * secant[0];
    lower[n - 1] = 1.0;
    diagonal[n - 1] = 2.0;
    rhs[n - 1] = 3.0 * secant[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
    {
        lower[k] = h[k];
        diagonal[k] = 2.0 * (h[k - 1] + h[k]);
        upper[k] = h[k - 1];
        rhs[k] = 3.0 * (h[k] * secant[k - 1] + h[k - 1] * secant[k]);
    }
    for (std::size_t k = 1; k < n; ++k)
    {
        const auto m = lower[k] / diagonal[k - 1];
        diagonal[k] -= m * upper[k - 1];
        rhs[k] -= m * rhs[k - 1];
    }
    slope[n - 1] = rhs[n - 1] / diagonal[n - 1];
    for (auto k = n - 1; k-- > 0;)
        slope[k] = (rhs[k] - upper[k] * slope[k + 1]) / diagonal[k];

    for (std::size_t k = 0; k < n; ++k)
    {
        const auto left = secant[k > 0 ? k - 1 : 0];
        const auto right = secant[k + 1 < n ? k : n - 2];
        const auto limit = maxSlopeToSecant * std::min (std::abs (left), std::abs (right));
        slope[k] = left * right > 0 ? sign (left) * std::clamp (slope[k] * sign (left), 0.0, limit) : 0.0;
    }

    return slope;
}

/** Samples the curve through the knots (sorted, distinct entries) at every entry, rounded. */
Table sampleCurve (const std::vector<Knot>& knots)
{
    const auto slope = knotSlopes (knots);
    Table table{};
    std::size_t k = 0;

    for (int i = 0; i < QVR::opampEntries; ++i)
    {
        while (k + 2 < knots.size() && i >= knots[k + 1].entry)
            ++k;

        const auto& a = knots[k];
        const auto& b = knots[k + 1];
        const auto h = b.entry - a.entry;
        const auto rise = b.value - a.value;
        const auto secant = rise / h;
        const auto t = (i - a.entry) / h;

        double v = a.value;
        if (i == b.entry)
            v = b.value;
        else if (i != a.entry && secant != 0.0)
        {
            const auto tt = t * (1.0 - t);
            v = a.value +
                rise * (secant * t * t + slope[k] * tt) / (secant + (slope[k + 1] + slope[k] - 2.0 * secant) * tt);
        }

        // Dividing the integer count of steps gives the double nearest to the six-decimal value.
        table[(std::size_t)i] = std::round (v * stepsPerVolt) / stepsPerVolt;
    }

    return table;
}

double restOutput (const Table& table)
{
    return table[1023] + 0.5 * (table[1024] - table[1023]);
}

/** The input at which the table, read with linear interpolation outward from input 0,
    first reaches `level`; NaN if it never does. */
double crossingInput (const Table& table, double level, bool upwardEntries)
{
    const int step = upwardEntries ? 1 : -1;
    for (int i = upwardEntries ? 1023 : 1024; i + step >= 0 && i + step <= lastEntry; i += step)
    {
        const auto a = table[(std::size_t)i], b = table[(std::size_t) (i + step)];
        if ((a - level) * (b - level) <= 0.0 && a != b)
            return inputOfEntry (i + step * (level - a) / (b - a));
    }
    return std::nan ("");
}

struct Swing
{
    double input, level;
};

/** The two 90 % swing points (below and above input 0) the curve is meant to have. */
std::array<Swing, 2> swingPoints (const Curve& c, double rest)
{
    const bool inverting = c.measured.front() > c.measured.back();
    const auto towardsHigh = rest + swingFraction * (c.highest - rest);
    const auto towardsLow = rest + swingFraction * (c.lowest - rest);
    return {{{c.swingInputs[0], inverting ? towardsHigh : towardsLow},
             {c.swingInputs[1], inverting ? towardsLow : towardsHigh}}};
}

void addKnot (std::vector<Knot>& knots, double entry, double value)
{
    knots.erase (std::remove_if (knots.begin(), knots.end(), [entry] (const Knot& k) { return k.entry == entry; }),
                 knots.end());
    knots.push_back ({entry, value});
    std::sort (knots.begin(), knots.end(), [] (const Knot& a, const Knot& b) { return a.entry < b.entry; });
}

Table buildTable (const Curve& c)
{
    std::vector<Knot> knots;
    for (std::size_t r = 0; r < measuredEntries.size(); ++r)
        addKnot (knots, measuredEntries[r], c.measured[r]);

    // An extreme inside the table sits on its entry, and the entry before it is rounded one
    // step short of it, so the extreme is first reached exactly there.
    if (c.lowestEntry > 0)
    {
        addKnot (knots, c.lowestEntry, c.lowest);
        addKnot (knots, c.lowestEntry - 1, c.lowest + extremeApproach);
    }
    if (c.highestEntry > 0)
    {
        addKnot (knots, c.highestEntry, c.highest);
        addKnot (knots, c.highestEntry - 1, c.highest - extremeApproach);
    }
    if (c.riseStart >= 0)
        addKnot (knots, c.riseStart, c.lowest);

    auto table = sampleCurve (knots);
    const auto swings = swingPoints (c, restOutput (table));
    bool added = false;

    for (int side = 0; side < 2; ++side)
    {
        const auto& s = swings[(std::size_t)side];
        const auto measuredInput = crossingInput (table, s.level, side == 1);
        if (!(std::abs (measuredInput - s.input) <= swingTolerance))
        {
            addKnot (knots, entryOfInput (s.input), s.level);
            added = true;
        }
    }

    return added ? sampleCurve (knots) : table;
}

void writeTable (const Curve& c, const Table& table)
{
    std::printf ("\nconst OpampTable %s = {\n    {\n", c.name);
    for (int i = 0; i < QVR::opampEntries; ++i)
        std::printf ("%s%.6f,%s", i % 8 == 0 ? "        " : " ", table[(std::size_t)i], i % 8 == 7 ? "\n" : "");
    std::printf ("    }\n};\n");
}
} // namespace

int main()
{
    std::printf ("// Generated by tools/opamp_tables: build/tools/opamp_tables/ztkr3_opamp_tables_gen > "
                 "product/dsp/ZTKR3OpampTables.cpp\n"
                 "// Do not edit: change the measured rows in the generator and regenerate.\n\n"
                 "#include \"ZTKR3OpampTables.h\"\n\n"
                 "namespace QVR\n{\n");

    int failures = 0;
    for (std::size_t n = 0; n < numCurves; ++n)
    {
        const auto table = buildTable (curves[n]);

        // The engine subtracts a stored rest output after every lookup; it must be this table's.
        if (restOutput (table) != QVR::opampOffset[n])
        {
            std::fprintf (stderr, "%s: rest output %.17g differs from opampOffset %.17g\n", curves[n].name,
                          restOutput (table), QVR::opampOffset[n]);
            ++failures;
        }

        writeTable (curves[n], table);
    }

    std::printf ("\n} // namespace QVR\n");
    return failures == 0 ? 0 : 1;
}
