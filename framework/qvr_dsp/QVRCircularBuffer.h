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

    /** One channel held open for a run of pushes: its position stays in a register (a push
        through the buffer itself must store it after every sample, since the samples could
        alias it) and goes back when the cursor ends. */
    class Cursor
    {
    public:
        Cursor (CircularBuffer& buffer, int ch) noexcept
            : samples (buffer.channel (ch)), length (buffer.length), stored (buffer.position (ch)), j (stored)
        {
        }
        ~Cursor() { stored = j; }
        Cursor (const Cursor&) = delete;
        Cursor& operator= (const Cursor&) = delete;

        /** Stores x as the newest sample and returns the sample it replaces, the one written
            `length` samples ago. */
        double push (double x) noexcept
        {
            const auto oldest = samples[j + length];
            samples[j] = x;
            samples[j + length] = x;
            if (++j == length)
                j = 0;
            return oldest;
        }

    private:
        double* const samples;
        const int length;
        int& stored;
        int j;
    };

    Cursor cursor (int ch) noexcept { return Cursor (*this, ch); }

    int numChannels = 0;
    int length = 0;
    std::unique_ptr<CircularBuffer> previous;

private:
    std::vector<std::vector<double>> channels;
    std::vector<int> positions;
};

} // namespace QVR::DSP
