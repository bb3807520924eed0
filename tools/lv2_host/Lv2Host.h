#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

/** A plain lilv host for measuring LV2 plug-ins offline: every plug-in runs in blocks of one fixed
    length, with every port connected. The benchmark and the alias measurement share it. */
namespace Lv2Host
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** URIDs numbered in the order their URIs were first asked for. */
class Urids
{
public:
    LV2_URID operator() (const char* uri);

    LV2_URID_Map map{this,
                     [] (LV2_URID_Map_Handle self, const char* uri) { return (*static_cast<Urids*> (self)) (uri); }};
    LV2_URID_Unmap unmap{this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid)
                         { return static_cast<Urids*> (self)->uriOf (urid); }};

private:
    const char* uriOf (LV2_URID urid);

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

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle self, uint32_t size, const void* data);
    void deliverReplies();
};

class World;

/** One activated plug-in instance. Audio ports have a block of samples each; control inputs start
    at their defaults, atom inputs are empty on every run. */
class Instance
{
public:
    ~Instance();

    const std::string uri;
    std::vector<std::vector<float>> inputs, outputs; // by audio port, one block each

    /** The larger of the audio input and output counts. */
    size_t channels() const { return std::max (inputs.size(), outputs.size()); }

    /** Sets the control input with this symbol; throws Failure when there is none. */
    void setControl (const std::string& symbol, float value);

    /** Runs one block on `inputs` into `outputs`. */
    void run();

private:
    friend class World;
    struct AtomPort
    {
        std::vector<LV2_Atom_Sequence> buffer; // aligned as a sequence needs
        bool isInput;
    };

    Instance (World& world, const std::string& uri);
    void connectPorts();

    World& world;
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<LilvInstance, void (*) (LilvInstance*)> instance{nullptr, lilv_instance_free};
    Worker worker;
    std::vector<float> controls; // by port index
    std::vector<AtomPort> atoms;
};

/** Every installed plug-in (found through LV2_PATH) and the features this host offers them, for
    one sample rate and block length. Outlives the instances it makes. */
class World
{
public:
    World (double rate, long block);

    /** An activated instance of the plug-in; throws Failure when it is missing or cannot run here. */
    std::unique_ptr<Instance> instantiate (const std::string& uri);

    /** The URI of the installed plug-in whose URI's last path segment before '#' is `name`, or
        nothing. */
    std::string findUri (const std::string& name) const;

    const double rate;
    const long block;

private:
    friend class Instance;
    template <typename Value> LV2_Options_Option option (const char* key, const Value& value);

    Urids urids;
    const LV2_URID sequenceType = urids (LV2_ATOM__Sequence), chunkType = urids (LV2_ATOM__Chunk);
    const int32_t blockLength = int32_t (block), sequenceBytes;
    const float rateValue = float (rate);
    const LV2_Options_Option options[6];
    const LV2_Feature features[7];
    const std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> lilv{lilv_world_new(), lilv_world_free};
};

} // namespace Lv2Host
