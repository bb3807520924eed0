#pragma once

// The ZT-KR3 editor's bitmaps, drawn at twice their on-screen size: the drawing code works in
// on-screen (editor) pixels and scales by two. Shared by the panel, the controls and the plates.

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace Artwork
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Rectangle;

inline constexpr float pixelsPerEditorPixel = 2.0f;
inline constexpr int panelWidth = 1280; // editor pixels
inline constexpr int panelHeight = 175;
inline constexpr int knobFrames = 101;
inline constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.2f; // about 7 o'clock, radians from 12
inline constexpr float knobEndAngle = juce::MathConstants<float>::pi * 2.8f;   // about 5 o'clock
inline constexpr float knobRadius = 30.0f;                                     // knob skirt, editor pixels

inline const Colour panelColour (0xff2a2c30);
inline const Colour legendColour (0xffecebe6);
inline const Colour dimLegendColour (0xffb9b8b2);
inline const Colour accentColour (0xffe2572b);
inline const Colour lampRed (0xffff3b1f);

struct Faces
{
    juce::Typeface::Ptr bold, semibold, regular;
};
extern Faces faces;

/** A typeface from a font file; exits when the file cannot be read. */
juce::Typeface::Ptr loadFace (const juce::File& file);
juce::Font font (const juce::Typeface::Ptr& face, float height, float kerning = 0.0f);
Image makeImage (int editorWidth, int editorHeight);

// A Graphics drawing in editor pixels on a bitmap of twice the size.
struct EditorGraphics
{
    explicit EditorGraphics (Image& image) : g (image)
    {
        g.setImageResamplingQuality (Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (pixelsPerEditorPixel));
    }
    Graphics g;
};

// Anodised aluminium: long horizontal brushing streaks, a little grain, applied pixel by pixel.
void brushMetal (Image& image, Rectangle<int> area, Colour base, float streakAmount, float grainAmount,
                 juce::int64 seed);
void drawCentredText (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                      Colour colour);
void drawLeftText (Graphics& g, const juce::String& text, juce::Point<float> leftCentre, const juce::Font& f,
                   Colour colour);
// Silk-screened legend: crisp light print with a faint dark edge below so it reads on the brushing.
void drawLegend (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                 bool leftAligned = false);
// One knob frame: a black ribbed skirt with a spun aluminium cap and a white pointer line.
void drawKnob (Graphics& g, juce::Point<float> c, float angle);

// The bitmaps (Panel.cpp, Controls.cpp, Plates.cpp)
Image makePanel();
Image makeKnobStrip();
Image makeSwitchStrip (std::initializer_list<int> directions, int frameHeight, float reach);
Image makeLampStrip();
Image makeBanner();
Image makeGear();
Image makeAbout();
Image makeIcon();

} // namespace Artwork
