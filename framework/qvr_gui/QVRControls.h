#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVR
{

/** Loads a shared image (CommonBinaryData) through the image cache; empty when missing. */
juce::Image loadCommonImage (const juce::String& resourceName);

/** Film-strip frame for value v in [min, max] of a strip with numFrames rows: truncated toward zero. */
int frameIndexForValue (double value, double minimum, double maximum, int numFrames) noexcept;

/** Rotary control drawn from a vertical film strip (frame 0 = lowest value). */
class Knob : public juce::Slider
{
public:
    /** Message thread: a film strip of the product's. */
    Knob (const juce::Image& filmStrip, juce::Rectangle<int> bounds);
    ~Knob() override;

    void paint (juce::Graphics&) override;

    /** The strip row shown for the current value. */
    int getCurrentFrame() const noexcept;

    juce::Rectangle<int> knobBounds;
    juce::Image filmStrip;
    int numFrames = 101;
    int frameWidth = 0, frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** Three-position lever drawn from a strip of three frames (up, centre, down). */
class ThreeWaySwitch : public juce::Slider
{
public:
    /** Message thread. The component is always 18 x 60 at the rectangle's position. */
    ThreeWaySwitch (const juce::Image& filmStrip, juce::Rectangle<int> bounds);
    ~ThreeWaySwitch() override;

    void paint (juce::Graphics&) override;

    /** The strip row shown for the current value. */
    int getCurrentFrame() const noexcept;

    bool inverted = true;
    int numPositions = 3;
    juce::Image filmStrip;
    int frameWidth = 0, frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreeWaySwitch)
};

/** Two-position lever or lamp drawn from a strip of two frames. A lamp is an inverted toggle. */
class Toggle : public juce::ToggleButton
{
public:
    /** Message thread: a film strip of the product's. */
    Toggle (const juce::Image& filmStrip, juce::Rectangle<int> bounds);
    ~Toggle() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The strip row shown for the current state. */
    int getCurrentFrame() const noexcept;

    bool inverted = false;
    juce::Image filmStrip;
    int frameWidth = 0, frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};

/** Button drawn from a strip of frames: row 0 normal, row 1 while held down. */
class ImageButton : public juce::Button
{
public:
    ImageButton (const juce::Image& image, int numFrames, juce::Rectangle<int> bounds);
    ~ImageButton() override;

    /** Message thread: replaces the strip. */
    void setImage (const juce::Image& newImage, int newNumFrames);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image;
    int numFrames = 1;
    int frameWidth = 0, frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageButton)
};

/** An invisible click area with all of juce::Button's behaviour. */
class TransparentButton : public juce::Button
{
public:
    explicit TransparentButton (const juce::String& name);
    ~TransparentButton() override;

    void paintButton (juce::Graphics&, bool, bool) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransparentButton)
};

} // namespace QVR
