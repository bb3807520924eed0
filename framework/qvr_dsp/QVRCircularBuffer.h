#pragma once

#include <memory>
#include <vector>

namespace QVR::DSP
{

/** A multichannel history that stores every sample twice, at i and i + length, so the
    `length` most recent samples of a channel always lie contiguous in memory and a filter
    can run over them without wrapping. */
class CircularBuffer
{
public:
    CircularBuffer() = default;
    CircularBuffer (int channelCount, int historyLength);

    /** Replaces `current` by a new zeroed buffer that keeps `current` alive as its
        `previous` (freeing any older one). Allocates: call from prepareToPlay only. */
    static std::unique_ptr<CircularBuffer> realloc (std::unique_ptr<CircularBuffer> current, int channelCount,
                                                    int historyLength);

    /** Zeroes every sample and position. Audio-thread safe. */
    void clear() noexcept;

    double* channel (int ch) noexcept { return channels[(size_t)ch].data(); }
    int& position (int ch) noexcept { return positions[(size_t)ch]; }

    /** Stores x as the newest sample of ch and returns the sample it replaces, the one
        written `length` samples ago. */
    double push (int ch, double x) noexcept
    {
        auto* d = channel (ch);
        auto& j = position (ch);
        const auto oldest = d[j + length];
        d[j] = x;
        d[j + length] = x;
        if (++j == length)
            j = 0;
        return oldest;
    }

    int numChannels = 0;
    int length = 0;
    std::unique_ptr<CircularBuffer> previous;

private:
    std::vector<std::vector<double>> channels;
    std::vector<int> positions;
};

} // namespace QVR::DSP
