// What the audio thread may not do: allocate, or run with denormals enabled. Checked around the
// processor's block calls as a host makes them, while every parameter, the user's quality choices
// and the host's offline flag move between blocks.
#include "HostFixture.h"

#include "HeapCounter.h"
#include "qvr_base_processor/QVRQualityPreference.h"

namespace
{
/** Moves every parameter somewhere new: switches through their positions, knobs across 0..1. */
void moveEveryParameter (ZTKR3Processor& processor, int step)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const int steps = p->getNumSteps();
        const float value =
            steps <= 3 ? (float)((step + i) % steps) / (float)(steps - 1) : (float)((step * 7 + i * 3) % 20) / 19.0f;
        p->setValueNotifyingHost (value);
    }
}

/** Changes the quality in force, as a menu and a host do: choices and the offline flag in turn. */
void moveQuality (ZTKR3Processor& processor, int step)
{
    auto& preference = QVR::QualityPreference::get();
    preference.setRealTime ((QVR::Quality) (step % QVR::numQualities));
    preference.setOffline (step % 4 == 0 ? std::nullopt
                                         : std::optional ((QVR::Quality) ((step / 2) % QVR::numQualities)));
    processor.setNonRealtime (step % 3 == 1);
}

template <typename Sample> std::size_t allocationsInBlockCalls (int sampleRate, int channels)
{
    ZTKR3Processor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor.setBusesLayout ({{set}, {set}}));
    processor.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                     : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay (sampleRate, 256);

    juce::AudioBuffer<Sample> buffer (channels, 256);
    juce::MidiBuffer midi;
    juce::Random random (7);
    std::size_t allocations = 0;

    for (int block = 0; block < 40; ++block)
    {
        moveEveryParameter (processor, block);
        moveQuality (processor, block);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (Sample)(random.nextFloat() * 2.0f - 1.0f));

        QVR::Test::HeapCounter heap;
        if (block % 5 == 4)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        allocations += heap.allocations();
    }
    moveQuality (processor, 0); // the process-wide choices back at their defaults
    return allocations;
}

TEST (RealTime, BlockCallsAllocateNothingWhileEveryParameterAndTheQualityMove)
{
    if (!QVR::Test::HeapCounter::counts())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    EXPECT_EQ (allocationsInBlockCalls<float> (44100, 2), 0u);
    EXPECT_EQ (allocationsInBlockCalls<double> (48000, 2), 0u);
    EXPECT_EQ (allocationsInBlockCalls<float> (96000, 1), 0u);
    EXPECT_EQ (allocationsInBlockCalls<double> (192000, 2), 0u);
}

/** An engine double that notes whether denormals were flushed while it ran. */
struct DenormalProbe final : QVR::BaseDsp
{
    DenormalProbe() : QVR::BaseDsp() {}
    void prepareToPlay (double, int, int, int) override {}
    void releaseResources() override {}
    void parameterChanged (int, float) noexcept override { note(); }
    void processFloat (int, const float* const*, float* const*) noexcept override { note(); }
    void processDouble (int, const double* const*, double* const*) noexcept override { note(); }
    void processBypassedFloat (int, const float* const*, float* const*) noexcept override { note(); }
    void processBypassedDouble (int, const double* const*, double* const*) noexcept override { note(); }

    void note() noexcept
    {
        ++calls;
        if (!juce::FloatVectorOperations::areDenormalsDisabled())
            ++callsWithDenormals;
    }
    int calls = 0, callsWithDenormals = 0;
};

TEST (RealTime, DenormalsAreFlushedForEveryBlockAndRestoredAfter)
{
    auto engine = std::make_unique<DenormalProbe>();
    auto* probe = engine.get();
    ZTKR3Processor processor (std::move (engine));
    processor.prepareToPlay (48000.0, 64);

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());

    juce::AudioBuffer<float> floats (2, 64);
    juce::AudioBuffer<double> doubles (2, 64);
    juce::MidiBuffer midi;
    processor.getParameterState().getParameter ("Drive")->setValueNotifyingHost (0.9f); // forwarded inside the block
    processor.processBlock (floats, midi);
    processor.processBlock (doubles, midi);
    processor.processBlockBypassed (floats, midi);
    processor.processBlockBypassed (doubles, midi);

    EXPECT_EQ (probe->calls, 5);
    EXPECT_EQ (probe->callsWithDenormals, 0);
    EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
}
} // namespace
