/*
 * Checks the filter designs against arithmetic done separately here. Most tests evaluate an
 * analogue transfer function at s = j 2 pi f and compare it with the designed sections evaluated
 * on the unit circle at the same frequency; others map known roots into the z plane and look for
 * them in the sections. Sections are passed around as runs of five doubles in the order b0, b1,
 * a1, b2, a2, and the response helpers rely on that order. The magnitude fit is tested by giving
 * it the response of a known section or a smooth curve. The last tests count heap allocations,
 * after which the counter itself is checked.
 */
#include "qvr_dsp/QVRFilterDesign.h"

#include "HeapCounter.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

using namespace QVR::DSP;
using Complex = std::complex<double>;

namespace
{
constexpr double pi = 3.141592653589793;

/** Value of a polynomial (ascending powers) at s. */
Complex evaluate (const Polynomial& p, Complex s)
{
    Complex sum = 0.0;
    // Horner's scheme from the highest power down. For {6, -5, 1} at s = 2 the sum runs 1, -3, 0,
    // so 2 is a root. The decrement inside the condition lets the unsigned index stop after 0, and
    // an empty polynomial gives 0.
    for (auto i = p.size(); i-- > 0;)
        sum = sum * s + p[i];
    return sum;
}

/** Ascending-power coefficients of lead * prod (s - r) for roots closed under conjugation. */
Polynomial expand (const std::vector<Complex>& roots, double lead)
{
    // Starts from the constant and multiplies in one factor (s - r) at a time. With lead 1 and
    // roots 2 and 3 the list goes {1}, {-2, 1}, {6, -5, 1}.
    std::vector<Complex> c{lead};
    for (const auto& r : roots)
    {
        std::vector<Complex> next (c.size() + 1, 0.0);
        for (std::size_t k = 0; k < c.size(); ++k)
        {
            next[k + 1] += c[k];
            next[k] -= r * c[k];
        }
        c = next;
    }

    Polynomial p;
    // Conjugate roots cancel each other's imaginary parts, so what is dropped here is only
    // rounding. A complex root without its partner would give a wrong polynomial without any
    // error.
    for (const auto& x : c)
        p.push_back (x.real());
    return p;
}

Complex unitCircle (double frequency, double sampleRate)
{
    return std::polar (1.0, 2.0 * pi * frequency / sampleRate);
}

/** b0 + b1 / z + b2 / z^2 and 1 + a1 / z + a2 / z^2 of one section at z. */
Complex numeratorAt (const double* c, Complex z)
{
    // The storage order puts a1 before b2: the numerator sits at 0, 1 and 3 and the denominator at
    // 2 and 4, with a0 = 1 implied.
    return c[0] + c[1] / z + c[3] / (z * z);
}
Complex denominatorAt (const double* c, Complex z)
{
    return 1.0 + c[2] / z + c[4] / (z * z);
}

Complex cascadeResponse (const double* c, std::size_t sections, Complex z)
{
    // Sections multiply, each one five doubles after the last. With no sections the response is 1.
    Complex h = 1.0;
    for (std::size_t j = 0; j < sections; ++j)
        h *= numeratorAt (c + 5 * j, z) / denominatorAt (c + 5 * j, z);
    return h;
}

/** The bilinear constant that makes a design exact at f Hz, from its definition, tan (pi f / fs). */
double bilinearK (double f, double sampleRate)
{
    // For 1000 Hz at 192 kHz this is about 383966, slightly below the 2 fs = 384000 of a transform
    // without prewarping.
    return 2.0 * pi * f / std::tan (pi * f / sampleRate);
}

/** Where s lands in the z plane under s = K (1 - 1/z) / (1 + 1/z). */
Complex mapToZ (Complex s, double K)
{
    // The substitution solved for z. It sends s = 0 to z = 1, infinity to z = -1 and the left half
    // plane inside the unit circle.
    return (K + s) / (K - s);
}

void expectRelativelyNear (Complex actual, Complex expected, double tolerance)
{
    // The tolerance scales with the expected value, so an expected zero would demand an exact
    // match. Callers test responses that should vanish with an absolute limit instead.
    EXPECT_LE (std::abs (actual - expected), tolerance * std::abs (expected))
        << "actual " << actual << ", expected " << expected;
}

std::vector<Complex> sortedRoots (const Roots& roots)
{
    std::vector<Complex> r (roots.begin(), roots.end());
    // Gives the roots a fixed order so they can be compared index by index, whatever order the
    // finder returns. Equal real parts fall back to the imaginary part, which puts -i before i.
    std::sort (r.begin(), r.end(),
               [] (Complex a, Complex b) { return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag(); });
    return r;
}

// Fixed chain networks of the engine, and a fifth-order network shaped like the tone stack.
const Polynomial stage1Numerator{0, 0.0011726, 1.24858448e-06, 8.240657568e-11, 6.0431488832e-14};
const Polynomial stage1Denominator{1, 0.0077374, 1.111018128e-05, 3.26969371168e-09, 1.17121440832e-13};
const Polynomial stage3Numerator{22000, 10.34};
const Polynomial stage3Denominator{32000, 59.37968, 0.00107735936, 5.3503296e-08};
const Polynomial shelfNumerator{2684000000, 268400};
const Polynomial shelfDenominator{4124000000, 268400};
// The constant term 0 is a zero at s = 0, so this network passes no DC and its cascade needs the
// absolute check there.
const Polynomial toneNumerator{0, 1.1e-3, 2.4e-7, 1.9e-11, 4.0e-16, 1.2e-21};
const Polynomial toneDenominator{1, 8.3e-3, 1.6e-6, 9.1e-11, 1.3e-15, 2.2e-21};
} // namespace

//==============================================================================
struct PolyrootsCase
{
    Polynomial coefficients;
    std::vector<Complex> roots; // sorted by real, then imaginary part
    // One over the highest-power coefficient: {3, 2} stands for 3 + 2s, so 0.5.
    double inverseLead;
};

TEST (Polyroots, FindsEveryRootAndReturnsTheInverseLeadingCoefficient)
{
    // Listed in the order sortedRoots produces, because the comparison below goes by index.
    // Expanding with lead 4 must give back an inverse lead of 0.25.
    const std::vector<Complex> fifthOrderRoots{{-10, 0}, {-2, 0}, {-1, -2}, {-1, 2}, {-0.5, 0}};

    const PolyrootsCase cases[] = {
        {{6, -5, 1}, {2.0, 3.0}, 1.0},
        {{0, 1}, {0.0}, 1.0},
        {{3, 2}, {-1.5}, 0.5},
        {{1, 0, 1}, {{0, -1}, {0, 1}}, 1.0},
        {expand (fifthOrderRoots, 4.0), fifthOrderRoots, 0.25},
    };

    for (const auto& c : cases)
    {
        Roots roots{99.0}; // stale content must go
        EXPECT_DOUBLE_EQ (polyroots (c.coefficients, roots), c.inverseLead);

        ASSERT_EQ (roots.size(), c.roots.size());
        const auto found = sortedRoots (roots);
        // The limit is relative for roots larger than 1 and absolute below that, so a root at
        // exactly 0 can be tested too.
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_LT (std::abs (found[i] - c.roots[i]), 1e-12 * std::max (1.0, std::abs (c.roots[i])))
                << "root " << i << ": " << found[i] << " vs " << c.roots[i];
    }
}

TEST (Comparator, OrdersBySquaredMagnitudeWithInfinitiesLast)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_TRUE (comparator ({0, 0}, {-1, 0}));
    // Magnitude decides, not sign or real part: 9 is less than 16.
    EXPECT_TRUE (comparator ({3, 0}, {0, -4}));
    // Conjugates have equal magnitude, so neither comes before the other. A strict ordering needs
    // this false in both directions, or sorting with it would be undefined.
    EXPECT_FALSE (comparator ({3, 4}, {3, -4}));
    EXPECT_FALSE (comparator ({3, -4}, {3, 4}));
    // 1e150 squared is 1e300, still finite, so it ranks before an infinite root.
    EXPECT_TRUE (comparator ({1e150, 0}, {0, inf}));
    EXPECT_FALSE (comparator ({0, inf}, {1e150, 0}));
    // NaN ranks at the end with infinity: a finite value goes before it, and it does not go before
    // infinity.
    EXPECT_TRUE (comparator ({1e150, 0}, {nan, 0}));
    EXPECT_FALSE (comparator ({nan, 0}, {inf, 0}));
}

//==============================================================================
TEST (Tf2sos, WritesOneSectionPerPairOfRootsAndNoMore)
{
    struct Case
    {
        Polynomial numerator, denominator;
        std::size_t sections;
    };

    // The section count is half the larger order, rounded up: orders 1, 3 and 5 need 1, 2 and 3
    // sections. The last three cases give numerator and denominator different orders, either one
    // being the larger.
    const Case cases[] = {
        {shelfNumerator, shelfDenominator, 1},
        {stage3Numerator, stage3Denominator, 2},
        {stage1Numerator, stage1Denominator, 2},
        {toneNumerator, toneDenominator, 3},
        {{5}, {1, 2e-4, 1e-8}, 1},
        {{1, 1e-3, 1e-7}, {1, 1e-3}, 1},
        {{1, 1e-3, 1e-7}, {1, 1e-3, 1e-7, 1e-12, 1e-16}, 2},
    };

    for (const auto& c : cases)
    {
        std::array<double, 20> output;
        // NaN marks the elements that were never written. The array has room for four sections and
        // no case needs more than three, so writing past the end of the result shows up inside the
        // array.
        output.fill (std::numeric_limits<double>::quiet_NaN());

        tf2sos (output.data(), c.numerator, c.denominator, 192000.0);

        for (std::size_t k = 0; k < output.size(); ++k)
            EXPECT_EQ (std::isfinite (output[k]), k < 5 * c.sections)
                << "element " << k << " of " << c.sections << " sections";
    }
}

// The bilinear transform bends the frequency axis, so digital and analogue responses are bound to
// agree only at DC and at the prewarp frequency. Those are the two points compared.
TEST (Tf2sos, CascadeMatchesTheAnalogueResponseAtThePrewarpFrequencyAndAtDC)
{
    struct Case
    {
        Polynomial numerator, denominator;
        double sampleRate, prewarpHz;
    };

    const Case cases[] = {
        {stage1Numerator, stage1Denominator, 192000.0, 1000.0},
        {stage1Numerator, stage1Denominator, 176400.0, 1000.0},
        {stage3Numerator, stage3Denominator, 96000.0, 1000.0},
        {shelfNumerator, shelfDenominator, 192000.0, 1000.0},
        {toneNumerator, toneDenominator, 176400.0, 1000.0},
        {toneNumerator, toneDenominator, 100000.0, 1000.0},
        // At a low rate the prewarp frequency is held at 0.995 x Nyquist.
        {stage3Numerator, stage3Denominator, 1800.0, 0.995 * 1800.0 / 2.0},
    };

    for (const auto& c : cases)
    {
        std::array<double, 15> sos{};
        tf2sos (sos.data(), c.numerator, c.denominator, c.sampleRate);
        // Size less one is the order, and adding one before halving rounds up: six coefficients
        // are order 5 and give 3 sections.
        const auto sections = (std::max (c.numerator.size(), c.denominator.size()) - 1 + 1) / 2;

        const Complex s (0.0, 2.0 * pi * c.prewarpHz);
        expectRelativelyNear (cascadeResponse (sos.data(), sections, unitCircle (c.prewarpHz, c.sampleRate)),
                              evaluate (c.numerator, s) / evaluate (c.denominator, s), 1e-9);

        // z = 1 is DC, where the analogue response is the ratio of the constant terms. When the
        // numerator's constant is 0 there is no size to be relative to, hence the absolute limit.
        const auto dc = cascadeResponse (sos.data(), sections, 1.0);
        if (c.numerator[0] == 0.0)
            EXPECT_LT (std::abs (dc), 1e-10);
        else
            expectRelativelyNear (dc, c.numerator[0] / c.denominator[0], 1e-12);
    }
}

TEST (Tf2sos, ShelfIsOneFirstOrderSectionWithItsNumeratorsDCGain)
{
    std::array<double, 5> sos{};
    tf2sos (sos.data(), shelfNumerator, shelfDenominator, 192000.0);

    EXPECT_EQ (sos[3], 0.0);
    EXPECT_EQ (sos[4], 0.0);
    // At z = 1 a first-order section is (b0 + b1) / (1 + a1), here about 0.6508.
    EXPECT_NEAR ((sos[0] + sos[1]) / (1.0 + sos[2]), 2684000000.0 / 4124000000.0, 1e-13);
}

// Each section must hold exactly the roots the pairing rule gives it: complex pairs first,
// then real roots, each list in ascending magnitude, a lone root in a first-order section.
TEST (Tf2sos, PairsRootsIntoSectionsComplexPairsFirstEachByMagnitude)
{
    struct Section
    {
        std::vector<Complex> zeros, poles; // s plane
    };

    struct Case
    {
        const char* name;
        std::vector<Complex> zeros, poles;
        double numeratorLead;
        std::vector<Section> sections;
    };

    const auto w0 = 2.0 * pi * 300.0;
    // A pole of magnitude w0 with damping 0.3, since 0.09 + 0.91 = 1: about -565 + 1798j. Its
    // conjugate is added in the cases to keep the polynomial real.
    const Complex resonance (-0.3 * w0, w0 * std::sqrt (1.0 - 0.09));

    const Case cases[] = {
        {"complex pair before a smaller real pole",
         {-2000.0},
         {resonance, std::conj (resonance), -50.0},
         3.0,
         {{{-2000.0}, {resonance, std::conj (resonance)}}, {{}, {-50.0}}}},
        {"two smallest real poles with the zero",
         {-2000.0},
         {-1000.0, -100.0, -200.0},
         3.0,
         {{{-2000.0}, {-100.0, -200.0}}, {{}, {-1000.0}}}},
        {"a zero at s = 0 comes first",
         {-3000.0, 0.0, -500.0},
         {-100.0, -2000.0, -5000.0},
         2.0,
         {{{0.0, -500.0}, {-100.0, -2000.0}}, {{-3000.0}, {-5000.0}}}},
        {"complex zeros pair with complex poles",
         {{-400.0, 3000.0}, {-400.0, -3000.0}, -20.0},
         {-10.0, resonance, std::conj (resonance)},
         1.5,
         {{{{-400.0, 3000.0}, {-400.0, -3000.0}}, {resonance, std::conj (resonance)}}, {{-20.0}, {-10.0}}}},
    };

    constexpr double sampleRate = 176400.0;
    // Must use the same 1000 Hz prewarp as tf2sos. With another constant the expected z-plane
    // roots would move and no section would match.
    const auto K = bilinearK (1000.0, sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto numerator = expand (c.zeros, c.numeratorLead);
        const auto denominator = expand (c.poles, 1.0);

        std::array<double, 10> sos{};
        tf2sos (sos.data(), numerator, denominator, sampleRate);

        for (std::size_t j = 0; j < c.sections.size(); ++j)
        {
            SCOPED_TRACE (j);
            const auto* section = sos.data() + 5 * j;
            const auto& expected = c.sections[j];
            // The larger count sets the section's order, so the subtraction below cannot wrap. A
            // section with one pole and no zero gets one zero at z = -1.
            const auto order = std::max (expected.zeros.size(), expected.poles.size());

            // A second-order section puts its missing analogue zeros at z = -1 (s = infinity).
            auto zZeros = std::vector<Complex> (order - expected.zeros.size(), -1.0);
            for (const auto& z : expected.zeros)
                zZeros.push_back (mapToZ (z, K));

            // The section's gain multiplies its whole numerator, so the limit for a vanishing
            // numerator is scaled by the coefficients. The denominator needs no such scale because
            // its first coefficient is 1.
            const auto numeratorScale = std::abs (section[0]) + std::abs (section[1]) + std::abs (section[3]);
            for (const auto& z : zZeros)
                EXPECT_LT (std::abs (numeratorAt (section, z)), 1e-9 * numeratorScale) << "zero " << z;

            for (const auto& p : expected.poles)
                EXPECT_LT (std::abs (denominatorAt (section, mapToZ (p, K))), 1e-9) << "pole " << p;

            if (order < 2)
            {
                EXPECT_EQ (section[3], 0.0);
                EXPECT_EQ (section[4], 0.0);
            }
        }
    }
}

TEST (Tf2sos, LonePoleSectionCarriesTheSectionGainAsItsNumerator)
{
    // 3 (s + 2000) / ((s + 100)(s + 200)(s + 1000)): two sections, each with gain sqrt(3).
    const auto numerator = expand ({-2000.0}, 3.0);
    const auto denominator = expand ({-100.0, -200.0, -1000.0}, 1.0);
    constexpr double sampleRate = 192000.0;
    const auto K = bilinearK (1000.0, sampleRate);

    std::array<double, 10> sos{};
    tf2sos (sos.data(), numerator, denominator, sampleRate);

    // Substituting for s in sqrt(3) / (s + 1000) gives sqrt(3) (1 + 1/z) over (1000 + K) + (1000 -
    // K) / z. Both numerator coefficients are therefore sqrt(3) / (1000 + K), about 4.5e-6. The
    // lone pole is -1000 because the two smaller ones go into the first section.
    EXPECT_NEAR (sos[5], std::sqrt (3.0) / (1000.0 + K), 1e-15);
    EXPECT_EQ (sos[6], sos[5]);
}

//==============================================================================
TEST (Bilinear, MatchesTheAnalogueResponseExactlyAtThePrewarpFrequency)
{
    struct Case
    {
        double N0, N1, N2, M0, M1, M2, f0, sampleRate;
    };

    const auto w = 2.0 * pi * 3251.583052815181;
    const Case cases[] = {
        {1, 0, 0, 1, 6.6e-05, 2.3958e-09, 3251.583052815181, 192000.0},                   // resonant low-pass
        {0, 1 / w, 0, 1, 0.4 / w, 1 / (w * w), 3251.583052815181, 88200.0},               // band-pass
        {1, 0.01 / w, 1 / (w * w), 1, 0.1 / w, 1 / (w * w), 3251.583052815181, 176400.0}, // notch
        {0, 0, 1, 4e6, 2000, 1, 700.0, 96000.0},                                          // high-pass
        {5, 1e-3, 0, 1, 1e-4, 0, 1591.5, 44100.0},                                        // first-order shelf
        {2, 3e-5, 0, 1, 0, 0, 20000.0, 48000.0},                                          // first-order numerator only
        {1, 0, 0, 1, 6.6e-05, 2.3958e-09, 30000.0, 48000.0},                              // above 0.995 x Nyquist
    };

    for (const auto& c : cases)
    {
        const auto coeffs = bilinear (c.N0, c.N1, c.N2, c.M0, c.M1, c.M2, c.f0, c.sampleRate);
        // Repeats the design's limit on the prewarp frequency. The last case asks for 30000 Hz at
        // 48 kHz and is matched at 23880 Hz.
        const auto f = std::min (c.f0, 0.995 * c.sampleRate / 2.0);
        const Complex s (0.0, 2.0 * pi * f);
        const auto analogue = (c.N2 * s * s + c.N1 * s + c.N0) / (c.M2 * s * s + c.M1 * s + c.M0);

        // Reads the struct as five consecutive doubles from b0, so its fields must stay in the
        // order b0, b1, a1, b2, a2.
        expectRelativelyNear (cascadeResponse (&coeffs.b0, 1, unitCircle (f, c.sampleRate)), analogue, 1e-12);

        if (c.N2 == 0 && c.M2 == 0)
        {
            EXPECT_EQ (coeffs.b2, 0.0);
            EXPECT_EQ (coeffs.a2, 0.0);
        }
    }
}

TEST (Bilinear, PureGainIsTheRatioOfConstants)
{
    // Treating a constant as a first-order design would leave a zero and a pole cancelling at z =
    // -1, with a1 = 1. The exact zeros show that the plain ratio is returned instead.
    const auto c = bilinear (3, 0, 0, 4, 0, 0, 1000.0, 48000.0);
    EXPECT_EQ (c.b0, 0.75);
    EXPECT_EQ (c.b1, 0.0);
    EXPECT_EQ (c.a1, 0.0);
    EXPECT_EQ (c.b2, 0.0);
    EXPECT_EQ (c.a2, 0.0);
}

//==============================================================================
TEST (HighPass1, IsDownThreeDecibelsAtItsCornerWithTheGainAtNyquist)
{
    struct Case
    {
        double fc, gain, sampleRate;
    };

    const Case cases[] = {
        {7.162688708006092, 1.0, 176400.0},
        {159.15494309189535, 3.298876825316369, 192000.0},
        {700.320967578524, 1.0, 96000.0},
        {15000.0, 0.5, 44100.0},
    };

    for (const auto& c : cases)
    {
        const auto hp = highPass1 (c.fc, c.gain, c.sampleRate);

        EXPECT_NEAR (std::abs (cascadeResponse (&hp.b0, 1, unitCircle (c.fc, c.sampleRate))), c.gain / std::sqrt (2.0),
                     1e-12 * c.gain);
        // Exactly opposite coefficients put the zero at z = 1, so DC is blocked without any
        // rounding residue.
        EXPECT_EQ (hp.b0 + hp.b1, 0.0);
        // z = -1 is Nyquist, where the bilinear high-pass reaches its full gain. The corner lies a
        // factor sqrt(2) below it: 3.2989 falls to about 2.3327.
        EXPECT_NEAR (std::abs (cascadeResponse (&hp.b0, 1, -1.0)), c.gain, 1e-12 * c.gain);
        EXPECT_EQ (hp.b2, 0.0);
        EXPECT_EQ (hp.a2, 0.0);

        // The bilinear transform of gain * s / (s + 2 pi fc), prewarped at fc.
        const auto wc = 2.0 * pi * c.fc;
        const auto reference = bilinear (0, c.gain, 0, wc, 1, 0, c.fc, c.sampleRate);
        EXPECT_NEAR (hp.b0, reference.b0, 1e-12);
        EXPECT_NEAR (hp.b1, reference.b1, 1e-12);
        EXPECT_NEAR (hp.a1, reference.a1, 1e-12);
    }
}

TEST (HighPass1, CornerAboveTheLimitDesignsAtPointNineNineFiveOfNyquist)
{
    for (const auto sampleRate : {44100.0, 96000.0, 192000.0})
    {
        const auto limit = 0.995 * sampleRate / 2.0;
        // At 44.1 kHz this asks for 26460 Hz, above Nyquist, and the limit is 21939.75 Hz. Both
        // designs then run on the same corner, so their coefficients can be compared exactly.
        const auto clamped = highPass1 (0.6 * sampleRate, 2.0, sampleRate);
        const auto atLimit = highPass1 (limit, 2.0, sampleRate);

        EXPECT_EQ (clamped.b0, atLimit.b0);
        EXPECT_EQ (clamped.b1, atLimit.b1);
        EXPECT_EQ (clamped.a1, atLimit.a1);
        EXPECT_NEAR (std::abs (cascadeResponse (&clamped.b0, 1, unitCircle (limit, sampleRate))), 2.0 / std::sqrt (2.0),
                     1e-9);
    }
}

//==============================================================================
TEST (Svf2, ConvertingBackGivesTheSameBiquad)
{
    constexpr double fs = 192000.0;
    const auto w = 2.0 * pi * 3251.583052815181;

    const BiquadCoeffs sections[] = {
        bilinear (1, 0, 0, 1, 6.6e-05, 2.3958e-09, 3251.583052815181, fs),
        bilinear (0, 0, 1, 1, 1.4 / w, 1 / (w * w), 3251.583052815181, fs),
        bilinear (0, 0.7 / w, 0, 1, 0.7 / w, 1 / (w * w), 3251.583052815181, fs),
        bilinear (1, 0.02 / w, 1 / (w * w), 1, 0.2 / w, 1 / (w * w), 3251.583052815181, 44100.0),
        bilinear (1, 0, 0, 1, 1e-5, 1e-10, 40000.0, 96000.0), // poles with a negative real part in z
        bilinear (2, 1e-4, 0, 1, 3e-4, 0, 1000.0, fs),        // first order
        highPass1 (700.320967578524, 1.0, fs),
        highPass1 (20000.0, 3.0, 48000.0),
        {0.25, 0.1, -1.2, -0.05, 0.5},
    };

    for (const auto& c : sections)
    {
        double svf[5];
        svf2 (&c.b0, svf);
        const auto g = svf[0], R = svf[1], cHP = svf[2], cBP = svf[3], cLP = svf[4];

        // The SvfCoeffs transfer function, normalised to a0 = 1.
        const auto a0 = 1.0 + 2.0 * R * g + g * g;
        // The state variable form with s = (1 - 1/z) / (g (1 + 1/z)), multiplied out and divided
        // by a0. The five results follow the biquad's storage order, so they can be compared by
        // index with the section that went in.
        const double back[5] = {
            (cHP + cBP * g + cLP * g * g) / a0, (-2.0 * cHP + 2.0 * cLP * g * g) / a0, 2.0 * (g * g - 1.0) / a0,
            (cHP - cBP * g + cLP * g * g) / a0, (1.0 - 2.0 * R * g + g * g) / a0,
        };

        const double* original = &c.b0;
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR (back[k], original[k], 1e-12 * std::max (1.0, std::abs (original[k]))) << "coefficient " << k;
    }
}

namespace
{
/** The section with real zeros z0, z1 and real poles p0, p1, scaled to 1 at DC. */
BiquadCoeffs realRootSection (double z0, double z1, double p0, double p1)
{
    // At z = 1 each root contributes 1 minus its value, so this factor makes the DC gain 1. Zeros
    // 0.1 and 0.89 with poles 0.44 and 0.88 give 0.0672 / 0.099, about 0.679. A zero at exactly 1
    // would divide by 0.
    const double gain = (1.0 - p0) * (1.0 - p1) / ((1.0 - z0) * (1.0 - z1));
    return {gain, -gain * (z0 + z1), -(p0 + p1), gain * z0 * z1, p0 * p1};
}

double magnitudeDb (const BiquadCoeffs& c, double frequency, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (cascadeResponse (&c.b0, 1, unitCircle (frequency, sampleRate))));
}

/** A target in dB at 64 frequencies spread evenly in log frequency from 20 Hz to `top`. */
struct Target
{
    std::vector<double> frequencies, gainsDb;

    template <typename Gain> Target (Gain&& gainDb, double top)
    {
        for (int i = 0; i < 64; ++i)
        {
            // The exponent runs from 0 to 1, so the first point is 20 Hz and the last is top. With
            // top at 20 kHz each point is about 1.116 times the one before.
            frequencies.push_back (20.0 * std::pow (top / 20.0, i / 63.0));
            gainsDb.push_back (gainDb (frequencies.back()));
        }
    }

    BiquadCoeffs fit (double sampleRate) const
    {
        return fitMinimumPhase (frequencies.data(), gainsDb.data(), gainsDb.size(), sampleRate);
    }
};
} // namespace

/** Given the magnitude of a section of its kind (a cut or a lift at the top, a bump of a pair of
    roots), the fit finds that section again. */
TEST (FitMinimumPhase, FindsTheSectionOfAMagnitude)
{
    struct Case
    {
        const char* name;
        BiquadCoeffs section;
        double sampleRate;
    };
    const Case cases[] = {
        {"cut at the top with a near-cancelling pair", realRootSection (0.1, 0.89, 0.44, 0.88), 176400.0},
        {"lift at the top, the same mirrored", realRootSection (0.44, 0.88, 0.1, 0.89), 48000.0},
        {"cut with a negative zero and pole", realRootSection (-0.15, 0.66, -0.05, 0.65), 44100.0},
        {"bump at the bottom", realRootSection (-0.5, 0.7, -0.2, 0.9), 44100.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The range ends at 0.45 of the sample rate, short of Nyquist: 19845 Hz at 44.1 kHz.
        const Target target ([&] (double f) { return magnitudeDb (c.section, f, c.sampleRate); }, 0.45 * c.sampleRate);
        const auto fit = target.fit (c.sampleRate);
        // Magnitude alone cannot tell a root from its mirror image outside the unit circle. These
        // sections have all their roots inside and gain 1 at DC, so the coefficients themselves
        // can be compared.
        EXPECT_NEAR (fit.b0, c.section.b0, 1e-6);
        EXPECT_NEAR (fit.b1, c.section.b1, 1e-6);
        EXPECT_NEAR (fit.a1, c.section.a1, 1e-6);
        EXPECT_NEAR (fit.b2, c.section.b2, 1e-6);
        EXPECT_NEAR (fit.a2, c.section.a2, 1e-6);
    }
}

/** A target no section has exactly, a cut growing with the square of frequency: the fit follows
    it closely, is 1 at DC, and its zeros and poles lie inside the unit circle. */
TEST (FitMinimumPhase, FollowsASmoothCut)
{
    constexpr double rate = 44100.0;
    const auto cut = [] (double f) { return -1.5 * (f / 16000.0) * (f / 16000.0); }; // -1.5 dB at 16 kHz
    const Target target (cut, 16000.0);
    const auto fit = target.fit (rate);
    // Steps of 1.1 fall between the 64 fitted frequencies, so the curve is checked away from the
    // points the fit was given.
    for (double f = 20.0; f <= 16000.0; f *= 1.1)
        EXPECT_NEAR (magnitudeDb (fit, f, rate), cut (f), 0.02) << f << " Hz";
    // Numerator and denominator sums are their values at z = 1, so equal sums mean a gain of 1 at
    // DC.
    EXPECT_NEAR (fit.b0 + fit.b1 + fit.b2, 1.0 + fit.a1 + fit.a2, 1e-12);

    const auto largestRoot = [] (double c0, double c1, double c2)
    {
        // The square root is taken in complex numbers so that a conjugate pair, with its negative
        // discriminant, also gives a magnitude. The leading coefficient must not be 0.
        const auto root = std::sqrt (Complex (c1 * c1 - 4.0 * c0 * c2));
        return std::max (std::abs ((-c1 + root) / (2.0 * c0)), std::abs ((-c1 - root) / (2.0 * c0)));
    };
    EXPECT_LT (largestRoot (fit.b0, fit.b1, fit.b2), 1.0);
    EXPECT_LT (largestRoot (1.0, fit.a1, fit.a2), 1.0);
}

/** Fewer than four frequencies leave the fit undetermined, and a NaN in the target leaves nothing
    to descend: the unit section. A flat target gives a flat section. */
TEST (FitMinimumPhase, UndeterminedOrFlatTargetsGiveAFlatSection)
{
    const double frequencies[] = {100.0, 1000.0, 3000.0, 10000.0}, gainsDb[] = {-1.0, -1.0, -2.0, -3.0};
    const double withNaN[] = {-1.0, std::numeric_limits<double>::quiet_NaN(), -2.0, -3.0};
    // The first call passes a count of 3 and so leaves out the last valid point, which makes the
    // count alone the reason for the unit section. The second has enough points, one of them NaN.
    for (const auto& unit :
         {fitMinimumPhase (frequencies, gainsDb, 3, 48000.0), fitMinimumPhase (frequencies, withNaN, 4, 48000.0)})
    {
        EXPECT_EQ (unit.b0, 1.0);
        EXPECT_EQ (unit.b1, 0.0);
        EXPECT_EQ (unit.b2, 0.0);
        EXPECT_EQ (unit.a1, 0.0);
        EXPECT_EQ (unit.a2, 0.0);
    }

    const Target flat ([] (double) { return 0.0; }, 20000.0);
    // A flat response may come from a zero and a pole that cancel, so the magnitude is tested here
    // and not the coefficients.
    const auto fit = flat.fit (48000.0);
    for (double f = 20.0; f < 24000.0; f *= 1.5)
        EXPECT_NEAR (magnitudeDb (fit, f, 48000.0), 0.0, 1e-6) << f << " Hz";
}

//==============================================================================
TEST (FilterDesigns, NeverTouchTheHeap)
{
    if (!QVR::Test::HeapCounter::counts())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    std::array<double, 15> sos{};
    double svf[5]{};
    Roots zeros, poles;

    // Counting starts here, after the output buffers and root lists exist, so only what the
    // designs allocate is seen.
    QVR::Test::HeapCounter heap;

    tf2sos (sos.data(), toneNumerator, toneDenominator, 176400.0);
    tf2sos (sos.data(), stage1Numerator, stage1Denominator, 192000.0);
    tf2sos (sos.data(), stage3Numerator, stage3Denominator, 96000.0);
    tf2sos (sos.data(), shelfNumerator, shelfDenominator, 44100.0);
    // Runs the steps of a cascade design one by one, root finding and then zp2sos, so each is also
    // covered when called directly.
    const auto numScale = polyroots (toneNumerator, zeros);
    const auto denScale = polyroots (toneDenominator, poles);
    zp2sos (sos.data(), numScale, denScale, zeros, poles, 192000.0);
    const auto comparatorResult = comparator (zeros[0], poles[0]);
    const auto lowPass = bilinear (1, 0, 0, 1, 6.6e-05, 2.3958e-09, 3251.583052815181, 192000.0);
    svf2 (&lowPass.b0, svf);
    const auto highPass = highPass1 (159.15494309189535, 3.298876825316369, 192000.0);
    const double frequencies[] = {20.0, 1000.0, 5000.0, 10000.0, 15000.0}, gainsDb[] = {0.0, 0.0, -0.1, -0.4, -0.9};
    const auto fit = fitMinimumPhase (frequencies, gainsDb, 5, 44100.0);

    EXPECT_EQ (heap.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sos[0] + svf[0] + highPass.b0 + fit.b0) || comparatorResult);
}

// Guards the test above: a count of 0 means something only if the counter notices both ways of
// allocating.
TEST (FilterDesigns, HeapCounterSeesOperatorNewAndEigensMalloc)
{
    if (!QVR::Test::HeapCounter::counts())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    QVR::Test::HeapCounter heap;

    auto owned = std::make_unique<double> (1.0);
    // An empty instruction that takes the pointer and claims to touch memory. Without it the
    // compiler may remove an unused new and delete pair, and the count would stay 0.
    asm volatile("" : : "g"(owned.get()) : "memory");
    EXPECT_EQ (heap.allocations(), 1u);

    // A matrix sized at run time keeps its elements on the heap, and Eigen gets them without
    // operator new. The total rises by one, to 2.
    Eigen::MatrixXd dynamic = Eigen::MatrixXd::Identity (5, 5);
    asm volatile("" : : "g"(dynamic.data()) : "memory");
    EXPECT_EQ (heap.allocations(), 2u);
}
