// lv2testhost: renders an audio file through one LV2 plug-in the way a plain lilv host does. Every
// port is connected; control inputs take their defaults, then the settings; a change at a frame
// splits the run there, so it lands sample-exactly; presets and saved states are restored through
// lilv before the first block; the host's bypass and freewheeling are the designated ports.

#include "HeapCounter.h"
#include "LockCounter.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <execinfo.h>
#include <sched.h>
#include <unistd.h>

namespace
{
// Printed by --help to stdout, and also carried in the Failure that parseArguments throws for an
// unknown option or a wrong number of positional arguments, in which case main sends it to stderr.
// Nothing ties the text to the parser, so an option or default changed there has to be changed
// here by hand.
const char* const usage = R"(Usage: lv2testhost [options] PLUGIN_URI IN OUT
       lv2testhost --list PLUGIN_URI
       lv2testhost --lifetimes N [--block N] [--seed S] PLUGIN_URI
       lv2testhost --instances N PLUGIN_URI
Renders the audio file IN through an LV2 plug-in into OUT (32-bit float WAV, the input's length and
rate; latency is not compensated). A mono input feeds every audio input; a mono plug-in reads the
first channel of a stereo one.

  --block N              frames per run (default 512; changes and the end make shorter runs)
  --set SYMBOL=VALUE     before the first block: a control input port's value (nan, inf allowed)
  --at FRAME SYMBOL=VALUE  the same at input frame FRAME; the run is split there
  --preset PRESET        restore a preset (label or URI) through lilv state
  --state FILE           restore a saved lilv state (Turtle) after any preset
  --save-state FILE      save the plug-in's state as lilv state after the last block
  --restore-block FILE   before the first block, after any preset or state: hand the file's bytes
                         to the plug-in's state:interface restore, as an atom:Chunk for whatever
                         key it asks for; a refusal (any status but success) fails the render
  --save-block FILE      after the last block: write the first atom:Chunk the plug-in's
                         state:interface save stores
  --bypass               the port designated lv2:enabled at 0 (the host's bypass)
  --freewheel            the port designated lv2:freeWheeling at 1 (the host's offline render)
  --latency              print "latency: N frames" (read after the first block) to stderr
  --no-features          offer the plug-in no host feature at all (as lv2apply does)
  --count                print "run: N allocations, M locks" (made inside run() calls) to stderr
  --list                 print the plug-in's types, ports (with range, properties, designation,
                         unit and scale points) and presets
  --lifetimes N          N instance lifetimes in this process, no files: --live instances at
                         48 kHz at a time run a block of noise each, with every control input set
                         to a random value before it; with a chance of one in --free-every a
                         round, one of them, at random, is deactivated, freed and replaced; all on
                         this thread. Prints the resident memory after the first tenth of the
                         lifetimes and at the end
  --instances N          N instances alive at once, each activated and run a block of noise at
                         48 kHz; prints the resident memory with one and with all, and the cost of
                         each further instance
  --live N               instances alive at once with --lifetimes (default 6)
  --free-every R         the rounds between two frees, on average (default 25)
  --seed S               the random choices of --lifetimes (default 1)
  --starve               with --lifetimes: the plug-in's own threads (every thread but this
                         host's) run at idle priority on one CPU that a busy thread of the host
                         keeps loaded, so whatever they are doing when an instance is freed takes
                         far longer
Plug-ins are found through LV2_PATH, the folder that holds the bundle.
)";

// The exception type that main turns into a message and an exit status. Another exception type
// would pass main's handlers and end in std::terminate, whose abort shows up as a crash with a
// stack, so an expected error has to be thrown as this type.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Only for nodes the caller owns, such as those from lilv_new_uri or lilv_port_get_name. Nodes
// that lilv merely lends, such as list elements or a port's symbol, stay raw pointers; wrapping
// one here would free it twice.
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// unique_ptr calls its deleter only for a non-null pointer, so a state that could not be loaded
// simply leaves an empty State, which callers test against nullptr.
struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};
using State = std::unique_ptr<LilvState, StateDeleter>;

/** A URI's number is its position in the table, plus one. */
class UridTable
{
public:
    // Both structs carry the address of this table as their handle, so the table must stay where
    // it is while a plug-in holds them. A copy would still send its callers to the original table.
    LV2_URID_Map map{this, mapUri};
    LV2_URID_Unmap unmap{this, unmapUrid};

    // The host's own lookups take the same path as the plug-in's, so both sides get the same
    // number for a URI and types can be compared as integers.
    LV2_URID operator() (const char* uri) { return mapUri (this, uri); }

private:
    // Searches the table and appends the URI if it is new. The first URI mapped gets 1, the second
    // 2, and asking for the first again finds position 0 and returns 1. Zero is never handed out,
    // as LV2 reserves it for "no URID". Entries must not be removed or reordered, or numbers
    // already given out would change meaning.
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridTable*> (handle)->uris;
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return LV2_URID (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return LV2_URID (uris.size());
    }

    // The reverse of mapUri: with three URIs in the table, 3 gives uris[2], while 0 and 4 are
    // outside the range and give null.
    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& uris = static_cast<UridTable*> (handle)->uris;
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    std::deque<std::string> uris; // a deque keeps the strings in place for unmap's callers
};

// Copies the node's string, so the result outlives the node. A null node becomes "-", the same
// mark that Port uses for a missing designation or unit.
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : "-";
}

/** The part of a URI after its '#', the whole URI when it has none. */
std::string shortName (const std::string& uri)
{
    // Without a '#', find returns npos, and adding 1 wraps it to 0, so substr returns the whole
    // string. With one, "a#b" gives "b".
    return uri.substr (uri.find ('#') + 1);
}

// Takes true and false as 1 and 0, and otherwise whatever strtod reads, which includes nan, inf
// and exponents. The text must be used up to its end: "0.5x" stops at the x and is refused. The
// separate test for an empty string is needed because strtod then leaves end on the terminator,
// which looks like success.
double parseNumber (const std::string& value)
{
    if (value == "true" || value == "false")
        return value == "true";
    char* end = nullptr;
    const double number = std::strtod (value.c_str(), &end);
    if (value.empty() || *end != '\0')
        throw Failure ("'" + value + "' is not a number");
    return number;
}

// One control change from the command line. The value stays text here: render converts it once to
// check it before the plug-in is instantiated, and again when the change falls due.
struct Change
{
    // Position in the input file, counted in frames from 0. A --set is stored as a change at frame
    // 0, so both options share one path in render.
    long frame;
    std::string name, value;
};

// The parsed command line. An empty string means that the option was not given, and a zero in
// lifetimes or instances means that this mode was not asked for.
struct Settings
{
    std::string pluginUri, input, output, preset, state, saveState, restoreBlock, saveBlock;
    long blockLength = 512;
    long lifetimes = 0, live = 6, freeEvery = 25, instances = 0;
    unsigned seed = 1;
    std::vector<Change> changes;
    bool list = false, bypass = false, freeWheel = false, printLatency = false, noFeatures = false, count = false,
         starve = false;
};

// Splits at the last '=', so "a=b=1" names "a=b" and gives it "1". A '=' at position 0 would mean
// an empty name and is refused. An empty value passes here and is refused by parseNumber in
// render.
Change parseChange (long frame, const std::string& assignment)
{
    const auto equals = assignment.rfind ('=');
    if (equals == std::string::npos || equals == 0)
        throw Failure ("expected NAME=VALUE, got '" + assignment + "'");
    return {frame, assignment.substr (0, equals), assignment.substr (equals + 1)};
}

// Walks the arguments once; options and positional arguments may be mixed in any order. What
// depends on the whole line, the number of positional arguments and the order of the changes, is
// settled after the loop.
Settings parseArguments (const std::vector<std::string>& arguments)
{
    Settings settings;
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        // Takes the argument after the current option and moves the loop index past it, so a value
        // is never read as an option itself. The reference named option was bound before the move
        // and still names the option in error messages.
        const auto next = [&]
        {
            if (i + 1 >= arguments.size())
                throw Failure (option + " needs a value");
            return arguments[++i];
        };
        // A whole, non-negative number in any form parseNumber reads: "1e3" gives 1000, while
        // "1.5" is refused because cutting it to 1 changes it.
        const auto frameNumber = [] (const std::string& value)
        {
            const double number = parseNumber (value);
            if (number < 0 || number != long (number))
                throw Failure ("'" + value + "' is not a frame number");
            return long (number);
        };

        if (option == "--list")
            settings.list = true;
        else if (option == "--block")
        {
            settings.blockLength = frameNumber (next());
            if (settings.blockLength < 1 || settings.blockLength > (1 << 20))
                throw Failure ("--block needs 1 to 1048576 frames");
        }
        else if (option == "--set")
            settings.changes.push_back (parseChange (0, next()));
        else if (option == "--at")
        {
            // Reading the frame in its own statement fixes the order. With both next() calls as
            // arguments of one function call, C++ would leave open which of them runs first, and
            // frame and assignment could be swapped.
            const long frame = frameNumber (next());
            settings.changes.push_back (parseChange (frame, next()));
        }
        else if (option == "--preset")
            settings.preset = next();
        else if (option == "--state")
            settings.state = next();
        else if (option == "--save-state")
            settings.saveState = next();
        else if (option == "--restore-block")
            settings.restoreBlock = next();
        else if (option == "--save-block")
            settings.saveBlock = next();
        else if (option == "--bypass")
            settings.bypass = true;
        else if (option == "--freewheel")
            settings.freeWheel = true;
        else if (option == "--latency")
            settings.printLatency = true;
        else if (option == "--no-features")
            settings.noFeatures = true;
        else if (option == "--count")
            settings.count = true;
        else if (option == "--lifetimes")
        {
            settings.lifetimes = frameNumber (next());
            // Zero has to stay free, since main and uriOnly read it as "mode not asked for".
            if (settings.lifetimes < 1)
                throw Failure ("--lifetimes needs at least 1");
        }
        else if (option == "--instances")
        {
            settings.instances = frameNumber (next());
            // The cost of a further instance is a difference divided by instances - 1, so one
            // instance would divide by zero.
            if (settings.instances < 2)
                throw Failure ("--instances needs at least 2");
        }
        else if (option == "--live" || option == "--free-every")
        {
            (option == "--live" ? settings.live : settings.freeEvery) = frameNumber (next());
            // Both values can be tested although only one was just set: the other holds its
            // default or a value that already passed, so the message names the right option.
            if (settings.live < 1 || settings.freeEvery < 1)
                throw Failure (option + " needs at least 1");
        }
        else if (option == "--starve")
            settings.starve = true;
        else if (option == "--seed")
            settings.seed = unsigned (frameNumber (next()));
        else if (option.rfind ("-", 0) == 0)
            throw Failure ("unknown option " + option + "\n" + usage);
        else
            positional.push_back (option);
    }
    // These three modes take the plug-in's URI alone; a render needs the URI, IN and OUT. If more
    // than one mode is given, main's order of tests decides: list, then lifetimes, then instances.
    const bool uriOnly = settings.list || settings.lifetimes > 0 || settings.instances > 0;
    if (positional.size() != (uriOnly ? 1u : 3u))
        throw Failure (usage);
    settings.pluginUri = positional[0];
    if (!uriOnly)
    {
        settings.input = positional[1];
        settings.output = positional[2];
    }
    // Changes at one frame keep their command-line order.
    std::stable_sort (settings.changes.begin(), settings.changes.end(),
                      [] (const Change& a, const Change& b) { return a.frame < b.frame; });
    return settings;
}

struct ScalePoint
{
    float value;
    std::string label;
};

// One port of the plug-in with its buffer. Plug-in instances are connected straight to value or
// samples inside this struct, so while an instance is alive neither the Port may move nor its
// samples be reallocated. The instances of one Host all share these buffers, which works because
// they run one after another on a single thread.
struct Port
{
    // The values index the kinds table in Host::list, so the order here and there must match.
    enum class Kind
    {
        audio,
        control,
        other
    };

    // A "-" in designation or unit means that the plug-in declares none. Host::lifetimes and
    // Host::portValue test for it to tell ordinary controls from designated ones.
    std::string symbol, name, designation = "-", unit = "-";
    Kind kind = Kind::other;
    bool isInput = false;
    // For an input, value is what the plug-in reads in its next run; for an output, it is what the
    // plug-in wrote in its last. The fallback range for a port that declares none is 0 to 1.
    float value = 0.0f, defaultValue = 0.0f, minimum = 0.0f, maximum = 1.0f; // control ports
    bool hasRange = false;
    std::vector<std::string> properties;
    std::vector<ScalePoint> scalePoints;
    // Holds one block, sized by Host::allocateAudio. A run shorter than the block uses only the
    // front, and what lies behind it is left from earlier runs.
    std::vector<float> samples; // audio ports
};

/** What this host offers a plug-in: URID map and unmap, bounded block lengths, and the block
    length and sample rate as options. Holds the values the options point at. */
class Features
{
public:
    // The options and features hold addresses of this object's members and of the UridTable, so
    // both must outlive each instance created with them. Maximum and nominal length point at the
    // same value, as a run is a full block unless something cuts it short. The entry with key 0
    // ends the options array.
    Features (UridTable& urids, float rate, int32_t blockLength)
        : maximumBlock (blockLength),
          sampleRate (rate), options{option (urids, LV2_BUF_SIZE__maxBlockLength, maximumBlock),
                                     option (urids, LV2_BUF_SIZE__minBlockLength, minimumBlock),
                                     option (urids, LV2_BUF_SIZE__nominalBlockLength, maximumBlock),
                                     option (urids, LV2_PARAMETERS__sampleRate, sampleRate),
                                     {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}},
          mapFeature{LV2_URID__map, &urids.map}, unmapFeature{LV2_URID__unmap, &urids.unmap}, optionsFeature{
                                                                                                  LV2_OPTIONS__options,
                                                                                                  options}
    {
    }
    // A copy's options and list would point into the object it was copied from.
    Features (const Features&) = delete;
    Features& operator= (const Features&) = delete;

    // The null-ended array that LV2 expects. It is initialised before the features it points to,
    // which is fine because only their addresses are taken here.
    const LV2_Feature* const list[5] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

private:
    // Value must be float or a 32-bit integer, since whatever is not float is labelled atom:Int.
    // The option stores the address of value, not a copy, so the argument has to be a member that
    // lives as long as the options, never a temporary.
    template <typename Value> static LV2_Options_Option option (UridTable& urids, const char* key, const Value& value)
    {
        const auto type = urids (std::is_same_v<Value, float> ? LV2_ATOM__Float : LV2_ATOM__Int);
        return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids (key), uint32_t (sizeof (value)), type, &value};
    }

    // The minimum is 1 because render splits runs at changes and at the input's end: a change at
    // frame 1 makes a first run of a single frame.
    const int32_t maximumBlock, minimumBlock = 1;
    const float sampleRate;
    LV2_Options_Option options[5];
    const LV2_Feature mapFeature, unmapFeature, optionsFeature;
    // Carries no data. It promises that run lengths stay within the minimum and maximum given as
    // options, so a host loop that ran longer blocks would break that promise.
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
};

// A list that ends at once. It is offered under --no-features and also passed to the direct
// state:interface calls in restoreBlock and saveBlock.
const LV2_Feature* const noFeatures[] = {nullptr};

// On Linux the first two fields of statm are the total and the resident size in pages. With pages
// of 4096 bytes, 1000 resident pages give 1000 * 4 = 4000 kB. If the file cannot be read, the
// result is 0.
long residentKilobytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

/** Keeps a process's other threads short of CPU: they run at idle priority on one CPU that a
    busy thread of its own keeps loaded, so they get a slice now and then and whatever they are
    in the middle of when a slice ends lasts far longer. Lowering a thread's priority needs no
    rights. */
class Starver
{
public:
    // Must finish knowing both exempt threads: the creator's id is stored first, then the spinner
    // is started and its id awaited. If the constructor returned earlier, starveOthers could lower
    // the very thread that has to keep the CPU busy.
    Starver()
    {
        ownThreads.insert (gettid());
        spinner = std::thread (
            [this]
            {
                // Pinned before the id is published, so the load already sits on the chosen CPU
                // when the constructor returns.
                pinToCpu (gettid());
                spinnerThread = gettid();
                // Relaxed order is enough, as the flag guards no other data; the loop only has to
                // see it at some point.
                while (!stopping.load (std::memory_order_relaxed))
                {
                }
            });
        // Zero is not a valid thread id, so it can stand for "not started yet".
        while (spinnerThread.load() == 0)
            std::this_thread::yield();
        ownThreads.insert (spinnerThread.load());
    }

    ~Starver()
    {
        // The flag has to be set before the join, or the spinner would never leave its loop.
        // Without the join, destroying a running std::thread would terminate the process.
        stopping = true;
        spinner.join();
    }

    /** Starves every thread of the process that is not the starver's or its creator's. */
    void starveOthers() const
    {
        // Linux keeps one directory per thread here, named after its id. The list is read anew on
        // each call, so threads started since the last call are caught too; doing the same to a
        // thread again changes nothing.
        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            const pid_t thread = pid_t (std::stol (task.path().filename().string()));
            if (ownThreads.count (thread) != 0)
                continue;
            // Idle priority alone would not hold a thread back while other CPUs are free, so it is
            // first tied to the spinner's CPU. The results of the calls are not checked: a thread
            // may end between the listing and the call, and then there is nothing to slow down.
            pinToCpu (thread);
            // SCHED_IDLE accepts only a static priority of 0.
            const sched_param idle{0};
            sched_setscheduler (thread, SCHED_IDLE, &idle);
        }
    }

private:
    void pinToCpu (pid_t thread) const
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        sched_setaffinity (thread, sizeof (set), &set);
    }

    // The last CPU. With 8 the index is 7; when the count is unknown, hardware_concurrency returns
    // 0 and the maximum turns -1 into CPU 0.
    const int cpu = std::max (0, int (std::thread::hardware_concurrency()) - 1);
    std::set<pid_t> ownThreads;
    std::atomic<pid_t> spinnerThread{0};
    std::atomic<bool> stopping{false};
    std::thread spinner;
};

// One plug-in in its own lilv world, with the ports and buffers that its instances are connected
// to. The constructor finds the plug-in and reads its ports; then main calls one of list, render,
// instances or lifetimes. The last three follow the same order: allocateAudio, a Features object,
// instantiate, activate, run.
class Host
{
public:
    explicit Host (const std::string& pluginUri)
    {
        lilv_world_load_all (world);
        const Node uri{lilv_new_uri (world, pluginUri.c_str())};
        // The plug-in belongs to the world and is not freed here; it stays valid until worldOwner
        // goes.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        if (plugin == nullptr)
        {
            const char* path = std::getenv ("LV2_PATH");
            throw Failure ("no plug-in <" + pluginUri + "> (LV2_PATH=" + (path != nullptr ? path : "unset") +
                           "; it names the folder that holds the bundle)");
        }
        readPorts();
    }

    void list()
    {
        const Node name{lilv_plugin_get_name (plugin)};
        std::cout << "Plug-in: " << text (name.get()) << " <" << text (lilv_plugin_get_uri (plugin)) << ">\nTypes:";
        const Node type{lilv_new_uri (world, LILV_NS_RDF "type")};
        LilvNodes* types = lilv_plugin_get_value (plugin, type.get());
        // The set sorts the names and drops repeats, so the printed line does not depend on the
        // order in which lilv yields the types.
        std::set<std::string> typeNames;
        LILV_FOREACH (nodes, i, types)
        typeNames.insert (shortName (text (lilv_nodes_get (types, i))));
        lilv_nodes_free (types);
        for (const auto& typeName : typeNames)
            std::cout << " " << typeName;

        std::cout << "\n\nPorts (index, kind, direction, symbol, name; controls: default, minimum, maximum, "
                     "properties, designation, unit; scale points):\n";
        const char* kinds[] = {"audio", "control", "other"};
        for (size_t i = 0; i < ports.size(); ++i)
        {
            const auto& p = ports[i];
            std::cout << "  " << i << "\t" << kinds[int (p.kind)] << "\t" << (p.isInput ? "in" : "out") << "\t"
                      << p.symbol << "\t\"" << p.name << "\"";
            if (p.kind == Port::Kind::control)
            {
                std::string properties;
                for (const auto& property : p.properties)
                    properties += (properties.empty() ? "" : ",") + property;
                std::cout << "\tdefault=" << p.defaultValue << "\tmin=" << p.minimum << "\tmax=" << p.maximum
                          << "\tproperties=" << (properties.empty() ? "-" : properties)
                          << "\tdesignation=" << p.designation << "\tunit=" << p.unit;
            }
            std::cout << "\n";
            for (const auto& point : p.scalePoints)
                std::cout << "    " << point.value << " \"" << point.label << "\"\n";
        }

        std::cout << "\nPresets (label, URI):\n";
        for (const auto& [label, uri] : presets())
            std::cout << "  \"" << label << "\"\t<" << uri << ">\n";
    }

    void render (const Settings& settings)
    {
        // libsndfile wants format to be zero when a file is opened for reading, hence the empty
        // braces. The frames, channels and rate it fills in size everything below.
        SF_INFO inputInfo{};
        const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> input (
            sf_open (settings.input.c_str(), SFM_READ, &inputInfo), sf_close);
        if (input == nullptr)
            throw Failure ("cannot read " + settings.input + ": " + sf_strerror (nullptr));
        const long length = long (inputInfo.frames);
        const int fileChannels = inputInfo.channels;
        // Frame i of channel c sits at i * fileChannels + c: in a stereo file, frame 3 of the
        // second channel is sample 7.
        std::vector<float> interleaved (size_t (length * fileChannels));
        if (sf_readf_float (input.get(), interleaved.data(), length) != length)
            throw Failure ("cannot read all of " + settings.input);
        for (const auto& change : settings.changes)
        {
            // For an input of 1000 frames, 999 is the last frame allowed. Frame 0 passes even when
            // the input is empty, so --set does not fail there.
            if (change.frame > 0 && change.frame >= length)
                throw Failure ("a change at frame " + std::to_string (change.frame) + " is past the input's end");
            if (findControlInput (change.name) == nullptr)
                throw Failure ("no control input port '" + change.name + "' (see --list)");
            // The result is dropped on purpose. The call throws for a bad value now, before the
            // plug-in is instantiated, and not halfway through the render.
            parseNumber (change.value);
        }

        // Has to come before instantiate, which hands the buffers' addresses to the plug-in.
        allocateAudio (settings.blockLength);
        // Declared before the instance, so it is destroyed after it and the pointers the plug-in
        // received stay valid for the instance's whole life.
        const Features features (urids, float (inputInfo.samplerate), int32_t (settings.blockLength));
        const auto* offered = settings.noFeatures ? noFeatures : features.list;
        const auto instance = instantiate (inputInfo.samplerate, offered);
        // From here to the first run, later steps overwrite earlier ones on the same port: preset,
        // state file, block, bypass, freewheel, then the changes at frame 0. The State that
        // findPreset returns is a temporary that lives until the end of this statement, long
        // enough for restore.
        if (!settings.preset.empty())
            restore (findPreset (settings.preset).get(), instance.get(), offered);
        if (!settings.state.empty())
        {
            const State state{lilv_state_new_from_file (world, &urids.map, nullptr, settings.state.c_str())};
            if (state == nullptr)
                throw Failure ("cannot read the state in " + settings.state);
            restore (state.get(), instance.get(), offered);
        }
        if (!settings.restoreBlock.empty())
            restoreBlock (settings.restoreBlock, instance.get());
        // designatedPort throws if the plug-in has no such port, so a bypass or freewheel test
        // cannot pass on a plug-in that would ignore the request.
        if (settings.bypass)
            designatedPort (LV2_CORE__enabled, "the host's bypass (lv2:enabled)").value = 0.0f;
        if (settings.freeWheel)
            designatedPort (LV2_CORE__freeWheeling, "the host's offline render (lv2:freeWheeling)").value = 1.0f;

        // One full-length channel per audio output, in port order. The copy after each run counts
        // through the ports in the same order, and that is what keeps the channels matched.
        std::vector<std::vector<float>> output;
        for (const auto& port : ports)
            if (port.kind == Port::Kind::audio && !port.isInput)
                output.emplace_back (size_t (length), 0.0f);

        std::size_t allocations = 0, locks = 0;
        lilv_instance_activate (instance.get());
        auto change = settings.changes.begin();
        // With 1000 frames, blocks of 512 and a change at 600, the runs are 0 to 512, 512 to 600
        // and 600 to 1000. The list of changes is sorted and those due at start are used up first,
        // so the next one lies beyond start and every run has at least one frame.
        for (long start = 0; start < length;)
        {
            for (; change != settings.changes.end() && change->frame == start; ++change)
                findControlInput (change->name)->value = float (parseNumber (change->value));

            // The run ends where the next change is due (those due now are set above).
            long end = std::min (start + settings.blockLength, length);
            if (change != settings.changes.end())
                end = std::min (end, change->frame);

            size_t inputIndex = 0;
            for (auto& port : ports)
            {
                if (port.kind != Port::Kind::audio || !port.isInput)
                    continue;
                // A mono file feeds channel 0 to each audio input. Otherwise the inputs take the
                // file's channels in turn, and an input beyond the last channel gets silence.
                const int channel = fileChannels == 1 ? 0 : int (inputIndex++);
                for (long i = start; i < end; ++i)
                    port.samples[size_t (i - start)] =
                        channel < fileChannels ? interleaved[size_t (i * fileChannels + channel)] : 0.0f;
            }
            {
                // The inner scope puts the counters around the run call alone, so the host's own
                // copying before and after stays out of the totals.
                const QVR::Test::HeapCounter heap;
                const QVR::Test::LockCounter lock;
                lilv_instance_run (instance.get(), uint32_t (end - start));
                allocations += heap.allocations();
                locks += lock.locks();
            }
            size_t outputIndex = 0;
            for (auto& port : ports)
                if (port.kind == Port::Kind::audio && !port.isInput)
                    std::copy_n (port.samples.begin(), end - start, output[outputIndex++].begin() + start);

            // The latency port is an output that the plug-in fills during run; before the first
            // one it would still hold its default. A plug-in without the port fails the render.
            if (start == 0 && settings.printLatency)
                std::cerr << "latency: " << designatedPort (LV2_CORE__latency, "latency").value << " frames\n";
            start = end;
        }
        lilv_instance_deactivate (instance.get());
        if (settings.count)
        {
            if (QVR::Test::HeapCounter::counts())
                std::cerr << "run: " << allocations << " allocations, " << locks << " locks\n";
            else
                std::cerr << "run: not counted (the sanitizer owns the allocator)\n";
        }

        // The state is saved after deactivate and before the audio is written, so a failure in
        // either kind of save leaves OUT unwritten.
        if (!settings.saveState.empty())
            save (settings.saveState, instance.get(), offered);
        if (!settings.saveBlock.empty())
            saveBlock (settings.saveBlock, instance.get());
        write (settings.output, output, inputInfo.samplerate);
    }

    /** The resident memory each further live instance costs. */
    void instances (const Settings& settings)
    {
        constexpr double rate = 48000.0;
        allocateAudio (settings.blockLength);
        const Features features (urids, float (rate), int32_t (settings.blockLength));
        std::mt19937 random (settings.seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        // Each instance runs one block before the memory is read, so pages that a plug-in first
        // touches in activate or run are counted too.
        std::vector<Instance> live;
        long withOne = 0;
        while (live.size() < size_t (settings.instances))
        {
            live.push_back (instantiate (rate, features.list));
            lilv_instance_activate (live.back().get());
            for (auto& port : ports)
                if (port.kind == Port::Kind::audio && port.isInput)
                    for (auto& sample : port.samples)
                        sample = noise (random);
            lilv_instance_run (live.back().get(), uint32_t (settings.blockLength));
            if (live.size() == 1)
                withOne = residentKilobytes();
        }
        const long withAll = residentKilobytes();
        // The first reading already holds the host, the lilv world and one instance, so the
        // difference belongs to the others: 50000 kB with one and 68000 kB with ten gives 18000 /
        // 9 = 2000 kB each.
        std::cout << "resident kB with 1 instance: " << withOne << ", with " << settings.instances << ": " << withAll
                  << ", each further instance: " << (withAll - withOne) / (settings.instances - 1) << "\n";
        for (auto& instance : live)
            lilv_instance_deactivate (instance.get());
    }

    /** Instance lifetimes in one process, as a session in which tracks come and go: `live`
        instances at a time each run a block with every control moved before it, and now and
        then one of them, picked at random, is freed and replaced by a new one. */
    void lifetimes (const Settings& settings)
    {
        constexpr double rate = 48000.0;
        const auto live = size_t (settings.live);
        allocateAudio (settings.blockLength);
        const Features features (urids, float (rate), int32_t (settings.blockLength));
        std::mt19937 random (settings.seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f), unit (0.0f, 1.0f);
        // Null unless --starve was given. It is declared before the instances, so it outlives them
        // and goes on loading the CPU while they are freed.
        const auto starver = settings.starve ? std::make_unique<Starver>() : nullptr;
        // Threads that the plug-in starts while being instantiated are slowed before activate.
        // Those it starts later, in activate or run, are picked up at the next call, since
        // starveOthers goes through all threads again.
        const auto create = [&]
        {
            auto instance = instantiate (rate, features.list);
            if (starver != nullptr)
                starver->starveOthers(); // the plug-in's threads, new ones included
            lilv_instance_activate (instance.get());
            return instance;
        };

        long residentAfterWarmUp = 0;
        std::vector<Instance> instances;
        while (instances.size() < live)
            instances.push_back (create());
        // Counts replacements, not rounds: with the default of 25 rounds between frees, 100
        // lifetimes take about 2500 rounds.
        for (long freed = 0; freed < settings.lifetimes;)
        {
            for (auto& instance : instances)
            {
                for (auto& port : ports)
                {
                    // Designated ports, such as the host's bypass, keep their defaults. The others
                    // get a value spread evenly over their range: -10 to 10 with a draw of 0.25
                    // gives -5. The instances share the buffers, so each one's values and noise
                    // are set right before its own run.
                    if (port.kind == Port::Kind::control && port.isInput && port.designation == "-")
                        port.value = port.minimum + (port.maximum - port.minimum) * unit (random);
                    if (port.kind == Port::Kind::audio && port.isInput)
                        for (auto& sample : port.samples)
                            sample = noise (random);
                }
                lilv_instance_run (instance.get(), uint32_t (settings.blockLength));
            }
            // One round in freeEvery on average; a value of 1 makes it every round, since any
            // number modulo 1 is 0.
            if (random() % unsigned (settings.freeEvery) == 0)
            {
                auto& leaving = instances[random() % live];
                // LV2 expects an active instance to be deactivated before it is cleaned up, and
                // freeing through lilv does not do that by itself.
                lilv_instance_deactivate (leaving.get());
                // create() finishes before the assignment releases the old instance, so for a
                // moment live + 1 instances exist and the new one starts up beside the old.
                leaving = create(); // the old instance is freed here
                // For 200 lifetimes the reading is taken after the 20th. Below 10 the division
                // gives 0, which freed never equals after its increment, so the maximum moves the
                // reading to the first.
                if (++freed == std::max (1L, settings.lifetimes / 10))
                    residentAfterWarmUp = residentKilobytes();
            }
            // Waits 500 to 1499 microseconds, so the plug-in's own threads can be at different
            // points of their work when the next free comes. The pause draws from the same
            // generator as the other choices, so adding or removing a draw changes the sequence
            // for a given seed.
            std::this_thread::sleep_for (std::chrono::microseconds (500 + random() % 1000));
        }
        instances.clear();
        std::cout << "lifetimes: " << settings.lifetimes
                  << "\nresident kB after the first tenth: " << residentAfterWarmUp
                  << ", at the end: " << residentKilobytes() << "\n";
    }

private:
    using Instance = std::unique_ptr<LilvInstance, void (*) (LilvInstance*)>;

    // May move the sample buffers, so it must not be called while an instance is connected to
    // them.
    void allocateAudio (long blockLength)
    {
        for (auto& port : ports)
            if (port.kind == Port::Kind::audio)
                port.samples.assign (size_t (blockLength), 0.0f);
    }

    /** An instance with every port connected. */
    Instance instantiate (double sampleRate, const LV2_Feature* const* features)
    {
        // Runs first so that an unmet requirement is reported by its URI; otherwise it could only
        // show as a plain failure to instantiate.
        checkRequiredFeatures (features);
        Instance instance (lilv_plugin_instantiate (plugin, sampleRate, features), lilv_instance_free);
        if (instance == nullptr)
            throw Failure ("the plug-in failed to instantiate at " + std::to_string (sampleRate) + " Hz");
        // The position in ports is the LV2 port index, because readPorts fills the vector in that
        // order. A port that is neither audio nor control is connected to null.
        for (uint32_t i = 0; i < ports.size(); ++i)
            lilv_instance_connect_port (instance.get(), i, buffer (ports[i]));
        return instance;
    }

    // Fills ports once, in index order and without leaving any port out; instantiate and
    // designatedPort rely on position and index being the same.
    void readPorts()
    {
        const Node audio{lilv_new_uri (world, LV2_CORE__AudioPort)},
            control{lilv_new_uri (world, LV2_CORE__ControlPort)}, input{lilv_new_uri (world, LV2_CORE__InputPort)},
            property{lilv_new_uri (world, LV2_CORE__portProperty)},
            designation{lilv_new_uri (world, LV2_CORE__designation)}, unit{lilv_new_uri (world, LV2_UNITS__unit)};

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const LilvPort* lilvPort = lilv_plugin_get_port_by_index (plugin, i);
            Port port;
            port.symbol = text (lilv_port_get_symbol (plugin, lilvPort));
            // lilv hands over ownership of the name, so it is wrapped in a Node, but only lends
            // the symbol, which therefore is not.
            port.name = text (Node (lilv_port_get_name (plugin, lilvPort)).get());
            port.isInput = lilv_port_is_a (plugin, lilvPort, input.get());
            if (lilv_port_is_a (plugin, lilvPort, audio.get()))
                port.kind = Port::Kind::audio;
            else if (lilv_port_is_a (plugin, lilvPort, control.get()))
            {
                port.kind = Port::Kind::control;
                LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                lilv_port_get_range (plugin, lilvPort, &defaultValue, &minimum, &maximum);
                // lilv leaves a node null when the plug-in does not declare it. A missing minimum
                // becomes 0, a missing maximum 1, and a missing default the minimum: a port that
                // declares only a minimum of -60 starts at -60.
                port.minimum = minimum != nullptr ? lilv_node_as_float (minimum) : 0.0f;
                port.maximum = maximum != nullptr ? lilv_node_as_float (maximum) : 1.0f;
                port.defaultValue = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : port.minimum;
                port.value = port.defaultValue;
                for (auto* node : {defaultValue, minimum, maximum})
                    lilv_node_free (node);

                LilvNodes* properties = lilv_port_get_value (plugin, lilvPort, property.get());
                LILV_FOREACH (nodes, j, properties)
                port.properties.push_back (shortName (text (lilv_nodes_get (properties, j))));
                lilv_nodes_free (properties);
                // Sorted so that the listing does not depend on the order in which lilv yields the
                // properties.
                std::sort (port.properties.begin(), port.properties.end());
                if (const Node d{lilv_port_get (plugin, lilvPort, designation.get())}; d != nullptr)
                    port.designation = shortName (text (d.get()));
                if (const Node u{lilv_port_get (plugin, lilvPort, unit.get())}; u != nullptr)
                    port.unit = shortName (text (u.get()));

                LilvScalePoints* points = lilv_port_get_scale_points (plugin, lilvPort);
                LILV_FOREACH (scale_points, j, points)
                {
                    const auto* point = lilv_scale_points_get (points, j);
                    port.scalePoints.push_back ({lilv_node_as_float (lilv_scale_point_get_value (point)),
                                                 text (lilv_scale_point_get_label (point))});
                }
                lilv_scale_points_free (points);
                std::sort (port.scalePoints.begin(), port.scalePoints.end(),
                           [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
            }
            ports.push_back (std::move (port));
        }
    }

    // The address a port is connected to. It holds only as long as ports and the port's samples
    // are not reallocated.
    static void* buffer (Port& port)
    {
        switch (port.kind)
        {
        case Port::Kind::audio:
            return port.samples.data();
        case Port::Kind::control:
            return &port.value;
        case Port::Kind::other:
            break;
        }
        return nullptr;
    }

    // Compares URIs as text and gathers all the missing ones, so one failure names them all. Under
    // --no-features the offered list is empty, and any required feature stops the plug-in here.
    void checkRequiredFeatures (const LV2_Feature* const* features)
    {
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        std::string missing;
        LILV_FOREACH (nodes, i, required)
        {
            const std::string uri = text (lilv_nodes_get (required, i));
            bool offered = false;
            for (auto* const* f = features; *f != nullptr; ++f)
                offered = offered || uri == (*f)->URI;
            if (!offered)
                missing += " <" + uri + ">";
        }
        lilv_nodes_free (required);
        if (!missing.empty())
            throw Failure ("the plug-in requires features this host lacks:" + missing);
    }

    std::map<std::string, std::string> presets()
    {
        const Node presetClass{lilv_new_uri (world, LV2_PRESETS__Preset)},
            label{lilv_new_uri (world, LILV_NS_RDFS "label")};
        std::map<std::string, std::string> result;
        LilvNodes* nodes = lilv_plugin_get_related (plugin, presetClass.get());
        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* preset = lilv_nodes_get (nodes, i);
            // A bundle often keeps a preset's details in a separate file that is not read with the
            // plug-in's main data. Without loading it the label would be missing and the preset
            // would be listed as "-".
            lilv_world_load_resource (world, preset);
            const Node name{lilv_world_get (world, preset, label.get(), nullptr)};
            result[text (name.get())] = text (preset);
        }
        lilv_nodes_free (nodes);
        return result;
    }

    // Accepts either the label or the full URI. A preset that matches but cannot be loaded as a
    // state is passed over, and the search then ends in the same failure as an unknown name.
    State findPreset (const std::string& name)
    {
        for (const auto& [label, uri] : presets())
        {
            if (name != label && name != uri)
                continue;
            const Node node{lilv_new_uri (world, uri.c_str())};
            if (State state{lilv_state_new_from_world (world, &urids.map, node.get())})
                return state;
        }
        throw Failure ("no preset '" + name + "' (see --list)");
    }

    void restore (const LilvState* state, LilvInstance* instance, const LV2_Feature* const* features)
    {
        // lilv calls setPortValue for each port value in the state and gives the rest to the
        // plug-in's own restore. The port values land in the connected buffers, so the plug-in
        // sees them in its next run.
        lilv_state_restore (state, instance, setPortValue, this, 0, features);
    }

    // Called by lilv through a C function pointer, with the Host passed along as the void pointer
    // from restore. Type and size must both match before the value is read through a cast. An Int
    // of 3 becomes 3.0f. An unknown symbol, an output port or another type only prints a notice,
    // and the restore goes on.
    static void setPortValue (const char* symbol, void* host, const void* value, uint32_t size, uint32_t type)
    {
        auto& self = *static_cast<Host*> (host);
        auto* port = self.findControlInput (symbol);
        if (port != nullptr && type == self.urids (LV2_ATOM__Float) && size == sizeof (float))
            port->value = *static_cast<const float*> (value);
        else if (port != nullptr && type == self.urids (LV2_ATOM__Double) && size == sizeof (double))
            port->value = float (*static_cast<const double*> (value));
        else if (port != nullptr && type == self.urids (LV2_ATOM__Int) && size == sizeof (int32_t))
            port->value = float (*static_cast<const int32_t*> (value));
        else
            std::cerr << "lv2testhost: ignored the state's value for port " << symbol << "\n";
    }

    // The counterpart of setPortValue, called by lilv while it builds a state to save. Null means
    // no value for that port, so designated ports such as bypass and freewheel, which belong to
    // the host, stay out of the saved state.
    static const void* portValue (const char* symbol, void* host, uint32_t* size, uint32_t* type)
    {
        auto& self = *static_cast<Host*> (host);
        *size = sizeof (float);
        *type = self.urids (LV2_ATOM__Float);
        auto* port = self.findControlInput (symbol);
        return port != nullptr && port->designation == "-" ? &port->value : nullptr;
    }

    void save (const std::string& path, LilvInstance* instance, const LV2_Feature* const* features)
    {
        // lilv_state_save takes folder and file name apart. A bare "a.ttl" has an empty parent
        // path; made absolute, it gets the current folder.
        const auto file = std::filesystem::absolute (path);
        const State state{lilv_state_new_from_instance (plugin, instance, &urids.map, nullptr, nullptr, nullptr,
                                                        nullptr, portValue, this,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features)};
        if (state == nullptr || lilv_state_save (world, &urids.map, &urids.unmap, state.get(), nullptr,
                                                 file.parent_path().c_str(), file.filename().c_str()) != 0)
            throw Failure ("cannot save the state to " + path);
    }

    // Throws instead of returning null, so callers can use the result directly.
    const LV2_State_Interface& stateInterface (LilvInstance* instance)
    {
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            throw Failure ("the plug-in has no state:interface");
        return *state;
    }

    // What the state callbacks below work on. They are lambdas without captures, as they must
    // convert to C function pointers, so the host and the bytes reach them through the handle.
    struct Chunk
    {
        Host& host;
        std::string bytes;
        bool stored = false;
    };

    void restoreBlock (const std::string& path, LilvInstance* instance)
    {
        std::ifstream file (path, std::ios::binary);
        if (!file)
            throw Failure ("cannot read " + path);
        Chunk chunk{*this, {std::istreambuf_iterator<char> (file), {}}};
        // Ignores the key, so the plug-in gets the same bytes for whatever it asks. The returned
        // pointer leads into chunk, which lives past the restore call; nothing is copied here.
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            auto& c = *static_cast<Chunk*> (handle);
            *size = c.bytes.size();
            *type = c.host.urids (LV2_ATOM__Chunk);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return c.bytes.data();
        };
        const auto status =
            stateInterface (instance).restore (lilv_instance_get_handle (instance), retrieve, &chunk, 0, noFeatures);
        if (status != LV2_STATE_SUCCESS)
            throw Failure ("the plug-in refused the block in " + path + " (status " + std::to_string (status) + ")");
    }

    void saveBlock (const std::string& path, LilvInstance* instance)
    {
        Chunk chunk{*this, {}};
        // Keeps the first atom:Chunk and drops later ones and other types, yet reports success
        // each time, so the plug-in carries on with its save as if everything had been stored.
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type,
                               uint32_t) -> LV2_State_Status
        {
            auto& c = *static_cast<Chunk*> (handle);
            if (type == c.host.urids (LV2_ATOM__Chunk) && !c.stored)
            {
                // Copied at once, since the plug-in's memory need not stay valid after the
                // callback returns.
                c.bytes.assign (static_cast<const char*> (value), size);
                c.stored = true;
            }
            return LV2_STATE_SUCCESS;
        };
        const auto status =
            stateInterface (instance).save (lilv_instance_get_handle (instance), store, &chunk, 0, noFeatures);
        // A save that succeeds without storing a chunk is a failure too; the message then shows
        // status 0.
        if (status != LV2_STATE_SUCCESS || !chunk.stored)
            throw Failure ("the plug-in stored no block (status " + std::to_string (status) + ")");
        // Opened only once there is a block to write, so a failed save leaves an existing file
        // untouched.
        std::ofstream file (path, std::ios::binary);
        if (!file.write (chunk.bytes.data(), std::streamsize (chunk.bytes.size())))
            throw Failure ("cannot write " + path);
    }

    // Returns null for an unknown symbol and also for output and audio ports, so a change or a
    // state value can never be written into a buffer that the plug-in owns as output.
    Port* findControlInput (const std::string& symbol)
    {
        for (auto& port : ports)
            if (port.kind == Port::Kind::control && port.isInput && port.symbol == symbol)
                return &port;
        return nullptr;
    }

    // Finds inputs and outputs alike: bypass and freewheel are inputs, latency is an output. The
    // returned reference points at the connected buffer, so writing its value reaches the plug-in
    // without a further step. The second argument serves only the error message.
    Port& designatedPort (const char* designation, const std::string& what)
    {
        const Node node{lilv_new_uri (world, designation)}, control{lilv_new_uri (world, LV2_CORE__ControlPort)};
        if (const LilvPort* port = lilv_plugin_get_port_by_designation (plugin, control.get(), node.get()))
            return ports[lilv_port_get_index (plugin, port)];
        throw Failure ("the plug-in has no port for " + what);
    }

    static void write (const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate)
    {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = int (channels.size());
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open (path.c_str(), SFM_WRITE, &info), sf_close);
        if (file == nullptr)
            throw Failure ("cannot write " + path + ": " + sf_strerror (nullptr));
        // The channels must all be as long as the first, which holds because render creates each
        // with the input's length.
        const size_t length = channels.empty() ? 0 : channels[0].size();
        std::vector<float> interleaved (length * channels.size());
        for (size_t c = 0; c < channels.size(); ++c)
            for (size_t i = 0; i < length; ++i)
                interleaved[i * channels.size() + c] = channels[c][i];
        if (sf_writef_float (file.get(), interleaved.data(), sf_count_t (length)) != sf_count_t (length))
            throw Failure ("writing " + path + " failed: " + sf_strerror (file.get()));
    }

    // Declared before world, which is initialised from it, and before everything else that refers
    // to lilv's data, so the world is freed last.
    const std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> worldOwner{lilv_world_new(), lilv_world_free};
    LilvWorld* const world = worldOwner.get();
    const LilvPlugin* plugin = nullptr;
    UridTable urids;
    // Filled by readPorts in the constructor and not resized afterwards, which keeps the connected
    // addresses valid.
    std::vector<Port> ports;
};

/** A crash in the plug-in (or here) prints the crashing thread's stack to stderr, then ends the
    process by the same signal, so a test that sees the exit code also sees where it happened. */
void reportCrashes()
{
    void* frames[64];
    backtrace (frames, 1); // loads the unwinder now, not inside the handler
    // SIGABRT is included so that failed assertions and uncaught exceptions, which end in abort,
    // leave a stack as well.
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        std::signal (signalNumber,
                     [] (int caught)
                     {
                         // The handler keeps to write and backtrace_symbols_fd, which do not
                         // allocate, because the crash may have left the heap locked or damaged.
                         // The subtracted 1 leaves out the string's final zero byte.
                         static const char heading[] = "lv2testhost: crashed; the crashing thread's stack:\n";
                         [[maybe_unused]] const auto written = write (STDERR_FILENO, heading, sizeof (heading) - 1);
                         void* stack[64];
                         backtrace_symbols_fd (stack, backtrace (stack, 64), STDERR_FILENO);
                         // The default action has to be back before the signal is raised again;
                         // otherwise it would lead into this handler once more and not end the
                         // process.
                         std::signal (caught, SIG_DFL);
                         std::raise (caught);
                     });
}

} // namespace

// Exit status 0 means done, 1 that the plug-in, a file or a setting failed at work, and 2 that the
// command line could not be parsed. The two try blocks exist to keep the last two apart.
int main (int argc, char* argv[])
{
    reportCrashes();
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
    {
        std::cout << usage;
        return 0;
    }
    Settings settings;
    try
    {
        settings = parseArguments (arguments);
    }
    catch (const Failure& failure)
    {
        std::cerr << "lv2testhost: " << failure.what() << "\n";
        return 2;
    }
    try
    {
        // Built inside the try block because the constructor already throws when the plug-in is
        // not found.
        Host host (settings.pluginUri);
        if (settings.list)
            host.list();
        else if (settings.lifetimes > 0)
            host.lifetimes (settings);
        else if (settings.instances > 0)
            host.instances (settings);
        else
            host.render (settings);
        return 0;
    }
    catch (const Failure& failure)
    {
        std::cerr << "lv2testhost: " << failure.what() << "\n";
        return 1;
    }
}
