#pragma once

#include "ZTKR3Parameters.h"
#include "dsp/ZTKR3Dsp.h"
#include "qvr_base_processor/QVRBaseProcessor.h"

/** The ZT-KR3 processor: eleven parameters, thirteen factory programs, the amplifier engine. */
/** The product as the framework, the About overlay and the renderer name it. */
QVR::ProductInfo ztkr3ProductInfo();

class ZTKR3Processor final : public QVR::BaseProcessor
{
public:
    /** The engine is the product's own unless a test hands in another. */
    explicit ZTKR3Processor (std::unique_ptr<QVR::BaseDsp> engine = std::make_unique<QVR::ZTKR3Dsp>());
    ~ZTKR3Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

private:
    void createParameters() override;
    void createPresets() override;
};

/** Knob text: the value with two decimals on the 0..1 scale ("0.70" for the default 0.705). */
juce::String knobValueToText (float value, int maximumLength);
/** Typed knob text is read on the panel's 0..10 scale: "5" gives 0.5. */
float knobTextToValue (const juce::String& text);
/** Mix text in percent with one decimal, at most four characters before the unit ("100. %"). */
juce::String mixValueToText (float value, int maximumLength);
/** Typed Mix text in percent: "50" gives 0.5. */
float mixTextToValue (const juce::String& text);
