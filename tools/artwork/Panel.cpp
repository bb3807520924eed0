// The rack faceplate: brushed metal, rack ears, legends, and the wells the controls sit in.
#include "Artwork.h"

#include <cmath>

namespace Artwork
{

namespace
{
// Phillips rack screw in an oval slot of the rack ear.
void drawRackScrew (Graphics& g, juce::Point<float> c)
{
    // The corner radius is half the height of 11, which makes the ends full half circles. The slot
    // is wider than the 14-wide head, so 3 of dark shows on either side.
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
    // The cross is built around the origin so that the rotation turns it about its own middle;
    // only then does the transform move it to c.
    cross.addRectangle (-4.2f, -0.9f, 8.4f, 1.8f);
    cross.addRectangle (-0.9f, -4.2f, 1.8f, 8.4f);
    const auto turn = juce::AffineTransform::rotation (0.35f).translated (c);
    g.setColour (Colour (0xff25272b));
    g.fillPath (cross, turn);
    g.setColour (Colour (0x60ffffff));
    // The light copy lies half a unit straight down, as this shift is applied after the rotation.
    // The dark fill that follows covers all but its lower edges.
    g.fillPath (cross, turn.translated (0.0f, 0.5f));
    g.setColour (Colour (0xff25272b));
    g.fillPath (cross, turn);
}

// Recessed well under a knob: the knob sits on a dark collar.
void drawKnobWell (Graphics& g, juce::Point<float> c)
{
    // Reaches 2.5 beyond the knob. Dark at the top and lighter at the bottom, the reverse of the
    // knob's skirt, so it reads as a hollow rather than a bump.
    const float r = knobRadius + 2.5f;
    juce::ColourGradient well (Colour (0xff101113), c.x, c.y - r, Colour (0xff3a3c41), c.x, c.y + r, false);
    g.setGradientFill (well);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
}

// Marks 21 ticks in half steps from 0 to 10, with a numeral at each whole one. Its angles use the
// same formula and constants as makeKnobStrip, so the pointer of a drawn frame meets the scale; a
// change to one sweep has to be made in both. For example, i = 10 gives t = 0.5, the middle of the
// sweep, and the numeral 5.
void drawKnobScale (Graphics& g, juce::Point<float> c, const juce::String& name)
{
    const auto numberFont = font (faces.semibold, 8.5f);
    for (int i = 0; i <= 20; ++i)
    {
        const float t = (float)i / 20.0f;
        const float a = knobStartAngle + t * (knobEndAngle - knobStartAngle);
        const bool major = (i % 2) == 0;
        // Ticks begin 2 outside the well's edge and end at 10 or 7.5 from the knob, which leaves
        // room for the numerals centred at 16.
        const float r0 = knobRadius + 4.5f, r1 = major ? knobRadius + 10.0f : knobRadius + 7.5f;
        const auto p0 = c.getPointOnCircumference (r0, a), p1 = c.getPointOnCircumference (r1, a);
        g.setColour (major ? legendColour : dimLegendColour);
        g.drawLine ({p0, p1}, major ? 1.3f : 0.8f);
        if (major)
            drawCentredText (g, juce::String (i / 2), c.getPointOnCircumference (knobRadius + 16.0f, a), numberFont,
                             legendColour);
    }
    drawLegend (g, name, {c.x, c.y - knobRadius - 27.0f}, font (faces.bold, 11.0f, 0.12f));
}

void drawBox (Graphics& g, Rectangle<float> box)
{
    g.setColour (Colour (0x70000000));
    g.drawRoundedRectangle (box.translated (0.0f, 0.6f), 5.0f, 1.0f);
    g.setColour (dimLegendColour);
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
}

// Chrome bezel and dark recess that the lamp lens sits in.
void drawLampBezel (Graphics& g, Rectangle<int> lampRect)
{
    // Only the centre of the rectangle is used, so it must match the lens's place in the 28-pixel
    // lamp frame, which is also the middle.
    const auto c = lampRect.toFloat().getCentre();
    // The lens from makeLampStrip has a radius of 9.6 and thus just covers this 9.5 hole, leaving
    // no dark gap around it.
    const float outer = 12.5f, inner = 9.5f;
    g.setColour (Colour (0x90000000));
    g.fillEllipse (c.x - outer, c.y - outer + 1.0f, 2 * outer, 2 * outer);
    juce::ColourGradient ring (Colour (0xfff2f3f5), c.x, c.y - outer, Colour (0xff55585e), c.x, c.y + outer, false);
    ring.addColour (0.5, Colour (0xffa7aab0));
    g.setGradientFill (ring);
    g.fillEllipse (c.x - outer, c.y - outer, 2 * outer, 2 * outer);
    // The inner ring's gradient runs the other way from the outer one, dark above and light below,
    // so the metal seems to slope inwards.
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
    // An 18 by 60 switch leaves a slot of 11 by 56, whose 5.5 corner radius rounds the ends fully.
    const auto r = switchRect.toFloat().reduced (3.5f, 2.0f);
    juce::ColourGradient recess (Colour (0xff141517), r.getX(), r.getY(), Colour (0xff26282c), r.getX(), r.getBottom(),
                                 false);
    g.setGradientFill (recess);
    g.fillRoundedRectangle (r, 5.5f);
    g.setColour (Colour (0x80000000));
    g.drawRoundedRectangle (r, 5.5f, 0.8f);
    // The rim light is transparent down to the middle of the slot, so only the lower half of the
    // outline brightens.
    juce::ColourGradient rim (Colour (0x00ffffff), r.getX(), r.getCentreY(), Colour (0x45ffffff), r.getX(),
                              r.getBottom(), false);
    g.setGradientFill (rim);
    g.drawRoundedRectangle (r.translated (0.0f, 0.6f), 5.5f, 0.6f);
}

// The first legend belongs to the bottom position. There are three heights, so the array may hold
// at most three entries. For a 60-high switch at y = 56 the ticks are at 108, 86 and 64, close to
// the lever tips at 106, 86 and 66.
void drawPositionLegends (Graphics& g, Rectangle<int> switchRect, const juce::StringArray& bottomToTop)
{
    const auto f = font (faces.semibold, 8.5f, 0.06f);
    const float x = (float)switchRect.getRight() + 4.0f;
    const float ys[] = {(float)switchRect.getBottom() - 8.0f, (float)switchRect.getCentreY(),
                        (float)switchRect.getY() + 8.0f};
    for (int i = 0; i < bottomToTop.size(); ++i)
    {
        g.setColour (dimLegendColour);
        g.drawLine (x, ys[i], x + 4.0f, ys[i], 1.0f);
        drawLegend (g, bottomToTop[i], {x + 7.0f, ys[i]}, f, true);
    }
}
} // namespace

// Paints the parts of the faceplate that do not move. The places of knobs, switches and lamps are
// fixed here in editor pixels, and their sizes have to agree with the frames of the strips in
// Controls.cpp. The metal goes on first, since all the rest is laid over it.
Image makePanel()
{
    auto image = makeImage (panelWidth, panelHeight);
    brushMetal (image, image.getBounds(), panelColour, 0.05f, 0.05f, 3);
    EditorGraphics eg (image);
    auto& g = eg.g;
    const float w = (float)panelWidth, h = (float)panelHeight;

    // Light from above: a soft vertical shading and bevelled edges.
    juce::ColourGradient shade (Colour (0x18ffffff), 0.0f, 0.0f, Colour (0x30000000), 0.0f, h, false);
    g.setGradientFill (shade);
    g.fillRect (0.0f, 0.0f, w, h);
    // The top and left edges are lightened and the bottom and right ones darkened, which gives the
    // plate its thickness.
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
        // A dark line directly beside a light one reads as a crease. At 48 from each edge it
        // bounds the ear, and the screws at 24 sit in the ear's middle.
        g.setColour (Colour (0x70000000));
        g.fillRect (x - 1.0f, 2.0f, 1.0f, h - 4.0f);
        g.setColour (Colour (0x28ffffff));
        g.fillRect (x, 2.0f, 1.0f, h - 4.0f);
    }
    for (float x : {24.0f, w - 24.0f})
        for (float y : {30.0f, h - 30.0f})
            drawRackScrew (g, {x, y});

    // Product and maker name.
    g.setFont (font (faces.bold, 34.0f, 0.02f));
    // The shadow is the whole name in one piece, half a unit lower; the two coloured parts then
    // cover it.
    g.setColour (Colour (0x90000000));
    g.drawText ("ZT-KR3", Rectangle<float> (85.0f, 12.5f, 130.0f, 34.0f), juce::Justification::centredLeft, false);
    g.setColour (legendColour);
    g.drawText ("ZT-", Rectangle<float> (85.0f, 12.0f, 130.0f, 34.0f), juce::Justification::centredLeft, false);
    // Measured with the same font as the text, so that the second part starts where the first
    // ends. A new size has to be entered in both calls.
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
        // The box follows its contents with 7 to spare on either side: for POWER it runs from 93 -
        // 7 = 86 to 146 + 7 = 153.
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
        const juce::Point<float> c ((float)x + 50.0f, 90.0f);
        drawKnobWell (g, c);
        drawKnobScale (g, c, name);
    }

    // AMPLIFIER SETUP frame with the three selectors.
    const Rectangle<float> frame (680.0f, 30.0f, 344.0f, 118.0f);
    const auto titleFont = font (faces.bold, 10.5f, 0.18f);
    const juce::String title ("AMPLIFIER SETUP");
    const float titleWidth = titleFont.getStringWidthFloat (title) + 14.0f;
    {
        // The title's area is cut out of the clip so that the frame line breaks around it and the
        // metal stays visible. The block must end before the title is drawn, because the restored
        // clip is what lets the title appear in that gap.
        juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (
            Rectangle<float> (frame.getCentreX() - titleWidth * 0.5f, frame.getY() - 8.0f, titleWidth, 16.0f)
                .toNearestInt());
        drawBox (g, frame);
    }
    drawLegend (g, title, {frame.getCentreX(), frame.getY()}, titleFont);

    // x is the left edge of the switch; its height and vertical place are common to the three
    // selectors. Legends are listed from the bottom up, as drawPositionLegends expects, so CLEAN
    // is at the bottom and HOT WIRED at the top.
    struct Selector
    {
        const char* name;
        int x;
        juce::StringArray legends;
    };
    const Selector selectors[] = {{"MIC", 701, {"CLASIC", "CENTER", "OFF AXIS"}},
                                  {"MOD", 823, {"CLEAN", "HI GAIN", "HOT WIRED"}},
                                  {"AMP", 944, {"TWEED", "BRITISH", "CALI"}}};
    for (const auto& s : selectors)
    {
        // The size of 18 by 60 equals one frame of the three-position strip.
        const Rectangle<int> r (s.x, 56, 18, 60);
        drawSwitchSlot (g, r);
        drawPositionLegends (g, r, s.legends);
        drawLegend (g, s.name, {(float)r.getCentreX(), 134.0f}, font (faces.bold, 10.5f, 0.12f));
    }
    return image;
}

} // namespace Artwork
