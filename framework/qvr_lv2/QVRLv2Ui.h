#pragma once

#include "QVRLv2Ports.h"
#include "QVRLv2Runtime.h"

#include <lv2/ui/ui.h>

#include <memory>

namespace QVR::Lv2
{

/** The product's editor as an LV2 X11 UI, embedded in the host's window. It works without access
    to the plug-in instance: it edits a processor of its own, whose parameter changes it writes to
    the host's control ports (bracketed by ui:touch gestures where offered), and the host's port
    changes it sets on that processor. UI thread only; driven by the host's idle calls. */
class Ui : private juce::AudioProcessorListener, private juce::ComponentListener
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        void* parentWindow = nullptr;
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
    };

    Ui (std::unique_ptr<BaseProcessor> processor, int numChannels, Host host);
    ~Ui() override;

    LV2UI_Widget widget() const;
    void portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
    int idle();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;
    void fitToEditor();
    void reportSize();
    void touch (int parameterIndex, bool grabbed);

    const Runtime::PanelScope runtime; // first made, last gone
    const std::unique_ptr<BaseProcessor> processor;
    const PortLayout layout;
    const Host host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window;
    juce::Rectangle<int> reportedSize;
    bool settingFromHost = false;
};

/** The UI descriptor's functions. */
LV2UI_Handle instantiateUi (int numChannels, LV2UI_Write_Function, LV2UI_Controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features);
void cleanupUi (LV2UI_Handle);
void uiPortEvent (LV2UI_Handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
const void* uiExtensionData (const char* uri);

} // namespace QVR::Lv2
