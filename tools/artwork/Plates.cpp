// The footer buttons, the About plate and the desktop icon.
#include "Artwork.h"

#include <cmath>

namespace Artwork
{

// Footer banner: the maker's word mark, normal and pressed.
Image makeBanner()
{
    constexpr int width = 171, height = 27;
    auto image = makeImage (width, height * 2);
    EditorGraphics eg (image);
    auto& g = eg.g;
    for (int row = 0; row < 2; ++row)
    {
        const bool pressed = row == 1;
        // The pressed row is drawn 0.8 lower and fainter, so the whole mark seems to sink. Each
        // coordinate below is derived from y0, or from mark, which contains it; anything added
        // should be too, or it will stay still while the rest moves.
        const float y0 = (float)(row * height) + (pressed ? 0.8f : 0.0f);
        const float alpha = pressed ? 0.7f : 1.0f;
        const juce::Point<float> mark (12.0f, y0 + 13.5f);
        g.setColour (accentColour.withMultipliedAlpha (alpha));
        // A ring with a short diagonal stroke across its lower right edge: the stroke starts 3.5
        // from the centre, inside the ring of radius 7, and ends 10.6 away, outside it.
        g.drawEllipse (mark.x - 7.0f, mark.y - 7.0f, 14.0f, 14.0f, 2.2f);
        g.drawLine (mark.x + 2.5f, mark.y + 2.5f, mark.x + 7.5f, mark.y + 7.5f, 2.2f);
        g.setColour (legendColour.withMultipliedAlpha (alpha));
        g.setFont (font (faces.bold, 16.0f, 0.28f));
        g.drawText ("QUORVEL", Rectangle<float> (25.0f, y0, 90.0f, (float)height), juce::Justification::centredLeft,
                    false);
        // The smaller words are fainter still: 0.8 in the normal row and 0.7 * 0.8 = 0.56 in the
        // pressed one, on top of the colour's own alpha.
        g.setColour (dimLegendColour.withMultipliedAlpha (alpha * 0.8f));
        g.setFont (font (faces.regular, 9.0f, 0.12f));
        g.drawText ("AUDIO TOOLS", Rectangle<float> (112.0f, y0 + 1.5f, 58.0f, (float)height),
                    juce::Justification::centredLeft, false);
    }
    return image;
}

// Footer gear button, normal and pressed.
Image makeGear()
{
    constexpr int width = 23, height = 27;
    auto image = makeImage (width, height * 2);
    EditorGraphics eg (image);
    auto& g = eg.g;
    for (int row = 0; row < 2; ++row)
    {
        const bool pressed = row == 1;
        // Both rows have the gear in the same place; unlike the banner, the pressed state shows by
        // colour alone.
        const juce::Point<float> c (width * 0.5f, (float)(row * height) + height * 0.5f);
        juce::Path gear;
        constexpr int teeth = 8;
        // Four points make up a tooth and its gap, 32 in all and 11.25 degrees apart. Points 0 and
        // 1 lie on the outer radius of 8, points 2 and 3 on the inner one of 6, so the steps
        // between the pairs form the sloping flanks.
        for (int i = 0; i < teeth * 4; ++i)
        {
            const float a = (float)i * juce::MathConstants<float>::twoPi / (teeth * 4);
            const float r = (i % 4 == 0 || i % 4 == 1) ? 8.0f : 6.0f;
            const auto p = c.getPointOnCircumference (r, a);
            if (i == 0)
                gear.startNewSubPath (p);
            else
                gear.lineTo (p);
        }
        gear.closeSubPath();
        gear.addEllipse (c.x - 2.8f, c.y - 2.8f, 5.6f, 5.6f);
        // Under the even-odd rule the circle inside the outline counts as a hole, whichever way
        // the two shapes are wound. Without this line the hub could be filled in.
        gear.setUsingNonZeroWinding (false);
        g.setColour (pressed ? accentColour : Colour (0xffc9c8c3));
        g.fillPath (gear);
    }
    return image;
}

// The About plate: a light brushed face with product, description and credits; the top-right
// corner stays free for the version line the editor prints there.
Image makeAbout()
{
    // Same size as the faceplate from makePanel, so that it can cover the whole of it.
    auto image = makeImage (panelWidth, panelHeight);
    brushMetal (image, image.getBounds(), Colour (0xffd9d9d5), 0.02f, 0.025f, 11);
    EditorGraphics eg (image);
    auto& g = eg.g;
    const float w = (float)panelWidth, h = (float)panelHeight;
    juce::ColourGradient shade (Colour (0x20ffffff), 0.0f, 0.0f, Colour (0x22000000), 0.0f, h, false);
    g.setGradientFill (shade);
    g.fillRect (0.0f, 0.0f, w, h);
    g.setColour (Colour (0x90ffffff));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (Colour (0x60000000));
    g.fillRect (0.0f, h - 1.5f, w, 1.5f);

    const Colour ink (0xff1d1e21), softInk (0xff4a4b4f);
    g.setFont (font (faces.bold, 56.0f, 0.02f));
    g.setColour (ink);
    g.drawText ("ZT-", Rectangle<float> (90.0f, 22.0f, 200.0f, 60.0f), juce::Justification::centredLeft, false);
    g.setColour (accentColour);
    // The start of the second part is the left edge plus the measured width of the first. The font
    // given here must equal the one set above, or the name gets a gap or an overlap.
    g.drawText (
        "KR3",
        Rectangle<float> (90.0f + font (faces.bold, 56.0f, 0.02f).getStringWidthFloat ("ZT-"), 22.0f, 200.0f, 60.0f),
        juce::Justification::centredLeft, false);
    g.setColour (softInk);
    g.setFont (font (faces.bold, 12.0f, 0.3f));
    g.drawText ("AMPLIFIER & DRIVE SIMULATOR", Rectangle<float> (92.0f, 84.0f, 300.0f, 16.0f),
                juce::Justification::centredLeft, false);

    g.setColour (accentColour);
    g.fillRect (92.0f, 108.0f, 40.0f, 2.0f);

    g.setColour (ink);
    g.setFont (font (faces.regular, 12.5f));
    // The paragraph is broken by hand into four calls with baselines 18 apart: 44, 62, 80 and 98.
    // A line wider than 520 would wrap into that spacing and run into the next one, so changed
    // wording may have to be divided anew.
    g.drawMultiLineText ("A one-unit amplifier and drive for guitar and bass. Six modelled op-amp stages,", 420, 44,
                         520);
    g.drawMultiLineText ("a five-pole passive tone stack and three amp, drive and microphone voicings,", 420, 62, 520);
    g.drawMultiLineText ("all computed at up to four times the host sample rate, then blended with the", 420, 80, 520);
    g.drawMultiLineText ("dry signal. Every path is 32 samples late, so parallel chains stay aligned.", 420, 98, 520);

    g.setColour (softInk);
    g.setFont (font (faces.semibold, 10.5f, 0.08f));
    g.drawText ("CIRCUIT MODELLING & DSP  QUORVEL AUDIO LAB", Rectangle<float> (420.0f, 120.0f, 420.0f, 14.0f),
                juce::Justification::centredLeft, false);
    g.drawText ("PANEL DESIGN  QUORVEL INDUSTRIAL DESIGN", Rectangle<float> (420.0f, 135.0f, 420.0f, 14.0f),
                juce::Justification::centredLeft, false);

    g.setColour (ink);
    g.setFont (font (faces.bold, 16.0f, 0.28f));
    // This and the two texts below share the right edge at 1040 + 190 = 1230 and are aligned to
    // it, so their lengths may change freely.
    g.drawText ("QUORVEL", Rectangle<float> (1040.0f, 110.0f, 190.0f, 20.0f), juce::Justification::centredRight, false);
    g.setColour (softInk);
    g.setFont (font (faces.semibold, 10.5f, 0.06f));
    g.drawText ("quorvel.com", Rectangle<float> (1040.0f, 131.0f, 190.0f, 14.0f), juce::Justification::centredRight,
                false);
    g.setFont (font (faces.regular, 9.0f));
    g.drawText ("Click anywhere to close", Rectangle<float> (1040.0f, 147.0f, 190.0f, 12.0f),
                juce::Justification::centredRight, false);
    return image;
}

// The desktop icon, 256 pixels square: a knob on a rounded square of the panel's brushed metal.
Image makeIcon()
{
    constexpr int size = 128; // editor pixels
    // brushMetal fills a rectangle, not a rounded shape. The metal is therefore made in an image
    // of its own and then copied through a clip.
    auto metal = makeImage (size, size);
    brushMetal (metal, metal.getBounds(), panelColour, 0.05f, 0.04f, 23);
    auto image = makeImage (size, size);
    EditorGraphics eg (image);
    auto& g = eg.g;
    juce::Path plate;
    plate.addRoundedRectangle (4.0f, 4.0f, size - 8.0f, size - 8.0f, 18.0f);
    // The clip must be gone before the border is drawn: a stroke is centred on the outline, and
    // the outer 1.25 of its 2.5 would be cut off.
    g.saveState();
    g.reduceClipRegion (plate, juce::AffineTransform());
    g.drawImage (metal, Rectangle<float> (0.0f, 0.0f, (float)size, (float)size));
    g.restoreState();
    g.setColour (accentColour);
    g.strokePath (plate, juce::PathStrokeType (2.5f));

    constexpr float knobScale = 1.45f;
    // drawKnob has a fixed size, so the drawing is scaled instead, about the centre so that the
    // knob stays in the middle. The transform stays on the context; anything drawn after it would
    // be enlarged too.
    g.addTransform (juce::AffineTransform::scale (knobScale, knobScale, size * 0.5f, size * 0.5f));
    // The pointer stands at 70% of the sweep, which is 7 on the panel's scale.
    drawKnob (g, {size * 0.5f, size * 0.5f}, knobStartAngle + 0.7f * (knobEndAngle - knobStartAngle));
    return image;
}

} // namespace Artwork
