// The engine's sound, pinned bit for bit: the built-in demo through every factory program, its
// output hashed and compared with PinnedSound.txt. When the sound is meant to change, rewrite the
// file (see rewriteHint) and say in the commit message why the sound changed.

#include "EngineTestSupport.h"

#include "DemoPerformance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

using namespace EngineTest;

namespace
{

const char* const pinnedFile = ZTKR3_PINNED_SOUND_FILE;

const char* const rewriteHint =
    "If the sound is meant to change, rewrite the pinned hashes with\n"
    "    ZTKR3_REPIN_SOUND=1 ztkr3_engine_tests --gtest_filter='PinnedSound.*'\n"
    "and commit tests/engine/PinnedSound.txt with a message that says why the sound changed.";

/** FNV-1a, 64 bits, over each sample's bits, least significant byte first. */
std::uint64_t fnv1a (const std::vector<double>& samples, std::uint64_t hash = 14695981039346656037ull)
{
    for (const double x : samples)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int byte = 0; byte < 8; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

struct Hashes
{
    std::uint64_t mono = 0, stereo = 0;
    bool operator== (const Hashes& o) const { return mono == o.mono && stereo == o.stereo; }
};

std::string hex (std::uint64_t h)
{
    std::ostringstream s;
    s << std::hex << std::setw (16) << std::setfill ('0') << h;
    return s.str();
}

/** The engine's double path at the demo's rate, settled on the program from the first sample.
    The baseline build, whose bits are the same on every x86-64 machine (the wide build's fused
    rounding is held to the reference model instead). */
Signal renderDemo (const Settings& program, const Signal& in)
{
    Dsp dsp;
    Access::setBuild (dsp, Access::Build::baseline);
    dsp.prepareToPlay (ZTKR3Render::demoSampleRate, 512, (int)in.size(), (int)in.size());
    applySettings (dsp, program);
    dsp.settleControls();
    return render (dsp, in, 512);
}

/** Program name to hashes, as written in the file: "<mono> <stereo> <name>" after the comments. */
std::map<std::string, Hashes> readPinned()
{
    std::map<std::string, Hashes> pinned;
    std::ifstream file (pinnedFile);
    for (std::string line; std::getline (file, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        Hashes h;
        std::string name;
        fields >> std::hex >> h.mono >> h.stereo >> std::ws;
        std::getline (fields, name);
        pinned[name] = h;
    }
    return pinned;
}

void writePinned (const std::vector<std::pair<std::string, Hashes>>& rendered)
{
    std::ofstream file (pinnedFile);
    file << "# The built-in demo at 48 kHz through each factory program: the engine's double path, settled on\n"
            "# the program from the first sample. FNV-1a (64 bits) of the output samples' bits: mono (the whole\n"
            "# demo), then stereo (its first 2 s left, half of that right, hashed left then right).\n"
            "# Rewritten by ZTKR3_REPIN_SOUND=1; a commit that changes this file says why the sound changed.\n";
    for (const auto& [name, h] : rendered)
        file << hex (h.mono) << ' ' << hex (h.stereo) << ' ' << name << '\n';
}

TEST (PinnedSound, DemoThroughEveryProgramSoundsAsPinned)
{
    const auto demo = ZTKR3Render::renderDemoPerformance (ZTKR3Render::demoSampleRate);
    const std::vector<double> whole (demo.begin(), demo.end());
    // Stereo over the first two seconds, which keeps the run short: the demo left, half of it right.
    const auto excerpt = (std::ptrdiff_t) (2 * ZTKR3Render::demoSampleRate);
    const std::vector<double> left (whole.begin(), whole.begin() + excerpt);
    std::vector<double> right (left);
    for (auto& x : right)
        x *= 0.5;

    std::vector<std::pair<std::string, Hashes>> rendered;
    for (const auto& program : factoryPrograms())
    {
        const auto mono = renderDemo (program.values, {whole})[0];
        const auto stereo = renderDemo (program.values, {left, right});
        double peak = 0;
        for (const double x : mono)
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.01) << program.name << " is all but silent: nothing worth pinning";
        rendered.push_back ({program.name, {fnv1a (mono), fnv1a (stereo[1], fnv1a (stereo[0]))}});
    }

    if (std::getenv ("ZTKR3_REPIN_SOUND") != nullptr)
    {
        writePinned (rendered);
        std::cout << "Rewrote " << pinnedFile << ": commit it with the reason why the sound changed.\n";
        return;
    }

    const auto pinned = readPinned();
    ASSERT_FALSE (pinned.empty()) << "no pinned hashes in " << pinnedFile << ".\n" << rewriteHint;
    std::ostringstream changed;
    for (const auto& [name, h] : rendered)
    {
        const auto it = pinned.find (name);
        if (it == pinned.end())
            changed << "  " << name << ": not pinned\n";
        else if (!(it->second == h))
            changed << "  " << name << ": mono " << hex (h.mono) << " (pinned " << hex (it->second.mono) << "), stereo "
                    << hex (h.stereo) << " (pinned " << hex (it->second.stereo) << ")\n";
    }
    EXPECT_TRUE (changed.str().empty()) << "The demo no longer sounds as pinned in " << pinnedFile << ":\n"
                                        << changed.str() << rewriteHint;
}

} // namespace
