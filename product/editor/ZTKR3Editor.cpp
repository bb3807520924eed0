/*
 * Lays out the front panel from small tables that pair a rectangle with a parameter index, then
 * hands one control per entry to the base editor. The base is given the background and About
 * images before the constructor body runs. The body attaches the controls, places the version
 * label and logo button, and loads the menu's settings last. No state is kept here.
 */
#include "ZTKR3Editor.h"

#include "processor/ZTKR3Processor.h"

#include "PluginBinaryData.h"

namespace
{
constexpr int knobY = 40, knobSize = 100; // every knob shares its row and size
const juce::Rectangle<int> logoArea{85, 15, 122, 28};
constexpr int versionRightInset = 140; // version line's distance from the right edge
constexpr int versionTop = 15;

struct ToggleSlot
{
    juce::Rectangle<int> bounds;
    int parameter;
};

juce::Rectangle<int> knobSlot (int x)
{
    return {x, knobY, knobSize, knobSize};
}

/** One of the product's images, through the image cache; empty when missing. */
juce::Image productImage (const char* resourceName)
{
    // The image cache goes by the address of the data, so the five knobs that ask for the same
    // resource can share one decoded strip. An unknown name yields a null pointer and ends as an
    // empty image.
    int size = 0;
    const auto* data = PluginBinaryData::getNamedResource (resourceName, size);
    return data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}
} // namespace

ZTKR3Editor::ZTKR3Editor (QVR::BaseProcessor& processorToEdit)
    : QVR::BaseEditor (processorToEdit, productImage ("Background_png"), productImage ("About_png"))
{
    namespace P = ZTKR3Parameter;

    const ToggleSlot switches[] = {
        {{128, 76, 18, 40}, P::power}, {{211, 76, 18, 40}, P::phase}, {{1072, 76, 18, 40}, P::cab}};
    // Each lamp names the same parameter as one of the switches above, so a single value drives
    // both. The lamp sits to the left of its switch: for power, x is 93 against 128.
    const ToggleSlot lamps[] = {
        {{93, 69, 28, 28}, P::power}, {{176, 69, 28, 28}, P::phase}, {{1041, 69, 28, 28}, P::cab}};
    const ToggleSlot selectors[] = {
        {{701, 56, 18, 60}, P::mic}, {{823, 56, 18, 60}, P::mod}, {{944, 56, 18, 60}, P::amp}};
    const ToggleSlot knobSlots[] = {{knobSlot (256), P::level},
                                    {knobSlot (358), P::treble},
                                    {knobSlot (461), P::bass},
                                    {knobSlot (563), P::drive},
                                    {knobSlot (1118), P::mix}};

    for (const auto& s : switches)
        addToggle (new QVR::Toggle (productImage ("SwitchA_png"), s.bounds), s.parameter);
    for (const auto& s : lamps)
    {
        auto* lamp = new QVR::Toggle (productImage ("LED_png"), s.bounds);
        lamp->inverted = true;
        addToggle (lamp, s.parameter);
    }
    for (const auto& s : selectors)
        addThreeWaySwitch (new QVR::ThreeWaySwitch (productImage ("SwitchB_png"), s.bounds), s.parameter);
    for (const auto& s : knobSlots)
        addKnob (new QVR::Knob (productImage ("Knob_png"), s.bounds), s.parameter);

    auto& version = getAbout().versionLabel;
    version.setColour (juce::Label::textColourId, juce::Colours::black);
    // The inset runs from the panel's right edge to the label's left edge, so the base must have
    // set the editor's width by now. The label keeps its own width and height.
    version.setBounds (getWidth() - versionRightInset, versionTop, version.getWidth(), version.getHeight());
    getLogoButton().setBounds (logoArea);

    getMenu().loadSettings();
}

ZTKR3Editor::~ZTKR3Editor() = default;
