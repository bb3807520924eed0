#pragma once

#include <juce_core/juce_core.h>

namespace QVR
{

/** The maker's web addresses, all https. */
namespace WebAddress
{
inline constexpr const char* homePage = "https://quorvel.com";
inline constexpr const char* accountPage = "https://quorvel.com/account";
/** Folder of the manual downloads; the file name is "Quorvel_<product>_Manual.pdf". */
inline constexpr const char* manualFolder = "https://quorvel.com/downloads/manuals/";
} // namespace WebAddress

/** The editor's only way out of the process: the default browser and the default application
    for a file. Tests install a recorder in place of the system's launcher. Message thread. */
class SystemLauncher
{
public:
    virtual ~SystemLauncher() = default;

    /** Opens an address in the default web browser. */
    virtual void openWebPage (const juce::URL& address) = 0;
    /** Opens a file with the system's default application for it. */
    virtual void openFile (const juce::File& file) = 0;

    /** The launcher in use: the system's, unless another one is installed. */
    static SystemLauncher& get();
    /** Installs a launcher the caller keeps alive; nullptr restores the system's. */
    static void install (SystemLauncher* launcher);
};

/** Writes data to a temporary file beside target and moves it over target in one step, so a
    failed write leaves target as it was. Creates no folders. Returns false on failure. */
bool replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

} // namespace QVR
