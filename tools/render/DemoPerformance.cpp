#include "DemoPerformance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ZTKR3Render
{
namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr double secondsPerBeat = 0.5;       // 120 beats per minute
constexpr double strumSpreadSeconds = 0.012; // a downstroke reaches the next string this much later
constexpr double pickPosition = 0.13;        // where the pick strikes, as a fraction of the string from the bridge
constexpr double releaseT60Seconds = 0.06;   // decay once the fretting hand lets go of a string
constexpr double voiceTailSeconds = 0.25;    // a voice is synthesised this long past its release
constexpr double pickupHighPassHz = 60.0;    // coupling of the DI box
constexpr double pickupResonanceHz = 4200.0; // pickup inductance against the cable's capacitance
constexpr double pickupResonanceQ = 1.6;
constexpr double highestDesignFraction = 0.45; // design frequencies stay below this fraction of the rate

/** How a note is played: how long the string rings and how bright the string and the pick are. */
struct Technique
{
    double sustainT60Seconds;
    double stringBrightnessHz;
    double pickBrightnessHz;
};

constexpr Technique openString{4.0, 9000.0, 2500.0};
constexpr Technique palmMuted{0.18, 1100.0, 1800.0};

/** One stroke: up to three strings struck together, low to high. MIDI note 40 is the low E string. */
struct Stroke
{
    double startBeat;
    double lengthBeats;
    int notes[3];
    int numNotes;
    const Technique* technique;
    double velocity; // 0..1
};

// Bars 1 and 2: power chords (root, fifth, octave); bar 3: a minor-pentatonic line; bar 4: a palm-muted
// chug on the low strings, then a last chord that is let go just before the end.
const Stroke score[] = {
    {0.0, 1.5, {40, 47, 52}, 3, &openString, 1.0},  // E5
    {1.5, 1.0, {43, 50, 55}, 3, &openString, 0.9},  // G5
    {2.5, 1.5, {45, 52, 57}, 3, &openString, 0.95}, // A5
    {4.0, 1.0, {48, 55, 60}, 3, &openString, 0.9},  // C5
    {5.0, 1.0, {50, 57, 62}, 3, &openString, 0.9},  // D5
    {6.0, 2.0, {40, 47, 52}, 3, &openString, 1.0},  // E5
    {8.0, 0.5, {64}, 1, &openString, 0.8},           {8.5, 0.5, {67}, 1, &openString, 0.75},
    {9.0, 0.5, {69}, 1, &openString, 0.8},           {9.5, 0.5, {71}, 1, &openString, 0.75},
    {10.0, 0.5, {74}, 1, &openString, 0.85},         {10.5, 0.5, {71}, 1, &openString, 0.75},
    {11.0, 0.5, {69}, 1, &openString, 0.8},          {11.5, 0.5, {64}, 1, &openString, 0.8},
    {12.0, 0.5, {40, 47}, 2, &palmMuted, 1.0},       {12.5, 0.5, {40, 47}, 2, &palmMuted, 0.8},
    {13.0, 0.25, {40, 47}, 2, &palmMuted, 0.9},      {13.25, 0.25, {40, 47}, 2, &palmMuted, 0.75},
    {13.5, 0.5, {40, 47}, 2, &palmMuted, 0.8},       {14.0, 0.5, {40, 47}, 2, &palmMuted, 1.0},
    {14.5, 0.25, {40, 47}, 2, &palmMuted, 0.8},      {14.75, 0.25, {40, 47}, 2, &palmMuted, 0.75},
    {15.0, 0.75, {40, 47, 52}, 3, &openString, 1.0}, // E5, let go at 7.875 s
};

/** xorshift32: a tiny generator whose sequence is the same on every platform. */
struct NoiseSource
{
    uint32_t state;

    /** Next value, uniform in -1..1. */
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double> (state) / 2147483648.0 - 1.0;
    }
};

double midiNoteToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** Coefficient of the one-pole low-pass y += (1 - a) (x - y) with its corner at cornerHz. */
double onePoleCoefficient (double cornerHz, double sampleRate)
{
    return std::exp (-2.0 * pi * std::min (cornerHz, highestDesignFraction * sampleRate) / sampleRate);
}

/** Loop gain per period that makes a partial at frequencyHz fall by 60 dB in t60Seconds. */
double loopGainForT60 (double frequencyHz, double t60Seconds)
{
    return std::pow (10.0, -3.0 / (frequencyHz * t60Seconds));
}

/** Plucked string (Karplus-Strong): a delay line closed through a fractional-delay all-pass, a one-pole
    low-pass (the string's losses rising with frequency) and a loop gain (its overall decay). The loop is
    tuned to the exact period by taking the low-pass's phase delay at the fundamental into account.
    Adds the string's output to out from startSample; the string is damped from releaseSample on. */
void addPluckedString (std::vector<double>& out, double sampleRate, double frequencyHz, const Technique& technique,
                       double velocity, size_t startSample, size_t releaseSample, uint32_t seed)
{
    const double period = sampleRate / frequencyHz;
    const double omega = 2.0 * pi * frequencyHz / sampleRate;
    const double lossPole = onePoleCoefficient (technique.stringBrightnessHz, sampleRate);
    const double lossDelay = std::atan2 (lossPole * std::sin (omega), 1.0 - lossPole * std::cos (omega)) / omega;
    const double loopDelay = period - lossDelay;
    const auto delayLength = static_cast<size_t> (std::max (1.0, std::floor (loopDelay - 0.5)));
    const double fraction = loopDelay - static_cast<double> (delayLength); // 0.5..1.5 keeps the all-pass stable
    const double allPass = (1.0 - fraction) / (1.0 + fraction);
    const double sustainGain = loopGainForT60 (frequencyHz, technique.sustainT60Seconds);
    const double releaseGain = loopGainForT60 (frequencyHz, releaseT60Seconds);

    // Excitation: one period of noise, softened by the pick and shaped by where the pick strikes.
    const auto burstLength = static_cast<size_t> (std::lround (period));
    const auto pickComb = static_cast<size_t> (std::max (1L, std::lround (pickPosition * period)));
    const double pickPole = onePoleCoefficient (technique.pickBrightnessHz * (0.6 + 0.4 * velocity), sampleRate);
    std::vector<double> burst (burstLength + pickComb, 0.0);
    NoiseSource noise{seed | 1u};
    double softened = 0.0;
    for (size_t i = 0; i < burstLength; ++i)
    {
        softened += (1.0 - pickPole) * (noise.next() - softened);
        burst[i] = softened;
    }
    for (size_t i = burst.size(); i-- > pickComb;)
        burst[i] = velocity * (burst[i] - burst[i - pickComb]);

    std::vector<double> line (delayLength, 0.0);
    size_t position = 0;
    double allPassIn = 0.0, allPassOut = 0.0, lossOut = 0.0;
    const size_t endSample = std::min (out.size(), releaseSample + static_cast<size_t> (voiceTailSeconds * sampleRate));

    for (size_t n = startSample, i = 0; n < endSample; ++n, ++i)
    {
        const double delayed = line[position];
        allPassOut = allPass * delayed + allPassIn - allPass * allPassOut;
        allPassIn = delayed;
        lossOut += (1.0 - lossPole) * (allPassOut - lossOut);
        const double gain = n < releaseSample ? sustainGain : releaseGain;
        const double value = gain * lossOut + (i < burst.size() ? burst[i] : 0.0);
        line[position] = value;
        position = position + 1 == delayLength ? 0 : position + 1;
        out[n] += value;
    }
}

/** The pickup and DI chain: a first-order high-pass, then the pickup's resonant second-order low-pass. */
void applyPickup (std::vector<double>& signal, double sampleRate)
{
    const double highPassPole = onePoleCoefficient (pickupHighPassHz, sampleRate);
    double previousIn = 0.0, highPassed = 0.0;

    const double w0 = 2.0 * pi * std::min (pickupResonanceHz, highestDesignFraction * sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * pickupResonanceQ);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos (w0)) / 2.0 / a0, b1 = (1.0 - std::cos (w0)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    double s1 = 0.0, s2 = 0.0;

    for (auto& x : signal)
    {
        highPassed = highPassPole * (highPassed + x - previousIn);
        previousIn = x;
        const double y = b0 * highPassed + s1;
        s1 = b1 * highPassed - a1 * y + s2;
        s2 = b2 * highPassed - a2 * y;
        x = y;
    }
}

} // namespace

std::vector<float> renderDemoPerformance (double sampleRate)
{
    std::vector<double> mix (static_cast<size_t> (std::lround (demoLengthSeconds * sampleRate)), 0.0);
    uint32_t seed = 0x9e3779b9u;

    for (const auto& stroke : score)
    {
        const double start = stroke.startBeat * secondsPerBeat;
        const double release = (stroke.startBeat + stroke.lengthBeats) * secondsPerBeat;
        for (int k = 0; k < stroke.numNotes; ++k)
        {
            const double onset = start + k * strumSpreadSeconds;
            addPluckedString (mix, sampleRate, midiNoteToHz (stroke.notes[k]), *stroke.technique, stroke.velocity,
                              static_cast<size_t> (std::lround (onset * sampleRate)),
                              static_cast<size_t> (std::lround (release * sampleRate)), seed);
            seed = seed * 1664525u + 1013904223u;
        }
    }

    applyPickup (mix, sampleRate);

    double peak = 0.0;
    for (auto x : mix)
        peak = std::max (peak, std::abs (x));
    const double scale = peak > 0.0 ? std::pow (10.0, demoPeakDbfs / 20.0) / peak : 0.0;

    std::vector<float> result (mix.size());
    std::transform (mix.begin(), mix.end(), result.begin(),
                    [scale] (double x) { return static_cast<float> (x * scale); });
    return result;
}

} // namespace ZTKR3Render
