// qvr-lv2-bench: the CPU cost of LV2 plug-ins side by side in one lilv host. Every plug-in gets
// the same guitar-like input; the rounds alternate between them under the same machine load, and
// the table gives each one's real-time factor and the first one's against it.

#include "dsp/ZTKR3Dsp.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const usage = R"(Usage: qvr-lv2-bench [options] PLUGIN_URI...
Runs each plug-in on the same guitar-like input, in rounds that alternate between them (the
first round in the order given, each next one starting one plug-in later), and prints a table:
audio inputs/outputs, the real-time factor (rtf: seconds of audio per CPU second of the thread
that runs the plug-in) as median, minimum and maximum over the rounds, the median over the rounds
of the first plug-in's rtf over this one's in the same round (ours/peer; per channel: the same
for the cost of one channel, where a channel count is the larger of inputs and outputs), and the
output's peak while warming up.

  --rate HZ      sample rate (default 48000)
  --block N      frames per run (default 256)
  --frames N     frames measured per plug-in and round (default 10 seconds)
  --rounds N     rounds (default 7)
  --warm-up N    frames run before each measurement, not measured (default 0.25 seconds)

Control inputs stay at their defaults, atom inputs empty. The build of our engine's block code
that runs comes first: the best the processor runs, or the one ZTKR3_BLOCK_CODE names.
Plug-ins are found through LV2_PATH.
)";

constexpr uint32_t atomBufferBytes = 65536;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Settings
{
    double rate = 48000;
    long block = 256, frames = -1, rounds = 7, warmUp = -1; // -1: from the rate
    std::vector<std::string> uris;
};

Settings parseArguments (int argc, char* argv[])
{
    Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option.rfind ("--", 0) != 0)
        {
            settings.uris.push_back (option);
            continue;
        }
        if (i + 1 >= argc)
            throw Failure (option + " needs a value");
        char* end = nullptr;
        const double value = std::strtod (argv[++i], &end);
        if (*end != '\0' || !(value >= 1) || value != std::floor (value) || value > 1e9)
            throw Failure (option + " needs a whole number from 1, not '" + argv[i] + "'");
        if (option == "--rate")
            settings.rate = value;
        else if (option == "--block" || option == "--frames" || option == "--rounds" || option == "--warm-up")
            (option == "--block"    ? settings.block
             : option == "--frames" ? settings.frames
             : option == "--rounds" ? settings.rounds
                                    : settings.warmUp) = long (value);
        else
            throw Failure ("unknown option " + option + "\n" + usage);
    }
    if (settings.uris.empty())
        throw Failure (usage);
    if (settings.frames < 0)
        settings.frames = long (10 * settings.rate);
    if (settings.warmUp < 0)
        settings.warmUp = long (settings.rate / 4);
    if (settings.frames < settings.block)
        throw Failure ("--frames must be at least one block");
    return settings;
}

/** URIDs numbered in the order their URIs were first asked for. */
class Urids
{
public:
    LV2_URID operator() (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [entry, added] = numbers.emplace (uri, LV2_URID (numbers.size() + 1));
        if (added)
            uris.push_back (entry->first.c_str());
        return entry->second;
    }

    LV2_URID_Map map{this,
                     [] (LV2_URID_Map_Handle self, const char* uri) { return (*static_cast<Urids*> (self)) (uri); }};
    LV2_URID_Unmap unmap{this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid)
                         {
                             auto& urids = *static_cast<Urids*> (self);
                             const std::lock_guard<std::mutex> lock (urids.mutex);
                             return urid >= 1 && urid <= urids.uris.size() ? urids.uris[urid - 1] : nullptr;
                         }};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> numbers;
    std::vector<const char*> uris;
};

/** worker:schedule done at once on the calling thread; the replies reach the plug-in after its run. */
struct Worker
{
    LV2_Handle plugin = nullptr;
    const LV2_Worker_Interface* interface = nullptr;
    std::vector<std::vector<char>> replies;
    LV2_Worker_Schedule schedule{this, [] (LV2_Worker_Schedule_Handle self, uint32_t size, const void* data)
                                 {
                                     auto& worker = *static_cast<Worker*> (self);
                                     return worker.interface == nullptr
                                                ? LV2_WORKER_ERR_UNKNOWN
                                                : worker.interface->work (worker.plugin, respond, self, size, data);
                                 }};

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle self, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const char*> (data);
        static_cast<Worker*> (self)->replies.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    void deliverReplies()
    {
        if (interface == nullptr)
            return;
        for (const auto& reply : replies)
            interface->work_response (plugin, uint32_t (reply.size()), reply.data());
        replies.clear();
        if (interface->end_run != nullptr)
            interface->end_run (plugin);
    }
};

/** A guitar-like loop, the same for every plug-in: a plucked open string every half second, each
    harmonic dying away faster than the one below it; each channel plays another string. */
std::vector<float> guitar (size_t channel, double rate, long block)
{
    static constexpr double strings[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    const auto noteLength = long (rate / 2);
    const long length = (3 * long (rate) + block - 1) / block * block; // whole blocks, at least 3 s
    std::vector<float> samples (static_cast<size_t> (length));
    for (long i = 0; i < length; ++i)
    {
        const double pitch = strings[(size_t (i / noteLength) + 2 * channel) % 6], t = double (i % noteLength) / rate;
        double sum = 0;
        for (int harmonic = 1; harmonic <= 10 && harmonic * pitch < rate / 2; ++harmonic)
            sum += std::sin (2 * M_PI * harmonic * pitch * t) * std::exp (-t * (3 + 2 * harmonic)) / harmonic;
        samples[size_t (i)] = float (0.3 * sum);
    }
    return samples;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return double (now.tv_sec) + 1e-9 * double (now.tv_nsec);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/** One plug-in instance with every port connected, and its measurements. */
struct Subject
{
    struct AtomPort
    {
        std::vector<LV2_Atom_Sequence> buffer; // aligned as a sequence needs
        bool isInput;
    };

    std::string uri;
    std::unique_ptr<LilvInstance, void (*) (LilvInstance*)> instance{nullptr, lilv_instance_free};
    Worker worker;
    std::vector<float> controls; // by port index
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<AtomPort> atoms;
    long position = 0; // in the input loop
    float peak = 0;    // of the output while warming up
    std::vector<double> realTimeFactors;

    size_t channels() const { return std::max (inputs.size(), outputs.size()); }
};

class Bench
{
public:
    explicit Bench (const Settings& s) : settings (s)
    {
        lilv_world_load_all (world.get());
        for (const auto& uri : settings.uris)
            subjects.push_back (instantiate (uri));
        size_t channels = 1; // the loop's length is the first channel's
        for (const auto& subject : subjects)
            channels = std::max (channels, subject->inputs.size());
        for (size_t channel = 0; channel < channels; ++channel)
            inputLoop.push_back (guitar (channel, settings.rate, settings.block));
    }

    ~Bench()
    {
        for (auto& subject : subjects)
            lilv_instance_deactivate (subject->instance.get());
    }

    void run()
    {
        for (long round = 0; round < settings.rounds; ++round)
            for (size_t i = 0; i < subjects.size(); ++i)
                measure (*subjects[(size_t (round) + i) % subjects.size()]);
    }

    void print() const
    {
        // The same choice as the engine in our plug-in makes, in this process and its environment.
        const char* requested = std::getenv ("ZTKR3_BLOCK_CODE");
        std::printf ("block code: %s%s\n", QVR::ZTKR3Dsp().getBlockCodeName(),
                     requested != nullptr && *requested != '\0' ? "" : " (the best this processor runs)");
        std::printf ("%.0f Hz, %ld-frame blocks, %ld rounds of %ld frames a plug-in\n", settings.rate, settings.block,
                     settings.rounds, settings.frames);
        std::printf ("%6s %6s %9s %9s %9s %9s %11s %7s  %s\n", "in/out", "rounds", "rtf med", "min", "max", "ours/peer",
                     "per channel", "peak dB", "plug-in");
        const Subject& ours = *subjects.front();
        for (const auto& subject : subjects)
        {
            const auto& rtf = subject->realTimeFactors;
            // Paired by round, so that a change in the machine's load between rounds cancels out.
            std::vector<double> ratios;
            for (size_t round = 0; round < rtf.size(); ++round)
                ratios.push_back (ours.realTimeFactors[round] / rtf[round]);
            const double ratio = median (ratios);
            char inOut[32];
            std::snprintf (inOut, sizeof (inOut), "%zu/%zu", subject->inputs.size(), subject->outputs.size());
            std::printf ("%6s %6zu %9.1f %9.1f %9.1f ", inOut, rtf.size(), median (rtf),
                         *std::min_element (rtf.begin(), rtf.end()), *std::max_element (rtf.begin(), rtf.end()));
            if (subject == subjects.front())
                std::printf ("%9s %11s", "-", "-");
            else
                std::printf ("%9.2f %11.2f", ratio, ratio * double (ours.channels()) / double (subject->channels()));
            std::printf (" %7.1f  %s\n", 20 * std::log10 (subject->peak), subject->uri.c_str());
        }
    }

private:
    std::unique_ptr<Subject> instantiate (const std::string& uri)
    {
        const std::unique_ptr<LilvNode, void (*) (LilvNode*)> uriNode (lilv_new_uri (world.get(), uri.c_str()),
                                                                       lilv_node_free);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode.get());
        if (plugin == nullptr)
        {
            const char* path = std::getenv ("LV2_PATH");
            throw Failure ("no plug-in <" + uri + "> (LV2_PATH=" + (path != nullptr ? path : "unset") + ")");
        }

        auto subject = std::make_unique<Subject>();
        subject->uri = uri;
        const LV2_Feature schedule{LV2_WORKER__schedule, &subject->worker.schedule};
        std::vector<const LV2_Feature*> offered;
        for (const auto& feature : features)
            if (feature.URI != std::string (LV2_BUF_SIZE__powerOf2BlockLength) ||
                (settings.block & (settings.block - 1)) == 0)
                offered.push_back (&feature);
        offered.push_back (&schedule);
        checkRequiredFeatures (plugin, offered);
        offered.push_back (nullptr);

        subject->instance.reset (lilv_plugin_instantiate (plugin, settings.rate, offered.data()));
        if (subject->instance == nullptr)
            throw Failure ("<" + uri + "> failed to instantiate");
        subject->worker.plugin = lilv_instance_get_handle (subject->instance.get());
        subject->worker.interface = static_cast<const LV2_Worker_Interface*> (
            lilv_instance_get_extension_data (subject->instance.get(), LV2_WORKER__interface));
        connectPorts (plugin, *subject);
        lilv_instance_activate (subject->instance.get());
        return subject;
    }

    void checkRequiredFeatures (const LilvPlugin* plugin, const std::vector<const LV2_Feature*>& offered)
    {
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        std::string missing;
        LILV_FOREACH (nodes, i, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, i));
            if (std::none_of (offered.begin(), offered.end(), [&] (const LV2_Feature* f) { return uri == f->URI; }))
                missing += " <" + uri + ">";
        }
        lilv_nodes_free (required);
        if (!missing.empty())
            throw Failure ("<" + std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) +
                           "> requires features this host lacks:" + missing);
    }

    void connectPorts (const LilvPlugin* plugin, Subject& subject)
    {
        const auto node = [this] (const char* uri)
        { return std::unique_ptr<LilvNode, void (*) (LilvNode*)> (lilv_new_uri (world.get(), uri), lilv_node_free); };
        const auto audio = node (LV2_CORE__AudioPort), control = node (LV2_CORE__ControlPort),
                   atom = node (LV2_ATOM__AtomPort), input = node (LV2_CORE__InputPort),
                   optional = node (LV2_CORE__connectionOptional);

        const uint32_t count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minimum (count), maximum (count);
        subject.controls.resize (count);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), subject.controls.data());
        // Reserved so that the buffers stay where they are connected.
        subject.inputs.reserve (count);
        subject.outputs.reserve (count);
        subject.atoms.reserve (count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input.get());
            void* buffer = nullptr;
            if (lilv_port_is_a (plugin, port, audio.get()))
                buffer =
                    (isInput ? subject.inputs : subject.outputs).emplace_back (size_t (settings.block), 0.0f).data();
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                auto& value = subject.controls[i];
                if (std::isnan (value))
                    value = !std::isnan (minimum[i]) ? minimum[i] : 0.0f;
                buffer = &value;
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                subject.atoms.push_back (
                    {std::vector<LV2_Atom_Sequence> (atomBufferBytes / sizeof (LV2_Atom_Sequence)), isInput});
                buffer = subject.atoms.back().buffer.data();
            }
            else if (!lilv_port_has_property (plugin, port, optional.get()))
                throw Failure ("<" + subject.uri + ">: port " + std::to_string (i) + " is of a kind this host lacks");
            lilv_instance_connect_port (subject.instance.get(), i, buffer);
        }
    }

    /** One block: the next of the input loop in, atom inputs empty, atom outputs their whole buffer. */
    void runBlock (Subject& subject)
    {
        for (size_t channel = 0; channel < subject.inputs.size(); ++channel)
            std::copy_n (inputLoop[channel].begin() + subject.position, settings.block,
                         subject.inputs[channel].begin());
        for (auto& port : subject.atoms)
        {
            auto& sequence = port.buffer.front();
            if (port.isInput)
            {
                sequence.atom = {sizeof (LV2_Atom_Sequence_Body), sequenceType};
                sequence.body = {0, 0};
            }
            else
                sequence.atom = {uint32_t (port.buffer.size() * sizeof (LV2_Atom_Sequence) - sizeof (LV2_Atom)),
                                 chunkType};
        }
        lilv_instance_run (subject.instance.get(), uint32_t (settings.block));
        subject.worker.deliverReplies();
        subject.position = (subject.position + settings.block) % long (inputLoop.front().size());
    }

    void measure (Subject& subject)
    {
        for (long frame = 0; frame < settings.warmUp; frame += settings.block)
        {
            runBlock (subject);
            for (const auto& output : subject.outputs)
                for (const float sample : output)
                    subject.peak = std::max (subject.peak, std::abs (sample));
        }
        const long blocks = settings.frames / settings.block;
        const double start = threadSeconds();
        for (long i = 0; i < blocks; ++i)
            runBlock (subject);
        const double seconds = threadSeconds() - start;
        subject.realTimeFactors.push_back (double (blocks * settings.block) / settings.rate / seconds);
    }

    template <typename Value> LV2_Options_Option option (const char* key, const Value& value)
    {
        const auto type = urids (std::is_same_v<Value, float> ? LV2_ATOM__Float : LV2_ATOM__Int);
        return {LV2_OPTIONS_INSTANCE, 0, urids (key), uint32_t (sizeof (value)), type, &value};
    }

    const Settings settings;
    Urids urids;
    const LV2_URID sequenceType = urids (LV2_ATOM__Sequence), chunkType = urids (LV2_ATOM__Chunk);
    const int32_t block = int32_t (settings.block), sequenceBytes = int32_t (atomBufferBytes);
    const float rate = float (settings.rate);
    const LV2_Options_Option options[6] = {
        option (LV2_BUF_SIZE__maxBlockLength, block),     option (LV2_BUF_SIZE__minBlockLength, block),
        option (LV2_BUF_SIZE__nominalBlockLength, block), option (LV2_BUF_SIZE__sequenceSize, sequenceBytes),
        option (LV2_PARAMETERS__sampleRate, rate),        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    // Every block is settings.block frames long; powerOf2BlockLength is dropped when it is not one.
    const LV2_Feature features[7] = {{LV2_URID__map, &urids.map},
                                     {LV2_URID__unmap, &urids.unmap},
                                     {LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)},
                                     {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                                     {LV2_BUF_SIZE__fixedBlockLength, nullptr},
                                     {LV2_BUF_SIZE__powerOf2BlockLength, nullptr},
                                     {LV2_CORE__hardRTCapable, nullptr}};
    const std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world{lilv_world_new(), lilv_world_free};
    std::vector<std::vector<float>> inputLoop; // by channel
    std::vector<std::unique_ptr<Subject>> subjects;
};

} // namespace

int main (int argc, char* argv[])
{
    try
    {
        Bench bench (parseArguments (argc, argv));
        bench.run();
        bench.print();
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "qvr-lv2-bench: %s\n", failure.what());
        return 1;
    }
}
