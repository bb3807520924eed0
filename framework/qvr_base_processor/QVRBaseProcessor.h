#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "QVRProductInfo.h"
#include "qvr_dsp/QVRBaseDsp.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace QVR
{

/** The maker's processor: buses, preparation, dispatch to an engine, parameter bookkeeping,
    factory programs and the state block. Products declare parameters and presets and create
    the engine.

    Hosts create and free processors on threads of their own while a message thread runs. No
    callback of the processor's runs on the message thread (the parameter tree's timer is
    stopped), so neither waits for it. */
class BaseProcessor : public juce::AudioProcessor
{
public:
    static constexpr int maxParameters = 64;
    static constexpr int maxPresets = 32;

    /** What a preparation was given. */
    struct Preparation
    {
        double sampleRate = 0.0;
        int blockSize = 0;
        int numInputChannels = 0;
        int numOutputChannels = 0;
    };

    /** The product's name and version, and its engine (owned from here on). Reads the user's
        quality preference from the settings file on the creating thread (QualityPreference). */
    BaseProcessor (ProductInfo product, std::unique_ptr<BaseDsp> engine);
    /** Any thread. */
    ~BaseProcessor() override;

    const juce::String getName() const override;
    const ProductInfo& getProductInfo() const noexcept { return product; }

    /** Host thread, never during a block. Prepares the engine and reports its latency. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** Audio thread: forwards the quality in force (the user's offline choice while the host
        renders offline, isNonRealtime(), else the real-time one) when it changed or the processor
        was prepared since the last block, then the moved parameters, then the engine processes
        in place. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    /** Audio thread, host bypass: the input delayed by the reported latency. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** Message thread: the factory programs. */
    int getNumPrograms() override { return numPresets; }
    int getCurrentProgram() override { return currentPreset; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Message thread: the parameter tree as JUCE's XML block. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** setStateInformation that says whether the block was ours: false for a block that is not
        readable XML of the tree's type, which changes nothing. */
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The parameters by ID, as editors attach controls to them. */
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return *parameters; }
    const juce::AudioProcessorValueTreeState& getParameterState() const noexcept { return *parameters; }
    /** The ID of the parameter declared at index; empty for an index without one. */
    juce::String getParameterId (int index) const;
    /** Any thread: the real value of the parameter declared at index (a switch's choice number). */
    float getRawParameterValue (int index) const noexcept;
    /** The number of parameters the product declared. */
    int getNumDeclaredParameters() const noexcept { return numParameters; }
    /** The parameter declared at index; null for an index without one. */
    juce::RangedAudioParameter* getDeclaredParameter (int index) const;
    /** Audio thread: a plug-in format's new real value for the parameter at index, already within
        its range. Lock-free: the parameter's value and the value the next block forwards change;
        the tree catches up when the state is next saved. */
    void setParameterFromHost (int index, float realValue) noexcept;
    /** The number of factory programs, and a program's normalised value for the parameter at
        index (0 past the values it gives). */
    int getNumFactoryPrograms() const noexcept { return numPresets; }
    float getFactoryProgramValue (int program, int index) const noexcept;
    /** The value last forwarded to the engine for the parameter at index. Audio thread, or any
        thread while no block runs. */
    float getForwardedValue (int index) const noexcept;
    /** Any thread: what the last preparation was given; zeros before the first. */
    Preparation getLastPreparation() const noexcept;

protected:
    /** Runs the construction steps that call the product: the parameter tree with its parameters
        and state, then the programs. Products call it from their constructor. */
    void initialise();

    /** Declares the product's parameters with createFloatParameter / createChoicesParameter. */
    virtual void createParameters() = 0;
    /** Appends the product's factory programs with addPreset. */
    virtual void createPresets();

    using ValueToText = std::function<juce::String (float value, int maximumLength)>;
    using TextToValue = std::function<float (const juce::String& text)>;

    /** A 0..1 knob parameter with its own text functions. */
    void createFloatParameter (int index, const juce::String& name, float defaultValue, ValueToText valueToText,
                               TextToValue textToValue, int versionHint, bool automatable);
    /** A switch parameter whose real value is the choice index. */
    void createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices,
                                 int defaultIndex, int versionHint, bool automatable);
    /** Appends a factory program of normalised values in parameter-index order. */
    void addPreset (const juce::String& name, std::initializer_list<float> values);

private:
    /** One factory program: normalised values in parameter-index order. */
    struct Preset
    {
        juce::String name;
        float values[maxParameters]{};
        int numValues = 0;
    };

    void registerParameter (int index, const juce::String& name, float realDefault);
    void forwardQuality() noexcept;
    void updateParameters() noexcept;

    template <typename Sample> void process (juce::AudioBuffer<Sample>& buffer) noexcept;
    template <typename Sample> void processBypassed (juce::AudioBuffer<Sample>& buffer) noexcept;

    const ProductInfo product;
    const std::unique_ptr<BaseDsp> dsp;
    /** Made in initialise(), once the product's constructor runs. */
    std::optional<juce::AudioProcessorValueTreeState> parameters;

    std::atomic<bool> ignoreNextProgramChange{true};
    std::atomic<bool> forceParameterUpdate{false};
    /** Set by every preparation: the next block's forwarded values land at once. */
    std::atomic<bool> settleParameters{false};
    std::atomic<float>* rawParameterValues[maxParameters]{};
    juce::RangedAudioParameter* parameterObjects[maxParameters]{};
    float lastParameterValues[maxParameters]{};
    juce::String parameterIds[maxParameters];
    int numParameters = 0;
    std::optional<Quality> forwardedQuality; // audio thread

    Preset presets[maxPresets];
    int numPresets = 0;
    int currentPreset = 0;

    std::atomic<double> lastSampleRate{0.0};
    std::atomic<int> lastBlockSize{0};
    std::atomic<int> lastNumInputChannels{0};
    std::atomic<int> lastNumOutputChannels{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseProcessor)
};

/** Sample rates count as equal when they differ by at most the smallest normal double or by
    one epsilon of the larger magnitude; non-finite rates only when exactly equal. */
bool sampleRatesEqual (double a, double b) noexcept;

/** The text with its leading number made safe for juce::CharacterFunctions::readDoubleValue:
    an overlong exponent is shortened (it cannot overflow the reader) and a NaN becomes "0" (no
    number). Any other text comes back unchanged. Pure; any thread. */
juce::String safeNumberText (const juce::String& text);

/** The leading decimal number of a text, as juce::CharacterFunctions::readDoubleValue reads the
    safeNumberText of it: never NaN. Pure; any thread. */
double readLeadingNumber (const juce::String& text);

} // namespace QVR
