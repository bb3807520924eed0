#pragma once

// A chain of per-sample steps, declared as a list in signal order and run over a block of
// values with the steps skewed: at time i, step g works on value i - g. The steps of one time
// are independent of each other, so the processor overlaps them instead of waiting for each
// value to cross the whole chain; every value still meets every step in order with the same
// arithmetic, so the results are those of running the chain value by value.
//
// A stage is a type with
//     static constexpr std::size_t numSections;          (filter sections it keeps)
//     std::array<SectionState, numSections> states;      (their states, every channel)
//     template <typename V, typename Controls>
//     V step (std::array<Section<V>, numSections>&, V x, const Controls&, int value);

#include "QVRSections.h"

#include <tuple>
#include <utility>

namespace QVR::DSP
{

/** A stage at work on one lane for one block, its states held in registers. */
template <typename Stage, typename V> struct RunningStage
{
    Stage* stage;
    std::array<Section<V>, Stage::numSections> sections;

    RunningStage (Stage& s, int ch) noexcept : stage (&s), sections (loadSections<V> (s.states, ch)) {}
    void save (int ch) const noexcept { saveSections (stage->states, ch, sections); }

    template <typename Controls> QVR_HOT_INLINE V operator() (V x, const Controls& k, int value) noexcept
    {
        return stage->step (sections, x, k, value);
    }
};

/** Calls fn (element, index) for each element of a tuple, in order. */
template <typename Tuple, typename Fn, std::size_t... index>
QVR_HOT_INLINE void forEachIndexed (Tuple& tuple, Fn&& fn, std::index_sequence<index...>) noexcept
{
    (fn (std::get<index> (tuple), (int)index), ...);
}

template <typename Tuple, typename Fn> QVR_HOT_INLINE void forEachIndexed (Tuple& tuple, Fn&& fn) noexcept
{
    forEachIndexed (tuple, fn, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

/** The stages of a chain (a tuple of stages) at work on the lane at ch. */
template <typename V, typename... Stages>
std::tuple<RunningStage<Stages, V>...> startStages (std::tuple<Stages...>& stages, int ch) noexcept
{
    return std::apply ([ch] (Stages&... s)
                       { return std::tuple<RunningStage<Stages, V>...> (RunningStage<Stages, V> (s, ch)...); },
                       stages);
}

template <typename Running> void saveStages (const Running& running, int ch) noexcept
{
    std::apply ([ch] (const auto&... s) { (s.save (ch), ...); }, running);
}

/** Runs the running stages, skewed, over values 0 to total - 1 of the lane at ch, in place in
    rows; value t uses *controls[t]. Just before the last stage reaches value `eventValue` (if
    within the block), event() runs: the one point where a stage may change course mid-block. */
template <typename V, typename Running, typename Controls, typename Event>
QVR_HOT_INLINE void runSkewed (Running& running, double (*rows)[maxChannels], int ch, int total,
                               const Controls* const* controls, int eventValue, const Event& event) noexcept
{
    constexpr int depth = (int)std::tuple_size_v<Running>;

    const auto runTime = [&] (int i, auto inRange) QVR_HOT_LAMBDA
    {
        // Only values inside the block are touched, or even pointed at.
        forEachIndexed (running,
                        [&] (auto& stage, int g) QVR_HOT_LAMBDA
                        {
                            if (const int at = i - g; inRange (at))
                                store (rows[at] + ch, stage (load<V> (rows[at] + ch), *controls[at], at));
                        });
    };
    const auto anywhere = [total] (int at) { return at >= 0 && at < total; };
    const auto always = [] (int) { return true; };
    const auto runTimes = [&] (int from, int to) QVR_HOT_LAMBDA
    {
        for (int i = from; i < to; ++i)
            if (i >= depth - 1 && i < total)
                runTime (i, always);
            else
                runTime (i, anywhere);
    };

    // The last stage reaches value v at time v + depth - 1.
    const int end = total + depth - 1;
    const int eventTime = eventValue < 0 ? end : eventValue + depth - 1;
    runTimes (0, eventTime);
    if (eventTime < end)
    {
        event();
        runTimes (eventTime, end);
    }
}

} // namespace QVR::DSP
