/*
 * Loads LV2 plug-ins through lilv and runs them one fixed-size block at a time. A World reads the
 * installed bundles and holds what its instances share: the URI numbers, the options and the
 * features offered. An Instance looks up its plug-in, checks the required features, instantiates
 * it, connects each port and activates it, in that order; setControl and run can then be called as
 * often as needed. Work replies are queued by the Worker and handed back after the block.
 * Instances refer to their World throughout, so it must outlive them.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Lv2Host
{
namespace
{
// Used both for the buffers and for the sequence size announced in the options, so the two cannot
// drift apart.
constexpr uint32_t atomBufferBytes = 65536;

using Node = std::unique_ptr<LilvNode, void (*) (LilvNode*)>;

// The node frees itself; a temporary one lasts until the end of the statement that uses it.
Node uriNode (LilvWorld* world, const char* uri)
{
    return Node (lilv_new_uri (world, uri), lilv_node_free);
}

// Gathers all missing features before it throws, so one message names the lot. The list must not
// yet have its closing null, because each entry is dereferenced.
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
    // Freed ahead of the throw, which would otherwise leak the list.
    lilv_nodes_free (required);
    if (!missing.empty())
        throw Failure ("<" + std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) +
                       "> requires features this host lacks:" + missing);
}
} // namespace

// Gives a URI the next number on first sight and the same one ever after. Numbering starts at 1,
// as 0 is no valid URID; the third distinct URI gets 3 and is found at uris[2]. The uris entries
// point into the map's own keys, so entries must not be removed. The lock lets several threads ask
// at once.
LV2_URID Urids::operator() (const char* uri)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto [entry, added] = numbers.emplace (uri, LV2_URID (numbers.size() + 1));
    if (added)
        uris.push_back (entry->first.c_str());
    return entry->second;
}

// The reverse of the numbering above; 0 and numbers not yet given out yield null.
const char* Urids::uriOf (LV2_URID urid)
{
    const std::lock_guard<std::mutex> lock (mutex);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : nullptr;
}

// Only queues a copy of the message, so the plug-in may reuse its buffer at once. deliverReplies
// passes it on later.
LV2_Worker_Status Worker::respond (LV2_Worker_Respond_Handle self, uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const char*> (data);
    static_cast<Worker*> (self)->replies.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// Hands the queued replies over in order of arrival, then signals the end of the cycle if the
// plug-in wants that. The interface is null for a plug-in without the worker extension, and then
// there is nothing to do.
void Worker::deliverReplies()
{
    if (interface == nullptr)
        return;
    for (const auto& reply : replies)
        interface->work_response (plugin, uint32_t (reply.size()), reply.data());
    replies.clear();
    if (interface->end_run != nullptr)
        interface->end_run (plugin);
}

// Keeps the address of value, not a copy, so it must be given a member that lives as long as the
// World and never a temporary. Any type but float is announced as Int, which in LV2 means 32 bits.
// It numbers its key through urids, which must already be constructed.
template <typename Value> LV2_Options_Option World::option (const char* key, const Value& value)
{
    const auto type = urids (std::is_same_v<Value, float> ? LV2_ATOM__Float : LV2_ATOM__Int);
    return {LV2_OPTIONS_INSTANCE, 0, urids (key), uint32_t (sizeof (value)), type, &value};
}

// Every block is `block` frames long; powerOf2BlockLength is offered only when it is one.
World::World (double sampleRate, long blockFrames)
    : rate (sampleRate), block (blockFrames),
      sequenceBytes (int32_t (atomBufferBytes)), options{option (LV2_BUF_SIZE__maxBlockLength, blockLength),
                                                         option (LV2_BUF_SIZE__minBlockLength, blockLength),
                                                         option (LV2_BUF_SIZE__nominalBlockLength, blockLength),
                                                         option (LV2_BUF_SIZE__sequenceSize, sequenceBytes),
                                                         option (LV2_PARAMETERS__sampleRate, rateValue),
                                                         {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}},
      features{{LV2_URID__map, &urids.map},
               {LV2_URID__unmap, &urids.unmap},
               {LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)},
               {LV2_BUF_SIZE__boundedBlockLength, nullptr},
               {LV2_BUF_SIZE__fixedBlockLength, nullptr},
               {LV2_BUF_SIZE__powerOf2BlockLength, nullptr},
               {LV2_CORE__hardRTCapable, nullptr}}
{
    // Without this the plug-in list is empty and neither findUri nor instantiate would find
    // anything.
    lilv_world_load_all (lilv.get());
}

// Returns the first URI whose part before '#' ends in a slash and the name, or an empty string.
// For "amp", an ending of "/amp#mono" fits, but "/preamp#mono" does not, nor does a URI without
// '#'. The size check keeps the start position from wrapping below zero.
std::string World::findUri (const std::string& name) const
{
    const LilvPlugins* plugins = lilv_world_get_all_plugins (lilv.get());
    LILV_FOREACH (plugins, i, plugins)
    {
        const std::string uri = lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)));
        const auto hash = uri.find ('#');
        const auto path = uri.substr (0, hash);
        if (hash != std::string::npos && path.size() > name.size() &&
            path.compare (path.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
            return uri;
    }
    return {};
}

std::unique_ptr<Instance> World::instantiate (const std::string& uri)
{
    return std::unique_ptr<Instance> (new Instance (*this, uri));
}

// Throws Failure if a step cannot be done. Activation comes last, so a throw before it needs no
// deactivation; the destructor does not run for a half-built object.
Instance::Instance (World& w, const std::string& pluginUri) : uri (pluginUri), world (w)
{
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.lilv.get()),
                                      uriNode (world.lilv.get(), uri.c_str()).get());
    if (plugin == nullptr)
    {
        const char* path = std::getenv ("LV2_PATH");
        throw Failure ("no plug-in <" + uri + "> (LV2_PATH=" + (path != nullptr ? path : "unset") + ")");
    }

    // This struct is local, but the data it points to is a member and stays valid for as long as
    // the plug-in may schedule work.
    const LV2_Feature schedule{LV2_WORKER__schedule, &worker.schedule};
    std::vector<const LV2_Feature*> offered;
    // A power of two shares no bit with the number below it: 512 & 511 is 0, so the feature is
    // offered, while 480 & 479 is 448 and it is left out.
    for (const auto& feature : world.features)
        if (feature.URI != std::string (LV2_BUF_SIZE__powerOf2BlockLength) || (world.block & (world.block - 1)) == 0)
            offered.push_back (&feature);
    offered.push_back (&schedule);
    checkRequiredFeatures (plugin, offered);
    // LV2 expects a null at the end of the array. It is added after the check, which could not
    // cope with it.
    offered.push_back (nullptr);

    instance.reset (lilv_plugin_instantiate (plugin, world.rate, offered.data()));
    if (instance == nullptr)
        throw Failure ("<" + uri + "> failed to instantiate");
    worker.plugin = lilv_instance_get_handle (instance.get());
    worker.interface = static_cast<const LV2_Worker_Interface*> (
        lilv_instance_get_extension_data (instance.get(), LV2_WORKER__interface));
    connectPorts();
    lilv_instance_activate (instance.get());
}

// Pairs with the activation at the end of the constructor and runs before the members are
// released.
Instance::~Instance()
{
    lilv_instance_deactivate (instance.get());
}

void Instance::connectPorts()
{
    LilvWorld* lilv = world.lilv.get();
    const auto audio = uriNode (lilv, LV2_CORE__AudioPort), control = uriNode (lilv, LV2_CORE__ControlPort),
               atom = uriNode (lilv, LV2_ATOM__AtomPort), input = uriNode (lilv, LV2_CORE__InputPort),
               optional = uriNode (lilv, LV2_CORE__connectionOptional);

    const uint32_t count = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimum (count), maximum (count);
    // Sized once and never again, since the plug-in holds pointers to its elements. That is also
    // why setControl needs no reconnecting.
    controls.resize (count);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controls.data());
    // Reserved so that the buffers stay where they are connected.
    inputs.reserve (count);
    outputs.reserve (count);
    atoms.reserve (count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, input.get());
        // Stays null for an optional port of an unknown kind, which LV2 allows; a port of that
        // kind that is not optional is an error.
        void* buffer = nullptr;
        if (lilv_port_is_a (plugin, port, audio.get()))
            buffer = (isInput ? inputs : outputs).emplace_back (size_t (world.block), 0.0f).data();
        else if (lilv_port_is_a (plugin, port, control.get()))
        {
            auto& value = controls[i];
            // lilv reports a missing default as NaN. The minimum stands in for it, or 0 if that is
            // missing as well: a port with only a minimum of 0.25 starts at 0.25.
            if (std::isnan (value))
                value = !std::isnan (minimum[i]) ? minimum[i] : 0.0f;
            buffer = &value;
        }
        else if (lilv_port_is_a (plugin, port, atom.get()))
        {
            // Elements of the sequence type give the buffer the alignment atoms need; 65536 / 16
            // makes 4096 of them. The address is taken from the stored element, after it has been
            // put in place.
            atoms.push_back ({std::vector<LV2_Atom_Sequence> (atomBufferBytes / sizeof (LV2_Atom_Sequence)), isInput});
            buffer = atoms.back().buffer.data();
        }
        else if (!lilv_port_has_property (plugin, port, optional.get()))
            throw Failure ("<" + uri + ">: port " + std::to_string (i) + " is of a kind this host lacks");
        lilv_instance_connect_port (instance.get(), i, buffer);
    }
}

// Stores the value as given, without limiting it to the port's range; the plug-in sees it at the
// next run.
void Instance::setControl (const std::string& symbol, float value)
{
    const Node node (lilv_new_string (world.lilv.get(), symbol.c_str()), lilv_node_free);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, node.get());
    if (port == nullptr)
        throw Failure ("<" + uri + "> has no port '" + symbol + "'");
    controls[lilv_port_get_index (plugin, port)] = value;
}

void Instance::run()
{
    for (auto& port : atoms)
    {
        auto& sequence = port.buffer.front();
        if (port.isInput)
        {
            // Resets the input to a sequence without events: the size covers the body header
            // alone.
            sequence.atom = {sizeof (LV2_Atom_Sequence_Body), world.sequenceType};
            sequence.body = {0, 0};
        }
        else
            sequence.atom = {uint32_t (port.buffer.size() * sizeof (LV2_Atom_Sequence) - sizeof (LV2_Atom)),
                             world.chunkType};
    }
    lilv_instance_run (instance.get(), uint32_t (world.block));
    // Replies go in after the block and on the same thread, so they never overlap with the
    // plug-in's run.
    worker.deliverReplies();
}

} // namespace Lv2Host
