#pragma once
// A small product of the framework's own: two knobs, a three-way switch and an on/off switch,
// programs as many as asked for, and an engine that records what reaches it.

#include "qvr_base_processor/QVRBaseProcessor.h"

#include <memory>
#include <utility>
#include <vector>

namespace TestProduct
{

enum Parameter
{
    gain,
    tone,
    mode,
    bright,
    numParameters
};

/** Records what reaches the engine and leaves the audio as it is. */
struct RecordingEngine final : QVR::BaseDsp
{
    void prepareToPlay (double, int, int, int) override { ++preparations; }
    void releaseResources() override {}
    void parameterChanged (int index, float value) noexcept override { changes.emplace_back (index, value); }
    void settleControls() noexcept override
    {
        settledAfter.push_back (changes.size());
        qualitiesAtSettle.push_back (qualities.size());
    }
    void setQuality (QVR::Quality quality) noexcept override { qualities.push_back (quality); }
    void processFloat (int, const float* const*, float* const*) noexcept override {}
    void processDouble (int, const double* const*, double* const*) noexcept override {}
    void processBypassedFloat (int, const float* const*, float* const*) noexcept override {}
    void processBypassedDouble (int, const double* const*, double* const*) noexcept override {}

    std::vector<std::pair<int, float>> changes;
    std::vector<size_t> settledAfter; // how many changes had arrived at each settleControls
    std::vector<QVR::Quality> qualities;
    std::vector<size_t> qualitiesAtSettle; // how many qualities had arrived at each settleControls
    int preparations = 0;
};

/** Program i sets Gain to i / 100, Tone to 0.25, Mode to its last choice and Bright off. */
class Processor final : public QVR::BaseProcessor
{
public:
    Processor (std::unique_ptr<QVR::BaseDsp> engine, int programs)
        : QVR::BaseProcessor ({"Test Unit", "1.2.3", "45"}, std::move (engine)), programsToDeclare (programs)
    {
        initialise();
    }

private:
    void createParameters() override
    {
        const auto text = [] (float value, int) { return juce::String (value, 2); };
        const auto number = [] (const juce::String& s) { return (float)QVR::readLeadingNumber (s); };
        createFloatParameter (gain, "Gain", 0.5f, text, number, 1, true);
        createFloatParameter (tone, "Tone", 0.75f, text, number, 1, true);
        createChoicesParameter (mode, "Mode", {"Soft", "Firm", "Hard"}, 1, 1, true);
        createChoicesParameter (bright, "Bright", {"Off", "On"}, 1, 1, true);
    }

    void createPresets() override
    {
        for (int i = 0; i < programsToDeclare; ++i)
            addPreset ("Program " + juce::String (i), {(float)i / 100.0f, 0.25f, 1.0f, 0.0f});
    }

    const int programsToDeclare;
};

/** The processor as a host holds it, with its recording engine at hand. */
struct Unit
{
    explicit Unit (int programs = 3) : Unit (std::make_unique<RecordingEngine>(), programs) {}
    Unit (std::unique_ptr<RecordingEngine> recorder, int programs)
        : engine (*recorder), processor (std::move (recorder), programs)
    {
    }

    void processBlock (int numSamples = 32)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void setNormalised (int index, float value) { processor.getParameters()[index]->setValueNotifyingHost (value); }

    RecordingEngine& engine;
    Processor processor;
};

} // namespace TestProduct
