/*
 * Adapts a BaseProcessor to LV2's C interface: the free functions at the end turn a handle back
 * into a Plugin and forward the call. The host connects ports, activates, then runs; activate()
 * sizes the storage that run() needs, so it must come first. Each run() reads the controls,
 * processes the audio in pieces through that storage and reports the latency. restore() reaches
 * the next run() through the atomic flag reapplyControls, which makes readControls() apply every
 * connected port again.
 */
#include "QVRLv2Plugin.h"
#include "QVRLv2Runtime.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QVR::Lv2
{

namespace
{
// The feature list ends with a null pointer and may itself be null. A feature listed with null
// data looks the same as one that is absent.
template <typename Data> const Data* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<const Data*> ((*f)->data);
    return nullptr;
}

/** The host's largest block from its options, or 0 where it names none we can read. */
int maxBlockFromOptions (const LV2_Feature* const* features, const LV2_URID_Map* map)
{
    const auto* options = findFeature<LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (options == nullptr || map == nullptr)
        return 0;

    const auto maxKey = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto longType = map->map (map->handle, LV2_ATOM__Long);
    // An options array ends at an entry whose key is 0. Keys and types are URIDs, numbers the host
    // assigns at run time, which is why the three URIs are mapped first.
    for (const auto* o = options; o->key != 0; ++o)
    {
        if (o->key != maxKey || o->value == nullptr)
            continue;
        // Type and size are both checked before the value is read, so the cast never reads past
        // what the host provided.
        if (o->type == intType && o->size == sizeof (int32_t))
            return (int)*static_cast<const int32_t*> (o->value);
        // Limits a 64-bit value to 1 << 20, that is 1048576 frames, so that a huge maximum does
        // not overflow the int.
        if (o->type == longType && o->size == sizeof (int64_t))
            return (int)std::min<int64_t> (*static_cast<const int64_t*> (o->value), 1 << 20);
    }
    return 0;
}

Plugin* self (LV2_Handle handle)
{
    return static_cast<Plugin*> (handle);
}
} // namespace

// The members are initialised in the order the class declares them: processor comes before layout,
// which reads the parameters from it.
Plugin::Plugin (std::unique_ptr<BaseProcessor> processorToUse, const std::string& productUri, int numChannels,
                double rate, const LV2_Feature* const* features)
    : processor (std::move (processorToUse)), layout (numChannels, *processor), sampleRate (rate),
      map (findFeature<LV2_URID_Map> (features, LV2_URID__map))
{
    if (const int hostBlock = maxBlockFromOptions (features, map); hostBlock > 0)
        blockSize = hostBlock;

    // Without urid:map both IDs stay 0, and save() and restore() then answer that a feature is
    // missing; audio and controls work regardless.
    if (map != nullptr)
    {
        chunkType = map->map (map->handle, LV2_ATOM__Chunk);
        stateKey = map->map (map->handle, stateKeyUri (productUri).c_str());
    }

    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    processor->setBusesLayout ({{channelSet}, {channelSet}});

    // A port stays null until the host connects it, and the code that reads or writes ports checks
    // for that.
    connections.assign (layout.ports().size(), nullptr);
    // Ranges are taken once here because controlRange() copies the choice texts, which would
    // allocate on the audio thread.
    for (int p = 0; p < layout.numParameters(); ++p)
        ranges.push_back (controlRange (*processor->getDeclaredParameter (p)));
    appliedValues.assign ((size_t)layout.numParameters(), 0.0f);
}

// A port number beyond the layout is ignored rather than written past the end.
void Plugin::connect (uint32_t port, void* data) noexcept
{
    if (port < connections.size())
        connections[port] = data;
}

void Plugin::activate()
{
    // One contiguous block of blockSize frames per channel: stereo at 512 frames takes 1024
    // floats. It is allocated here so that run() need not allocate.
    storage.assign ((size_t)(layout.numChannels() * blockSize), 0.0f);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    reapplyControls = true;
}

void Plugin::readControls() noexcept
{
    // Reading and clearing are one step, so a restore() that sets the flag just afterwards is seen
    // by the next run() instead of being lost.
    const bool all = reapplyControls.exchange (false);
    for (int p = 0; p < layout.numParameters(); ++p)
    {
        const auto* port = static_cast<const float*> (connections[(size_t)layout.parameterPort (p)]);
        // A port that is unconnected or holds NaN or infinity leaves its parameter at the last
        // value.
        if (port == nullptr || !std::isfinite (*port))
            continue;
        const auto& range = ranges[(size_t)p];
        // Clamping comes before the comparison. With a range of 0 to 1, a port stuck at 1.3 is
        // applied once as 1 and then counts as unchanged.
        const float value = std::clamp (*port, range.minimum, range.maximum);
        if (all || value != appliedValues[(size_t)p])
        {
            appliedValues[(size_t)p] = value;
            processor->setParameterFromHost (p, value);
        }
    }

    const auto* freeWheeling = static_cast<const float*> (connections[(size_t)layout.freeWheelingPort()]);
    processor->setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);
}

// Handles one piece of at most blockSize frames. All inputs are copied to storage before any
// output is written, because LV2 hosts may give an input and an output the same buffer.
void Plugin::process (int offset, int numFrames, bool bypassed) noexcept
{
    // Eight matches the limit that instantiate() sets on a variant's channels.
    float* channels[8]{};
    const int numChannels = std::min (layout.numChannels(), 8);
    for (int c = 0; c < numChannels; ++c)
    {
        channels[c] = storage.data() + c * blockSize;
        // An unconnected input is heard as silence; without the fill, the channel would still hold
        // the previous piece.
        if (const auto* in = static_cast<const float*> (connections[(size_t)layout.audioInput (c)]))
            std::copy_n (in + offset, numFrames, channels[c]);
        else
            std::fill_n (channels[c], numFrames, 0.0f);
    }

    juce::AudioBuffer<float> buffer (channels, numChannels, numFrames); // refers, allocates nothing
    if (bypassed)
        processor->processBlockBypassed (buffer, noMidi);
    else
        processor->processBlock (buffer, noMidi);

    for (int c = 0; c < numChannels; ++c)
        if (auto* out = static_cast<float*> (connections[(size_t)layout.audioOutput (c)]))
            std::copy_n (channels[c], numFrames, out + offset);
}

// With a prepared block of 512, a run of 1200 frames is processed as 512, 512 and 176. A run of 0
// frames still applies the controls and writes the latency.
void Plugin::run (uint32_t numFrames) noexcept
{
    readControls();
    const auto* enabled = static_cast<const float*> (connections[(size_t)layout.enabledPort()]);
    // An unconnected enabled port counts as enabled.
    const bool bypassed = enabled != nullptr && *enabled < 0.5f;

    for (uint32_t done = 0; done < numFrames;)
    {
        const int piece = (int)std::min<uint32_t> (numFrames - done, (uint32_t)blockSize);
        process ((int)done, piece, bypassed);
        done += (uint32_t)piece;
    }

    // Read after the controls and the audio, so a latency change made during this run is reported
    // at once.
    if (auto* latency = static_cast<float*> (connections[(size_t)layout.latencyPort()]))
        *latency = (float)processor->getLatencySamples();
}

LV2_State_Status Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return store (handle, stateKey, block.getData(), block.getSize(), chunkType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve (handle, stateKey, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_SUCCESS; // a preset of port values alone
    if (type != chunkType)
        return LV2_STATE_ERR_BAD_TYPE;
    // The size is checked first because restoreState() takes an int. On refusal the function
    // returns before reapplyControls is set.
    if (size > (size_t)std::numeric_limits<int>::max() || !processor->restoreState (data, (int)size))
        return LV2_STATE_ERR_UNKNOWN;
    reapplyControls = true; // the host restores its ports with the state: they are what plays
    return LV2_STATE_SUCCESS;
}

//==============================================================================
LV2_Handle instantiate (const std::string& productUri, const Variant& variant, double sampleRate,
                        const LV2_Feature* const* features)
{
    // Written as a negated comparison so that a NaN sample rate is refused as well.
    if (!(sampleRate > 0.0) || variant.numChannels < 1 || variant.numChannels > 8)
        return nullptr;
    const Runtime::PluginScope scope;
    auto processor = createProcessor();
    if (processor == nullptr)
        return nullptr;
    // Reached only once there is a processor, so a failed creation leaves scope without keep().
    // For a kept instance, cleanup() makes the matching pluginDestroyed() call.
    scope.keep();
    return new Plugin (std::move (processor), productUri, variant.numChannels, sampleRate, features);
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    self (handle)->connect (port, data);
}

void activate (LV2_Handle handle)
{
    self (handle)->activate();
}

void run (LV2_Handle handle, uint32_t numFrames)
{
    self (handle)->run (numFrames);
}

void deactivate (LV2_Handle) {}

void cleanup (LV2_Handle handle)
{
    // The instance and its processor must be gone before the runtime is told so.
    delete self (handle);
    Runtime::pluginDestroyed();
}

// The table is static because the host keeps the pointer. The lambdas capture nothing, so they
// convert to the C function pointers LV2 expects. Any other URI gets null.
const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state{
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return self (h)->save (store, sh); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t,
            const LV2_Feature* const*) { return self (h)->restore (retrieve, sh); }};
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

} // namespace QVR::Lv2
