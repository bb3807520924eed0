/*
 * Renders a mono signal through another amplifier plug-in, LV2 or LADSPA, and gives back as many
 * samples as went in. The entry point picks the path by the peer's kind. Both paths find and
 * instantiate the plug-in and set its controls, then share one loop that feeds it fixed blocks.
 * Either path throws std::runtime_error when the plug-in is absent or lacks an audio input or
 * output. While a render runs, the process's stdout is pointed at stderr, so the call changes
 * state that the whole process shares.
 */
#include "Peers.h"

#include "Lv2Host.h"

#include <ladspa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace AliasPeers
{
namespace
{
// The frames given to each run. The LV2 world and the LADSPA buffers are sized by it, so it has to
// change in one place only.
constexpr long block = 512;

// Copies the input block by block into the plug-in's own buffer, calls run and collects what
// appears at out. The in buffer must hold at least one block, and out must stay at the same
// address through every run, since the pointer is taken once.
template <typename RunBlock>
std::vector<float> renderInBlocks (const std::vector<float>& input, std::vector<float>& in, const float* out,
                                   RunBlock&& run)
{
    std::vector<float> output;
    for (size_t start = 0; start < input.size(); start += block)
    {
        // 96000 samples make 187 full blocks and a rest of 256, which is followed by 256 zeros.
        const size_t n = std::min (input.size() - start, size_t (block)); // the rest of the last block is silence
        std::fill (std::copy_n (input.begin() + long (start), n, in.begin()), in.end(), 0.0f);
        run();
        // Only n frames are kept, so the padding of the last block never reaches the result.
        output.insert (output.end(), out, out + n);
    }
    return output;
}

std::vector<float> renderLv2 (const Peer& peer, int sampleRate, const std::vector<float>& input)
{
    // The world is declared before the plug-in instance, so it is destroyed after it.
    Lv2Host::World world (sampleRate, block);
    const auto uri = world.findUri (peer.name);
    if (uri.empty())
        throw std::runtime_error ("no installed LV2 plug-in is named " + peer.name);
    const auto plugin = world.instantiate (uri);
    for (const auto& [symbol, value] : peer.controls)
        plugin->setControl (symbol, value);
    if (plugin->inputs.empty() || plugin->outputs.empty())
        throw std::runtime_error (peer.name + " has no audio input or output");
    // The loop fills just the first input. The callback copies it to the others before each run,
    // so a stereo plug-in hears the same signal on both sides.
    return renderInBlocks (input, plugin->inputs.front(), plugin->outputs.front().data(),
                           [&]
                           {
                               for (auto& channel : plugin->inputs)
                                   channel = plugin->inputs.front();
                               plugin->run();
                           });
}

/** The default a LADSPA port's hints give it. */
float ladspaDefault (const LADSPA_PortRangeHint& range, int sampleRate)
{
    const auto hints = range.HintDescriptor;
    // Bounds with the sample-rate hint are fractions of the rate: 0.5 at 48000 Hz means 24000. The
    // fixed defaults 1, 100 and 440 below are not scaled.
    const float scale = LADSPA_IS_HINT_SAMPLE_RATE (hints) ? float (sampleRate) : 1.0f;
    const float low = range.LowerBound * scale, high = range.UpperBound * scale;
    const auto between = [&] (float highWeight)
    {
        // A logarithmic range is blended in logarithms: halfway from 20 to 20000 is about 632,
        // where the linear blend gives 10010. A low bound of zero or less has no logarithm and
        // takes the linear way.
        return LADSPA_IS_HINT_LOGARITHMIC (hints) && low > 0.0f
                   ? std::exp (std::log (low) * (1.0f - highWeight) + std::log (high) * highWeight)
                   : low * (1.0f - highWeight) + high * highWeight;
    };
    switch (hints & LADSPA_HINT_DEFAULT_MASK)
    {
    case LADSPA_HINT_DEFAULT_MINIMUM:
        return low;
    case LADSPA_HINT_DEFAULT_LOW:
        return between (0.25f);
    case LADSPA_HINT_DEFAULT_MIDDLE:
        return between (0.5f);
    case LADSPA_HINT_DEFAULT_HIGH:
        return between (0.75f);
    case LADSPA_HINT_DEFAULT_MAXIMUM:
        return high;
    case LADSPA_HINT_DEFAULT_1:
        return 1.0f;
    case LADSPA_HINT_DEFAULT_100:
        return 100.0f;
    case LADSPA_HINT_DEFAULT_440:
        return 440.0f;
    default:
        return 0.0f;
    }
}

/** A LADSPA plug-in's library, open, and its descriptor; no library when it is not installed. */
struct Ladspa
{
    // The descriptor points into the library, so it is valid only as long as this pointer holds
    // the library open.
    std::unique_ptr<void, int (*) (void*)> library{nullptr, dlclose};
    const LADSPA_Descriptor* descriptor = nullptr;
};

// The first folder in which the file opens ends the search, even if the label is then not found in
// it. An unset or empty LADSPA_PATH falls back to the two usual folders.
Ladspa findLadspa (const Peer& peer)
{
    const char* path = std::getenv ("LADSPA_PATH");
    std::istringstream folders (path != nullptr && *path != '\0' ? path : "/usr/local/lib/ladspa:/usr/lib/ladspa");
    Ladspa found;
    for (std::string folder; found.library == nullptr && std::getline (folders, folder, ':');)
        found.library.reset (dlopen ((folder + "/" + peer.library).c_str(), RTLD_NOW | RTLD_LOCAL));
    const auto descriptorAt =
        found.library == nullptr
            ? nullptr
            : reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (found.library.get(), "ladspa_descriptor"));
    // A LADSPA library lists its plug-ins by index and returns null past the last one.
    for (unsigned long i = 0; descriptorAt != nullptr && descriptorAt (i) != nullptr; ++i)
        if (peer.name == descriptorAt (i)->Label)
            found.descriptor = descriptorAt (i);
    // Closing the library when no label matched lets callers test the library alone.
    if (found.descriptor == nullptr)
        found.library.reset();
    return found;
}

std::vector<float> renderLadspa (const Peer& peer, int sampleRate, const std::vector<float>& input)
{
    const auto ladspa = findLadspa (peer);
    if (ladspa.library == nullptr)
        throw std::runtime_error ("no installed LADSPA plug-in " + peer.library + ":" + peer.name);
    const LADSPA_Descriptor* d = ladspa.descriptor;
    // Declared after ladspa so that cleanup, which is code in the library, runs before the library
    // is closed. A null handle skips cleanup.
    const std::unique_ptr<void, void (*) (void*)> handle (d->instantiate (d, (unsigned long)sampleRate), d->cleanup);
    if (handle == nullptr)
        throw std::runtime_error (peer.name + " failed to instantiate");
    // The plug-in keeps the addresses given to connect_port, so none of these vectors may be
    // resized after this.
    std::vector<float> controls (d->PortCount), in (block), out (block);
    bool hasInput = false, hasOutput = false;
    for (unsigned long port = 0; port < d->PortCount; ++port)
    {
        const auto kind = d->PortDescriptors[port];
        if (LADSPA_IS_PORT_AUDIO (kind))
        {
            hasInput |= LADSPA_IS_PORT_INPUT (kind);
            hasOutput |= LADSPA_IS_PORT_OUTPUT (kind);
            d->connect_port (handle.get(), port, LADSPA_IS_PORT_INPUT (kind) ? in.data() : out.data());
            continue;
        }
        // Each control port starts at its hinted default, and a setting of the peer replaces it
        // when the port's name matches exactly. Control outputs get a slot too, because every port
        // must be connected before run.
        controls[port] = ladspaDefault (d->PortRangeHints[port], sampleRate);
        for (const auto& [name, value] : peer.controls)
            if (name == d->PortNames[port])
                controls[port] = value;
        d->connect_port (handle.get(), port, &controls[port]);
    }
    if (!hasInput || !hasOutput)
        throw std::runtime_error (peer.name + " has no audio input or output");
    // Both activate and deactivate are optional in LADSPA. Activation comes after the ports are
    // connected and before the first run.
    if (d->activate != nullptr)
        d->activate (handle.get());
    auto output = renderInBlocks (input, in, out.data(), [&] { d->run (handle.get(), block); });
    if (d->deactivate != nullptr)
        d->deactivate (handle.get());
    return output;
}
} // namespace

const std::vector<Peer>& knownPeers()
{
    // The control names are port symbols for the LV2 plug-ins and port names for the LADSPA one.
    static const std::vector<Peer> peers{
        {"gx_jcm800pre_st", "guitarix-lv2", false, {}, {{"P6v", 1.0f}}}, // Pre Amp
        {"gxmetal_head", "guitarix-lv2", false, {}, {{"DRIVE", 1.0f}}},
        {"gx_amp_stereo", "guitarix-lv2", false, {}, {}},
        {"AmpVTS", "caps", true, "caps.so", {{"gain", 1.0f}, {"over", 2.0f}}}, // over 2: 8x oversampling
    };
    return peers;
}

bool isInstalled (const Peer& peer)
{
    // The 48000 here affects nothing in the answer, as the world is only asked for a name.
    return peer.ladspa ? findLadspa (peer).library != nullptr
                       : !Lv2Host::World (48000, block).findUri (peer.name).empty();
}

std::vector<float> render (const Peer& peer, int sampleRate, const std::vector<float>& input)
{
    // Some plug-ins talk on stdout; that goes to stderr here, so that the table stays whole.
    std::fflush (stdout);
    // The deleter puts stdout back on a normal return and on an exception alike. It flushes first,
    // since text still buffered from the plug-in would otherwise come out in the table after the
    // switch.
    const std::unique_ptr<int, void (*) (int*)> savedStdout (new int (dup (STDOUT_FILENO)),
                                                             [] (int* saved)
                                                             {
                                                                 std::fflush (stdout);
                                                                 dup2 (*saved, STDOUT_FILENO);
                                                                 close (*saved);
                                                                 delete saved;
                                                             });
    dup2 (STDERR_FILENO, STDOUT_FILENO);
    return peer.ladspa ? renderLadspa (peer, sampleRate, input) : renderLv2 (peer, sampleRate, input);
}
} // namespace AliasPeers
