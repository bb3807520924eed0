/*
 * Helpers for rendering artwork offline with JUCE: loading typefaces, creating an image, texturing
 * it and lettering it. Image sizes are given in editor pixels and scaled up, while the drawing
 * helpers take coordinates and font heights as they are. Text goes through the centred or
 * left-aligned routine, and legends add a shadow by calling one of them twice.
 */
#include "Artwork.h"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace Artwork
{

Faces faces;

juce::Typeface::Ptr loadFace (const juce::File& file)
{
    juce::MemoryBlock data;
    // A face that cannot be read ends the whole program with status 1, so callers get no error to
    // handle.
    if (!file.loadFileAsData (data))
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        std::exit (1);
    }
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

juce::Font font (const juce::Typeface::Ptr& face, float height, float kerning)
{
    juce::Font f (face);
    f.setHeight (height);
    f.setExtraKerningFactor (kerning);
    return f;
}

Image makeImage (int editorWidth, int editorHeight)
{
    // The final true clears the image, so areas left undrawn stay transparent.
    return Image (Image::ARGB, juce::roundToInt (editorWidth * pixelsPerEditorPixel),
                  juce::roundToInt (editorHeight * pixelsPerEditorPixel), true);
}

void brushMetal (Image& image, Rectangle<int> area, Colour base, float streakAmount, float grainAmount,
                 juce::int64 seed)
{
    // Random draws are taken in a fixed order, so the same seed and area size repeat the same
    // texture.
    juce::Random rng (seed);
    Image::BitmapData pixels (image, Image::BitmapData::readWrite);
    std::vector<float> streak ((size_t)area.getWidth());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const float rowShade = (rng.nextFloat() - 0.5f) * streakAmount;
        float smooth = 0.0f;
        for (auto& s : streak)
        {
            // Each step moves 4% of the way towards fresh noise, so neighbouring columns stay
            // similar and form horizontal streaks. From 0, a noise value of 0.5 gives 0.02, which
            // is why the factor below multiplies by 6.
            smooth += 0.04f * ((rng.nextFloat() - 0.5f) - smooth);
            s = smooth;
        }
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float grain = (rng.nextFloat() - 0.5f) * grainAmount;
            const float factor = 1.0f + rowShade + 6.0f * streakAmount * streak[(size_t)(x - area.getX())] + grain;
            auto c = base.withMultipliedBrightness (juce::jlimit (0.0f, 2.0f, factor));
            pixels.setPixelColour (x, y, c);
        }
    }
}

void drawCentredText (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                      Colour colour)
{
    g.setFont (f);
    const float w = f.getStringWidthFloat (text) + 4.0f;
    const float h = f.getHeight();
    g.setColour (colour);
    g.drawText (text, Rectangle<float> (centre.x - w * 0.5f, centre.y - h * 0.5f, w, h), juce::Justification::centred,
                false);
}

void drawLeftText (Graphics& g, const juce::String& text, juce::Point<float> leftCentre, const juce::Font& f,
                   Colour colour)
{
    g.setFont (f);
    const float w = f.getStringWidthFloat (text) + 4.0f;
    const float h = f.getHeight();
    g.setColour (colour);
    g.drawText (text, Rectangle<float> (leftCentre.x, leftCentre.y - h * 0.5f, w, h), juce::Justification::centredLeft,
                false);
}

void drawLegend (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                 bool leftAligned)
{
    auto draw = [&] (juce::Point<float> p, Colour c)
    {
        if (leftAligned)
            drawLeftText (g, text, p, f, c);
        else
            drawCentredText (g, text, p, f, c);
    };
    // Half a pixel lower and drawn first, so the legend covers all but the shadow's lower edge.
    draw (centre.translated (0.0f, 0.5f), Colour (0x90000000));
    draw (centre, legendColour);
}

} // namespace Artwork
