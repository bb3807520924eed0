/*
 * Draws the panel's controls from vertical film strips, in which equal rows each show one
 * position. The strip is divided into rows when a control is built, or in setImage for an
 * ImageButton. On each repaint the control turns its value or state into a row number, and
 * drawFrame scales that row to the wanted size. Row sizes are cached, so assigning a new strip or
 * frame count directly leaves them stale. TransparentButton draws nothing.
 */
#include "QVRControls.h"

#include "CommonBinaryData.h"

namespace QVR
{
namespace
{
constexpr int toggleFrames = 2;
constexpr int switchWidth = 18, switchHeight = 60; // editor pixels

juce::Image loadImage (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    // The cache finds a picture by its data address, so repeated loads of the same resource can
    // share one decoded image.
    return juce::ImageCache::getFromMemory (data, size);
}

/** Copies strip row `row` into (0, 0, width, height). */
void drawFrame (juce::Graphics& g, const juce::Image& strip, int row, int frameWidth, int frameHeight, int width,
                int height)
{
    // A missing picture has no size, and a strip with fewer pixel lines than rows gives a frame
    // height of 0. In both cases the control stays blank.
    if (!strip.isValid() || frameWidth <= 0 || frameHeight <= 0)
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (strip, 0, 0, width, height, 0, row * frameHeight, frameWidth, frameHeight);
}
} // namespace

juce::Image loadCommonImage (const juce::String& resourceName)
{
    int size = 0;
    const auto* data = CommonBinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    return loadImage (data, size);
}

int frameIndexForValue (double value, double minimum, double maximum, int numFrames) noexcept
{
    // Written as a negation so that a NaN bound is caught along with an empty range, which would
    // divide by zero below.
    if (!(maximum > minimum))
        return 0;
    // With 101 frames over 0 to 1, 0.705 gives 70.5 and so row 70; only the maximum itself reaches
    // row 100. The value must lie within the range, as the result is not clamped.
    return (int)((double)(numFrames - 1) / (maximum - minimum) * (value - minimum));
}

//==============================================================================
Knob::Knob (const juce::Image& image, juce::Rectangle<int> bounds)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox), knobBounds (bounds),
      filmStrip (image)
{
    frameWidth = filmStrip.getWidth();
    // Integer division: any pixel lines left over at the bottom of the strip are not used.
    frameHeight = filmStrip.getHeight() / numFrames;
    setBounds (bounds);
}

Knob::~Knob() = default;

int Knob::getCurrentFrame() const noexcept
{
    return frameIndexForValue (getValue(), getMinimum(), getMaximum(), numFrames);
}

void Knob::paint (juce::Graphics& g)
{
    // The drawn size comes from the rectangle given at construction, so a later setBounds alone
    // does not rescale the picture.
    drawFrame (g, filmStrip, getCurrentFrame(), frameWidth, frameHeight, knobBounds.getWidth(), knobBounds.getHeight());
}

//==============================================================================
ThreeWaySwitch::ThreeWaySwitch (const juce::Image& image, juce::Rectangle<int> bounds)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), filmStrip (image)
{
    // The 0.5 step leaves three values, 0, 0.5 and 1, which map to indices 0, 1 and 2.
    setRange (0.0, 1.0, 0.5);
    frameWidth = filmStrip.getWidth();
    frameHeight = filmStrip.getHeight() / numPositions;
    setBounds (bounds.getX(), bounds.getY(), switchWidth, switchHeight);
}

ThreeWaySwitch::~ThreeWaySwitch() = default;

int ThreeWaySwitch::getCurrentFrame() const noexcept
{
    const int index = frameIndexForValue (getValue(), getMinimum(), getMaximum(), numPositions);
    // Inverted by default: value 1 has index 2 and shows row 0, value 0 shows row 2, and the
    // centre is row 1 either way.
    return inverted ? (numPositions - 1) - index : index;
}

void ThreeWaySwitch::paint (juce::Graphics& g)
{
    drawFrame (g, filmStrip, getCurrentFrame(), frameWidth, frameHeight, getWidth(), getHeight());
}

//==============================================================================
Toggle::Toggle (const juce::Image& image, juce::Rectangle<int> bounds) : filmStrip (image)
{
    frameWidth = filmStrip.getWidth();
    frameHeight = filmStrip.getHeight() / toggleFrames;
    setBounds (bounds);
}

Toggle::~Toggle() = default;

void Toggle::mouseDoubleClick (const juce::MouseEvent& e)
{
    juce::Button::mouseDown (e);
}

int Toggle::getCurrentFrame() const noexcept
{
    // A plain toggle shows row 0 when on and row 1 when off; an inverted one shows row 1 when on.
    return getToggleState() != inverted ? 0 : 1;
}

void Toggle::paint (juce::Graphics& g)
{
    drawFrame (g, filmStrip, getCurrentFrame(), frameWidth, frameHeight, getWidth(), getHeight());
}

//==============================================================================
ImageButton::ImageButton (const juce::Image& newImage, int newNumFrames, juce::Rectangle<int> bounds)
    : juce::Button ("ImageButton")
{
    setImage (newImage, newNumFrames);
    setBounds (bounds);
}

ImageButton::~ImageButton() = default;

void ImageButton::setImage (const juce::Image& newImage, int newNumFrames)
{
    image = newImage;
    // At least one frame, because the height is divided by this count below.
    numFrames = juce::jmax (1, newNumFrames);
    frameWidth = image.getWidth();
    frameHeight = image.getHeight() / numFrames;
    repaint();
}

void ImageButton::paintButton (juce::Graphics& g, bool, bool down)
{
    drawFrame (g, image, down ? 1 : 0, frameWidth, frameHeight, getWidth(), getHeight());
}

//==============================================================================
TransparentButton::TransparentButton (const juce::String& name) : juce::Button (name) {}

TransparentButton::~TransparentButton() = default;

} // namespace QVR
