// Parameter routing, voicing targets, smoothing and the tone-stack handover.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{

// Checks what a parameter change does to the engine's control state. A test calls
// parameterChanged, then reads the target slots, which are rewritten at once, or the tone-stack
// sections that wait for a handover. Rendering silence moves time on, and with it the smoothed
// copies of the targets and the tone crossfade. The fixture prepares one stereo engine at 48 kHz,
// so smoothed and target values agree when a test body starts. The block-code test at the end
// builds its own engines, which read an environment variable when constructed.
class EngineControls : public ::testing::Test
{
protected:
    void SetUp() override { dsp.prepareToPlay (48000, 512, 2, 2); }

    double target (int slot) const { return Access::targets (dsp)[(size_t)slot]; }
    double smoothedValue (int slot) const { return Access::smoothed (dsp)[(size_t)slot]; }
    void run (int samples) { render (dsp, silence (2, samples), 128); }

    // Four times the 48 kHz used in SetUp. The filter responses are measured at this rate, so the
    // two numbers have to change together.
    static constexpr double oversampledRate = 192000;
    Dsp dsp;
};

TEST_F (EngineControls, DefaultsMatchTheParameterDefaults)
{
    Dsp fresh;
    for (Dsp* d : {&fresh, &dsp})
    {
        const auto& t = Access::targets (*d);
        EXPECT_TRUE (Access::powerOn (*d));
        EXPECT_EQ (t[Dsp::powerGain], 1.0);
        // Halfway between the ends that the next test checks, 0.031945787 and 1: 0.031945787 + 0.5
        // * 0.968054213 = 0.5159728935.
        EXPECT_DOUBLE_EQ (t[Dsp::driveAmount], 0.5159728935000001);
        EXPECT_EQ (t[Dsp::mix], 1.0);
        EXPECT_EQ (t[Dsp::phaseIn], 1.0);
        EXPECT_EQ (t[Dsp::ampTableMix], 0.0);
        EXPECT_EQ (t[Dsp::modScale], 1.0);
        EXPECT_EQ (t[Dsp::modHotMix], 0.0);
        EXPECT_EQ (t[Dsp::cabOn], 1.0);
        EXPECT_EQ (t[Dsp::cabFilterMix], 1.0);
        EXPECT_EQ (t[Dsp::outputGain], 0.5);
        EXPECT_EQ (d->latencySamples, 32);
    }
    EXPECT_EQ (Access::smoothed (dsp), Access::targets (dsp));
    // A 50 ms time constant stepped once per host sample: 1 - exp (-1 / (0.05 * 48000)) = 1 - exp
    // (-1 / 2400), about 0.00041658.
    EXPECT_DOUBLE_EQ (Access::smoothingCoeff (dsp), 0.000416579873166234);
}

TEST_F (EngineControls, SwitchValuesAreComparedStrictlyInSinglePrecision)
{
    dsp.parameterChanged (power, 0.5f);
    EXPECT_FALSE (Access::powerOn (dsp));
    EXPECT_EQ (target (Dsp::powerGain), 0.0);
    dsp.parameterChanged (power, 0.50001f);
    EXPECT_EQ (target (Dsp::powerGain), 1.0);

    dsp.parameterChanged (phase, 0.5f);
    EXPECT_EQ (target (Dsp::phaseIn), 0.0);

    dsp.parameterChanged (mic, 2.9f);
    EXPECT_EQ (Access::micPosition (dsp), 2);

    dsp.parameterChanged (drive, 0.0f);
    EXPECT_DOUBLE_EQ (target (Dsp::driveAmount), 0.031945787);
    dsp.parameterChanged (drive, 1.0f);
    EXPECT_DOUBLE_EQ (target (Dsp::driveAmount), 1.0);
    dsp.parameterChanged (mix, 0.25f);
    EXPECT_EQ (target (Dsp::mix), 0.25);

    // Valid indices are 0 to 10, so 11 is one past the end and -1 one before the start. Comparing
    // the whole array shows that neither writes to a slot.
    const auto before = Access::targets (dsp);
    dsp.parameterChanged (11, 1.0f);
    dsp.parameterChanged (-1, 1.0f);
    EXPECT_EQ (Access::targets (dsp), before);
}

struct CabCase
{
    float mic, cab, level;
    double outputGain, cabFilterMix, cabOn;
};

TEST_F (EngineControls, CabAndMicSetLevelCompensationAndBlends)
{
    // Each row sets all three controls, so none depends on the row before. At level 1 the expected
    // output gain is the compensation factor itself: about 0.689 for mic 2 with the cabinet on,
    // and about 0.063 with it off, whatever the mic.
    const CabCase cases[] = {
        {0, 1, 0.5f, 0.5, 1, 1},
        {1, 1, 0.5f, 0.5, 1, 1},
        {2, 1, 1.0f, 0.6888505349357115, 0, 1},
        {0, 0, 1.0f, 0.06295061828571975, 0, 0},
        {1, 0, 1.0f, 0.06295061828571975, 0, 0},
        {2, 0, 1.0f, 0.06295061828571975, 0, 0},
    };
    for (const auto& c : cases)
    {
        dsp.parameterChanged (mic, c.mic);
        dsp.parameterChanged (cab, c.cab);
        dsp.parameterChanged (level, c.level);
        SCOPED_TRACE (::testing::Message() << "mic " << c.mic << " cab " << c.cab);
        EXPECT_DOUBLE_EQ (target (Dsp::outputGain), c.outputGain);
        EXPECT_EQ (target (Dsp::cabFilterMix), c.cabFilterMix);
        EXPECT_EQ (target (Dsp::cabOn), c.cabOn);
    }
}

struct VoicingCase
{
    int parameter;
    float value;
    int slot;
    double expected;
};

TEST_F (EngineControls, ModAndAmpSetTheirBlendsAndScales)
{
    // Rows run in order on one engine. The rows for 0 close each group, after the slots have been
    // moved, so a change that failed to restore the first choice would show.
    const VoicingCase cases[] = {
        {mod, 1, Dsp::modScale, 0.6517221776731001},
        {mod, 1, Dsp::modHotMix, 0},
        {mod, 2, Dsp::modScale, 1},
        {mod, 2, Dsp::modHotMix, 1},
        {mod, 0, Dsp::modScale, 1},
        {mod, 0, Dsp::modHotMix, 0},
        {amp, 1, Dsp::ampTableMix, 1},
        {amp, 2, Dsp::ampTableMix, 1},
        {amp, 0, Dsp::ampTableMix, 0},
    };
    for (const auto& c : cases)
    {
        dsp.parameterChanged (c.parameter, c.value);
        EXPECT_EQ (target (c.slot), c.expected) << "parameter " << c.parameter << " value " << c.value;
    }
}

TEST_F (EngineControls, AmpHighPassCornerFollowsTheCoupling)
{
    // A first-order high-pass is 3.01 dB down at its corner.
    const auto cornerGain = [&] (double hz)
    {
        // Slots 7 to 11 are passed as one biquad, in the order of its fields. The indices are
        // plain numbers, so a new slot layout must be carried over here by hand.
        QVR::DSP::BiquadCoeffs c{target (7), target (8), target (9), target (10), target (11)};
        return dB (cascadeMagnitude (&c, 1, hz, oversampledRate));
    };
    for (const float a : {0.0f, 1.0f})
    {
        dsp.parameterChanged (amp, a);
        EXPECT_NEAR (cornerGain (700.320967578524), -3.0103, 0.001);
    }
    dsp.parameterChanged (amp, 2.0f);
    EXPECT_NEAR (cornerGain (154.07061286727526), -3.0103, 0.001);
}

struct SectionGainCase
{
    int parameter;
    float value;
    int slot;
    double hz, minDb, maxDb;
};

TEST_F (EngineControls, VoicingSectionsHaveTheirPlateauAndDipGains)
{
    const SectionGainCase cases[] = {
        {amp, 0, Dsp::ampStageSvf, 1000, 22.85, 22.95}, // 22 k leg: about 22.9 dB
        {amp, 1, Dsp::ampStageSvf, 1000, 27.45, 27.55}, // 11 k leg: about 27.5 dB
        {amp, 2, Dsp::ampStageSvf, 1000, 27.45, 27.55},
        {mod, 0, Dsp::modStageSvf, 100, 29.75, 29.85}, // 10 k: about 29.8 dB
        {mod, 1, Dsp::modStageSvf, 100, 44.15, 44.25}, // 909 ohms: about 44.2 dB
        {mod, 2, Dsp::modStageSvf, 100, 44.15, 44.25},
        {mic, 0, Dsp::cabSvf, 1000, -12, -11}, // a dip of 11 to 12 dB
        {mic, 1, Dsp::cabSvf, 1000, -12, -11},
    };
    for (const auto& c : cases)
    {
        dsp.parameterChanged (c.parameter, c.value);
        // The slot is the first of five consecutive values, read as g, R, cHP, cBP and cLP.
        // Targets are measured, so no audio has to run first.
        const double gain = dB (svfMagnitude (&Access::targets (dsp)[(size_t)c.slot], c.hz, oversampledRate));
        EXPECT_GE (gain, c.minDb) << "parameter " << c.parameter << " value " << c.value;
        EXPECT_LE (gain, c.maxDb) << "parameter " << c.parameter << " value " << c.value;
    }
    // Off Axis shares Center's section; the cabinet section at DC is 2200 / 2684.
    dsp.parameterChanged (mic, 2.0f);
    // At 0 Hz the formula in svfMagnitude reduces to 4 * g * g * cLP / (4 * g * g), so this checks
    // the low-pass weight itself, about 0.82.
    EXPECT_NEAR (svfMagnitude (&Access::targets (dsp)[Dsp::cabSvf], 0.0, oversampledRate), 2200.0 / 2684.0, 1e-9);
}

struct ToneCase
{
    float bass, treble;
    std::vector<std::pair<double, double>> hzAndDb;
};

TEST_F (EngineControls, ToneStackHasDcGainFourPointFiveAndItsMagnitudesFrom20HzTo10kHz)
{
    const ToneCase cases[] = {
        {0.705f, 0.705f, {{20, 17.4}, {100, 19.0}, {1000, 19.6}, {10000, 20.4}}},
        {1, 1, {{100, 23.1}, {10000, 31.9}}},
        {0, 0, {{100, 14.1}, {10000, 13.9}}},
        {0.5f, 0.5f, {}},
        {0, 1, {}},
        {1, 0, {}},
        {0.25f, 0.9f, {}},
        {0.999f, 0.001f, {}},
    };
    for (const auto& c : cases)
    {
        dsp.parameterChanged (bass, c.bass);
        dsp.parameterChanged (treble, c.treble);
        // The pending sections are computed within parameterChanged, so they can be read here
        // before a crossfade takes them over.
        const auto* sections = Access::tonePending (dsp).data();
        SCOPED_TRACE (::testing::Message() << "bass " << c.bass << " treble " << c.treble);
        EXPECT_EQ (sections[2].b2, 0.0);
        EXPECT_EQ (sections[2].a2, 0.0);
        EXPECT_NEAR (cascadeMagnitude (sections, 3, 0.0, oversampledRate), 4.5, 1e-8);
        for (const auto& [hz, expected] : c.hzAndDb)
            EXPECT_NEAR (dB (cascadeMagnitude (sections, 3, hz, oversampledRate)), expected, 0.1) << hz << " Hz";
    }
}

TEST_F (EngineControls, ControlsGlideWithAFiftyMillisecondTimeConstant)
{
    dsp.parameterChanged (drive, 1.0f);
    dsp.parameterChanged (power, 0.0f);
    dsp.parameterChanged (amp, 2.0f);
    const auto start = Access::smoothed (dsp);
    const auto end = Access::targets (dsp);
    run (2400); // 0.05 s at 48 kHz

    const double reached = 1.0 - std::exp (-1.0);
    for (const int slot : {(int)Dsp::driveAmount, (int)Dsp::powerGain, (int)Dsp::ampTableMix, Dsp::ampStageSvf + 0,
                           Dsp::ampStageSvf + 1, Dsp::ampInputHighPass + 2})
    {
        // Dividing by the distance travelled gives rising and falling slots one expected value.
        // Power gain goes from 1 towards 0 and stands near 0.368: (0.368 - 1) / (0 - 1) = 0.632. A
        // listed slot must be one that the changes above move, or this divides by zero.
        const double fraction =
            (smoothedValue (slot) - start[(size_t)slot]) / (end[(size_t)slot] - start[(size_t)slot]);
        EXPECT_NEAR (fraction, reached, 2e-4) << "slot " << slot;
    }
}

TEST_F (EngineControls, PreparingAgainKeepsControlsUnlessTheConfigurationChanged)
{
    dsp.parameterChanged (drive, 1.0f);
    // An identical configuration keeps the changed target and makes the smoothed value jump to it.
    // prepareWith relies on this to start with settled controls.
    dsp.prepareToPlay (48000, 512, 2, 2);
    EXPECT_EQ (target (Dsp::driveAmount), 1.0);
    EXPECT_EQ (smoothedValue (Dsp::driveAmount), 1.0);

    // Only the block size differs, and that is enough to return the controls to their defaults.
    dsp.prepareToPlay (48000, 256, 2, 2);
    EXPECT_DOUBLE_EQ (target (Dsp::driveAmount), 0.5159728935000001);
    EXPECT_EQ (Access::smoothed (dsp), Access::targets (dsp));
}

TEST_F (EngineControls, ToneChangeWaitsForTheRunningCrossfade)
{
    constexpr int fadeHostSamples = 2400; // 0.05 s of 192 kHz oversampled = 9600 / 4
    run (1);                              // the handover right after preparation starts a fade
    run (fadeHostSamples);
    // Of the first sample's four steps, one does the handover and three advance the ramp. Without
    // that extra sample, 2400 would end at 9599 / 9600.
    ASSERT_EQ (Access::toneRamp (dsp), 1.0);
    ASSERT_FALSE (Access::tonePendingFlag (dsp));

    dsp.parameterChanged (treble, 0.2f);
    const auto first = Access::tonePending (dsp);
    run (1);
    EXPECT_FALSE (Access::tonePendingFlag (dsp)) << "the first change is taken over at once";
    EXPECT_NEAR (Access::toneRamp (dsp), 3.0 / 9600.0, 1e-12) << "handover at the first phase, three steps since";
    run (479); // 10 ms

    dsp.parameterChanged (treble, 0.9f);
    // Since the first change 1 + 479 + 1920 = 2400 host samples have passed: one handover step and
    // 9599 ramp steps. The fade is a single step short of its end, so the second change still
    // waits; the next host sample finishes the fade and takes it over.
    run (fadeHostSamples - 480);
    EXPECT_TRUE (Access::tonePendingFlag (dsp)) << "the second change waits for the first fade";
    EXPECT_EQ (Access::toneFadeIn (dsp)[0].b0, first[0].b0);
    run (1);
    EXPECT_FALSE (Access::tonePendingFlag (dsp));
    EXPECT_EQ (Access::toneFadeIn (dsp)[0].b0, Access::tonePending (dsp)[0].b0);
    EXPECT_NE (Access::toneFadeIn (dsp)[0].b0, first[0].b0);
}

} // namespace

TEST (BlockCode, TheEnvironmentPicksABuildThisMachineRunsAndFallsBackOnceOtherwise)
{
    ASSERT_EQ (unsetenv ("ZTKR3_BLOCK_CODE"), 0);
    const Dsp unchosen;
    const auto best = Access::build (unchosen);
    EXPECT_STREQ (unchosen.getBlockCodeName(), Dsp::blockCodeNames[(int)best]);

    // Builds are ordered by what they demand of the machine, so those up to best can run here. The
    // variable is set before construction because the choice is made there.
    for (int i = 0; i <= (int)best; ++i)
    {
        setenv ("ZTKR3_BLOCK_CODE", Dsp::blockCodeNames[i], 1);
        const Dsp chosen;
        EXPECT_EQ ((int)Access::build (chosen), i) << Dsp::blockCodeNames[i];
    }

    // A name this machine cannot run, or no build's name at all: the best build, said once.
    const std::vector<std::string> refused = best == Access::Build::wideRegisters
                                                 ? std::vector<std::string>{"sse9", "AVX2"}
                                                 : std::vector<std::string>{Dsp::blockCodeNames[(int)best + 1], "sse9"};
    // Two engines are refused but one line is expected, naming the first refusal, so the notice is
    // shared between engines. When best is the last build, the list holds two unknown names
    // instead; "AVX2" is one because case matters.
    testing::internal::CaptureStderr();
    for (const auto& name : refused)
    {
        setenv ("ZTKR3_BLOCK_CODE", name.c_str(), 1);
        const Dsp fallback;
        EXPECT_EQ (Access::build (fallback), best) << name;
    }
    const auto said = testing::internal::GetCapturedStderr();
    unsetenv ("ZTKR3_BLOCK_CODE");
    EXPECT_EQ (said, "ZT-KR3: ZTKR3_BLOCK_CODE=" + refused[0] +
                         (best == Access::Build::wideRegisters ? " names no build (baseline, avx2, avx512vl)"
                                                               : " is not available on this processor") +
                         "; running " + Dsp::blockCodeNames[(int)best] + "\n");
}
