#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <initializer_list>

namespace QVR::DSP
{

/** One second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    The members interleave numerator and denominator by delay; a cascade of n sections is
    5 n consecutive doubles. */
struct BiquadCoeffs
{
    double b0 = 0, b1 = 0, a1 = 0, b2 = 0, a2 = 0;
};

/** A trapezoidal state-variable filter: integrator gain g, damping R, output mix of its
    high-, band- and low-pass outputs. */
struct SvfCoeffs
{
    double g = 0, R = 0, cHP = 0, cBP = 0, cLP = 0;
};

/** A vector of at most Capacity elements that lives inside its owner: filter designs run on
    the audio thread and must never touch the heap. */
template <typename T, std::size_t Capacity> class FixedVector
{
public:
    FixedVector() = default;
    FixedVector (std::initializer_list<T> values) noexcept
    {
        for (const auto& v : values)
            push_back (v);
    }

    void push_back (const T& v) noexcept
    {
        if (count < Capacity)
            items[count++] = v;
    }
    void resize (std::size_t n) noexcept { count = n < Capacity ? n : Capacity; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    T& operator[] (std::size_t i) noexcept { return items[i]; }
    const T& operator[] (std::size_t i) const noexcept { return items[i]; }
    T* begin() noexcept { return items.data(); }
    T* end() noexcept { return items.data() + count; }
    const T* begin() const noexcept { return items.data(); }
    const T* end() const noexcept { return items.data() + count; }
    const T& back() const noexcept { return items[count - 1]; }

private:
    std::array<T, Capacity> items{};
    std::size_t count = 0;
};

/** Largest polynomial degree any design of ours passes (the fifth-order tone stack). */
constexpr std::size_t maxPolynomialDegree = 5;

/** Coefficients in ascending powers of s; the last one (the leading one) must not be 0. */
using Polynomial = FixedVector<double, maxPolynomialDegree + 1>;
using Roots = FixedVector<std::complex<double>, maxPolynomialDegree>;

/** Fills `roots` with the polynomial's roots (eigenvalues of its companion matrix, in the
    solver's order) and returns 1 / leading coefficient. Heap-free. */
double polyroots (const Polynomial& coefficients, Roots& roots) noexcept;

/** Orders roots by ascending squared magnitude (an infinite part counts as +infinity). */
bool comparator (const std::complex<double>& a, const std::complex<double>& b) noexcept;

/** Writes floor((max(degree num, degree den) + 1) / 2) BiquadCoeffs to `output` (sized by
    the caller), realising num(s) / den(s) with the bilinear transform prewarped at 1 kHz. */
void tf2sos (double* output, const Polynomial& numerator, const Polynomial& denominator, double sampleRate) noexcept;

/** The second half of tf2sos: pairs sorted zeros and poles into sections. */
void zp2sos (double* output, double numScale, double denScale, Roots zeros, Roots poles, double sampleRate) noexcept;

/** One analogue section (N2 s^2 + N1 s + N0) / (M2 s^2 + M1 s + M0), prewarped at f0 Hz. */
BiquadCoeffs bilinear (double N0, double N1, double N2, double M0, double M1, double M2, double f0,
                       double sampleRate) noexcept;

/** First-order high-pass at fc Hz whose numerator is scaled by gain. */
BiquadCoeffs highPass1 (double fc, double gain, double sampleRate) noexcept;

/** Converts one BiquadCoeffs (5 doubles) into the SvfCoeffs (5 doubles) of the same response. */
void svf2 (const double* biquad, double* svf) noexcept;

/** Most frequencies fitMinimumPhase takes. */
constexpr std::size_t maxFitPoints = 128;

/** The section of two real zeros and two real poles inside the unit circle (so minimum phase and
    stable), at 1 at DC, whose magnitude in dB comes closest in least squares to `gainsDb` at
    `frequencies` (Hz, below Nyquist; `count` of them, at most maxFitPoints, the target near 0 dB
    at the lowest), found by Levenberg-Marquardt from a gentle cut at the top. Fewer than four
    frequencies leave it undetermined, and a target given as NaN unreachable: the unit section.
    Heap-free. */
BiquadCoeffs fitMinimumPhase (const double* frequencies, const double* gainsDb, std::size_t count,
                              double sampleRate) noexcept;

inline SvfCoeffs svf2 (const BiquadCoeffs& section) noexcept
{
    SvfCoeffs svf;
    svf2 (&section.b0, &svf.g);
    return svf;
}

} // namespace QVR::DSP
