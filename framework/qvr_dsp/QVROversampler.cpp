#include "QVROversampler.h"

#include <cmath>
#include <vector>

namespace QVR::DSP
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double cutoffTimesFactor = 2.9845130209103035; // rad per oversampled sample times the factor: 0.95 pi
constexpr double sincThreshold = 2.220446049250313e-16;
constexpr double windowRipple = 3981.0717055349733;  // 72 dB sidelobes, 10^(72/20)
constexpr double windowNorm = 0.0005023772863019159; // 2 / windowRipple
} // namespace

void designOversamplingFilters (int factor, double* decimatorTaps,
                                double (*interpolatorPhases)[oversamplingHostOrder + 1])
{
    const int n = factor;
    const int order = oversamplingHostOrder * n;
    const int length = order + 1;
    const double cutoff = n == 1 ? pi : cutoffTimesFactor / n;
    const double x0 = std::cosh (std::acosh (windowRipple) / order);

    // The window's spectrum, a Chebyshev polynomial at each of its points: the same for every tap.
    std::vector<double> spectrum ((std::size_t)order / 2 + 1);
    double centre = 0.0;
    for (int k = 1; k <= order / 2; ++k)
    {
        const double J = x0 * std::cos (k * pi / length);
        spectrum[(std::size_t)k] =
            std::abs (J) <= 1.0 ? std::cos (order * std::acos (J)) : std::cosh (order * std::acosh (J));
        centre += spectrum[(std::size_t)k];
    }

    for (int m = 0; m <= order; ++m)
    {
        const double d = m - order / 2;
        const double a = cutoff * d;
        // At the host rate (cutoff pi) the sinc is zero at every tap but the centre; std::sin (pi d)
        // would leave rounding error there.
        const double sinc = n == 1 ? double (d == 0) : std::abs (a) > sincThreshold ? std::sin (a) / a : 1.0;

        double s1 = 0.0;
        for (int k = 1; k <= order / 2; ++k)
            s1 += spectrum[(std::size_t)k] * std::cos (2.0 * pi * k * d / length);
        const double window = (1.0 + windowNorm * s1) / (1.0 + windowNorm * centre);

        interpolatorPhases[m % n][m / n] = sinc * (n * cutoff / pi) * window;
        decimatorTaps[m] = sinc * (cutoff / pi) * window;
    }
}

} // namespace QVR::DSP
