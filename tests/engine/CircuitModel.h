#pragma once

// Pieces shared by the plain models of the amplifier that the engine is checked against: the
// oversampling around the chain and the tone stack's transfer function. Written from the
// circuit's definition, not from the engine's code.

#include "EngineTestSupport.h"

#include <vector>

namespace EngineTest
{

/** The interpolator and the decimator around the chain: one linear-phase prototype, a sinc
    windowed by a Dolph-Chebyshev window with 72 dB sidelobes, 32 host samples long, cut off at
    0.95 of the host Nyquist frequency (no cut-off without oversampling). */
struct Oversampling
{
    int factor;                    // at Standard 4 below 50 kHz, 2 below 100 kHz, else 1
    std::vector<double> prototype; // taps 0 .. 32 factor, gain 1 at DC

    int lead; // oversampled values the decimation reads ahead

    /** High oversamples 4 times and Highest 8 times at every rate. Their antialiased curves delay
        the chain by half a value each, six in series at Highest, while High's two are sharpened
        with half a value of lead: the decimation reads three values ahead at Highest, none at
        High. */
    explicit Oversampling (double hostRate, QVR::Quality quality = QVR::Quality::standard)
        : factor (quality == QVR::Quality::high      ? 4
                  : quality == QVR::Quality::highest ? 8
                  : hostRate < 50000                 ? 4
                  : hostRate < 100000                ? 2
                                                     : 1),
          lead (quality == QVR::Quality::highest ? 3 : 0)
    {
        const int order = 32 * factor;
        const int length = order + 1;
        const double cutoff = factor == 1 ? M_PI : 0.95 * M_PI / factor; // radians per oversampled sample
        const double ripple = std::pow (10.0, 72.0 / 20);
        const double x0 = std::cosh (std::acosh (ripple) / order);

        for (int m = 0; m <= order; ++m)
        {
            const double d = m - order / 2;
            const double a = cutoff * d;
            const double sinc = std::abs (a) > 2.220446049250313e-16 ? std::sin (a) / a : 1.0;

            // The window from its spectrum, a Chebyshev polynomial, normalised to 1 at the centre.
            double atTap = 0, atCentre = 0;
            for (int k = 1; k <= order / 2; ++k)
            {
                const double J = x0 * std::cos (k * M_PI / length);
                const double T =
                    std::abs (J) <= 1 ? std::cos (order * std::acos (J)) : std::cosh (order * std::acosh (J));
                atTap += T * std::cos (2 * M_PI * k * d / length);
                atCentre += T;
            }
            const double window = (1 + 2 / ripple * atTap) / (1 + 2 / ripple * atCentre);
            prototype.push_back (sinc * cutoff / M_PI * window);
        }
    }

    /** One channel through the wet path around `chain` (called once per oversampled value, in
        order): level trim, interpolation, chain, decimation. Host sample t comes out at t + 32. */
    template <typename Chain> std::vector<double> run (const std::vector<double>& input, Chain&& chain) const
    {
        constexpr double railScale = 8.70142984443495; // the stages' full swing to full scale
        const int n = factor;
        const int length = 32 * n + 1;
        const int hostLength = (int)input.size();

        // Interpolation: n - 1 zeros after each host sample, then the prototype at n times its gain.
        // Phase p of host sample t is oversampled value n t + p.
        std::vector<double> oversampled ((size_t)(hostLength * n), 0.0);
        for (int t = 0; t < hostLength; ++t)
            for (int p = 0; p < n; ++p)
            {
                double sum = 0;
                for (int k = 0; k <= t && n * k + p < length; ++k)
                    sum += n * prototype[(size_t)(n * k + p)] * (input[(size_t)(t - k)] * 0.1 * railScale);
                oversampled[(size_t)(t * n + p)] = chain (sum);
            }

        // Decimation, one output per host sample. Its first tap weighs the oldest value it holds,
        // n t - length, where the straight order would put n t.
        const auto value = [&] (int i)
        {
            i += lead;
            return i >= 0 && i < (int)oversampled.size() ? oversampled[(size_t)i] : 0.0;
        };
        std::vector<double> out ((size_t)hostLength, 0.0);
        for (int t = 0; t < hostLength; ++t)
        {
            double sum = prototype[0] * value (n * t - length);
            for (int k = 1; k < length; ++k)
                sum += prototype[(size_t)k] * value (n * t - k);
            out[(size_t)t] = sum / railScale;
        }
        return out;
    }
};

/** The tone circuit's fifth-order transfer function, numerator or denominator in ascending
    powers of s, for the fractions pb and pt of the bass and treble pots. */
inline QVR::DSP::Polynomial toneStackPolynomial (bool numerator, double pb, double pt)
{
    // Columns: 1, pb, pb^2, pt, pt^2, pb pt, pb^2 pt, pb pt^2, pb^2 pt^2
    static constexpr double N[6][9] = {
        {4.5, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.073897, 0.001, 0, 0, 0, 0, 0, 0, 0},
        {0.0001132165, 0.000336446, -0.00033088, 9e-06, -4.5e-06, -9e-06, 0, 0, 0},
        {4.128102e-08, 4.2059468e-07, -4.2056168e-07, 6.303e-08, -6.28e-08, 2e-09, -1e-09, -1e-09, 0},
        {3.55014e-12, 1.09895104e-10, -1.09895104e-10, 1.9646e-11, -1.958e-11, 2.1846e-10, -2.1846e-10, -2.1758e-10,
         2.1758e-10},
        {0, 7.810308e-15, -7.810308e-15, 0, 0, 4.32212e-14, -4.32212e-14, -4.3076e-14, 4.3076e-14}};
    static constexpr double D[6][9] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.005666, 0.01, 0, 0, 0, 0, 0, 0, 0},
        {9.2938e-06, 5.39e-05, -4.224e-05, 2e-06, -1e-06, -2e-06, 0, 0, 0},
        {3.63132e-09, 4.774264e-08, -4.741264e-08, 5.5e-09, -3.2e-09, 2e-08, -1e-08, -1e-08, 0},
        {7.26e-14, 8.642304e-12, -8.642304e-12, 2.86e-12, -2.2e-12, 3.564e-11, -3.564e-11, -2.684e-11, 2.684e-11},
        {0, 1.5972e-16, -1.5972e-16, 0, 0, 6.292e-15, -6.292e-15, -4.84e-15, 4.84e-15}};

    const double m[9] = {1, pb, pb * pb, pt, pt * pt, pb * pt, pb * pb * pt, pb * pt * pt, pb * pb * pt * pt};
    QVR::DSP::Polynomial p;
    for (const auto& row : numerator ? N : D)
    {
        double sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += row[i] * m[i];
        p.push_back (sum);
    }
    return p;
}

/** The pot fractions of the Bass and Treble knobs: turning a knob up lowers its fraction. The
    bass pot stops short of both ends, where the transfer function would lose its order. */
inline double bassFraction (float bass)
{
    return 0.001 + 0.998 * (1.0 - (double)bass);
}

inline double trebleFraction (float treble)
{
    return 1.0 - (double)treble;
}

} // namespace EngineTest
