#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVR
{
class BaseProcessor;
struct ProductInfo;

/** The About overlay: a full-panel picture with the version line. A click anywhere on it sends
    it behind the panel again. Message thread. */
class About : public juce::Component
{
public:
    About (const juce::Image& picture, const ProductInfo& product);
    ~About() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label versionLabel;
    juce::ImageComponent aboutImage{"AboutBackground"};
    juce::String versionText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (About)
};

/** The plug-in and host information text, from the processor's last preparation. Message thread. */
juce::String createInformationText (const BaseProcessor& processor);
/** Shows the information text in the native message box over a component, without blocking.
    Message thread. */
void showInformationBox (const BaseProcessor& processor, juce::Component& associatedComponent);

/** The local manual: <applications folder>/Quorvel/Manuals/<product>.pdf. */
juce::File localManualFile (const juce::File& applicationsFolder, const juce::String& productName);
/** The manual's download address on the maker's web site. */
juce::URL manualWebAddress (const juce::String& productName);
/** Opens the local manual if it exists, otherwise its download address. */
void openProductManual (
    const juce::String& productName,
    const juce::File& applicationsFolder = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory));

} // namespace QVR
