// The controls' film strips: knob, toggle switches and lamp.
#include "Artwork.h"

#include <cmath>

namespace Artwork
{

namespace
{
// Spun aluminium disc of radius r (editor pixels): anisotropic sheen from a light at the upper
// left and fine concentric turning marks, computed per bitmap pixel.
const Image& spunCap (float r)
{
    // Built once and kept for the life of the program, so r counts only on the first call; a later
    // call with another radius would get the first disc back. drawKnob passes 20.5 each time,
    // which keeps this valid.
    static Image cap;
    if (cap.isValid())
        return cap;
    // The disc is sized in bitmap pixels, not editor pixels: at a scale of 2, r = 20.5 gives an
    // 82-pixel square with its centre and radius both at 41.
    const int size = (int)std::ceil (2.0f * r * pixelsPerEditorPixel);
    const float centre = (float)size * 0.5f, radius = r * pixelsPerEditorPixel;
    cap = Image (Image::ARGB, size, size, true);
    // The fixed seed makes the marks and grain come out the same on each run, so regenerated
    // bitmaps do not change without a cause.
    juce::Random rng (5);
    std::vector<float> rings ((size_t)size);
    for (auto& ring : rings)
        ring = rng.nextFloat() - 0.5f;
    Image::BitmapData pixels (cap, Image::BitmapData::writeOnly);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (float)x + 0.5f - centre, dy = (float)y + 0.5f - centre;
            const float d = std::sqrt (dx * dx + dy * dy);
            // Antialiased rim, one pixel wide: with a radius of 41, a pixel 40.5 from the centre
            // is fully covered, one at 41 half covered, and one at 41.5 or beyond is skipped and
            // stays transparent from the cleared image.
            const float coverage = juce::jlimit (0.0f, 1.0f, radius - d + 0.5f);
            if (coverage <= 0.0f)
                continue;
            // Angle measured clockwise from the top, the same convention as
            // getPointOnCircumference; hence dx comes first and dy is negated.
            const float a = std::atan2 (dx, -dy);
            // Pixels at the same distance share one random value, which is what makes the marks
            // concentric. A ring is about 0.6 pixel wide, and the jmin keeps the index inside the
            // table.
            const float ring = rings[(size_t)juce::jmin ((int)(d * 1.7f), size - 1)];
            // The doubled angle gives two bright lobes, at -0.7 radian (about 40 degrees left of
            // the top) and directly opposite. The cos (a) term favours the top, then come the ring
            // and a per-pixel grain. The sum runs from about 0.28 to 0.93.
            const float sheen = 0.60f + 0.20f * std::cos (2.0f * (a + 0.7f)) + 0.08f * std::cos (a) + 0.05f * ring +
                                0.04f * (rng.nextFloat() - 0.5f);
            const float v = juce::jlimit (0.0f, 1.0f, sheen);
            pixels.setPixelColour (x, y, Colour::fromFloatRGBA (v * 0.93f, v * 0.94f, v * 0.97f, coverage));
        }
    return cap;
}
} // namespace

// Paints from the back to the front, each layer covering part of the one before, so the order of
// the blocks matters. Only the ribs and the pointer use angle (radians, clockwise from the top);
// shadow, skirt and cap stay put, as the light does not turn. makeIcon uses it as well as the
// strip.
void drawKnob (Graphics& g, juce::Point<float> c, float angle)
{
    const float r = knobRadius, capR = 20.5f;

    // Drop shadow below the knob, light from above.
    for (int i = 6; i > 0; --i)
    {
        // Each pass is an ellipse s lower and 0.4 s larger in radius than the knob. The faint
        // layers add up where they overlap, to about 35% black where all six do, and thin out
        // towards the edge.
        const float s = (float)i * 0.9f;
        g.setColour (Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.07f));
        g.fillEllipse (c.x - r - s * 0.4f, c.y - r + s * 0.6f, 2 * (r + s * 0.4f), 2 * (r + s * 0.4f));
    }

    // Skirt with fixed top lighting.
    juce::ColourGradient skirt (Colour (0xff4a4c52), c.x, c.y - r, Colour (0xff0b0b0d), c.x, c.y + r, false);
    skirt.addColour (0.45, Colour (0xff1d1e21));
    g.setGradientFill (skirt);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);

    // Grip ribs turn with the knob.
    for (int i = 0; i < 60; ++i)
    {
        // The angle includes the knob's rotation, so a rib changes brightness as it passes the
        // fixed light: its alpha is 0.13 at the top and 0.03 at the bottom.
        const float a = angle + (float)i * juce::MathConstants<float>::twoPi / 60.0f;
        const float lit = 0.5f + 0.5f * std::cos (a); // brighter towards the top
        const auto p0 = c.getPointOnCircumference (capR + 3.0f, a), p1 = c.getPointOnCircumference (r - 0.6f, a);
        g.setColour (Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 0.03f + 0.10f * lit));
        g.drawLine ({p0, p1}, 0.7f);
        // The dark groove follows its rib by 0.05 radian, about half of the 0.105 between ribs, so
        // light and dark lines alternate evenly.
        const auto q0 = c.getPointOnCircumference (capR + 3.0f, a + 0.05f),
                   q1 = c.getPointOnCircumference (r - 0.6f, a + 0.05f);
        g.setColour (Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.35f));
        g.drawLine ({q0, q1}, 0.6f);
    }
    g.setColour (Colour (0x50ffffff));
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, 2 * r - 1.0f, 2 * r - 1.0f, 0.6f);

    // Step between skirt and cap.
    g.setColour (Colour (0xff050506));
    // The disc is centred 0.4 below the cap, so once the cap is drawn over it a dark ring shows,
    // 1.2 wide at the top and 2.0 at the bottom.
    g.fillEllipse (c.x - capR - 1.6f, c.y - capR - 1.2f, 2 * capR + 3.2f, 2 * capR + 3.2f);

    // Spun cap: the same picture in every frame, since its sheen follows the light, not the knob.
    g.drawImage (spunCap (capR), Rectangle<float> (c.x - capR, c.y - capR, 2 * capR, 2 * capR));
    juce::ColourGradient capEdge (Colour (0xb0ffffff), c.x, c.y - capR, Colour (0x80000000), c.x, c.y + capR, false);
    g.setGradientFill (capEdge);
    g.drawEllipse (c.x - capR + 0.3f, c.y - capR + 0.3f, 2 * capR - 0.6f, 2 * capR - 0.6f, 0.8f);

    // Pointer: engraved into the cap and printed white on the skirt.
    const auto in0 = c.getPointOnCircumference (5.0f, angle), in1 = c.getPointOnCircumference (capR - 1.5f, angle);
    g.setColour (Colour (0xd0202226));
    g.drawLine ({in0, in1}, 2.0f);
    g.setColour (Colour (0x50ffffff));
    g.drawLine ({in0.translated (0.0f, 0.8f), in1.translated (0.0f, 0.8f)}, 0.6f);
    // Starts 2.5 outside the cap, just past the dark step, which reaches at most 2.0 beyond it.
    const auto out0 = c.getPointOnCircumference (capR + 2.5f, angle),
               out1 = c.getPointOnCircumference (r - 1.2f, angle);
    g.setColour (Colour (0xfff4f3ee));
    g.drawLine ({out0, out1}, 2.4f);
}

// Stacks the frames downwards, the lowest angle first. makePanel relies on the knob being in the
// middle of a 100-pixel frame when it places the wells and scales.
Image makeKnobStrip()
{
    constexpr int frameSize = 100; // editor pixels
    auto strip = makeImage (frameSize, frameSize * knobFrames);
    EditorGraphics eg (strip);
    for (int i = 0; i < knobFrames; ++i)
    {
        // Dividing by knobFrames - 1 puts the first frame exactly on the start angle and the last
        // exactly on the end angle. knobFrames must therefore be at least 2.
        const float t = (float)i / (float)(knobFrames - 1);
        drawKnob (eg.g, {frameSize * 0.5f, frameSize * 0.5f + (float)(i * frameSize)},
                  knobStartAngle + t * (knobEndAngle - knobStartAngle));
    }
    return strip;
}

namespace
{
// Bat-handle toggle lever. direction: -1 up, 0 pointing at the viewer, +1 down.
void drawToggleLever (Graphics& g, juce::Point<float> c, int direction, float reach)
{
    // Hex nut and threaded bushing.
    juce::Path nut;
    const float nutR = 7.5f;
    // The start angle of 30 degrees puts corners at the far left and right and flats at top and
    // bottom. At 7.5 from the centre the corners fit the 18-pixel frame, whose half width is 9.
    nut.addPolygon (c, 6, nutR, juce::MathConstants<float>::pi / 6.0f);
    g.setColour (Colour (0x70000000));
    g.fillPath (nut, juce::AffineTransform::translation (0.5f, 1.2f));
    juce::ColourGradient nutFill (Colour (0xffeeeff2), c.x - nutR, c.y - nutR, Colour (0xff5d6067), c.x + nutR,
                                  c.y + nutR, false);
    nutFill.addColour (0.5, Colour (0xffa9acb2));
    g.setGradientFill (nutFill);
    g.fillPath (nut);
    g.setColour (Colour (0xff3a3c40));
    g.strokePath (nut, juce::PathStrokeType (0.4f));
    const float bushR = 4.6f;
    juce::ColourGradient bush (Colour (0xff55585e), c.x, c.y - bushR, Colour (0xffdadce0), c.x, c.y + bushR, false);
    g.setGradientFill (bush);
    g.fillEllipse (c.x - bushR, c.y - bushR, 2 * bushR, 2 * bushR);
    g.setColour (Colour (0xff1a1b1d));
    g.fillEllipse (c.x - 2.6f, c.y - 2.6f, 5.2f, 5.2f);

    // With direction 0 the tip falls on the centre: no shaft is drawn, and the slightly larger
    // ball hides the dark hole but leaves a ring of the bushing in view.
    const auto tip = c.translated (0.0f, (float)direction * reach);
    const float tipR = direction == 0 ? 3.6f : 3.2f;
    if (direction != 0)
    {
        // Shadow of the lever on the panel, then the tapered chrome shaft.
        juce::Path shadow;
        shadow.addLineSegment ({c.translated (1.2f, 2.0f), tip.translated (1.6f, 3.0f)}, 3.2f);
        g.setColour (Colour (0x50000000));
        g.fillPath (shadow);
        g.fillEllipse (tip.x - tipR + 1.6f, tip.y - tipR + 3.0f, 2 * tipR, 2 * tipR);

        juce::Path shaft;
        // Tapers from 4 wide at the bushing to 3 at the tip. The same outline serves up and down,
        // as only the sign of tip.y - c.y differs.
        shaft.startNewSubPath (c.x - 2.0f, c.y);
        shaft.lineTo (tip.x - 1.5f, tip.y);
        shaft.lineTo (tip.x + 1.5f, tip.y);
        shaft.lineTo (c.x + 2.0f, c.y);
        shaft.closeSubPath();
        // Runs across the shaft only, so both y values can be 0; the bright stripe lies at 35% of
        // the width, left of the middle.
        juce::ColourGradient chrome (Colour (0xff6b6e75), c.x - 2.0f, 0.0f, Colour (0xff4a4d53), c.x + 2.0f, 0.0f,
                                     false);
        chrome.addColour (0.35, Colour (0xfff7f8fa));
        chrome.addColour (0.6, Colour (0xffb4b7bd));
        g.setGradientFill (chrome);
        g.fillPath (shaft);
    }
    juce::ColourGradient ball (Colour (0xffffffff), tip.x - tipR * 0.4f, tip.y - tipR * 0.5f, Colour (0xff565960),
                               tip.x + tipR, tip.y + tipR, true);
    ball.addColour (0.35, Colour (0xffc9ccd1));
    g.setGradientFill (ball);
    g.fillEllipse (tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR);
    g.setColour (Colour (0x80303236));
    g.drawEllipse (tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR, 0.4f);
}
} // namespace

// One frame per entry, from the top down in the order given. frameHeight must hold the lever and
// its shadow: with reach 13.5 in a 40-high frame, the lower shadow ends at 20 + 13.5 + 3.0 + 3.2 =
// 39.7, just inside.
Image makeSwitchStrip (std::initializer_list<int> directions, int frameHeight, float reach)
{
    constexpr int frameWidth = 18;
    auto strip = makeImage (frameWidth, frameHeight * (int)directions.size());
    EditorGraphics eg (strip);
    int row = 0;
    for (int d : directions)
        drawToggleLever (eg.g, {frameWidth * 0.5f, frameHeight * 0.5f + (float)(row++ * frameHeight)}, d, reach);
    return strip;
}

// Lamp lens, dark and lit.
Image makeLampStrip()
{
    constexpr int frameSize = 28;
    auto strip = makeImage (frameSize, frameSize * 2);
    EditorGraphics eg (strip);
    auto& g = eg.g;
    const float lensR = 9.6f;
    for (int row = 0; row < 2; ++row)
    {
        const bool lit = row == 1;
        const juce::Point<float> c (frameSize * 0.5f, frameSize * 0.5f + (float)(row * frameSize));
        if (lit)
        {
            // The glow fades to nothing at 14, half the frame, so it neither shows a cut edge nor
            // spills into the dark frame above. It goes under the lens, and only the part outside
            // the lens remains visible.
            juce::ColourGradient glow (lampRed.withAlpha (0.55f), c.x, c.y, lampRed.withAlpha (0.0f),
                                       c.x + frameSize * 0.5f, c.y, true);
            g.setGradientFill (glow);
            g.fillEllipse (c.x - frameSize * 0.5f, c.y - frameSize * 0.5f, (float)frameSize, (float)frameSize);
        }
        // The lit lens is brightest at its centre, as if lit from within; the dark one has its
        // lighter spot 2 lower.
        juce::ColourGradient lens =
            lit ? juce::ColourGradient (Colour (0xfffff3c8), c.x, c.y, Colour (0xffc41a08), c.x + lensR, c.y, true)
                : juce::ColourGradient (Colour (0xff5a1410), c.x, c.y + 2.0f, Colour (0xff1c0605), c.x + lensR, c.y,
                                        true);
        lens.addColour (0.4, lit ? Colour (0xffff5a2a) : Colour (0xff3f0e0b));
        g.setGradientFill (lens);
        g.fillEllipse (c.x - lensR, c.y - lensR, 2 * lensR, 2 * lensR);
        // Faceted dome: a few rings and a specular highlight.
        for (float rr = 2.5f; rr < lensR; rr += 2.2f)
        {
            g.setColour (Colour (lit ? 0x28ffffff : 0x14ffffff));
            g.drawEllipse (c.x - rr, c.y - rr, 2 * rr, 2 * rr, 0.5f);
        }
        juce::ColourGradient highlight (Colour (lit ? 0xd0ffffff : 0x80ffffff), c.x - 3.0f, c.y - 5.0f,
                                        Colour (0x00ffffff), c.x - 3.0f, c.y - 1.0f, false);
        g.setGradientFill (highlight);
        g.fillEllipse (c.x - 6.0f, c.y - 7.5f, 7.0f, 4.5f);
    }
    return strip;
}

} // namespace Artwork
