// The plug-in module's entry points: the bundle's plug-ins and their panel. Compiled into each
// product's LV2 module with QVR_LV2_URI, the product's URI.
#include "QVRLv2Plugin.h"
#include "QVRLv2Ui.h"

namespace
{
using namespace QVR::Lv2;

// Kept for the module's lifetime because the descriptors hold c_str() pointers into these strings.
// Only the URIs and channel counts are used here, so no product name is passed.
const std::vector<Variant>& bundleVariants()
{
    static const auto all = variants (QVR_LV2_URI, {});
    return all;
}

// LV2 wants a plain function pointer, so the variant's index is baked in as a template argument.
template <size_t index>
LV2_Handle instantiateVariant (const LV2_Descriptor*, double sampleRate, const char*,
                               const LV2_Feature* const* features)
{
    return instantiate (QVR_LV2_URI, bundleVariants()[index], sampleRate, features);
}

template <size_t index> LV2_Descriptor descriptor()
{
    return {bundleVariants()[index].uri.c_str(),
            instantiateVariant<index>,
            connectPort,
            activate,
            run,
            deactivate,
            cleanup,
            extensionData};
}
} // namespace

// Hosts count up from 0 until they get nullptr: 0 is the stereo plug-in, 1 the mono one, 2 ends
// the list. The order follows variants().
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptors[] = {descriptor<0>(), descriptor<1>()};
    static_assert (std::size (descriptors) == 2);
    return index < std::size (descriptors) && index < bundleVariants().size() ? &descriptors[index] : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const std::string uri = uiUri (QVR_LV2_URI);
    static const LV2UI_Descriptor descriptor{
        uri.c_str(),
        [] (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // One panel serves both plug-ins, so the channel count is found from the plug-in's
            // URI. A null or unknown URI gives no panel.
            for (const auto& variant : bundleVariants())
                if (pluginUri != nullptr && variant.uri == pluginUri)
                    return instantiateUi (variant.numChannels, write, controller, widget, features);
            return nullptr;
        },
        cleanupUi, uiPortEvent, uiExtensionData};
    return index == 0 ? &descriptor : nullptr;
}
