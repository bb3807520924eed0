// The editor's settings file, as a user or another program may leave it: arbitrary bytes are
// written to the file and read back by the open editor's menu. Every preference must end up as
// one of its offered choices.
#include "FuzzCheck.h"

#include "processor/ZTKR3Processor.h"
#include "qvr_base_processor/QVRQualityPreference.h"
#include "qvr_gui/QVRBaseEditor.h"

namespace
{
struct Session
{
    Session()
    {
        editor.reset (dynamic_cast<QVR::BaseEditor*> (processor.createEditor()));
        FUZZ_CHECK (editor != nullptr);
        editor->getMenu().settingsPath = settingsFile.getFullPathName();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile temporary{".json"};
    juce::File settingsFile = temporary.getFile();
    ZTKR3Processor processor;
    std::unique_ptr<QVR::BaseEditor> editor;
};

Session* session = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session = new Session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using Menu = QVR::Menu;
    auto& menu = session->editor->getMenu();
    FUZZ_CHECK (session->settingsFile.replaceWithData (data, size));
    menu.loadSettings();

    FUZZ_CHECK (menu.knobMode == Menu::knobLinear || menu.knobMode == Menu::knobCircular);
    FUZZ_CHECK (menu.knobSensitivity >= Menu::sensitivityNormal && menu.knobSensitivity <= Menu::sensitivityLow);
    FUZZ_CHECK (menu.uiSize >= Menu::sizeXS && menu.uiSize <= Menu::sizeXXL);
    const auto& preference = QVR::QualityPreference::get();
    for (const auto quality : {preference.qualityFor (false), preference.qualityFor (true)})
        FUZZ_CHECK (quality >= QVR::Quality::standard && quality <= QVR::Quality::highest);
    return 0;
}
