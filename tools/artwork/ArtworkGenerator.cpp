// Draws every bitmap of the ZT-KR3 editor: the rack faceplate, the About plate, the knob, switch
// and lamp film strips, the footer buttons and the standalone program's desktop icon. All bitmaps
// are twice their on-screen size; the drawing code works in on-screen (editor) pixels and scales by two.
//
// Usage: ztkr3_artwork <resources folder>   (writes plugin/*.png, common/*.png and desktop/com.quorvel.zt-kr3.png)

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Rectangle;

// The one factor between editor and bitmap pixels. makeImage sizes by it and EditorGraphics draws
// by it, so the two stay in step.
constexpr float pixelsPerEditorPixel = 2.0f;
constexpr int panelWidth = 1280; // editor pixels
constexpr int panelHeight = 175;
// An odd number, so that one frame, number 50, stands exactly in the middle of the travel.
constexpr int knobFrames = 101;
// The angles run clockwise from 216 to 504 degrees. The end is kept above one full turn so that a
// straight interpolation passes over the top: the middle is 2 pi, which is 12 o'clock. Each of the
// 100 steps between frames is 2.88 degrees.
constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.2f; // about 7 o'clock, radians from 12
constexpr float knobEndAngle = juce::MathConstants<float>::pi * 2.8f;   // about 5 o'clock
// The well, the scale and the knob all measure from this radius, so the printed panel and the film
// strip fit each other.
constexpr float knobRadius = 30.0f;                                     // knob skirt, editor pixels

const Colour panelColour (0xff2a2c30);
const Colour legendColour (0xffecebe6);
const Colour dimLegendColour (0xffb9b8b2);
const Colour accentColour (0xffe2572b);
const Colour lampRed (0xffff3b1f);

struct Faces
{
    juce::Typeface::Ptr bold, semibold, regular;
};
// Filled by main before the first bitmap is drawn; the drawing functions read it without a check.
Faces faces;

// Builds the typeface from the file's bytes, so the font need not be installed on the machine.
// main loads all three before it writes any bitmap, so an unreadable font ends the program with
// status 1 and leaves the existing pictures alone.
juce::Typeface::Ptr loadFace (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        std::exit (1);
    }
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// The height is in editor pixels. The kerning is a share of the height: 0.12 at height 11 adds
// about 1.3 pixels after each letter.
juce::Font font (const juce::Typeface::Ptr& face, float height, float kerning = 0.0f)
{
    juce::Font f (face);
    f.setHeight (height);
    f.setExtraKerningFactor (kerning);
    return f;
}

// The bitmap starts fully transparent, which is what leaves the surroundings of knobs, levers and
// lamps clear in the strips. The panel's 1280 by 175 becomes 2560 by 350.
Image makeImage (int editorWidth, int editorHeight)
{
    return Image (Image::ARGB, juce::roundToInt (editorWidth * pixelsPerEditorPixel),
                  juce::roundToInt (editorHeight * pixelsPerEditorPixel), true);
}

// A Graphics drawing in editor pixels on a bitmap of twice the size.
struct EditorGraphics
{
    // The scale is part of the context from the start, so a transform added later, as in makeIcon,
    // also works in editor pixels.
    explicit EditorGraphics (Image& image) : g (image)
    {
        g.setImageResamplingQuality (Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (pixelsPerEditorPixel));
    }
    Graphics g;
};

// Anodised aluminium: long horizontal brushing streaks, a little grain, applied pixel by pixel.
void brushMetal (Image& image, Rectangle<int> area, Colour base, float streakAmount, float grainAmount,
                 juce::int64 seed)
{
    // A fixed seed gives the same metal on every run, so a redrawn bitmap changes only where the
    // drawing did.
    juce::Random rng (seed);
    // This writes straight into the bitmap, so the area is in bitmap pixels, ignores clipping and
    // transforms, and must lie inside the image. It replaces what was there, so it has to come
    // before any other drawing.
    Image::BitmapData pixels (image, Image::BitmapData::readWrite);
    std::vector<float> streak ((size_t)area.getWidth());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // One offset for the whole row, which makes neighbouring rows differ slightly as brushed
        // lines do.
        const float rowShade = (rng.nextFloat() - 0.5f) * streakAmount;
        float smooth = 0.0f;
        for (auto& s : streak)
        {
            // A low-pass filter along the row: each pixel moves 4 percent of the way towards new
            // noise, so the brightness drifts over some 25 pixels and shows as a streak. It starts
            // from zero in each row, so streaks do not line up vertically.
            smooth += 0.04f * ((rng.nextFloat() - 0.5f) - smooth);
            s = smooth;
        }
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float grain = (rng.nextFloat() - 0.5f) * grainAmount;
            // The smoothing shrinks the noise to about a seventh of its spread, and the factor 6
            // brings most of it back. The grain is drawn afresh for each pixel and is not
            // smoothed.
            const float factor = 1.0f + rowShade + 6.0f * streakAmount * streak[(size_t)(x - area.getX())] + grain;
            // The limit keeps the brightness factor from going negative when large amounts are
            // asked for.
            auto c = base.withMultipliedBrightness (juce::jlimit (0.0f, 2.0f, factor));
            pixels.setPixelColour (x, y, c);
        }
    }
}

void drawCentredText (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                      Colour colour)
{
    g.setFont (f);
    // Four pixels wider than the measured text, so that rounding in the layout does not cut off
    // the last letter.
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
    // The spare width lies to the right here, so the text still begins at leftCentre.x.
    const float w = f.getStringWidthFloat (text) + 4.0f;
    const float h = f.getHeight();
    g.setColour (colour);
    g.drawText (text, Rectangle<float> (leftCentre.x, leftCentre.y - h * 0.5f, w, h), juce::Justification::centredLeft,
                false);
}

// Silk-screened legend: crisp light print with a faint dark edge below so it reads on the brushing.
void drawLegend (Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& f,
                 bool leftAligned = false)
{
    auto draw = [&] (juce::Point<float> p, Colour c)
    {
        if (leftAligned)
            drawLeftText (g, text, p, f, c);
        else
            drawCentredText (g, text, p, f, c);
    };
    // The dark copy goes first, half an editor pixel lower, which is one bitmap pixel. The light
    // copy then covers all of it but the lower edges.
    draw (centre.translated (0.0f, 0.5f), Colour (0x90000000));
    draw (centre, legendColour);
}

// Phillips rack screw in an oval slot of the rack ear.
void drawRackScrew (Graphics& g, juce::Point<float> c)
{
    // The corner radius is half the slot's height, which makes its ends half circles. The head
    // drawn over it is 14 pixels across and so overlaps the 11 pixel slot above and below, while
    // the slot shows at both sides.
    const Rectangle<float> slot (c.x - 10.0f, c.y - 5.5f, 20.0f, 11.0f);
    g.setColour (Colour (0xff0c0d0e));
    g.fillRoundedRectangle (slot, 5.5f);
    g.setColour (Colour (0x50ffffff));
    g.drawRoundedRectangle (slot.translated (0.0f, 0.6f), 5.5f, 0.6f);

    const float r = 7.0f;
    g.setColour (Colour (0x80000000));
    g.fillEllipse (c.x - r + 0.6f, c.y - r + 1.2f, 2 * r, 2 * r);
    juce::ColourGradient head (Colour (0xffe6e7ea), c.x - r * 0.6f, c.y - r * 0.7f, Colour (0xff6c6f75), c.x + r * 0.6f,
                               c.y + r, true);
    g.setGradientFill (head);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour (Colour (0xff3b3d42));
    g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 0.5f);

    // Cross recess, turned a little as a real screw would be.
    juce::Path cross;
    // The cross is built round the origin because the rotation turns about the origin. Only
    // afterwards is it moved to the screw's centre.
    cross.addRectangle (-4.2f, -0.9f, 8.4f, 1.8f);
    cross.addRectangle (-0.9f, -4.2f, 1.8f, 8.4f);
    const auto turn = juce::AffineTransform::rotation (0.35f).translated (c);
    g.setColour (Colour (0xff25272b));
    g.fillPath (cross, turn);
    // A light copy half a pixel lower, then the dark cross again on top, leaves a thin bright line
    // along the lower edges, so the recess looks cut in.
    g.setColour (Colour (0x60ffffff));
    g.fillPath (cross, turn.translated (0.0f, 0.5f));
    g.setColour (Colour (0xff25272b));
    g.fillPath (cross, turn);
}

// Recessed well under a knob: the knob sits on a dark collar.
void drawKnobWell (Graphics& g, juce::Point<float> c)
{
    // The well is 2.5 pixels wider than the skirt, so a ring of it stays visible. It runs from
    // dark at the top to lighter at the bottom, the reverse of the knob's shading, and so looks
    // hollow.
    const float r = knobRadius + 2.5f;
    juce::ColourGradient well (Colour (0xff101113), c.x, c.y - r, Colour (0xff3a3c41), c.x, c.y + r, false);
    g.setGradientFill (well);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
}

// Prints 21 ticks, with a number at every second one from 0 to 10, and the name above.
void drawKnobScale (Graphics& g, juce::Point<float> c, const juce::String& name)
{
    const auto numberFont = font (faces.semibold, 8.5f);
    for (int i = 0; i <= 20; ++i)
    {
        const float t = (float)i / 20.0f;
        // The same straight mapping from setting to angle as in makeKnobStrip. Tick 10 is halfway,
        // points straight up and carries the number 5, as does the pointer of frame 50. If either
        // mapping changes, the pointer no longer meets the numbers.
        const float a = knobStartAngle + t * (knobEndAngle - knobStartAngle);
        const bool major = (i % 2) == 0;
        const float r0 = knobRadius + 4.5f, r1 = major ? knobRadius + 10.0f : knobRadius + 7.5f;
        const auto p0 = c.getPointOnCircumference (r0, a), p1 = c.getPointOnCircumference (r1, a);
        g.setColour (major ? legendColour : dimLegendColour);
        g.drawLine ({p0, p1}, major ? 1.3f : 0.8f);
        if (major)
            drawCentredText (g, juce::String (i / 2), c.getPointOnCircumference (knobRadius + 16.0f, a), numberFont,
                             legendColour);
    }
    // The numbers sit 16 pixels outside the skirt and the name 27, which leaves room for the 5 at
    // the top of the scale.
    drawLegend (g, name, {c.x, c.y - knobRadius - 27.0f}, font (faces.bold, 11.0f, 0.12f));
}

void drawBox (Graphics& g, Rectangle<float> box)
{
    // The shadow line is drawn first and a little lower, so the light outline covers its upper
    // part.
    g.setColour (Colour (0x70000000));
    g.drawRoundedRectangle (box.translated (0.0f, 0.6f), 5.0f, 1.0f);
    g.setColour (dimLegendColour);
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
}

// Chrome bezel and dark recess that the lamp lens sits in.
void drawLampBezel (Graphics& g, Rectangle<int> lampRect)
{
    // The lamp's rectangle has the size of a frame in makeLampStrip, and both centre on it, so the
    // lens falls in the middle of the bezel.
    const auto c = lampRect.toFloat().getCentre();
    // The recess is a touch smaller than the lens radius of 9.6 in the lamp strip, so no dark gap
    // shows round the lens.
    const float outer = 12.5f, inner = 9.5f;
    g.setColour (Colour (0x90000000));
    g.fillEllipse (c.x - outer, c.y - outer + 1.0f, 2 * outer, 2 * outer);
    juce::ColourGradient ring (Colour (0xfff2f3f5), c.x, c.y - outer, Colour (0xff55585e), c.x, c.y + outer, false);
    ring.addColour (0.5, Colour (0xffa7aab0));
    g.setGradientFill (ring);
    g.fillEllipse (c.x - outer, c.y - outer, 2 * outer, 2 * outer);
    // Lit the opposite way to the outer ring, dark above and bright below, so the metal seems to
    // slope inwards.
    juce::ColourGradient innerRing (Colour (0xff50535a), c.x, c.y - inner - 1, Colour (0xffe3e4e7), c.x,
                                    c.y + inner + 1, false);
    g.setGradientFill (innerRing);
    g.fillEllipse (c.x - inner - 1.0f, c.y - inner - 1.0f, 2 * inner + 2.0f, 2 * inner + 2.0f);
    g.setColour (Colour (0xff0a0a0b));
    g.fillEllipse (c.x - inner, c.y - inner, 2 * inner, 2 * inner);
}

// Toggle-switch mounting: a shallow milled recess for the lever's travel, shadowed at its top
// edge and catching the light at its bottom edge.
void drawSwitchSlot (Graphics& g, Rectangle<int> switchRect)
{
    // A selector's 18 by 60 rectangle shrinks to a slot of 11 by 56, whose corner radius of 5.5
    // makes round ends.
    const auto r = switchRect.toFloat().reduced (3.5f, 2.0f);
    juce::ColourGradient recess (Colour (0xff141517), r.getX(), r.getY(), Colour (0xff26282c), r.getX(), r.getBottom(),
                                 false);
    g.setGradientFill (recess);
    g.fillRoundedRectangle (r, 5.5f);
    g.setColour (Colour (0x80000000));
    g.drawRoundedRectangle (r, 5.5f, 0.8f);
    // The rim is transparent down to the middle and brightens to the bottom, so only the lower
    // half of the outline catches light.
    juce::ColourGradient rim (Colour (0x00ffffff), r.getX(), r.getCentreY(), Colour (0x45ffffff), r.getX(),
                              r.getBottom(), false);
    g.setGradientFill (rim);
    g.drawRoundedRectangle (r.translated (0.0f, 0.6f), 5.5f, 0.6f);
}

// Puts a short tick and a name beside each lever position. The names are listed from the bottom
// up, and there is room for three at most, one for each height below.
void drawPositionLegends (Graphics& g, Rectangle<int> switchRect, const juce::StringArray& bottomToTop)
{
    const auto f = font (faces.semibold, 8.5f, 0.06f);
    const float x = (float)switchRect.getRight() + 4.0f;
    // For a selector from y 56 to 116 the heights are 108, 86 and 64, within 2 pixels of where the
    // lever's tip rests with a reach of 20.
    const float ys[] = {(float)switchRect.getBottom() - 8.0f, (float)switchRect.getCentreY(),
                        (float)switchRect.getY() + 8.0f};
    for (int i = 0; i < bottomToTop.size(); ++i)
    {
        g.setColour (dimLegendColour);
        g.drawLine (x, ys[i], x + 4.0f, ys[i], 1.0f);
        drawLegend (g, bottomToTop[i], {x + 7.0f, ys[i]}, f, true);
    }
}

Image makePanel()
{
    auto image = makeImage (panelWidth, panelHeight);
    // The metal fills the whole bitmap pixel by pixel, so it is laid down before the graphics
    // context is made and everything else goes over it.
    brushMetal (image, image.getBounds(), panelColour, 0.05f, 0.05f, 3);
    EditorGraphics eg (image);
    auto& g = eg.g;
    const float w = (float)panelWidth, h = (float)panelHeight;

    // Light from above: a soft vertical shading and bevelled edges.
    juce::ColourGradient shade (Colour (0x18ffffff), 0.0f, 0.0f, Colour (0x30000000), 0.0f, h, false);
    g.setGradientFill (shade);
    g.fillRect (0.0f, 0.0f, w, h);
    g.setColour (Colour (0x60ffffff));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (Colour (0x25ffffff));
    g.fillRect (0.0f, 1.0f, w, 1.0f);
    g.setColour (Colour (0xa0000000));
    g.fillRect (0.0f, h - 1.5f, w, 1.5f);
    g.setColour (Colour (0x40ffffff));
    g.fillRect (0.0f, 0.0f, 1.0f, h);
    g.setColour (Colour (0x80000000));
    g.fillRect (w - 1.0f, 0.0f, 1.0f, h);

    // Rack ears: the fold lines and two screws per side.
    for (float x : {48.0f, w - 48.0f})
    {
        g.setColour (Colour (0x70000000));
        g.fillRect (x - 1.0f, 2.0f, 1.0f, h - 4.0f);
        g.setColour (Colour (0x28ffffff));
        g.fillRect (x, 2.0f, 1.0f, h - 4.0f);
    }
    // The screws stand in the middle of each 48 pixel ear.
    for (float x : {24.0f, w - 24.0f})
        for (float y : {30.0f, h - 30.0f})
            drawRackScrew (g, {x, y});

    // Product and maker name.
    g.setFont (font (faces.bold, 34.0f, 0.02f));
    // The shadow is drawn as one word, half a pixel lower, and the two coloured parts follow on
    // top of it.
    g.setColour (Colour (0x90000000));
    g.drawText ("ZT-KR3", Rectangle<float> (85.0f, 12.5f, 130.0f, 34.0f), juce::Justification::centredLeft, false);
    g.setColour (legendColour);
    g.drawText ("ZT-", Rectangle<float> (85.0f, 12.0f, 130.0f, 34.0f), juce::Justification::centredLeft, false);
    // The second part starts where the first one ends, measured in the same font and kerning. The
    // shadow fits both parts only as long as these match.
    const float ztWidth = font (faces.bold, 34.0f, 0.02f).getStringWidthFloat ("ZT-");
    g.setColour (accentColour);
    g.drawText ("KR3", Rectangle<float> (85.0f + ztWidth, 12.0f, 100.0f, 34.0f), juce::Justification::centredLeft,
                false);
    drawLegend (g, "QUORVEL", {86.0f, 49.0f}, font (faces.bold, 9.0f, 0.45f), true);

    // POWER and PHASE groups, CAB SIM group.
    struct Group
    {
        const char* name;
        Rectangle<int> lamp, toggle;
    };
    const Group groups[] = {{"POWER", {93, 69, 28, 28}, {128, 76, 18, 40}},
                            {"PHASE", {176, 69, 28, 28}, {211, 76, 18, 40}},
                            {"CAB SIM", {1041, 69, 28, 28}, {1072, 76, 18, 40}}};
    for (const auto& grp : groups)
    {
        // The box leaves 7 pixels on either side: for POWER it runs from x 86 to 153, round a lamp
        // that starts at 93 and a toggle that ends at 146.
        const auto box = Rectangle<float> ((float)grp.lamp.getX() - 7.0f, 60.0f,
                                           (float)(grp.toggle.getRight() - grp.lamp.getX()) + 14.0f, 88.0f);
        drawBox (g, box);
        drawLampBezel (g, grp.lamp);
        drawSwitchSlot (g, grp.toggle);
        drawLegend (g, grp.name, {box.getCentreX(), 134.0f}, font (faces.bold, 10.5f, 0.12f));
    }

    // Knobs.
    const std::pair<const char*, int> knobs[] = {
        {"LEVEL", 256}, {"TREBLE", 358}, {"BASS", 461}, {"DRIVE", 563}, {"MIX", 1118}};
    for (const auto& [name, x] : knobs)
    {
        // Half a frame to the right is where makeKnobStrip centres its knob, so LEVEL turns about
        // x 306.
        const juce::Point<float> c ((float)x + 50.0f, 90.0f);
        drawKnobWell (g, c);
        drawKnobScale (g, c, name);
    }

    // AMPLIFIER SETUP frame with the three selectors.
    const Rectangle<float> frame (680.0f, 30.0f, 344.0f, 118.0f);
    const auto titleFont = font (faces.bold, 10.5f, 0.18f);
    const juce::String title ("AMPLIFIER SETUP");
    // The extra 14 pixels leave a gap of 7 between the title and the frame's line on each side.
    const float titleWidth = titleFont.getStringWidthFloat (title) + 14.0f;
    {
        // The title's place is cut out of the clip region, so the frame's line breaks there and
        // the metal shows through behind the words. The block ends before the title is drawn; with
        // the cut still in force the title would be invisible.
        juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (
            Rectangle<float> (frame.getCentreX() - titleWidth * 0.5f, frame.getY() - 8.0f, titleWidth, 16.0f)
                .toNearestInt());
        drawBox (g, frame);
    }
    drawLegend (g, title, {frame.getCentreX(), frame.getY()}, titleFont);

    struct Selector
    {
        const char* name;
        int x;
        juce::StringArray legends;
    };
    // The legends are in the bottom-to-top order that drawPositionLegends expects.
    const Selector selectors[] = {{"MIC", 701, {"CLASIC", "CENTER", "OFF AXIS"}},
                                  {"MOD", 823, {"CLEAN", "HI GAIN", "HOT WIRED"}},
                                  {"AMP", 944, {"TWEED", "BRITISH", "CALI"}}};
    for (const auto& s : selectors)
    {
        // The same 18 by 60 as a frame of the three-position strip, so lever and slot share a
        // centre.
        const Rectangle<int> r (s.x, 56, 18, 60);
        drawSwitchSlot (g, r);
        drawPositionLegends (g, r, s.legends);
        drawLegend (g, s.name, {(float)r.getCentreX(), 134.0f}, font (faces.bold, 10.5f, 0.12f));
    }
    return image;
}

// Spun aluminium disc of radius r (editor pixels): anisotropic sheen from a light at the upper
// left and fine concentric turning marks, computed per bitmap pixel.
const Image& spunCap (float r)
{
    static Image cap;
    if (cap.isValid())
        return cap;
    // A cap radius of 20.5 gives a bitmap of 82 by 82 with the centre at 41.
    const int size = (int)std::ceil (2.0f * r * pixelsPerEditorPixel);
    const float centre = (float)size * 0.5f, radius = r * pixelsPerEditorPixel;
    cap = Image (Image::ARGB, size, size, true);
    juce::Random rng (5);
    std::vector<float> rings ((size_t)size);
    // One random brightness per ring. It is looked up by distance from the centre, so it is the
    // same all the way round and reads as a turning mark.
    for (auto& ring : rings)
        ring = rng.nextFloat() - 0.5f;
    Image::BitmapData pixels (cap, Image::BitmapData::writeOnly);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // The half pixel measures from the middle of each pixel, which keeps the disc
            // symmetrical.
            const float dx = (float)x + 0.5f - centre, dy = (float)y + 0.5f - centre;
            const float d = std::sqrt (dx * dx + dy * dy);
            // Smooths the rim over one pixel: at radius 41 a pixel at distance 40.5 is fully
            // covered, at 41 half and at 41.5 not at all.
            const float coverage = juce::jlimit (0.0f, 1.0f, radius - d + 0.5f);
            if (coverage <= 0.0f)
                continue;
            // With the arguments in this order the angle runs clockwise from 12 o'clock, like the
            // angles used for the knob.
            const float a = std::atan2 (dx, -dy);
            // Each ring is about 0.6 bitmap pixels wide. The largest index reached is 70 with 82
            // entries, and the limit covers other radii.
            const float ring = rings[(size_t)juce::jmin ((int)(d * 1.7f), size - 1)];
            // The doubled angle gives two bright fans opposite each other, at the upper left, 40
            // degrees before 12 o'clock, and at the lower right. The single cosine makes the top a
            // little brighter than the bottom, and ring and noise add fine texture.
            const float sheen = 0.60f + 0.20f * std::cos (2.0f * (a + 0.7f)) + 0.08f * std::cos (a) + 0.05f * ring +
                                0.04f * (rng.nextFloat() - 0.5f);
            const float v = juce::jlimit (0.0f, 1.0f, sheen);
            pixels.setPixelColour (x, y, Colour::fromFloatRGBA (v * 0.93f, v * 0.94f, v * 0.97f, coverage));
        }
    return cap;
}

// One knob frame: a black ribbed skirt with a spun aluminium cap and a white pointer line.
void drawKnob (Graphics& g, juce::Point<float> c, float angle)
{
    const float r = knobRadius, capR = 20.5f;

    // Drop shadow below the knob, light from above.
    for (int i = 6; i > 0; --i)
    {
        // Six ellipses from the widest to the narrowest, each 7 percent black. They add up to
        // about 35 percent where all overlap and thin out towards the edge, which looks like a
        // soft blur. The widest reaches 7.6 pixels below the skirt, well inside the 100 pixel
        // frame.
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
        // Sixty ribs stand 6 degrees apart and start from the pointer's angle, so they move with
        // it.
        const float a = angle + (float)i * juce::MathConstants<float>::twoPi / 60.0f;
        // The light depends on where a rib is now, not on which rib it is, so the top stays bright
        // in every frame while the ribs pass under it.
        const float lit = 0.5f + 0.5f * std::cos (a); // brighter towards the top
        const auto p0 = c.getPointOnCircumference (capR + 3.0f, a), p1 = c.getPointOnCircumference (r - 0.6f, a);
        g.setColour (Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 0.03f + 0.10f * lit));
        g.drawLine ({p0, p1}, 0.7f);
        // The groove lies 0.05 radians, close to 3 degrees, further on. That is about half the rib
        // spacing, so light and dark lines alternate evenly.
        const auto q0 = c.getPointOnCircumference (capR + 3.0f, a + 0.05f),
                   q1 = c.getPointOnCircumference (r - 0.6f, a + 0.05f);
        g.setColour (Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.35f));
        g.drawLine ({q0, q1}, 0.6f);
    }
    g.setColour (Colour (0x50ffffff));
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, 2 * r - 1.0f, 2 * r - 1.0f, 0.6f);

    // Step between skirt and cap.
    g.setColour (Colour (0xff050506));
    // The dark disc is 1.6 pixels larger than the cap all round and sits 0.4 lower, so the step
    // looks deeper on the shaded side.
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
    const auto out0 = c.getPointOnCircumference (capR + 2.5f, angle),
               out1 = c.getPointOnCircumference (r - 1.2f, angle);
    g.setColour (Colour (0xfff4f3ee));
    g.drawLine ({out0, out1}, 2.4f);
}

// Stacks the frames from top to bottom, from the lowest setting to the highest, in a bitmap of 200
// by 20200 pixels.
Image makeKnobStrip()
{
    constexpr int frameSize = 100; // editor pixels
    auto strip = makeImage (frameSize, frameSize * knobFrames);
    EditorGraphics eg (strip);
    for (int i = 0; i < knobFrames; ++i)
    {
        // Dividing by one less than the number of frames puts frame 0 exactly on the start angle
        // and frame 100 exactly on the end angle.
        const float t = (float)i / (float)(knobFrames - 1);
        // All frames are drawn through one context without clipping between them, so a knob with
        // its shadow has to fit its own 100 pixels.
        drawKnob (eg.g, {frameSize * 0.5f, frameSize * 0.5f + (float)(i * frameSize)},
                  knobStartAngle + t * (knobEndAngle - knobStartAngle));
    }
    return strip;
}

// Bat-handle toggle lever. direction: -1 up, 0 pointing at the viewer, +1 down.
void drawToggleLever (Graphics& g, juce::Point<float> c, int direction, float reach)
{
    // Hex nut and threaded bushing.
    juce::Path nut;
    const float nutR = 7.5f;
    // The nut and bushing are the same in every position; only what follows depends on the
    // direction.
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

    // Direction 0 leaves the tip on the centre, where the ball hides most of the bushing.
    const auto tip = c.translated (0.0f, (float)direction * reach);
    // The ball is larger in the middle position, where the lever points at the viewer and its end
    // is nearer.
    const float tipR = direction == 0 ? 3.6f : 3.2f;
    // In the middle position the shaft would have no length, so it and its shadow are left out.
    if (direction != 0)
    {
        // Shadow of the lever on the panel, then the tapered chrome shaft.
        juce::Path shadow;
        shadow.addLineSegment ({c.translated (1.2f, 2.0f), tip.translated (1.6f, 3.0f)}, 3.2f);
        g.setColour (Colour (0x50000000));
        g.fillPath (shadow);
        g.fillEllipse (tip.x - tipR + 1.6f, tip.y - tipR + 3.0f, 2 * tipR, 2 * tipR);

        juce::Path shaft;
        // The shaft narrows from 4 pixels at the bushing to 3 at the tip.
        shaft.startNewSubPath (c.x - 2.0f, c.y);
        shaft.lineTo (tip.x - 1.5f, tip.y);
        shaft.lineTo (tip.x + 1.5f, tip.y);
        shaft.lineTo (c.x + 2.0f, c.y);
        shaft.closeSubPath();
        // The gradient runs across the shaft and not along it, so the same colours serve a lever
        // pointing up or down.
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

// Makes one frame for each direction, from top to bottom in the order of the list. The reach plus
// the tip's radius must stay below half the frame height, or the lever runs into the next frame:
// 20 + 3.2 fits in 30, and 13.5 + 3.2 in 20.
Image makeSwitchStrip (std::initializer_list<int> directions, int frameHeight, float reach)
{
    constexpr int frameWidth = 18;
    auto strip = makeImage (frameWidth, frameHeight * (int)directions.size());
    EditorGraphics eg (strip);
    int row = 0;
    // The row advances inside the call, once per lever.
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
            // The glow fades to nothing at 14 pixels, half the frame, so it ends without a visible
            // edge and does not spill into the dark frame above.
            juce::ColourGradient glow (lampRed.withAlpha (0.55f), c.x, c.y, lampRed.withAlpha (0.0f),
                                       c.x + frameSize * 0.5f, c.y, true);
            g.setGradientFill (glow);
            g.fillEllipse (c.x - frameSize * 0.5f, c.y - frameSize * 0.5f, (float)frameSize, (float)frameSize);
        }
        // The lit lens is brightest at its centre. The dark one has its lighter spot 2 pixels
        // lower, as if some light reached the far side of the dome.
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
        // The highlight fades downwards and lies up and to the left, in keeping with the light
        // from above on the panel.
        juce::ColourGradient highlight (Colour (lit ? 0xd0ffffff : 0x80ffffff), c.x - 3.0f, c.y - 5.0f,
                                        Colour (0x00ffffff), c.x - 3.0f, c.y - 1.0f, false);
        g.setGradientFill (highlight);
        g.fillEllipse (c.x - 6.0f, c.y - 7.5f, 7.0f, 4.5f);
    }
    return strip;
}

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
        // The pressed copy sits 0.8 pixels lower and is drawn at 70 percent opacity, so the button
        // seems to sink.
        const float y0 = (float)(row * height) + (pressed ? 0.8f : 0.0f);
        const float alpha = pressed ? 0.7f : 1.0f;
        const juce::Point<float> mark (12.0f, y0 + 13.5f);
        g.setColour (accentColour.withMultipliedAlpha (alpha));
        // The circle and the short stroke across its lower right together form a letter Q.
        g.drawEllipse (mark.x - 7.0f, mark.y - 7.0f, 14.0f, 14.0f, 2.2f);
        g.drawLine (mark.x + 2.5f, mark.y + 2.5f, mark.x + 7.5f, mark.y + 7.5f, 2.2f);
        g.setColour (legendColour.withMultipliedAlpha (alpha));
        g.setFont (font (faces.bold, 16.0f, 0.28f));
        g.drawText ("QUORVEL", Rectangle<float> (25.0f, y0, 90.0f, (float)height), juce::Justification::centredLeft,
                    false);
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
        const juce::Point<float> c (width * 0.5f, (float)(row * height) + height * 0.5f);
        juce::Path gear;
        constexpr int teeth = 8;
        // Four points for each of the eight teeth, 11.25 degrees apart: two on the outer radius of
        // 8 and two on the inner one of 6. Points 0 and 1 are the top of a tooth, points 2 and 3
        // the gap after it.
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
        // With the even-odd rule the circle inside the gear counts as outside the shape, so the
        // hub becomes a transparent hole instead of being filled over.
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
    auto image = makeImage (panelWidth, panelHeight);
    // A lighter base and weaker streaks than on the front panel, with a seed of its own so that
    // the two textures differ. As there, the metal goes first.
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
    // Starts after the measured width of the first part, in the same font as set above.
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
    // The lines are broken by hand and drawn one by one, 18 pixels apart. The second number is the
    // baseline, not the top as in the rectangles used elsewhere. A text wider than 520 would wrap
    // onto the line below it.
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
    // This block is set flush right, so its lines share the right edge at x 1230 whatever their
    // length.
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
    // The metal gets a bitmap of its own because brushMetal writes pixels directly and cannot
    // follow a rounded outline. It is then drawn through the clip, at one bitmap pixel to one.
    auto metal = makeImage (size, size);
    brushMetal (metal, metal.getBounds(), panelColour, 0.05f, 0.04f, 23);
    auto image = makeImage (size, size);
    EditorGraphics eg (image);
    auto& g = eg.g;
    juce::Path plate;
    plate.addRoundedRectangle (4.0f, 4.0f, size - 8.0f, size - 8.0f, 18.0f);
    // The clip is lifted again before the border is drawn. The line lies half inside and half
    // outside the outline, and the outer half would be cut off otherwise.
    g.saveState();
    g.reduceClipRegion (plate, juce::AffineTransform());
    g.drawImage (metal, Rectangle<float> (0.0f, 0.0f, (float)size, (float)size));
    g.restoreState();
    g.setColour (accentColour);
    g.strokePath (plate, juce::PathStrokeType (2.5f));

    constexpr float knobScale = 1.45f;
    // Scaling about the icon's centre keeps the knob in the middle. Its skirt grows from a radius
    // of 30 to 43.5, inside a plate that reaches 60 from the centre. The border is already drawn
    // and keeps its width.
    g.addTransform (juce::AffineTransform::scale (knobScale, knobScale, size * 0.5f, size * 0.5f));
    // Setting 7 of 10, which points about 58 degrees past 12 o'clock.
    drawKnob (g, {size * 0.5f, size * 0.5f}, knobStartAngle + 0.7f * (knobEndAngle - knobStartAngle));
    return image;
}

void writePng (const Image& image, const juce::File& file)
{
    // JUCE's file stream writes on from the end of an existing file, so the old bitmap is removed
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The first failure ends the program with status 1; bitmaps written before it stay in place.
    if (!out.openedOk() || !png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        std::exit (1);
    }
    // The size is printed in bitmap pixels, twice the editor's, so the panel shows as 2560x350.
    std::cout << file.getFileName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ztkr3_artwork <resources folder>\n";
        return 2;
    }
    // Kept for the whole of main, so JUCE is set up before the fonts load and shut down after the
    // last bitmap.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // The folder is fixed when the program is built, unlike the resources folder, which comes from
    // the command line.
    const juce::File fonts (QVR_ARTWORK_FONT_DIR);
    // The typefaces have to be in place before any of the make functions below. The semibold one
    // is read from the resources folder, so common must already exist with that font in it, and no
    // step here creates it.
    faces.bold = loadFace (fonts.getChildFile ("SourceSansPro-Bold.otf"));
    faces.semibold = loadFace (resources.getChildFile ("common/source_sans_pro.otf"));
    faces.regular = loadFace (fonts.getChildFile ("SourceSansPro-Regular.otf"));

    const auto plugin = resources.getChildFile ("plugin"), common = resources.getChildFile ("common");
    plugin.createDirectory();
    writePng (makePanel(), plugin.getChildFile ("Background.png"));
    writePng (makeAbout(), plugin.getChildFile ("About.png"));
    writePng (makeKnobStrip(), plugin.getChildFile ("Knob.png"));
    // The frame heights, 60 and 40, are those of the slots that makePanel draws for the selectors
    // and for the toggles.
    writePng (makeSwitchStrip ({-1, 0, 1}, 60, 20.0f), plugin.getChildFile ("SwitchB.png"));
    writePng (makeSwitchStrip ({-1, 1}, 40, 13.5f), plugin.getChildFile ("SwitchA.png"));
    writePng (makeLampStrip(), plugin.getChildFile ("LED.png"));
    writePng (makeBanner(), common.getChildFile ("banner.png"));
    writePng (makeGear(), common.getChildFile ("settings.png"));
    resources.getChildFile ("desktop").createDirectory();
    writePng (makeIcon(), resources.getChildFile ("desktop/com.quorvel.zt-kr3.png"));
    return 0;
}
