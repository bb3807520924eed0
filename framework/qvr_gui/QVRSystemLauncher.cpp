/*
 * Keeps one process-wide launcher pointer, which get() resolves on each call, and writes files
 * through a temporary sibling. A null pointer stands for desktopLauncher, so nothing has to be
 * installed first.
 */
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
    // juce::File::replaceWithData would ignore a failed write and delete the target for no data.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    // The && skips the move when the append fails; temp then leaves scope and JUCE deletes its
    // file.
    return temp.getFile().appendData (data.getData(), data.getSize()) && temp.overwriteTargetFileWithTemporary();
}

} // namespace QVR
