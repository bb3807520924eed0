/*
 * Builds the picture overlay that names the version, writes the plug-in and host report, and finds
 * the product manual. The overlay's constructor fixes the version label's size once, and resized()
 * only moves it, pinned to the right edge. A click puts the overlay behind its siblings, so its
 * owner must bring it forward to show it again. The report and manual functions keep no state:
 * each call reads the processor or looks on disk afresh.
 */
#include "QVRAbout.h"

#include "QVRSystemLauncher.h"
#include "qvr_base_processor/QVRBaseProcessor.h"

#include "CommonBinaryData.h"

#include <cmath>

namespace QVR
{
namespace
{
constexpr float versionMeasureHeight = 16.0f; // font height the label width is measured at, pixels
constexpr float versionFontHeight = 14.0f;
constexpr int versionLabelHeight = 14;
constexpr int versionRightMargin = 115; // from the overlay's right edge, pixels
constexpr int versionTop = 115;

juce::Font versionFont (float height)
{
    int size = 0;
    const auto* data = CommonBinaryData::getNamedResource ("source_sans_pro_otf", size);
    // A missing font resource is not an error: the text then uses JUCE's default font at the same
    // height.
    if (data == nullptr || size <= 0)
        return juce::Font (height);
    juce::Font font (juce::Typeface::createSystemTypefaceFor (data, (size_t)size));
    font.setHeight (height);
    return font;
}
} // namespace

About::About (const juce::Image& picture, const ProductInfo& product)
{
    setName ("About");
    setOpaque (true);

    aboutImage.setImage (picture);
    // Clicks land on the image, which covers the whole overlay, so the overlay has to listen to it
    // for mouseUp() to run.
    aboutImage.addMouseListener (this, false);
    aboutImage.setVisible (true);
    addAndMakeVisible (aboutImage);

    versionText = "VERSION " + product.version + " BUILD " + product.buildNumber;
    // The width is measured at height 16 but the text is drawn at 14, so the label comes out wider
    // than its text. As resized() places the label by its width, changing the measuring height
    // also moves the line. Rounding up keeps a fraction of a pixel from being cut off.
    const auto measured = std::ceil (versionFont (versionMeasureHeight).getStringWidthFloat (versionText));
    versionLabel.setSize ((int)measured, versionLabelHeight);
    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setFont (versionFont (versionFontHeight));
    // The line is part of the picture: clicks on it close the overlay like clicks anywhere else.
    versionLabel.setInterceptsMouseClicks (false, false);
    // Added after the image so that it is drawn on top of it.
    addAndMakeVisible (versionLabel);
}

About::~About() = default;

void About::mouseUp (const juce::MouseEvent&)
{
    // The overlay stays visible in JUCE's sense; it is only covered by whatever lies in front.
    toBack();
}

void About::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void About::resized()
{
    aboutImage.setBounds (getLocalBounds());
    // In an overlay 1000 wide, a label 160 wide starts at 725 and ends at 885, which is 115 from
    // the edge.
    versionLabel.setTopLeftPosition (getWidth() - versionLabel.getWidth() - versionRightMargin, versionTop);
}

juce::String createInformationText (const BaseProcessor& processor)
{
    // One copy serves all the lines below, so channels, block size and rate belong to the same
    // preparation.
    const auto preparation = processor.getLastPreparation();
    juce::String text;
    text << "Plugin: " << processor.getName() << "\nVersion: " << processor.getProductInfo().version << " BUILD "
         << processor.getProductInfo().buildNumber
         << "\nFormat: " << juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType)
         << "\n\nOS: " << juce::SystemStats::getOperatingSystemName() << " (" << juce::SystemStats::getCpuModel() << " "
         << juce::SystemStats::getCpuVendor() << ")"
         << "\n\nHost: " << juce::PluginHostType().getHostDescription()
         << "\n\nChannel Config: " << preparation.numInputChannels << "-" << preparation.numOutputChannels
         << "\nBlocksize: " << preparation.blockSize << " Samples"
         << "\nSamplerate: " << (juce::int64)std::trunc (preparation.sampleRate) << " Hz";
    return text;
}

void showInformationBox (const BaseProcessor& processor, juce::Component& associatedComponent)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::NoIcon)
                             .withTitle (processor.getName())
                             .withMessage (createInformationText (processor))
                             .withButton ("OK")
                             .withAssociatedComponent (&associatedComponent);
    // The cast picks the callback overload, as a bare nullptr would fit the std::function one too.
    // Nothing waits for the answer.
    juce::NativeMessageBox::showAsync (options, (juce::ModalComponentManager::Callback*)nullptr);
}

juce::File localManualFile (const juce::File& applicationsFolder, const juce::String& productName)
{
    return applicationsFolder.getChildFile ("Quorvel").getChildFile ("Manuals").getChildFile (productName + ".pdf");
}

juce::URL manualWebAddress (const juce::String& productName)
{
    return juce::URL (juce::String (WebAddress::manualFolder) + "Quorvel_" + productName + "_Manual.pdf");
}

void openProductManual (const juce::String& productName, const juce::File& applicationsFolder)
{
    // The disk is checked on each call, so a manual installed while the plug-in runs is found the
    // next time.
    const auto manual = localManualFile (applicationsFolder, productName);
    if (manual.existsAsFile())
        SystemLauncher::get().openFile (manual);
    else
        SystemLauncher::get().openWebPage (manualWebAddress (productName));
}

} // namespace QVR
