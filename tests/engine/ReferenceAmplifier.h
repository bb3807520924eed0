#pragma once

// The amplifier at full level, written for reading: one channel, one sample at a time, in signal
// order, in plain doubles, with the controls held where the settings put them (no gliding; the
// tone alone can be turned during a render, as it crossfades rather than glides). Each
// step is a short function named after what it models. Its parts are the real op-amp tables and
// the filter-design toolkit; the component values are written here, from the circuit.

#include "CircuitModel.h"

#include "dsp/ZTKR3OpampTables.h"
#include "dsp/ZTKR3ToneMatch.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace EngineTest
{

using QVR::DSP::BiquadCoeffs;
using QVR::DSP::SvfCoeffs;

/** Transposed direct form II. */
struct Biquad
{
    BiquadCoeffs c;
    double s1 = 0, s2 = 0;

    double operator() (double x)
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

/** The same with b0, b1 and a1 only. */
struct FirstOrder
{
    BiquadCoeffs c;
    double s1 = 0;

    double operator() (double x)
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y;
        return y;
    }
};

/** Trapezoidal state-variable filter: a mix of its high-, band- and low-pass outputs. */
struct Svf
{
    SvfCoeffs c;
    double s1 = 0, s2 = 0;

    explicit Svf (const BiquadCoeffs& section = {}) { QVR::DSP::svf2 (&section.b0, &c.g); }

    double operator() (double x)
    {
        const double hp = (x - (c.g + 2 * c.R) * s1 - s2) / (1 + 2 * c.R * c.g + c.g * c.g);
        const double bp = c.g * hp + s1;
        const double lp = c.g * bp + s2;
        s1 += 2 * c.g * hp;
        s2 += 2 * c.g * bp;
        return c.cHP * hp + c.cBP * bp + c.cLP * lp;
    }
};

/** Second-order sections in series, from an analogue transfer function (ascending powers of s). */
template <int count> struct Network
{
    std::array<Biquad, count> sections;

    Network() = default;
    Network (const QVR::DSP::Polynomial& num, const QVR::DSP::Polynomial& den, double fs)
    {
        BiquadCoeffs c[count];
        QVR::DSP::tf2sos (&c[0].b0, num, den, fs);
        for (int i = 0; i < count; ++i)
            sections[(size_t)i].c = c[i];
    }

    double operator() (double x)
    {
        for (auto& s : sections)
            x = s (x);
        return x;
    }
};

/** At High, after each antialiased curve, its mean's delay and roll-off taken back by three taps:
    x + (x - x1) / 2 + 5 (x - 2 x1 + x2) / 24. */
struct Sharpening
{
    double lead = 0, trim = 0;
    double x1 = 0, x2 = 0;

    double operator() (double x)
    {
        const double y = x + lead * (x - x1) + trim * (x - 2 * x1 + x2);
        x2 = x1;
        x1 = x;
        return y;
    }
};

/** An op-amp stage: its static curve, read between neighbouring entries and held at the rails,
    less its output at rest, so that the stage hands on 0 at rest. Antialiased (the higher
    qualities), it hands on instead the curve's mean over the input's path since the value before:
    the difference of the curve's antiderivative over the difference of the input (both in table
    entries), or, for a step under a hundredth of an entry, the mean of the two outputs. */
struct OpampStage
{
    explicit OpampStage (const QVR::OpampTable& t, bool antialias = false, Sharpening sharpening = {})
        : table (&t), rest (curve (0)), antialiased (antialias), sharpen (sharpening)
    {
        // The antiderivative at each entry: trapezoid by trapezoid outwards from the rest
        // position, halfway between entries 1023 and 1024, where the curve less `rest` is 0.
        const auto u = [this] (int i) { return table->values[i] - rest; };
        atEntry[1024] = 0.5 * (0.5 * u (1024));
        atEntry[1023] = -0.5 * (0.5 * u (1023));
        for (int i = 1024; i < 2047; ++i)
            atEntry[i + 1] = atEntry[i] + 0.5 * (u (i) + u (i + 1));
        for (int i = 1023; i > 0; --i)
            atEntry[i - 1] = atEntry[i] - 0.5 * (u (i - 1) + u (i));
    }

    double operator() (double x)
    {
        const double y = curve (x) - rest;
        if (!antialiased)
            return y;
        const double p = (x * 0.0555555556 + 0.5) * 2047; // the table position, beyond it too
        const double integral = antiderivative (p, y);
        const double mean = std::abs (p - lastPosition) < 0.01 ? 0.5 * (y + lastOutput)
                                                               : (integral - lastIntegral) / (p - lastPosition);
        lastPosition = p;
        lastIntegral = integral;
        lastOutput = y;
        return sharpen (mean);
    }

    double curve (double x) const
    {
        const double position = std::clamp (x * 0.0555555556 + 0.5, 0.0, 1.0) * 2047; // inputs -9 .. +9
        const int i = (int)position;
        const double next = table->values[std::min (i + 1, 2047)];
        return table->values[i] + (position - i) * (next - table->values[i]);
    }

    /** At table position p, where the curve less `rest` is y: the antiderivative at the entry
        below (or the nearest end) plus the trapezoid from there, exact as the curve is linear
        between entries and flat beyond the ends. */
    double antiderivative (double p, double y) const
    {
        const int i = (int)std::clamp (std::floor (p), 0.0, 2047.0);
        return atEntry[(size_t)i] + (p - i) * (table->values[i] - rest + y) * 0.5;
    }

    const QVR::OpampTable* table;
    double rest;
    bool antialiased;
    std::array<double, 2048> atEntry{};
    double lastPosition = 1023.5, lastIntegral = 0, lastOutput = 0;
    Sharpening sharpen;
};

/** Where stage 4's curve is antialiased, the signal that goes around it (Cab off) keeps time with
    it: the mean of the value before and this one. */
struct AroundStage
{
    bool antialiased;
    double last = 0;

    double operator() (double x)
    {
        const double y = antialiased ? 0.5 * (x + last) : x;
        last = x;
        return y;
    }
};

/** A one-pole coupling high-pass, its corner given by R and C. */
inline double cornerHz (double R, double C)
{
    return 1 / (2 * M_PI * R * C);
}

inline double fromDb (double dB)
{
    return std::pow (10.0, dB / 20);
}

/** A non-inverting op-amp gain stage: feedback Rf with Cf across it, to ground through Rg and Cg
    in series: 1 + s Rf Cg / ((1 + s Rf Cf) (1 + s Rg Cg)). Prewarped at the stages' common
    frequency. */
inline BiquadCoeffs gainStage (double Rf, double Cf, double Rg, double Cg, double fs)
{
    const double feedback = Rf * Cf, ground = Rg * Cg;
    return QVR::DSP::bilinear (1, feedback + ground + Rf * Cg, feedback * ground, 1, feedback + ground,
                               feedback * ground, 2192.2168469958037, fs);
}

class ReferenceAmplifier
{
public:
    ReferenceAmplifier (const Settings& s, double rate, QVR::Quality quality = QVR::Quality::standard)
        : oversampling (rate, quality), hostRate (rate)
    {
        const double fs = oversampledRate();
        const int ampPosition = (int)s[amp], modPosition = (int)s[mod], micPosition = (int)s[mic];

        inputHighPass.c = QVR::DSP::highPass1 (7.162688708006092, 1, fs);

        // Amp: Tweed has the curve 1A and the coupling network; British and Cali the curve 1B and a
        // high-pass, whose capacitor is larger at Cali. The next stage's ground leg is 22 k at Tweed.
        // Highest antialiases every curve, High those of stages 2 and 3 only, sharpening each.
        const bool antialiased = quality == QVR::Quality::highest;
        const bool high = quality == QVR::Quality::high;
        british = ampPosition > 0;
        stage1 = OpampStage (british ? QVR::ZTKR3OPAMP1B : QVR::ZTKR3OPAMP1A, antialiased);
        const auto sharpening = high ? Sharpening{0.5, 5.0 / 24} : Sharpening{};
        for (auto* stage : {&stage2, &stage3})
            *stage = OpampStage (*stage->table, antialiased || high, sharpening);
        for (auto* stage : {&stage4, &stage5, &stage6})
            *stage = OpampStage (*stage->table, antialiased);
        aroundStage4 = {antialiased, 0};
        const QVR::DSP::Polynomial networkNumerator{0, 0.0011726, 1.24858448e-06, 8.240657568e-11, 6.0431488832e-14};
        const QVR::DSP::Polynomial networkDenominator{1, 0.0077374, 1.111018128e-05, 3.26969371168e-09,
                                                      1.17121440832e-13};
        stage1Network = Network<2> (networkNumerator, networkDenominator, fs);
        ampInputHighPass.c = QVR::DSP::highPass1 (cornerHz (103.3e3, ampPosition == 2 ? 10e-9 : 2.2e-9), 1, fs);
        driveGain = 0.031945787 + 0.968054213 * (double)s[drive];
        ampStageSvf = Svf (gainStage (330e3, 220e-12, ampPosition == 0 ? 22e3 : 11e3, 22e-9, fs));

        // Mod: the ground leg of stage 3 is 10 k, or 10 k parallel to 1 k, plus 1 k; Hi Gain is
        // 3.71875 dB down after stage 5, Hot Wired goes through the shelf.
        const double modLeg = modPosition == 0 ? 10e3 : 1 / (1 / 10e3 + 1 / 1e3);
        modStageSvf = Svf (gainStage (330e3, 220e-12, modLeg + 1e3, 2.2e-6, fs));
        modScale = modPosition == 1 ? fromDb (-3.71875) : 1.0;
        hotWired = modPosition == 2;

        stage3Network = Network<2> ({22000, 10.34}, {32000, 59.37968, 0.00107735936, 5.3503296e-08}, fs);
        const double squared = 2.3958e-09; // prewarped at the low-pass's natural frequency
        stage4LowPass = Svf (QVR::DSP::bilinear (1, 0, 0, 1, 6.6e-05, squared, cornerHz (1, std::sqrt (squared)), fs));
        stage5Shelf.c = Network<1> ({2684000000, 268400}, {4124000000, 268400}, fs).sections[0].c;

        cabOn = s[cab] > 0.5f;
        cabSvf = Svf (micNetwork (micPosition > 0 ? 9.4e-9 : 4.7e-9, fs));
        cabFilter = cabOn && micPosition < 2;
        outputGain = (double)s[level] * (!cabOn ? fromDb (-24.02) : micPosition >= 2 ? fromDb (-3.2375) : 1.0);

        stage6HighPass.c = QVR::DSP::highPass1 (159.15494309189535, 3.298876825316369, fs);

        heardTone = ToneCascade (s[bass], s[treble], fs);
        toneRampStep = 1 / (0.05 * fs);

        // Standard's tone at the higher qualities: one section on the decimated wet output, fitted by
        // the engine's design (QualitySwitchTest.cpp checks the fit against Standard itself). At Standard
        // it is the unit section, which hands every sample on as it is.
        toneMatch.c = QVR::ToneMatch::design (rate, quality);

        phaseIn = s[phase] > 0.5f;
        mixAmount = s[mix];
        powerOn = s[power] > 0.5f;
    }

    /** Bass and Treble turned to these values just before host sample `at` (call in order of time). */
    void turnToneAt (size_t at, float bassValue, float trebleValue)
    {
        toneTurns.push_back (
            {at * (size_t)oversampling.factor, ToneCascade (bassValue, trebleValue, oversampledRate())});
    }

    /** One channel through the engine: the wet path and its tone match, the dry path and the
        output stage. */
    std::vector<double> process (const std::vector<double>& input)
    {
        const auto wet = oversampling.run (input, [this] (double x) { return chain (x); });
        std::vector<double> out (input.size());
        for (size_t t = 0; t < input.size(); ++t)
            out[t] = outputStage (toneMatch (wet[t]), t >= 32 ? input[t - 32] : 0.0);
        return out;
    }

private:
    /** One oversampled value through the amplifier, in signal order. */
    double chain (double x)
    {
        x = inputHighPass (x);
        x = firstStage (x);
        x = secondStage (x);
        x = thirdStage (x);
        x = fourthStage (x);
        x = fifthStage (x);
        x = modShelf (x);
        x = cabinetAndLevel (x);
        x = sixthStage (x);
        return toneStack (x);
    }

    /** Stage 1 and its coupling into stage 2: Tweed through the network and 8.81 dB of make-up,
        British and Cali through the high-pass. Drive sets the level between them. */
    double firstStage (double x)
    {
        const double e1 = stage1 (x);
        const double coupled = british ? ampInputHighPass (e1) : stage1Network (e1);
        const double driven = coupled * driveGain;
        return british ? driven : fromDb (8.81) * driven;
    }

    double secondStage (double x) { return stage2 (ampStageSvf (x)); }

    double thirdStage (double x) { return stage3 (modStageSvf (x)); }

    /** With the cabinet off the signal goes around stage 4. */
    double fourthStage (double x) { return cabOn ? stage4 (stage3Network (x)) : aroundStage4 (x); }

    double fifthStage (double x) { return stage5 (stage4LowPass (x)) * modScale; }

    double modShelf (double x) { return hotWired ? stage5Shelf (x) : x; }

    /** The mic filter at Clasic and Center; Off Axis and Cab off take the signal past it. */
    double cabinetAndLevel (double x) { return (cabFilter ? cabSvf (x) : x) * outputGain; }

    double sixthStage (double x) { return stage6 (stage6HighPass (x)); }

    /** A turned tone starts from rest beside the one heard and fades in over 50 ms, value by value;
        a turn that comes during a fade waits for its end. */
    double toneStack (double x)
    {
        while (!toneTurns.empty() && toneTurns.front().first <= valueIndex)
        {
            waitingTone = toneTurns.front().second;
            toneTurns.pop_front();
        }
        ++valueIndex;

        toneRamp = std::min (toneRamp + toneRampStep, 1.0);
        if (toneRamp >= 1 && waitingTone)
        {
            fadingTone = heardTone;
            heardTone = *waitingTone;
            waitingTone.reset();
            toneRamp = 0;
        }
        const double heard = heardTone (x);
        if (toneRamp >= 1)
            return heard;
        const double fading = fadingTone (x);
        return fading + (heard - fading) * toneRamp;
    }

    /** Phase, Mix and Power on the decimated wet sample, against the dry one. */
    double outputStage (double wet, double dry) const
    {
        const double polarised = phaseIn ? wet : -wet;
        const double mixed = dry + (polarised - dry) * mixAmount;
        return powerOn ? mixed : dry;
    }

    /** The cabinet's mic network (6.2 k, 22 k twice, 100 k, 22 nF and the mic capacitor Cm),
        prewarped at the corner of 12.4 k with Cm. */
    static BiquadCoeffs micNetwork (double Cm, double fs)
    {
        const double Ra = 6.2e3, Rb = 22e3, Rc = 22e3, Rd = 100e3, Cx = 22e-9;
        const double squared = Cx * Cm * Ra * Rb * Rc * Rd;
        return QVR::DSP::bilinear (Rb * Rd, Ra * Rb * Rd * (Cm + Cx), squared, Rb * (Rc + Rd),
                                   Cm * Ra * Rb * (Rc + Rd) + Cx * Rb * (Ra * Rc + Ra * Rd + Rc * Rd), squared,
                                   cornerHz (12.4e3, Cm), fs);
    }

    Oversampling oversampling;
    Biquad toneMatch;

    Biquad inputHighPass;
    OpampStage stage1{QVR::ZTKR3OPAMP1A};
    Network<2> stage1Network;
    Biquad ampInputHighPass;
    Svf ampStageSvf;
    OpampStage stage2{QVR::ZTKR3OPAMP2};
    Svf modStageSvf;
    OpampStage stage3{QVR::ZTKR3OPAMP3};
    Network<2> stage3Network;
    OpampStage stage4{QVR::ZTKR3OPAMP4};
    AroundStage aroundStage4{false};
    Svf stage4LowPass;
    OpampStage stage5{QVR::ZTKR3OPAMP5};
    FirstOrder stage5Shelf;
    Svf cabSvf;
    FirstOrder stage6HighPass;
    OpampStage stage6{QVR::ZTKR3OPAMP6};

    /** The tone circuit at one setting of its pots, from rest. */
    struct ToneCascade
    {
        Biquad section1, section2;
        FirstOrder section3;

        ToneCascade() = default;
        ToneCascade (float bassValue, float trebleValue, double fs)
        {
            const auto pb = bassFraction (bassValue), pt = trebleFraction (trebleValue);
            BiquadCoeffs c[3];
            QVR::DSP::tf2sos (&c[0].b0, toneStackPolynomial (true, pb, pt), toneStackPolynomial (false, pb, pt), fs);
            section1.c = c[0];
            section2.c = c[1];
            section3.c = c[2];
        }

        double operator() (double x) { return section3 (section2 (section1 (x))); }
    };
    ToneCascade heardTone, fadingTone;
    std::optional<ToneCascade> waitingTone;
    std::deque<std::pair<size_t, ToneCascade>> toneTurns; // at which oversampled value
    size_t valueIndex = 0;
    double toneRamp = 1, toneRampStep = 0;

    double oversampledRate() const { return hostRate * oversampling.factor; }
    double hostRate;

    bool british = false, hotWired = false, cabOn = true, cabFilter = true, phaseIn = true, powerOn = true;
    double driveGain = 1, modScale = 1, outputGain = 1, mixAmount = 1;
};

} // namespace EngineTest
