#pragma once

// The chain cannot glide from one quality to another (their curves and rates differ): a change is
// made while the wet output is silent. Everything is designed at preparation: no allocation.

#include "ZTKR3CurveForms.h"
#include "ZTKR3ToneMatch.h"
#include "ZTKR3WetDuck.h"
#include "qvr_dsp/QVROversampler.h"
#include "qvr_dsp/QVRQuality.h"

#include <algorithm>
#include <array>

namespace QVR
{

class QualitySwitch
{
public:
    /** Standard's factor below 50 kHz (it halves at 50 and again at 100 kHz), and High's and
        Highest's at every rate. */
    static constexpr int standardFactor = 4, highFactor = 4, highestFactor = 8;
    static constexpr int maxFactor = std::max ({standardFactor, highFactor, highestFactor});
    using Oversampler = DSP::Oversampler<maxFactor>;

    /** The oversampling factor of a quality at a host rate in Hz: at Standard 4x below 50 kHz,
        2x below 100 kHz, else 1x; at High 4x and at Highest 8x at every rate. */
    static int factorAt (double hostRate, Quality) noexcept;
    /** Whether a quality antialiases curves (ZTKR3CurveForms.h): all but Standard. */
    static constexpr bool antialiases (Quality quality) noexcept { return quality != Quality::standard; }
    /** The antialiased curves that the signal meets in turn at a quality (ZTKR3Chain.h). */
    static int curveMeansInSeries (Quality) noexcept;
    /** The sharpening after each of them (ZTKR3CurveForms.h). */
    static Sharpening sharpening (Quality) noexcept;

    /** Host thread: designs every quality's oversampling filters, its tone match and the fades. */
    void prepare (double hostRate);

    /** A fresh start: histories cleared, the quality asked for in force at once, fully heard. */
    void reset() noexcept;

    /** Audio thread, between blocks: the quality asked for. Before the first block after a
        reset it is due at once; later the wet output fades out first. */
    void request (Quality wanted) noexcept
    {
        requested = wanted;
        if (requested != inForce && !fresh)
            duck.start();
    }

    /** Whether the quality asked for is to be put in force now: nothing has run since the
        reset, or the wet output is silent. */
    bool isDue() const noexcept { return requested != inForce && (fresh || duck.isSilent()); }
    /** The engine has made the change: the new path gets the whole wait to settle. */
    void made() noexcept
    {
        inForce = requested;
        sampler.use (filters[(std::size_t)inForce]);
        toneMatch.reset();
        if (!fresh)
            duck.hold();
    }

    /** One host sample of a block: the wet signal's gain. */
    QVR_HOT_INLINE double advance() noexcept
    {
        fresh = false;
        return duck.advance ([] {});
    }

    bool isIdle() const noexcept { return duck.isIdle(); }
    bool isFadingOut() const noexcept { return duck.isFadingOut(); }

    /** After the decimator, on one pass: the quality in force brought to Standard's tone. */
    void matchTone (double (*frame)[DSP::maxChannels], int count, int channels) noexcept
    {
        toneMatch.run (inForce, frame, count, channels);
    }

    Quality quality() const noexcept { return inForce; }
    Oversampler& oversampler() noexcept { return sampler; }
    const Oversampler& oversampler() const noexcept { return sampler; }

private:
    std::array<Oversampler::Filters, numQualities> filters;
    Oversampler sampler; // a change starts from rest, so the qualities share its histories
    ToneMatch toneMatch;
    WetDuck duck;
    Quality inForce = Quality::standard, requested = Quality::standard;
    bool fresh = true;
};

} // namespace QVR
