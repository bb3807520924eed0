#include "QVRFilterDesign.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace QVR::DSP
{

namespace
{
constexpr double pi = 3.141592653589793;

/** Highest design frequency as a fraction of the sample rate: 0.995 x Nyquist. */
constexpr double maxDesignFraction = 0.995;

/** Every section made from a whole transfer function is prewarped here, in Hz. */
constexpr double tf2sosPrewarpHz = 1000.0;

/** The companion matrix never exceeds 5 x 5; the fixed maximum keeps Eigen off the heap. */
using CompanionMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, maxPolynomialDegree, maxPolynomialDegree>;

double limitDesignFrequency (double frequency, double sampleRate) noexcept
{
    return std::min (frequency, maxDesignFraction * sampleRate / 2.0);
}

/** Bilinear-transform constant that makes the digital response exact at f Hz. */
double bilinearConstant (double f, double sampleRate) noexcept
{
    return 2.0 * pi * f / std::tan (pi * f / sampleRate);
}

/** (N2 s^2 + N1 s + N0) / (M2 s^2 + M1 s + M0) with s = K (1 - z^-1) / (1 + z^-1). */
BiquadCoeffs analogueSection (double N0, double N1, double N2, double M0, double M1, double M2, double K) noexcept
{
    BiquadCoeffs c;

    if (N2 != 0.0 || M2 != 0.0)
    {
        const auto K2 = K * K;
        const auto a0 = M2 * K2 + M1 * K + M0;
        c.b0 = (N2 * K2 + N1 * K + N0) / a0;
        c.b1 = 2.0 * (N0 - N2 * K2) / a0;
        c.a1 = 2.0 * (M0 - M2 * K2) / a0;
        c.b2 = (N2 * K2 - N1 * K + N0) / a0;
        c.a2 = (M2 * K2 - M1 * K + M0) / a0;
    }
    else if (N1 != 0.0 || M1 != 0.0)
    {
        const auto a0 = M0 + M1 * K;
        c.b0 = (N0 + N1 * K) / a0;
        c.b1 = (N0 - N1 * K) / a0;
        c.a1 = (M0 - M1 * K) / a0;
    }
    else
    {
        c.b0 = N0 / M0;
    }

    return c;
}

/** Complex roots first, each with the root that follows it in the sorted order, then the real ones. */
Roots complexPairsFirst (const Roots& sorted) noexcept
{
    Roots ordered, reals;

    for (std::size_t i = 0; i < sorted.size(); ++i)
    {
        if (sorted[i].imag() != 0.0)
        {
            ordered.push_back (sorted[i]);
            if (i + 1 < sorted.size())
                ordered.push_back (sorted[++i]);
        }
        else
        {
            reals.push_back (sorted[i]);
        }
    }

    for (const auto& r : reals)
        ordered.push_back (r);

    return ordered;
}

/** Unstable sort by `comparator`; a FixedVector never holds more than its capacity, and saying
    so keeps the compiler from warning about the sort's paths for long ranges. */
void sortByMagnitude (Roots& roots) noexcept
{
    const auto n = std::min (roots.size(), maxPolynomialDegree);
    std::sort (roots.begin(), roots.begin() + n, comparator);
}

/** One analogue section, (N2 s^2 + N1 s + N0) / (M2 s^2 + M1 s + M0). */
struct AnalogueSection
{
    double N0, N1, N2, M0, M1, M2;
};

/** The sections of a transfer function from its roots: sorted by magnitude, complex pairs first,
    paired in that order, its gain spread evenly over the sections. */
FixedVector<AnalogueSection, (maxPolynomialDegree + 1) / 2> pairRoots (double numScale, double denScale, Roots zeros,
                                                                       Roots poles) noexcept
{
    sortByMagnitude (zeros);
    sortByMagnitude (poles);
    zeros = complexPairsFirst (zeros);
    poles = complexPairsFirst (poles);

    const auto nz = zeros.size();
    const auto np = poles.size();
    const auto nsec = (std::max (nz, np) + 1) / 2;
    const auto gs = std::pow (denScale / numScale, 1.0 / (double)nsec);

    FixedVector<AnalogueSection, (maxPolynomialDegree + 1) / 2> sections;
    for (std::size_t j = 0; j < nsec; ++j)
    {
        double N0 = gs, N1 = 0.0, N2 = 0.0;
        double M0 = 1.0, M1 = 0.0, M2 = 0.0;

        if (2 * j + 1 < nz)
        {
            const auto z1 = zeros[2 * j], z2 = zeros[2 * j + 1];
            N2 = gs;
            N1 = -gs * (z1.real() + z2.real());
            N0 = gs * (z1.real() * z2.real() - z1.imag() * z2.imag());
        }
        else if (2 * j < nz)
        {
            N1 = gs;
            N0 = -gs * zeros[2 * j].real();
        }

        if (2 * j + 1 < np)
        {
            const auto p1 = poles[2 * j], p2 = poles[2 * j + 1];
            M2 = 1.0;
            M1 = -(p1.real() + p2.real());
            M0 = p1.real() * p2.real() - p1.imag() * p2.imag();
        }
        else if (2 * j < np)
        {
            M1 = 1.0;
            M0 = -poles[2 * j].real();
        }

        sections.push_back ({N0, N1, N2, M0, M1, M2});
    }
    return sections;
}

/** dB per neper. */
constexpr double dbPerNeper = 8.685889638065035;

/** fitMinimumPhase's roots: the zeros and poles of its section, each the tanh of an unknown, so
    that every value of the unknowns is a minimum-phase, stable section. */
struct FitRoots
{
    /** Where the descent starts: a gentle cut at the top and a pair of roots near cancelling. */
    static constexpr double start[4] = {0.3, 0.5, 0.8, 0.75};
    static constexpr double sign[4] = {1.0, -1.0, 1.0, -1.0}; // zero, pole, zero, pole
    static constexpr double largestUnknown = 10.0;            // roots within 1e-8 of the unit circle
    using Unknowns = Eigen::Vector4d;

    /** Half the squared error in dB at the frequencies; the normal matrix and the gradient of the
        next Levenberg-Marquardt step. */
    static double evaluate (const Unknowns& q, const double* frequencies, const double* gainsDb, std::size_t count,
                            double sampleRate, Eigen::Matrix4d& normal, Unknowns& gradient) noexcept
    {
        normal.setZero();
        gradient.setZero();
        double cost = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            // A root r's part of the section (1 at DC) in nepers, ln |1 - r / z| - ln (1 - r), and
            // its slope in the unknown.
            const double cosW = std::cos (2.0 * pi * frequencies[i] / sampleRate);
            double error = -gainsDb[i];
            Unknowns slope;
            for (int k = 0; k < 4; ++k)
            {
                const double r = std::tanh (q[k]), square = 1.0 - 2.0 * r * cosW + r * r;
                error += sign[k] * dbPerNeper * (0.5 * std::log (square) - std::log (1.0 - r));
                slope[k] = sign[k] * dbPerNeper * ((r - cosW) / square + 1.0 / (1.0 - r)) * (1.0 - r * r);
            }
            cost += 0.5 * error * error;
            normal += slope * slope.transpose();
            gradient += error * slope;
        }
        return cost;
    }

    /** Levenberg-Marquardt from q, in place: Gauss-Newton steps, damped towards gradient descent
        until one lowers the error, the damping eased again after every step that does. Returns the
        error at the end. */
    static double descend (Unknowns& q, const double* frequencies, const double* gainsDb, std::size_t count,
                           double sampleRate) noexcept
    {
        Eigen::Matrix4d normal;
        Unknowns gradient;
        double cost = evaluate (q, frequencies, gainsDb, count, sampleRate, normal, gradient);
        double damping = 1e-3;
        for (int iteration = 0; iteration < 200 && damping < 1e12; ++iteration)
        {
            Eigen::Matrix4d damped = normal;
            damped.diagonal() *= 1.0 + damping;
            damped.diagonal().array() += 1e-12;
            const Unknowns next =
                (q - damped.ldlt().solve (gradient)).cwiseMax (-largestUnknown).cwiseMin (largestUnknown);
            Eigen::Matrix4d nextNormal;
            Unknowns nextGradient;
            const double nextCost = evaluate (next, frequencies, gainsDb, count, sampleRate, nextNormal, nextGradient);
            if (!(nextCost < cost))
            {
                damping *= 10.0;
                continue;
            }
            const bool settled = cost - nextCost <= 1e-15 * cost;
            q = next;
            cost = nextCost;
            normal = nextNormal;
            gradient = nextGradient;
            damping = std::max (damping / 10.0, 1e-12);
            if (settled)
                break;
        }
        return cost;
    }
};

void writeSection (double* output, const BiquadCoeffs& c) noexcept
{
    output[0] = c.b0;
    output[1] = c.b1;
    output[2] = c.a1;
    output[3] = c.b2;
    output[4] = c.a2;
}
} // namespace

double polyroots (const Polynomial& coefficients, Roots& roots) noexcept
{
    roots.resize (0);

    if (coefficients.empty())
        return 1.0;

    const auto degree = coefficients.size() - 1;
    const auto inv = 1.0 / coefficients.back();

    if (degree < 1)
        return inv;

    CompanionMatrix Q = CompanionMatrix::Zero ((Eigen::Index)degree, (Eigen::Index)degree);

    for (std::size_t i = 0; i + 1 < degree; ++i)
        Q ((Eigen::Index)i + 1, (Eigen::Index)i) = 1.0;

    for (std::size_t i = 0; i < degree; ++i)
        Q ((Eigen::Index)i, (Eigen::Index)degree - 1) = -coefficients[i] * inv;

    const Eigen::EigenSolver<CompanionMatrix> solver (Q, false);
    const auto& eigenvalues = solver.eigenvalues();

    for (Eigen::Index i = 0; i < eigenvalues.size(); ++i)
        roots.push_back (eigenvalues[i]);

    return inv;
}

bool comparator (const std::complex<double>& a, const std::complex<double>& b) noexcept
{
    // A NaN magnitude sorts with the infinite ones, so the ordering stays strict and weak.
    const auto squaredMagnitude = [] (const std::complex<double>& c)
    {
        const auto m = c.real() * c.real() + c.imag() * c.imag();
        return std::isnan (m) ? std::numeric_limits<double>::infinity() : m;
    };

    return squaredMagnitude (a) < squaredMagnitude (b);
}

void tf2sos (double* output, const Polynomial& numerator, const Polynomial& denominator, double sampleRate) noexcept
{
    Roots zeros, poles;
    const auto numScale = polyroots (numerator, zeros);
    const auto denScale = polyroots (denominator, poles);
    zp2sos (output, numScale, denScale, zeros, poles, sampleRate);
}

void zp2sos (double* output, double numScale, double denScale, Roots zeros, Roots poles, double sampleRate) noexcept
{
    const auto K = bilinearConstant (limitDesignFrequency (tf2sosPrewarpHz, sampleRate), sampleRate);
    const auto sections = pairRoots (numScale, denScale, zeros, poles);
    for (std::size_t j = 0; j < sections.size(); ++j)
    {
        const auto& a = sections[j];
        writeSection (output + 5 * j, analogueSection (a.N0, a.N1, a.N2, a.M0, a.M1, a.M2, K));
    }
}

BiquadCoeffs bilinear (double N0, double N1, double N2, double M0, double M1, double M2, double f0,
                       double sampleRate) noexcept
{
    const auto f = limitDesignFrequency (f0, sampleRate);
    return analogueSection (N0, N1, N2, M0, M1, M2, bilinearConstant (f, sampleRate));
}

BiquadCoeffs highPass1 (double fc, double gain, double sampleRate) noexcept
{
    const auto f = limitDesignFrequency (fc, sampleRate);
    const auto w = 2.0 * pi * f / sampleRate;
    const auto sn = std::sin (w);
    const auto cs = std::cos (w);
    const auto q = 1.0 + sn + cs;

    BiquadCoeffs c;
    c.b0 = gain * (1.0 + cs) / q;
    c.b1 = -gain * (1.0 + cs) / q;
    c.a1 = (sn - 1.0 - cs) / q;
    return c;
}

BiquadCoeffs fitMinimumPhase (const double* frequencies, const double* gainsDb, std::size_t count,
                              double sampleRate) noexcept
{
    if (count < 4)
        return {1.0, 0.0, 0.0, 0.0, 0.0};
    count = std::min (count, maxFitPoints);

    FitRoots::Unknowns q;
    for (int k = 0; k < 4; ++k)
        q[k] = std::atanh (FitRoots::start[k]);
    if (!std::isfinite (FitRoots::descend (q, frequencies, gainsDb, count, sampleRate)))
        return {1.0, 0.0, 0.0, 0.0, 0.0};

    const double z0 = std::tanh (q[0]), p0 = std::tanh (q[1]), z1 = std::tanh (q[2]), p1 = std::tanh (q[3]);
    const double gain = (1.0 - p0) * (1.0 - p1) / ((1.0 - z0) * (1.0 - z1));
    return {gain, -gain * (z0 + z1), -(p0 + p1), gain * z0 * z1, p0 * p1};
}

void svf2 (const double* biquad, double* svf) noexcept
{
    const auto b0 = biquad[0], b1 = biquad[1], a1 = biquad[2], b2 = biquad[3], a2 = biquad[4];
    const auto S = 1.0 + a1 + a2;
    const auto T = 1.0 - a1 + a2;

    const auto rs = std::sqrt (std::complex<double> (-S, 0.0));
    const auto rt = std::sqrt (std::complex<double> (-T, 0.0));
    const auto P = (rs * rt).real();

    svf[0] = (rs / rt).real();
    svf[1] = (a2 - 1.0) / P;
    svf[2] = (b0 - b1 + b2) / T;
    svf[3] = -2.0 * (b0 - b2) / P;
    svf[4] = (b0 + b1 + b2) / S;
}

} // namespace QVR::DSP
