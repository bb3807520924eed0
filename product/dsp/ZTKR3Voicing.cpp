#include "ZTKR3Voicing.h"

#include <algorithm>

namespace QVR
{

namespace
{
constexpr double pi = 3.141592653589793;

// AMP (ohms, farads). The stage-2 section is (u s^2 + N1 s + 1) / (u s^2 + M1 s + 1).
constexpr double ampCouplingOhms = 103300.0;
constexpr double ampStageCap = 2.2e-09; // the two capacitors of u
constexpr double ampFeedbackOhms = 330000.0;
constexpr double ampLegCap = 2.2e-08;   // with the gain leg in N1 and M1, and the feedback in N1
constexpr double feedbackCap = 2.2e-10; // across the feedback resistor of stages 2 and 3
// Both sections are prewarped at the corner of the feedback resistor with its capacitor.
constexpr double ampStagePrewarpHz = 1.0 / (2.0 * pi * ampFeedbackOhms * feedbackCap);

// MOD. The stage-3 section is (M2 s^2 + N1 s + 1) / (M2 s^2 + M1 s + 1).
constexpr double modStageCap = 2.2e-08; // the two capacitors of M2
constexpr double modFeedbackOhms = 330000.0;
constexpr double modSeriesOhms = 1000.0;           // in series with the gain leg
constexpr double modLegCap = 2.2e-06;              // with the leg in N1 and M1
constexpr double hiGainScale = 0.6517221776731001; // -3.71875 dB

// CAB SIM and MIC. The cabinet section is (S2 s^2 + N1 s + N0) / (S2 s^2 + M1 s + M0), each
// coefficient a sum of products of the mic capacitor C1 and these parts.
constexpr double cabR1 = 6200.0, cabR2 = 22000.0, cabR3 = 100000.0, cabLegOhms = 12400.0;
constexpr double cabShuntCap = 2.2e-08;
constexpr double cabN0 = cabR2 * cabR3, cabM0 = cabR2 * (cabR2 + cabR3); // DC gain 0.82 (-1.7 dB)
constexpr double offAxisGain = 0.6888505349357115;                       // -3.2375 dB
constexpr double cabOffGain = 0.06295061828571975;                       // -24.02 dB

// BASS and TREBLE: two 100 k pots. Their fractions follow these tapers over the knob.
constexpr double LINTAPER1[3] = {0.001, 0.5, 0.999}; // bass: never 0 or 1, the fifth-order terms would vanish
constexpr double LINTAPER2[3] = {0.0, 0.5, 1.0};     // treble

// Each coefficient (seconds to the power of its degree) is a polynomial in the pot fractions;
// columns: 1, pb, pb^2, pt, pt^2, pb pt, pb^2 pt, pb pt^2, pb^2 pt^2.
constexpr double NUMERATOR[6][9] = {
    {4.5, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.073897, 0.001, 0, 0, 0, 0, 0, 0, 0},
    {0.0001132165, 0.000336446, -0.00033088, 9e-06, -4.5e-06, -9e-06, 0, 0, 0},
    {4.128102e-08, 4.2059468e-07, -4.2056168e-07, 6.303e-08, -6.28e-08, 2e-09, -1e-09, -1e-09, 0},
    {3.55014e-12, 1.09895104e-10, -1.09895104e-10, 1.9646e-11, -1.958e-11, 2.1846e-10, -2.1846e-10, -2.1758e-10,
     2.1758e-10},
    {0, 7.810308e-15, -7.810308e-15, 0, 0, 4.32212e-14, -4.32212e-14, -4.3076e-14, 4.3076e-14}};
constexpr double DENOMINATOR[6][9] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.005666, 0.01, 0, 0, 0, 0, 0, 0, 0},
    {9.2938e-06, 5.39e-05, -4.224e-05, 2e-06, -1e-06, -2e-06, 0, 0, 0},
    {3.63132e-09, 4.774264e-08, -4.741264e-08, 5.5e-09, -3.2e-09, 2e-08, -1e-08, -1e-08, 0},
    {7.26e-14, 8.642304e-12, -8.642304e-12, 2.86e-12, -2.2e-12, 3.564e-11, -3.564e-11, -2.684e-11, 2.684e-11},
    {0, 1.5972e-16, -1.5972e-16, 0, 0, 6.292e-15, -6.292e-15, -4.84e-15, 4.84e-15}};

/** A pot's fraction for a knob at 0..1: turning the knob up lowers it. */
double potFraction (float knob, const double (&taper)[3]) noexcept
{
    const double a = std::clamp (2.0 * (1.0 - (double)knob), 0.0, 2.0);
    const int i = (int)a;
    const double t = a - i;
    return taper[i] + (taper[std::min (i, 1) + 1] - taper[i]) * t;
}
} // namespace

AmpModel ampModelOf (float value) noexcept
{
    return value < 0.33f ? AmpModel::tweed : (value == 2.0f ? AmpModel::cali : AmpModel::british);
}

ModPosition modPositionOf (float value) noexcept
{
    const double position = (double)value / 2.0; // 0, 0.5, 1
    return position <= 0.33 ? ModPosition::clean : (position < 0.66 ? ModPosition::hiGain : ModPosition::hotWired);
}

MicPosition micPositionOf (int truncatedValue) noexcept
{
    return truncatedValue <= 0 ? MicPosition::clasic
                               : (truncatedValue == 1 ? MicPosition::center : MicPosition::offAxis);
}

AmpVoicing ampVoicing (AmpModel model, double fs) noexcept
{
    static constexpr double R1[2] = {22000.0, 11000.0}; // gain leg: Tweed, British and Cali
    static constexpr double c1[2] = {2.2e-09, 1e-08};   // coupling: Tweed and British, Cali
    const double cap = c1[model == AmpModel::cali ? 1 : 0];
    const double R = R1[model == AmpModel::tweed ? 0 : 1];
    const double u = ampStageCap * ampStageCap * R * ampFeedbackOhms;
    const double feedbackTau = ampFeedbackOhms * feedbackCap;
    const double N1 = R * ampLegCap + (ampLegCap * ampFeedbackOhms + feedbackTau);
    const double M1 = R * ampLegCap + feedbackTau;
    return {model == AmpModel::tweed ? 0.0 : 1.0, DSP::highPass1 (1.0 / (2.0 * pi * ampCouplingOhms * cap), 1.0, fs),
            DSP::svf2 (DSP::bilinear (1.0, N1, u, 1.0, M1, u, ampStagePrewarpHz, fs))};
}

ModVoicing modVoicing (ModPosition position, double fs) noexcept
{
    static constexpr double R1[2] = {10000.0, 909.0909090909091}; // leg: 10 k, or 10 k parallel to 1 k
    const double R = R1[position == ModPosition::clean ? 0 : 1];
    const double M2 =
        modStageCap * modStageCap * R * modFeedbackOhms + modStageCap * modStageCap * modSeriesOhms * modFeedbackOhms;
    const double M1Rest = modLegCap * modSeriesOhms + modFeedbackOhms * feedbackCap;
    const double N1 = modLegCap * R + (modLegCap * modFeedbackOhms + M1Rest);
    const double M1 = modLegCap * R + M1Rest;
    return {position == ModPosition::hotWired ? 1.0 : 0.0, position == ModPosition::hiGain ? hiGainScale : 1.0,
            DSP::svf2 (DSP::bilinear (1.0, N1, M2, 1.0, M1, M2, ampStagePrewarpHz, fs))};
}

CabVoicing cabVoicing (MicPosition mic, bool cab, float level, double fs) noexcept
{
    static constexpr double C1[2] = {4.7e-09, 9.4e-09}; // Clasic, or Center and Off Axis
    const double cap = C1[mic == MicPosition::clasic ? 0 : 1];
    const double e = cap * cabR1 * cabR2;
    const double shuntR1R2R3 = cabShuntCap * cabR1 * cabR2 * cabR3;
    const double N1 = e * cabR3 + shuntR1R2R3;
    const double M1 =
        e * cabR2 + e * cabR3 + cabShuntCap * cabR2 * cabR2 * cabR3 + shuntR1R2R3 + cabShuntCap * cabR1 * cabR2 * cabR2;
    const double S2 = cabShuntCap * cap * cabR1 * cabR2 * cabR2 * cabR3;
    const double prewarpHz = 1.0 / (2.0 * pi * cabLegOhms * cap);
    const double k = !cab ? cabOffGain : (mic == MicPosition::offAxis ? offAxisGain : 1.0);
    return {cab ? 1.0 : 0.0, cab && mic != MicPosition::offAxis ? 1.0 : 0.0, (double)level * k,
            DSP::svf2 (DSP::bilinear (cabN0, N1, S2, cabM0, M1, S2, prewarpHz, fs))};
}

ToneStack::Coeffs toneStackVoicing (float bass, float treble, double fs) noexcept
{
    const double pb = potFraction (bass, LINTAPER1);
    const double pt = potFraction (treble, LINTAPER2);
    const double monomials[9] = {1.0, pb, pb * pb, pt, pt * pt, pb * pt, pb * pb * pt, pb * pt * pt, pb * pb * pt * pt};

    const auto polynomial = [&monomials] (const double (&table)[6][9])
    {
        DSP::Polynomial result;
        for (const auto& row : table)
        {
            double sum = 0.0;
            for (int column = 0; column < 9; ++column)
                if (row[column] != 0.0)
                    sum += row[column] * monomials[column];
            result.push_back (sum);
        }
        return result;
    };

    ToneStack::Coeffs set{};
    DSP::tf2sos (&set[0].b0, polynomial (NUMERATOR), polynomial (DENOMINATOR), fs);
    return set;
}

} // namespace QVR
