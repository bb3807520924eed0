/*
 * Embeds the plug-in's editor in a window supplied by the host and keeps parameters in step over
 * LV2 control ports. instantiateUi checks the host's features, builds a Ui and returns it as the
 * handle, which the other descriptor functions cast back until cleanupUi deletes it. Host values
 * enter through portEvent and are set on the Ui's own processor; edits made in the editor leave
 * through the listener callbacks and host.write, and settingFromHost keeps the two directions from
 * looping. JUCE's pending messages and timers run from the host's calls to idle.
 */
#include "QVRLv2Ui.h"

#include <cmath>
#include <cstring>

namespace QVR::Lv2
{

namespace
{
void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    // The array ends at a null pointer. A null array, an absent feature and a feature without data
    // give the same null result.
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

/** The window the host embeds: it holds the editor and nothing else. */
struct EditorWindow : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

Ui* self (LV2UI_Handle handle)
{
    return static_cast<Ui*> (handle);
}
} // namespace

Ui::Ui (std::unique_ptr<BaseProcessor> processorToEdit, int numChannels, Host hostToUse)
    : processor (std::move (processorToEdit)), layout (numChannels, *processor), host (hostToUse)
{
    processor->addListener (this);
    editor.reset (processor->createEditorIfNeeded());
    window = std::make_unique<EditorWindow>();
    window->setOpaque (true);
    window->addAndMakeVisible (*editor);
    window->addToDesktop (0, host.parentWindow);
    fitToEditor();
    window->setVisible (true);
    // Listening starts only now, so the first size is reported once, by the direct call to
    // fitToEditor above.
    editor->addComponentListener (this);
}

Ui::~Ui()
{
    // Both listeners go first, so that nothing during teardown calls back into this object. The
    // window holds the editor as a child and goes before it, and the processor is told before the
    // editor it created is deleted.
    editor->removeComponentListener (this);
    processor->removeListener (this);
    window = nullptr;
    processor->editorBeingDeleted (editor.get());
    editor = nullptr;
}

LV2UI_Widget Ui::widget() const
{
    return window->getWindowHandle();
}

void Ui::fitToEditor()
{
    window->setSize (editor->getWidth(), editor->getHeight());
    reportSize();
}

void Ui::reportSize()
{
    // The host sizes its window in screen pixels: the editor's size at the GUI Size the user chose.
    auto scale = window->getDesktopScaleFactor();
    if (auto* peer = window->getPeer())
        scale *= (float)peer->getPlatformScaleFactor();
    // Rounds outwards so that no edge is cut off: 801 x 600 at a scale of 1.25 is 1001.25 x 750
    // and is reported as 1002 x 750.
    const auto size = (window->getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    // Idle calls this repeatedly, so the host hears only of a changed size.
    if (host.resize != nullptr && size != reportedSize)
        host.resize->ui_resize (host.resize->handle, size.getWidth(), size.getHeight());
    reportedSize = size;
}

void Ui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitToEditor();
}

void Ui::portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    const int index = layout.parameterOf ((int)port);
    // Format 0 is LV2's plain float control value; other formats, and ports that carry no
    // parameter, are ignored.
    if (index < 0 || format != 0 || bufferSize != sizeof (float) || buffer == nullptr)
        return;
    const float value = *static_cast<const float*> (buffer);
    auto* parameter = processor->getDeclaredParameter (index);
    if (!std::isfinite (value) || parameter == nullptr)
        return;

    // setValueNotifyingHost calls audioProcessorParameterChanged before it returns. The flag makes
    // that call stop there instead of writing the host's own value back to it.
    const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int Ui::idle()
{
    Runtime::dispatchPending();
    reportSize(); // a new GUI Size scales the window without resizing the editor
    // Zero tells the host that the UI is still open.
    return 0;
}

void Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised)
{
    auto* parameter = processor->getDeclaredParameter (index);
    if (settingFromHost || parameter == nullptr)
        return;
    // Control ports carry the parameter's real range, the listener a normalised 0..1; portEvent
    // converts the other way.
    const float value = parameter->convertFrom0to1 (normalised);
    host.write (host.controller, (uint32_t)layout.parameterPort (index), sizeof (float), 0, &value);
}

void Ui::touch (int index, bool grabbed)
{
    if (host.touch != nullptr && juce::isPositiveAndBelow (index, layout.numParameters()))
        host.touch->touch (host.touch->handle, (uint32_t)layout.parameterPort (index), grabbed);
}

void Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    touch (index, true);
}

void Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    touch (index, false);
}

//==============================================================================
LV2UI_Handle instantiateUi (int numChannels, LV2UI_Write_Function write, LV2UI_Controller controller,
                            LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* parent = findFeature (features, LV2_UI__parent);
    // The parent window is required, while resize and touch may be null and are tested before each
    // use.
    if (parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    Ui::Host host{write, controller, parent, static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)),
                  static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch))};

    // The runtime comes first: the processor's parameters and the editor need JUCE's GUI.
    const Runtime::PanelScope runtime;
    // The local scope counts one panel and the Ui's own a second, so the runtime stays up when the
    // local one ends on return. If no processor is made, the local scope alone takes the runtime
    // down again.
    auto processor = createProcessor();
    if (processor == nullptr)
        return nullptr;
    auto* ui = new Ui (std::move (processor), numChannels, host);
    *widget = ui->widget();
    return ui;
}

void cleanupUi (LV2UI_Handle handle)
{
    delete self (handle);
}

void uiPortEvent (LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    self (handle)->portEvent (port, bufferSize, format, buffer);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle{[] (LV2UI_Handle handle) { return self (handle)->idle(); }};
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
}

} // namespace QVR::Lv2
