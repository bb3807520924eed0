// The panel as an LV2 host embeds it: the module loaded as a host loads it, its UI put in an X
// window of ours, driven by idle calls; edits made with the mouse (xdotool) must reach the host's
// write function bracketed by touch gestures, and the host's port values must move the panel.
// Runs under Xvfb with no window manager, so our window sits at the screen's corner.

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string stereoUri = "https://quorvel.com/plugins/zt-kr3";
constexpr uint32_t powerPort = 4, drivePort = 13; // the stereo plug-in's: after its four audio ports
constexpr int editorWidth = 1280;                 // the panel at GUI Size M

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        ++count;
    return count;
}

/** What the panel told the host. */
struct Recorder
{
    struct Write
    {
        uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;
};

class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::filesystem::temp_directory_path() / ("qvr-lv2-ui-" + std::to_string (getpid()));
        std::filesystem::create_directories (home / ".config/Quorvel");
        setenv ("HOME", home.c_str(), 1);

        // Hosts install a tolerant X error handler (GTK's, Qt's): on a bare X server the panel's
        // window sets a property whose atom does not exist there.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display (run under xvfb-run)";
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 2600, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        module = dlopen ((std::string (ZTKR3_LV2_BUNDLE) + "/ZT-KR3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();
        const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module, "lv2ui_descriptor"));
        const auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
        ASSERT_TRUE (uiEntry != nullptr && pluginEntry != nullptr);
        ui = uiEntry (0);
        plugin = pluginEntry (0);
        ASSERT_TRUE (ui != nullptr && plugin != nullptr);
        ASSERT_EQ (ui->extension_data (LV2_UI__idleInterface) != nullptr, true);
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    }

    void TearDown() override
    {
        if (module != nullptr)
            dlclose (module);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        std::filesystem::remove_all (home);
    }

    void writeSettings (const std::string& json) { std::ofstream (home / ".config/Quorvel/settings.json") << json; }

    LV2UI_Handle open (std::vector<const LV2_Feature*> features)
    {
        features.push_back (nullptr);
        LV2UI_Widget widget = nullptr;
        auto handle = ui->instantiate (
            ui, stereoUri.c_str(), ZTKR3_LV2_BUNDLE,
            [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
            {
                if (protocol == 0 && size == sizeof (float))
                    static_cast<Recorder*> (controller)->writes.push_back ({port, *static_cast<const float*> (buffer)});
            },
            &recorder, &widget, features.data());
        if (handle != nullptr)
        {
            EXPECT_NE (widget, nullptr);
        }
        return handle;
    }

    /** The host's UI loop for a while: idle calls about every 10 ms. */
    void idleFor (LV2UI_Handle handle, int milliseconds)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
        {
            EXPECT_EQ (idleInterface->idle (handle), 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    void setPort (LV2UI_Handle handle, uint32_t port, float value)
    {
        ui->port_event (handle, port, sizeof (float), 0, &value);
    }

    static void click (int x, int y)
    {
        const auto command = "xdotool mousemove --sync " + std::to_string (x) + " " + std::to_string (y) + " click 1";
        ASSERT_EQ (std::system (command.c_str()), 0) << command;
    }

    std::filesystem::path home;
    Display* display = nullptr;
    Window parent = 0;
    void* module = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    const LV2_Descriptor* plugin = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    Recorder recorder;

    LV2UI_Resize resize{&recorder, [] (LV2UI_Feature_Handle r, int w, int h)
                        {
                            static_cast<Recorder*> (r)->sizes.emplace_back (w, h);
                            return 0;
                        }};
    LV2UI_Touch touch{&recorder, [] (LV2UI_Feature_Handle r, uint32_t port, bool grabbed)
                      { static_cast<Recorder*> (r)->touches.emplace_back (port, grabbed); }};
    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*> (parent)};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    LV2_Feature touchFeature{LV2_UI__touch, &touch};
};

TEST_F (Lv2Ui, WithoutAParentWindowThereIsNoPanel)
{
    EXPECT_EQ (open ({}), nullptr);
}

TEST_F (Lv2Ui, ThePanelAsksForTheEditorsSizeAtTheUsersGuiSize)
{
    for (const auto& [size, scale] : {std::pair{"m", 1.0}, {"xl", 1.5}})
    {
        SCOPED_TRACE (size);
        writeSettings (std::string (R"({"gui_size": ")") + size + "\"}");
        recorder = {};
        parentFeature.data = reinterpret_cast<void*> (parent);
        auto* handle = open ({&parentFeature, &resizeFeature});
        ASSERT_NE (handle, nullptr);
        idleFor (handle, 200);
        ASSERT_FALSE (recorder.sizes.empty());
        EXPECT_EQ (recorder.sizes.back().first, int (editorWidth * scale));
        EXPECT_GT (recorder.sizes.back().second, 100);
        ui->cleanup (handle);
    }
}

TEST_F (Lv2Ui, HostValuesMoveThePanelWithoutEchoAndClicksReachTheHostAsTouchedWrites)
{
    writeSettings (R"({"gui_size": "m"})");
    parentFeature.data = reinterpret_cast<void*> (parent);
    auto* handle = open ({&parentFeature, &resizeFeature, &touchFeature});
    ASSERT_NE (handle, nullptr);
    idleFor (handle, 300);

    // The host's values (as after a preset) move the panel's controls; nothing goes back.
    setPort (handle, drivePort, 0.8f);
    setPort (handle, powerPort, 0.0f);
    idleFor (handle, 100);
    EXPECT_TRUE (recorder.writes.empty());

    // The Power switch, clicked: on again, since the host had turned it off.
    click (137, 96);
    idleFor (handle, 300);
    ASSERT_EQ (recorder.writes.size(), 1u);
    EXPECT_EQ (recorder.writes[0].port, powerPort);
    EXPECT_EQ (recorder.writes[0].value, 1.0f);
    const std::vector<std::pair<uint32_t, bool>> gesture{{powerPort, true}, {powerPort, false}};
    EXPECT_EQ (recorder.touches, gesture);

    ui->cleanup (handle);
}

TEST_F (Lv2Ui, NoThreadOfThePlugInsRunsWhileNoPanelIsOpen)
{
    const int before = threadCount();
    const LV2_Feature* const noFeatures[] = {nullptr};
    auto* instance = plugin->instantiate (plugin, 48000.0, ZTKR3_LV2_BUNDLE, noFeatures);
    ASSERT_NE (instance, nullptr);
    plugin->activate (instance);
    EXPECT_EQ (threadCount(), before) << "a plug-in alone starts no thread";

    parentFeature.data = reinterpret_cast<void*> (parent);
    auto* handle = open ({&parentFeature});
    ASSERT_NE (handle, nullptr);
    idleFor (handle, 300);
    ui->cleanup (handle);
    EXPECT_EQ (threadCount(), before) << "the panel's threads end with it";

    plugin->deactivate (instance);
    plugin->cleanup (instance);
}

} // namespace
