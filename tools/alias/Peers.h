#pragma once

#include <string>
#include <utility>
#include <vector>

/** Other amplifier plug-ins, as Debian packages them, measured beside ours as black boxes. */
namespace AliasPeers
{
struct Peer
{
    std::string name;    // an LV2 URI's last path segment before '#', or a LADSPA label
    std::string package; // the Debian package that installs it
    bool ladspa;
    std::string library; // a LADSPA plug-in's file
    std::vector<std::pair<std::string, float>> controls;
};

/** Each at its highest gain. */
const std::vector<Peer>& knownPeers();

bool isInstalled (const Peer& peer);

/** The plug-in's first output for the mono input fed to each of its inputs, in blocks of 512
    frames at the sample rate. Throws std::runtime_error when it is not installed or cannot run. */
std::vector<float> render (const Peer& peer, int sampleRate, const std::vector<float>& input);
} // namespace AliasPeers
