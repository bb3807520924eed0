#pragma once

#include "QVRLv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <memory>
#include <vector>

namespace QVR::Lv2
{

/** One LV2 plug-in instance around a product's processor: every parameter a control port, the
    host's freewheeling and enabled ports, the latency port, and the state block through
    state:interface. It needs no host feature: it uses urid:map, options and the buffer-size
    limits when given, and otherwise prepares for a block of its own and splits longer runs.

    Control ports are the parameters' truth, as LV2 hosts save and show them: run() hands a
    changed port value to its parameter, and after a restored state every port is applied again,
    so what the host shows is always what plays. */
class Plugin
{
public:
    /** Blocks prepared for when the host names no maximum. */
    static constexpr int ownBlockSize = 512;

    Plugin (std::unique_ptr<BaseProcessor> processor, const std::string& productUri, int numChannels, double sampleRate,
            const LV2_Feature* const* features);

    /** Any thread but the audio thread. */
    void connect (uint32_t port, void* data) noexcept;
    void activate();
    /** Audio thread: reads every control port once, then processes in pieces of at most the
        prepared block. Allocates, locks and throws nothing. */
    void run (uint32_t numFrames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    /** A missing block changes nothing; a block that is not ours is refused. */
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    BaseProcessor& getProcessor() noexcept { return *processor; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    void readControls() noexcept;
    void process (int offset, int numFrames, bool bypassed) noexcept;

    const std::unique_ptr<BaseProcessor> processor;
    const PortLayout layout;
    const double sampleRate;
    int blockSize = ownBlockSize;
    LV2_URID chunkType = 0, stateKey = 0;
    const LV2_URID_Map* map = nullptr;

    std::vector<void*> connections;
    std::vector<ControlRange> ranges;
    std::vector<float> appliedValues;
    std::atomic<bool> reapplyControls{true};
    std::vector<float> storage;
    juce::MidiBuffer noMidi;
};

/** The descriptor functions of one variant, and the extension data (state:interface). */
LV2_Handle instantiate (const std::string& productUri, const Variant& variant, double sampleRate,
                        const LV2_Feature* const* features);
const void* extensionData (const char* uri);
void connectPort (LV2_Handle, uint32_t port, void* data);
void activate (LV2_Handle);
void run (LV2_Handle, uint32_t numFrames);
void deactivate (LV2_Handle);
void cleanup (LV2_Handle);

} // namespace QVR::Lv2
