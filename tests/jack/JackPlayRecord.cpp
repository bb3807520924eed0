// jack-play-record: plays an audio file into JACK ports and records other ports meanwhile, both from
// the same cycle, so the recording starts with the first played frame.
//
//   jack-play-record PLAY RECORD [--to PORT]... [--from PORT]... [--tail FRAMES] [--wait SECONDS]
//                    [--settle SECONDS]
//
// A player client (one output per file channel, connected to the --to ports in order) and a recorder
// client (one input per --from port) join the server JACK_DEFAULT_SERVER names once every named
// port exists (waiting up to --wait seconds, default 30), and start --settle seconds (default 0)
// after connecting: a program may register its ports before it processes. The recording (32-bit
// float WAV) is the file's length plus --tail frames (default 8192). Exit status 1 when anything
// fails or time runs out.

#include <jack/jack.h>
#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Session
{
    std::vector<jack_port_t*> playPorts, recordPorts;
    std::vector<float> played; // interleaved, as read
    std::vector<std::vector<float>> recorded;
    size_t playedFrames = 0, recordedFrames = 0;
    std::atomic<bool> armed{false}, started{false}, finished{false}, serverGone{false};
};

int play (jack_nframes_t frames, void* data)
{
    auto& s = *static_cast<Session*> (data);
    if (s.armed)
        s.started = true;
    const size_t channels = s.playPorts.size(), length = s.played.size() / channels;
    for (size_t c = 0; c < channels; ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (s.playPorts[c], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = s.started && s.playedFrames + i < length ? s.played[(s.playedFrames + i) * channels + c] : 0.0f;
    }
    if (s.started)
        s.playedFrames += frames;
    return 0;
}

int record (jack_nframes_t frames, void* data)
{
    auto& s = *static_cast<Session*> (data);
    // The recorder follows the player in the graph, so it starts in the cycle the player starts in.
    if (!s.started || s.finished)
        return 0;
    const size_t length = s.recorded[0].size();
    for (size_t c = 0; c < s.recordPorts.size(); ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (s.recordPorts[c], frames));
        for (jack_nframes_t i = 0; i < frames && s.recordedFrames + i < length; ++i)
            s.recorded[c][s.recordedFrames + i] = in[i];
    }
    s.recordedFrames += frames;
    s.finished = s.recordedFrames >= length;
    return 0;
}

/** Closing the client (on any way out) stops its callbacks before the session they use goes. */
using Client = std::unique_ptr<jack_client_t, int (*) (jack_client_t*)>;

Client openClient (const char* name, Session& session)
{
    jack_status_t status{};
    auto* client = jack_client_open (name, JackNoStartServer, &status);
    if (client == nullptr)
        throw Failure (std::string ("cannot join the JACK server as ") + name + " (status " + std::to_string (status) +
                       ")");
    jack_on_shutdown (
        client, [] (void* data) { static_cast<Session*> (data)->serverGone = true; }, &session);
    return Client (client, jack_client_close);
}

void waitFor (const Session& session, const std::chrono::steady_clock::time_point& deadline, const std::string& what,
              const std::function<bool()>& done)
{
    while (!done())
    {
        if (session.serverGone)
            throw Failure ("the JACK server went away while waiting for " + what);
        if (std::chrono::steady_clock::now() > deadline)
            throw Failure ("timed out waiting for " + what);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

int run (const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2)
        throw Failure ("usage: jack-play-record PLAY RECORD [--to PORT]... [--from PORT]... [--tail FRAMES] "
                       "[--wait SECONDS] [--settle SECONDS]");
    std::vector<std::string> to, from;
    size_t tail = 8192;
    double waitSeconds = 30.0, settleSeconds = 0.0;
    for (size_t i = 2; i + 1 < arguments.size(); i += 2)
    {
        const auto& option = arguments[i];
        const auto& value = arguments[i + 1];
        if (option == "--to")
            to.push_back (value);
        else if (option == "--from")
            from.push_back (value);
        else if (option == "--tail")
            tail = size_t (std::stoul (value));
        else if (option == "--wait")
            waitSeconds = std::stod (value);
        else if (option == "--settle")
            settleSeconds = std::stod (value);
        else
            throw Failure ("unknown option " + option);
    }
    if (arguments.size() % 2 != 0 || from.empty())
        throw Failure ("expected options in pairs and at least one --from port");

    Session session;
    SF_INFO info{};
    SNDFILE* input = sf_open (arguments[0].c_str(), SFM_READ, &info);
    if (input == nullptr)
        throw Failure ("cannot read " + arguments[0]);
    session.played.resize (size_t (info.frames * info.channels));
    sf_readf_float (input, session.played.data(), info.frames);
    sf_close (input);
    session.recorded.assign (from.size(), std::vector<float> (size_t (info.frames) + tail, 0.0f));

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (waitSeconds));
    const auto playerClient = openClient ("qvr-player", session), recorderClient = openClient ("qvr-recorder", session);
    auto* player = playerClient.get();
    auto* recorder = recorderClient.get();
    for (int c = 0; c < info.channels; ++c)
        session.playPorts.push_back (jack_port_register (player, ("play_" + std::to_string (c + 1)).c_str(),
                                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (size_t c = 0; c < from.size(); ++c)
        session.recordPorts.push_back (jack_port_register (recorder, ("record_" + std::to_string (c + 1)).c_str(),
                                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    jack_set_process_callback (player, play, &session);
    jack_set_process_callback (recorder, record, &session);
    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
        throw Failure ("cannot activate the clients");

    // A program registers its ports before it activates its client, and JACK refuses connections to
    // an inactive client's ports: try until the connection is made.
    const auto connect = [&] (const std::string& source, const std::string& destination)
    {
        waitFor (session, deadline, source + " -> " + destination,
                 [&]
                 {
                     const int error = jack_connect (player, source.c_str(), destination.c_str());
                     return error == 0 || error == EEXIST;
                 });
    };
    for (size_t c = 0; c < to.size() && c < session.playPorts.size(); ++c)
        connect (jack_port_name (session.playPorts[c]), to[c]);
    for (size_t c = 0; c < from.size(); ++c)
        connect (from[c], jack_port_name (session.recordPorts[c]));

    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));
    session.armed = true;
    const auto recordingDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds (10) +
        std::chrono::seconds (long (double (info.frames + long (tail)) / jack_get_sample_rate (player)));
    waitFor (session, recordingDeadline, "the recording to end", [&] { return session.finished.load(); });

    info.channels = int (from.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* output = sf_open (arguments[1].c_str(), SFM_WRITE, &info);
    if (output == nullptr)
        throw Failure ("cannot write " + arguments[1]);
    const size_t length = session.recorded[0].size();
    std::vector<float> interleaved (length * from.size());
    for (size_t c = 0; c < from.size(); ++c)
        for (size_t i = 0; i < length; ++i)
            interleaved[i * from.size() + c] = session.recorded[c][i];
    sf_writef_float (output, interleaved.data(), sf_count_t (length));
    sf_close (output);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const std::exception& failure)
    {
        std::cerr << "jack-play-record: " << failure.what() << "\n";
        return 1;
    }
}
