/*
 * Sizes and zeroes the doubled history, and builds a replacement that takes ownership of the
 * buffer it succeeds.
 */
#include "QVRCircularBuffer.h"

#include <algorithm>

namespace QVR::DSP
{

// A length of 4 gives each channel 8 doubles; negative arguments give empty storage.
CircularBuffer::CircularBuffer (int channelCount, int historyLength)
    : numChannels (channelCount), length (historyLength),
      channels ((size_t)std::max (channelCount, 0), std::vector<double> ((size_t)std::max (2 * historyLength, 0), 0.0)),
      positions ((size_t)std::max (channelCount, 0), 0)
{
}

std::unique_ptr<CircularBuffer> CircularBuffer::realloc (std::unique_ptr<CircularBuffer> current, int channelCount,
                                                         int historyLength)
{
    // Without this, each reallocation would lengthen the chain of old buffers; only one
    // predecessor is kept.
    if (current != nullptr)
        current->previous.reset();

    auto replacement = std::make_unique<CircularBuffer> (channelCount, historyLength);
    replacement->previous = std::move (current);
    return replacement;
}

void CircularBuffer::clear() noexcept
{
    for (auto& c : channels)
        std::fill (c.begin(), c.end(), 0.0);
    std::fill (positions.begin(), positions.end(), 0);
}

} // namespace QVR::DSP
