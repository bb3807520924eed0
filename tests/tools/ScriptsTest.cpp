// The run command's installation steps on real files: scripts/plugins.sh installs into and removes
// from a home folder made for the test, scripts/install.sh raises only the package installation to
// root, and scripts/run.sh and test.sh refuse to run through sudo.

#include "RenderTestSupport.h"

#include <set>

namespace
{
using namespace RenderTest;

// Prefix for the scripts and desktop resources the tests take from the source tree; the paths
// joined to it begin with a slash.
const std::string repository = QVR_SOURCE_DIR;

void writeFile (const std::string& path, const std::string& text)
{
    // An output stream does not create folders, so the parents come first; those that already
    // exist are no error.
    std::filesystem::create_directories (std::filesystem::path (path).parent_path());
    std::ofstream (path, std::ios::binary) << text;
}

/** Every file below a folder, by its path relative to it. */
std::set<std::string> filesBelow (const std::string& folder)
{
    std::set<std::string> files;
    // Folders themselves are left out, so an empty folder that stays behind after an uninstall
    // makes no difference when two of these sets are compared.
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
        if (!entry.is_directory())
            files.insert (std::filesystem::relative (entry.path(), folder).string());
    return files;
}

// Googletest builds a new fixture for each test, so every test starts from the same artefacts and
// the same home, both inside one temporary folder that goes away with the fixture.
class PluginsScript : public ::testing::Test
{
protected:
    PluginsScript()
    {
        // Built artefacts as the build leaves them, and a home with other programs' files in it.
        writeFile (folder.path ("artefacts/LV2/ZT-KR3.lv2/manifest.ttl"), "lv2");
        writeFile (folder.path ("artefacts/VST3/ZT-KR3.vst3/Contents/x86_64-linux/ZT-KR3.so"), "vst3");
        writeFile (folder.path ("artefacts/Standalone/ZT-KR3"), "program");
        // These six lie beside the places the script installs into, so removing a whole shared
        // folder instead of the program's own entries would show up. The settings file bears the
        // program's name and still has to survive an uninstall.
        for (const auto* file : {".lv2/Other.lv2/manifest.ttl", ".vst3/Other.vst3/Contents/x86_64-linux/Other.so",
                                 ".local/bin/other", ".local/share/applications/other.desktop",
                                 ".local/share/icons/hicolor/256x256/apps/other.png", ".config/ZT-KR3.settings"})
            writeFile (home + "/" + file, "theirs");
    }

    CommandResult plugins (const std::vector<std::string>& arguments)
    {
        // XDG_DATA_HOME is unset so that a value from the tester's own environment cannot reach
        // the script. runCommand quotes each argument, so the | and & in the home's name arrive
        // unchanged.
        std::vector<std::string> command{"env",          "-u",   "XDG_DATA_HOME",
                                         "HOME=" + home, "bash", repository + "/scripts/plugins.sh"};
        command.insert (command.end(), arguments.begin(), arguments.end());
        return runCommand (command);
    }

    // Must stay declared before home: members are initialised in this order, and home's path is
    // made from folder.
    TemporaryFolder folder;
    const std::string home = folder.path ("home|a&b"); // characters that a sed expression would take
};

TEST_F (PluginsScript, InstallsIntoTheHomeAndUninstallRemovesExactlyThat)
{
    const auto before = filesBelow (home);
    // Written after the snapshot, so it is in neither before nor expected: the comparison after
    // the install fails unless the script clears the old bundle instead of copying over it.
    writeFile (home + "/.lv2/ZT-KR3.lv2/left-over.ttl", "an earlier version's file");

    const auto installed = plugins ({"install", folder.path ("artefacts")});
    ASSERT_EQ (installed.exitCode, 0) << installed.standardError;
    // Six files were there and five are added, so exactly eleven must be found; a stray file fails
    // the test as much as a missing one.
    auto expected = before;
    expected.insert ({".lv2/ZT-KR3.lv2/manifest.ttl", ".vst3/ZT-KR3.vst3/Contents/x86_64-linux/ZT-KR3.so",
                      ".local/bin/ZT-KR3", ".local/share/applications/com.quorvel.zt-kr3.desktop",
                      ".local/share/icons/hicolor/256x256/apps/com.quorvel.zt-kr3.png"});
    EXPECT_EQ (filesBelow (home), expected);

    const auto program = home + "/.local/bin/ZT-KR3";
    EXPECT_EQ (readTextFile (program), "program");
    // writeFile makes the artefact without the execute bit, so the bit has to come from the
    // installation.
    EXPECT_EQ (std::filesystem::status (program).permissions() & std::filesystem::perms::owner_exec,
               std::filesystem::perms::owner_exec);
    EXPECT_EQ (readTextFile (home + "/.local/share/icons/hicolor/256x256/apps/com.quorvel.zt-kr3.png"),
               readTextFile (repository + "/resources/desktop/com.quorvel.zt-kr3.png"));

    // The entry starts the installed program wherever the home is, and is one desktops accept.
    const auto entry = home + "/.local/share/applications/com.quorvel.zt-kr3.desktop";
    // The newlines on both sides make this a match of the whole line. In a sed replacement a bare
    // & stands for the matched text, so an unescaped home would come out as a different path.
    EXPECT_NE (readTextFile (entry).find ("\nExec=\"" + program + "\"\n"), std::string::npos) << readTextFile (entry);
    EXPECT_NE (readTextFile (entry).find ("\nIcon=com.quorvel.zt-kr3\n"), std::string::npos);
    for (const auto& file : {entry, repository + "/resources/desktop/com.quorvel.zt-kr3.desktop"})
    {
        const auto validation = runCommand ({DESKTOP_FILE_VALIDATE_PATH, file});
        EXPECT_EQ (validation.exitCode, 0) << file << ":\n" << validation.standardOutput << validation.standardError;
        EXPECT_EQ (validation.standardOutput, "") << file; // hints and warnings too
    }

    const auto removed = plugins ({"uninstall"});
    ASSERT_EQ (removed.exitCode, 0) << removed.standardError;
    EXPECT_EQ (filesBelow (home), before);
    EXPECT_EQ (plugins ({"uninstall"}).exitCode, 0) << "nothing left to remove is no failure";
}

TEST_F (PluginsScript, ABuildWithoutTheVst3InstallsTheRest)
{
    std::filesystem::remove_all (folder.path ("artefacts/VST3"));
    const auto before = filesBelow (home);
    ASSERT_EQ (plugins ({"install", folder.path ("artefacts")}).exitCode, 0);
    const auto after = filesBelow (home);
    // One less than the five of a full installation: the LV2 manifest, the program, the desktop
    // entry and the icon, which makes ten files in all.
    EXPECT_EQ (after.size(), before.size() + 4);
    EXPECT_EQ (after.count (".lv2/ZT-KR3.lv2/manifest.ttl"), 1u);
    EXPECT_EQ (after.count (".local/bin/ZT-KR3"), 1u);
}

TEST_F (PluginsScript, RefusesAnUnknownCommandAndMissingArtefacts)
{
    // Status 2 marks a wrong call, with no command or an unknown one; for missing artefacts any
    // failure will do.
    EXPECT_EQ (plugins ({}).exitCode, 2);
    EXPECT_EQ (plugins ({"remove"}).exitCode, 2);
    EXPECT_NE (plugins ({"install", folder.path ("nothing-built")}).exitCode, 0);
}

/** scripts/install.sh with stand-ins for id, sudo, dpkg-query and apt-get that log their calls. */
class PackageInstallation : public ::testing::Test
{
protected:
    PackageInstallation()
    {
        const auto script = [this] (const std::string& name, const std::string& body)
        {
            // The interpreter is given by its full path because PATH holds nothing but the bin
            // folder when these run.
            writeFile (bin + "/" + name, "#!/bin/bash\n" + body + "\n");
            std::filesystem::permissions (bin + "/" + name, std::filesystem::perms::owner_all);
        };
        script ("id", "echo \"$FAKE_UID\"");
        // FAKE_MISSING is left unquoted so that it splits at spaces, and each name is compared
        // with the last argument. With "jackd2 xvfb", a query ending in xvfb exits 1, while one
        // ending in another package reports it as installed.
        script ("dpkg-query", "for p in $FAKE_MISSING; do [ \"$p\" = \"${@: -1}\" ] && exit 1; done\n"
                              "echo 'install ok installed'");
        script ("apt-get", "echo \"apt-get $*\" >> \"$LOG\"; echo \"progress of $1\"");
        for (const auto* tool : {"grep", "env"})
            std::filesystem::create_symlink (std::string ("/usr/bin/") + tool, bin + "/" + tool);
    }

    CommandResult install (const std::string& uid, const std::string& missing, bool withSudo)
    {
        // One test calls this several times, so a sudo from the call before has to go; removing a
        // file that is not there is no error.
        std::filesystem::remove (bin + "/sudo");
        if (withSudo)
        {
            // Logs its first two arguments, then runs the whole command as the same user, so
            // apt-get adds its own line after sudo's.
            writeFile (bin + "/sudo", "#!/bin/bash\necho \"sudo $1 $2\" >> \"$LOG\"\nexec \"$@\"\n");
            std::filesystem::permissions (bin + "/sudo", std::filesystem::perms::owner_all);
        }
        // Each call starts without a log. If nothing is logged the file stays absent, and
        // readTextFile gives an empty string for it.
        std::filesystem::remove (log);
        return runCommand ({"/bin/bash", repository + "/scripts/install.sh"},
                           {"PATH=" + bin, "FAKE_UID=" + uid, "FAKE_MISSING=" + missing, "LOG=" + log});
    }

    TemporaryFolder folder;
    const std::string bin = folder.path ("bin"), log = folder.path ("log");
};

TEST_F (PackageInstallation, OnlyMissingPackagesAreInstalledAndThroughSudoForAnOrdinaryUser)
{
    const std::string update = "apt-get update -qq\n",
                      installJack = "apt-get install -y --no-install-recommends jackd2 xvfb\n",
                      sudo = "sudo env DEBIAN_FRONTEND=noninteractive\n";
    // Root calls apt-get directly even where sudo exists. An ordinary user gets four log lines:
    // sudo, update, sudo, install. With no package missing, neither tool may be called.
    const struct
    {
        const char *uid, *missing;
        bool withSudo;
        std::string calls;
    } cases[] = {
        {"0", "jackd2 xvfb", true, update + installJack},
        {"1000", "jackd2 xvfb", true, sudo + update + sudo + installJack},
        {"1000", "", true, ""},
        {"0", "", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("uid ") + c.uid + ", missing '" + c.missing + "'");
        const auto result = install (c.uid, c.missing, c.withSudo);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        // Compares the whole log, so the order counts too: the package lists are updated before
        // the installation.
        EXPECT_EQ (readTextFile (log), c.calls);
        if (!c.calls.empty())
        {
            EXPECT_NE (result.standardOutput.find ("progress of install"), std::string::npos) << "apt's progress shown";
        }
    }

    // Without root or sudo nothing may be attempted; the error has to give the command to run,
    // naming just the missing package.
    const auto noSudo = install ("1000", "jackd2", false);
    EXPECT_EQ (noSudo.exitCode, 1);
    EXPECT_EQ (readTextFile (log), "");
    EXPECT_NE (noSudo.standardError.find ("apt-get install jackd2"), std::string::npos) << noSudo.standardError;
}

TEST (RunAndTestScripts, RefuseToBuildAsRootForAUserWhoRanThemThroughSudo)
{
    // Root as under sudo, with nothing else on the PATH: should the check fail, the build cannot start.
    const TemporaryFolder folder;
    const auto bin = folder.path ("bin");
    writeFile (bin + "/id", "#!/bin/bash\necho 0\n");
    std::filesystem::permissions (bin + "/id", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink ("/usr/bin/dirname", bin + "/dirname");

    for (const auto* script : {"run.sh", "test.sh"})
    {
        SCOPED_TRACE (script);
        const auto command = std::vector<std::string>{"/bin/bash", repository + "/scripts/" + script};
        const auto result = runCommand (command, {"PATH=" + bin, "SUDO_USER=alice"});
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.standardError.find ("without sudo"), std::string::npos) << result.standardError;

        // An empty SUDO_USER overrides one inherited from the tester's environment. The exit code
        // is left unchecked, since the script cannot get through a build with this PATH.
        const auto asRoot = runCommand (command, {"PATH=" + bin, "SUDO_USER="});
        EXPECT_EQ (asRoot.standardError.find ("without sudo"), std::string::npos) << "root itself may run it";
    }
}

} // namespace
