#pragma once

// Some changes cannot glide: cab on and off take the signal through paths about 24 dB apart
// while the output gain compensates (gliding both at once would overshoot on the way), and a
// change of quality redesigns the whole chain at another rate. So the wet output fades out, the
// change is made while it is silent, and it fades back in once the new path has settled.

#include "qvr_dsp/QVRLanes.h"
#include "qvr_dsp/QVROversampler.h"

#include <cmath>

namespace QVR
{

class WetDuck
{
public:
    /** Host thread: the fades and the wait at the host rate in Hz. After a change the wet output
        stays silent for the decimator's span, then for settleSeconds while the filters behind
        the change settle. */
    void prepare (double sampleRate, double settleSeconds) noexcept
    {
        step = 1.0 / (fadeSeconds * sampleRate);
        holdSamples = DSP::oversamplingHostOrder + (int)std::ceil (settleSeconds * sampleRate);
    }

    /** Back to idle, fully heard. */
    void reset() noexcept
    {
        phase = Phase::idle;
        level = 1.0;
    }

    /** A switch is due: fade out (again, if fading in). */
    void start() noexcept { phase = Phase::fadingOut; }
    /** Silent from now for the whole wait: a change made after the silent point settles before
        the fade in. */
    void hold() noexcept
    {
        phase = Phase::holding;
        level = 0.0;
        holdLeft = holdSamples;
    }

    bool isIdle() const noexcept { return phase == Phase::idle; }
    bool isSilent() const noexcept { return phase == Phase::holding; }
    /** While fading out, the cab path and its gain stand still. */
    bool isFadingOut() const noexcept { return phase == Phase::fadingOut; }

    /** One host sample: calls engage() at the silent point; returns the wet signal's gain. */
    template <typename Engage> QVR_HOT_INLINE double advance (const Engage& engage) noexcept
    {
        switch (phase)
        {
        case Phase::idle:
            return 1.0;
        case Phase::fadingOut:
            level -= step;
            if (level <= 0.0)
            {
                hold();
                engage();
            }
            break;
        case Phase::holding:
            if (--holdLeft <= 0)
                phase = Phase::fadingIn;
            break;
        case Phase::fadingIn:
            level += step;
            if (level >= 1.0)
            {
                level = 1.0;
                phase = Phase::idle;
            }
            break;
        }
        return 0.5 - 0.5 * std::cos (pi * level);
    }

private:
    static constexpr double pi = 3.141592653589793;
    static constexpr double fadeSeconds = 0.004;

    enum class Phase
    {
        idle,
        fadingOut,
        holding, // the switch has happened; waiting for the decimator and the filters to settle
        fadingIn
    };
    Phase phase = Phase::idle;
    double level = 1.0; // 1 heard, 0 silent (before the raised-cosine shape)
    double step = 0.0;  // per host sample
    int holdSamples = 0, holdLeft = 0;
};

} // namespace QVR
