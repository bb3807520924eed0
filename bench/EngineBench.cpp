// Engine speed. "rtf" is seconds of audio processed per CPU second (the real-time factor).

#include "dsp/ZTKR3Dsp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace QVR
{
/** The engine's compile-time seams: the oversampling round trip alone, and scalar lanes. */
struct ZTKR3DspTestAccess
{
    // Chain and Lanes are template arguments, so each helper fixes one instantiation of process at
    // compile time and the timed loop pays for no mode switch.
    static void processWire (ZTKR3Dsp& d, int n, const double* const* in, double* const* out)
    {
        d.process<ZTKR3Dsp::Chain::wire, ZTKR3Dsp::Lanes::pairs> (n, in, out);
    }
    static void processScalar (ZTKR3Dsp& d, int n, const double* const* in, double* const* out)
    {
        d.process<ZTKR3Dsp::Chain::amplifier, ZTKR3Dsp::Lanes::scalar> (n, in, out);
    }
};
} // namespace QVR

namespace
{

using QVR::ZTKR3Dsp;
// Frames per benchmark iteration. The signal length, the loop in runEngine and the rtf formula all
// rest on it.
constexpr int blockSize = 256;

/** A driven guitar-like signal, refreshed into the block before every call so the engine
    never runs on its own output. */
template <typename Sample> struct Block
{
    // Copying source while it is still zeroed gives io its shape only, so io stays silent until
    // the first refresh. Channel 0 carries 110 Hz and channel 1 220 Hz, both with 770 Hz on top,
    // and the amplitudes 0.4 and 0.1 keep the peak within 0.5.
    Block (int channels, double rate) : source ((size_t)channels, std::vector<Sample> (blockSize)), io (source)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int t = 0; t < blockSize; ++t)
                source[(size_t)ch][(size_t)t] = (Sample)(0.4 * std::sin (2 * M_PI * 110.0 * (1 + ch) * t / rate) +
                                                         0.1 * std::sin (2 * M_PI * 770.0 * t / rate));
        // These point into io's own buffers, so io must not be resized afterwards, and a copied
        // Block would still point at the original's samples.
        for (auto& c : io)
            pointers.push_back (c.data());
    }

    // Copies without allocating. It runs inside the timed loops, so its cost is part of their
    // results; CopyBaseline shows how much that is.
    Sample* const* refresh()
    {
        for (size_t ch = 0; ch < io.size(); ++ch)
            std::copy (source[ch].begin(), source[ch].end(), io[ch].begin());
        return pointers.data();
    }

    std::vector<std::vector<Sample>> source, io;
    std::vector<Sample*> pointers;
};

// Call it after the timing loop, when iterations() holds the final count. At 48000 Hz, 1000
// iterations are 1000 * 256 / 48000 = 5.33 s of audio; done in 0.05 CPU seconds, that gives an rtf
// of about 107.
void setRealTimeFactor (benchmark::State& state, double rate)
{
    state.counters["rtf"] =
        benchmark::Counter ((double)state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

void CopyBaseline (benchmark::State& state)
{
    Block<double> block (2, 48000);
    for (auto _ : state)
    {
        auto* const* io = block.refresh();
        // Counts as a use of the output, so the compiler cannot drop the work as dead.
        benchmark::DoNotOptimize (io[0][0]);
    }
    setRealTimeFactor (state, 48000);
}
BENCHMARK (CopyBaseline);

void OversamplingRoundTrip4x (benchmark::State& state)
{
    ZTKR3Dsp dsp;
    dsp.prepareToPlay (48000, blockSize, 2, 2);
    Block<double> block (2, 48000);
    for (auto _ : state)
    {
        auto* const* io = block.refresh();
        QVR::ZTKR3DspTestAccess::processWire (dsp, blockSize, io, io);
        benchmark::DoNotOptimize (io[0][0]);
    }
    setRealTimeFactor (state, 48000);
}
BENCHMARK (OversamplingRoundTrip4x);

/** The engine at a rate, channel count and quality, the host calling it `hostBlock` frames at a time. */
template <typename Sample> void runEngine (benchmark::State& state, int hostBlock)
{
    // The range numbers follow the order of each Args list: rate, channels, quality, then the
    // block size that only EngineSmallBlocks supplies.
    const double rate = (double)state.range (0);
    const int channels = (int)state.range (1);
    ZTKR3Dsp dsp;
    dsp.prepareToPlay (rate, hostBlock, channels, channels);
    dsp.setQuality ((QVR::Quality)state.range (2));
    dsp.parameterChanged (5, 1.0f); // British: the hottest stage 1
    Block<Sample> block (channels, rate);
    // Allocated once outside the timed loop; only the pointers in it change from call to call.
    std::vector<Sample*> at ((size_t)channels);
    for (auto _ : state)
    {
        auto* const* io = block.refresh();
        // hostBlock must divide blockSize. 16 gives 16 calls, the last starting at 240, whereas
        // 100 would start a third call at 200 and run to 300, past the buffer's end.
        for (int start = 0; start < blockSize; start += hostBlock)
        {
            for (int ch = 0; ch < channels; ++ch)
                at[(size_t)ch] = io[ch] + start;
            if constexpr (std::is_same_v<Sample, float>)
                dsp.processFloat (hostBlock, at.data(), at.data());
            else
                dsp.processDouble (hostBlock, at.data(), at.data());
        }
        benchmark::DoNotOptimize (io[0][0]);
    }
    // An iteration covers blockSize frames whatever hostBlock is, so small-block results compare
    // directly with Engine's.
    setRealTimeFactor (state, rate);
}

template <typename Sample> void Engine (benchmark::State& state)
{
    runEngine<Sample> (state, blockSize);
}
// quality: 0 Standard, 1 High, 2 Highest
BENCHMARK_TEMPLATE (Engine, double)
    ->ArgNames ({"rate", "channels", "quality"})
    ->Args ({48000, 2, 0})
    ->Args ({96000, 2, 0})
    ->Args ({192000, 2, 0})
    ->Args ({48000, 1, 0});
BENCHMARK_TEMPLATE (Engine, float)
    ->ArgNames ({"rate", "channels", "quality"})
    ->Args ({48000, 2, 0})
    ->Args ({96000, 2, 0})
    ->Args ({192000, 2, 0})
    ->Args ({48000, 1, 0})
    ->Args ({44100, 2, 1})
    ->Args ({48000, 2, 1})
    ->Args ({48000, 1, 1})
    ->Args ({44100, 2, 2})
    ->Args ({48000, 2, 2})
    ->Args ({48000, 1, 2});

/** Small host blocks, where what the engine does once a block weighs most. */
void EngineSmallBlocks (benchmark::State& state)
{
    runEngine<float> (state, (int)state.range (3));
}
BENCHMARK (EngineSmallBlocks)
    ->ArgNames ({"rate", "channels", "quality", "block"})
    ->Args ({48000, 2, 0, 16})
    ->Args ({48000, 2, 1, 16})
    ->Args ({48000, 1, 0, 16});

// Sets no quality, so the engine runs at whatever it has after preparation.
void EngineScalarLanes (benchmark::State& state)
{
    ZTKR3Dsp dsp;
    dsp.prepareToPlay (48000, blockSize, 2, 2);
    dsp.parameterChanged (5, 1.0f);
    Block<double> block (2, 48000);
    for (auto _ : state)
    {
        auto* const* io = block.refresh();
        QVR::ZTKR3DspTestAccess::processScalar (dsp, blockSize, io, io);
        benchmark::DoNotOptimize (io[0][0]);
    }
    setRealTimeFactor (state, 48000);
}
BENCHMARK (EngineScalarLanes);

/** One parameter change as the processor forwards it: index and two values to alternate. */
void ParameterChange (benchmark::State& state, int index, float a, float b)
{
    // No audio is processed between changes, so only the parameterChanged call itself is timed and
    // no rtf is reported.
    ZTKR3Dsp dsp;
    dsp.prepareToPlay (48000, blockSize, 2, 2);
    bool flip = false;
    for (auto _ : state)
    {
        // flip turns true before it is tested, so Treble receives 0.2, 0.8, 0.2 and so on, and
        // every call brings a value different from the last.
        dsp.parameterChanged (index, (flip = !flip) ? a : b);
        // There is no output sample to consume here, so this makes the compiler treat the engine's
        // memory writes as observed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE (ParameterChange, Treble, 7, 0.2f, 0.8f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ParameterChange, Bass, 8, 0.3f, 0.9f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ParameterChange, Amp, 5, 0.0f, 2.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ParameterChange, Mod, 4, 0.0f, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ParameterChange, Mic, 3, 0.0f, 1.0f)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    // Which build of the block code ran (ZTKR3_BLOCK_CODE chooses another for comparison).
    benchmark::AddCustomContext ("block code", ZTKR3Dsp::chosenBlockCodeName());
    // Removes the benchmark flags it recognises from argv; whatever is left over is reported below
    // and ends the run with exit code 1.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
