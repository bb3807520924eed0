// The standalone program under a JACK server, as a Linux musician runs it: jackd with its dummy
// driver (no sound card) under a server name of the test's own, and the program in a fresh HOME
// whose ALSA offers a device as well. The program must choose JACK by itself, register its ports,
// and pass a guitar played into it by a JACK client (jack-play-record) so that what the client
// records equals zt-kr3-render's output for the same file at the server's period as block size.
// Needs a display (the test command runs CTest under xvfb-run).

#include "DemoPerformance.h"
#include "RenderTestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace RenderTest;

constexpr int sampleRate = 48000, period = 256;

/** A program running beside the test under `timeout` (it ends after `seconds` even if the test dies),
    with extra environment variables and its output sent to a log file. stop() asks `timeout` to end
    it: SIGTERM, then SIGKILL 5 s later if the program has not gone (jackd, which starts a session of
    its own, can hang while it shuts down). */
class BackgroundProgram
{
public:
    BackgroundProgram (int seconds, std::vector<std::string> arguments, const std::vector<std::string>& environment,
                       const std::string& logPath)
    {
        arguments.insert (arguments.begin(), {"timeout", "--kill-after=5", std::to_string (seconds)});
        auto variables = environment;
        for (char** inherited = environ; *inherited != nullptr; ++inherited)
        {
            const std::string variable = *inherited;
            const auto name = variable.substr (0, variable.find ('=') + 1);
            if (std::none_of (environment.begin(), environment.end(),
                              [&] (const std::string& v) { return v.rfind (name, 0) == 0; }))
                variables.push_back (variable);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (const auto& v : variables)
            envp.push_back (const_cast<char*> (v.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);
        if (posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        EXPECT_GT (pid, 0) << "cannot start " << arguments[0];
    }

    ~BackgroundProgram() { stop(); }

    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        for (int i = 0; i < 300 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        kill (-pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    BackgroundProgram (const BackgroundProgram&) = delete;
    BackgroundProgram& operator= (const BackgroundProgram&) = delete;

private:
    pid_t pid = -1;
};

/** The smallest lag (samples the recording runs late) at which the recording holds the reference. */
int lagOf (const std::vector<float>& recording, const std::vector<float>& reference, int maximumLag)
{
    for (int lag = 0; lag <= maximumLag; ++lag)
        if (recording.size() >= reference.size() + size_t (lag) &&
            std::equal (reference.begin(), reference.end(), recording.begin() + lag))
            return lag;
    return -1;
}

TEST (JackStandalone, ChoosesARunningJackServerAndPassesAGuitarAsTheRendererDoes)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the standalone program needs a display: run under xvfb-run";
    TemporaryFolder folder;

    // A fresh HOME: ALSA there has a device (a null one, as a sound card would be), and the program's
    // settings only unmute its input, which JUCE mutes by default against feedback from a microphone.
    const auto home = folder.path ("home");
    std::filesystem::create_directories (home + "/.config");
    std::ofstream (home + "/.asoundrc") << "pcm.!default {\n    type null\n}\n";
    std::ofstream (home + "/.config/ZT-KR3.settings") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                         "<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
                                                         "</PROPERTIES>\n";
    const std::string server = "qvr-test-" + std::to_string (getpid());
    const std::vector<std::string> environment = {"HOME=" + home, "JACK_DEFAULT_SERVER=" + server,
                                                  "JACK_NO_AUDIO_RESERVATION=1", "JACK_NO_START_SERVER=1"};

    // Synchronous mode: each cycle runs the whole graph in order, so the recording lines up with what
    // was played; a generous client timeout rides out a busy machine.
    BackgroundProgram jackd (300,
                             {JACKD_PATH, "--no-realtime", "--sync", "--timeout", "3000", "--name", server, "-d",
                              "dummy", "--rate", std::to_string (sampleRate), "--period", std::to_string (period)},
                             environment, folder.path ("jackd.log"));
    const auto ready = runCommand ({JACK_WAIT_PATH, "--wait", "--timeout", "20"}, environment);
    ASSERT_EQ (ready.exitCode, 0) << ready.standardOutput << ready.standardError
                                  << readTextFile (folder.path ("jackd.log"));

    // Two channels, each its own take, so a swapped or silent channel shows.
    const auto guitar = ZTKR3Render::renderDemoPerformance (sampleRate);
    Audio input;
    input.sampleRate = sampleRate;
    input.channels.emplace_back (guitar.begin(), guitar.begin() + 2 * sampleRate);
    input.channels.emplace_back (guitar.begin() + 4 * sampleRate, guitar.begin() + 6 * sampleRate);
    writeFloatWav (folder.path ("guitar.wav"), input);

    // While the program starts, JUCE lists the server's ports through a client of its own; now and then
    // a fresh server refuses that client ("Cannot open JuceJackDummy client") and the program falls back
    // to ALSA. A host would simply be started again: so does the test, up to three times.
    std::unique_ptr<BackgroundProgram> standalone;
    CommandResult played;
    std::string standaloneLog;
    for (int attempt = 1; attempt <= 3 && played.exitCode != 0; ++attempt)
    {
        if (standalone != nullptr)
            standalone->stop();
        standaloneLog = folder.path ("standalone-" + std::to_string (attempt) + ".log");
        standalone = std::make_unique<BackgroundProgram> (240, std::vector<std::string>{ZTKR3_STANDALONE_PATH},
                                                          environment, standaloneLog);
        played = runCommand ({JACK_PLAY_RECORD_PATH, folder.path ("guitar.wav"), folder.path ("recorded.wav"), "--to",
                              "ZT-KR3:in_1", "--to", "ZT-KR3:in_2", "--from", "ZT-KR3:out_1", "--from", "ZT-KR3:out_2",
                              "--wait", "40", "--settle", "2"},
                             environment);
    }
    ASSERT_EQ (played.exitCode, 0) << played.standardError << readTextFile (standaloneLog);

    // The program offers JACK by itself: its ports, joined to the server's own (JUCE's default device).
    const auto ports = runCommand ({JACK_LSP_PATH, "--connections"}, environment);
    for (const char* port : {"ZT-KR3:in_1\n   system:capture_1", "ZT-KR3:in_2\n   system:capture_2",
                             "ZT-KR3:out_1\n   system:playback_1", "ZT-KR3:out_2\n   system:playback_2"})
        EXPECT_NE (ports.standardOutput.find (port), std::string::npos) << port << " in\n" << ports.standardOutput;

    // The server goes first: it lets its clients go and ends at once, while it could wait seconds for
    // a client that vanished.
    jackd.stop();
    standalone->stop();

    // The renderer at the server's period as block size, latency kept: the standalone's samples exactly,
    // once the recording is lined up. In synchronous mode the lag is 0; up to two periods are allowed.
    const auto rendered = runCommand ({ZTKR3_RENDER_PATH, folder.path ("guitar.wav"), "--raw", "--float", "--block",
                                       std::to_string (period), "-o", folder.path ("rendered.wav")});
    ASSERT_EQ (rendered.exitCode, 0) << rendered.standardError;
    const auto recording = readAudio (folder.path ("recorded.wav")),
               reference = readAudio (folder.path ("rendered.wav"));
    ASSERT_EQ (recording.channels.size(), 2u);
    ASSERT_EQ (reference.channels.size(), 2u);
    const int lag = lagOf (recording.channels[0], reference.channels[0], 2 * period);
    EXPECT_GE (lag, 0) << "the recording does not hold the renderer's output; first difference at lag 0: "
                       << sameSamples (std::vector<float> (recording.channels[0].begin(),
                                                           recording.channels[0].begin() + long (reference.length())),
                                       reference.channels[0])
                              .message();
    if (lag >= 0)
    {
        const std::vector<float> right (recording.channels[1].begin() + lag,
                                        recording.channels[1].begin() + lag + long (reference.length()));
        EXPECT_TRUE (sameSamples (right, reference.channels[1]));
    }
}

} // namespace
