#include "QVRSystemLauncher.h"

namespace QVR
{
namespace
{
class DesktopLauncher final : public SystemLauncher
{
public:
    void openWebPage (const juce::URL& address) override { address.launchInDefaultBrowser(); }
    void openFile (const juce::File& file) override { file.startAsProcess(); }
};

DesktopLauncher desktopLauncher;
SystemLauncher* installedLauncher = nullptr;
} // namespace

SystemLauncher& SystemLauncher::get()
{
    return installedLauncher != nullptr ? *installedLauncher : desktopLauncher;
}

void SystemLauncher::install (SystemLauncher* launcher)
{
    installedLauncher = launcher;
}

bool replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk() || !out.write (data.getData(), data.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace QVR
