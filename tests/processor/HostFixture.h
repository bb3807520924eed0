/*
 * Lets a test play the host and see what the processor passes on to its engine. RecordedProcessor
 * builds a real ZTKR3Processor around a RecordingDsp; its helpers prepare the processor, set
 * parameters and run silent blocks, and the test then reads the recorded calls through dsp.
 * Nothing here clears the records, so counts and changes add up over a whole test, across repeated
 * preparations too.
 */
#pragma once

#include "processor/ZTKR3Processor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

/** An engine double that records what reaches parameterChanged and leaves audio untouched. */
struct RecordingDsp final : QVR::BaseDsp
{
    RecordingDsp() : QVR::BaseDsp() {}

    void prepareToPlay (double rate, int block, int ins, int outs) override
    {
        sampleRate = rate;
        maxBlockSize = block;
        numInputChannels = ins;
        numOutputChannels = outs;
        ++preparations;
    }
    void releaseResources() override { ++releases; }
    void parameterChanged (int index, float value) noexcept override { changes.emplace_back (index, value); }
    // Stores a position in the list of changes instead of a plain count, so a test can check the
    // order of forwarding and settling: after one change and a settle, the entry is 1.
    void settleControls() noexcept override { settledAfter.push_back (changes.size()); }
    void processFloat (int, const float* const*, float* const*) noexcept override { ++floatBlocks; }
    void processDouble (int, const double* const*, double* const*) noexcept override { ++doubleBlocks; }
    // Both precisions share one counter here, unlike the separate float and double counters of
    // normal processing.
    void processBypassedFloat (int, const float* const*, float* const*) noexcept override { ++bypassedBlocks; }
    void processBypassedDouble (int, const double* const*, double* const*) noexcept override { ++bypassedBlocks; }

    std::vector<int> changedIndices() const
    {
        std::vector<int> indices;
        for (auto& c : changes)
            indices.push_back (c.first);
        return indices;
    }

    std::vector<std::pair<int, float>> changes;
    std::vector<size_t> settledAfter; // how many changes had arrived at each settleControls
    int preparations = 0, releases = 0, floatBlocks = 0, doubleBlocks = 0, bypassedBlocks = 0;
};

/** A processor as a host holds it, with its engine replaced by a RecordingDsp. */
struct RecordedProcessor
{
    RecordedProcessor() : RecordedProcessor (std::make_unique<RecordingDsp>()) {}
    // The raw pointer is taken before ownership moves on. This relies on dsp being declared ahead
    // of processor, since members are initialised in declaration order; swapped, get() would run
    // on an emptied pointer and return null.
    explicit RecordedProcessor (std::unique_ptr<RecordingDsp> engine)
        : dsp (engine.get()), processor (std::move (engine))
    {
    }

    void prepare (double rate = 44100.0, int block = 512) { processor.prepareToPlay (rate, block); }

    // The buffer has two channels whatever the bus layout is.
    void processBlock (int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void setNormalised (const juce::String& id, float value)
    {
        processor.getParameterState().getParameter (id)->setValueNotifyingHost (value);
    }

    // Gives the value on the parameter's own scale, not the normalised one: a three-way switch set
    // to 0.5 reads 1.
    float realValue (const juce::String& id) const
    {
        return processor.getParameterState().getRawParameterValue (id)->load();
    }

    // Not owned: the engine was handed to the processor, so this pointer must not be deleted.
    RecordingDsp* dsp;
    ZTKR3Processor processor;
};

/** The eleven parameter IDs in host (index) order. */
inline const juce::StringArray& parameterOrder()
{
    static const juce::StringArray ids{"Power", "Phase",  "Cab",  "Mic",   "Mod", "Amp",
                                       "Level", "Treble", "Bass", "Drive", "Mix"};
    return ids;
}
