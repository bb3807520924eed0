#pragma once

// A chain of per-sample steps, declared as a list in signal order and run over a block of
// values with the steps skewed: the steps are dealt into slots (a schedule, Slots), and at time i
// slot g works on value i - g. The slots of one time are independent of each other, so the
// processor overlaps them instead of waiting for each value to cross the whole chain; every value
// still meets every step in order with the same arithmetic, so the results are those of running
// the chain value by value, whatever the schedule.
//
// A stage is a type with
//     static constexpr std::size_t numSections;          (filter sections it keeps)
//     std::array<SectionState, numSections> states;      (their states, every channel)
//     template <typename Form, typename V>
//     V step (std::array<Section<V>, numSections>&, V x, const Controls&, int value);
// where Form is the block code's own type, passed to every step as it is: how the steps run in
// that build of the block code, fixed when it is compiled.

#include "QVRSections.h"

#include <array>
#include <tuple>
#include <utility>

namespace QVR::DSP
{

/** A stage at work on one lane for one block, its states held in registers. */
template <typename Stage, typename V, typename Form> struct RunningStage
{
    Stage* stage;
    std::array<Section<V>, Stage::numSections> sections;

    RunningStage (Stage& s, int ch) noexcept : stage (&s), sections (loadSections<V> (s.states, ch)) {}
    void save (int ch) const noexcept { saveSections (stage->states, ch, sections); }

    template <typename Controls> QVR_HOT_INLINE V operator() (V x, const Controls& k, int value) noexcept
    {
        return stage->template step<Form> (sections, x, k, value);
    }
};

/** The stages of a chain (a tuple of stages) at work on the lane at ch. */
template <typename V, typename Form, typename... Stages>
std::tuple<RunningStage<Stages, V, Form>...> startStages (std::tuple<Stages...>& stages, int ch) noexcept
{
    return std::apply (
        [ch] (Stages&... s)
        { return std::tuple<RunningStage<Stages, V, Form>...> (RunningStage<Stages, V, Form> (s, ch)...); },
        stages);
}

template <typename V, typename Form, typename Last, typename... Stages, std::size_t... i>
auto startStagesWithLast (std::tuple<Stages...>& stages, int ch, Last& last, std::index_sequence<i...>) noexcept
{
    using Chain = std::tuple<Stages...>;
    return std::tuple<RunningStage<std::tuple_element_t<i, Chain>, V, Form>..., RunningStage<Last, V, Form>> (
        RunningStage<std::tuple_element_t<i, Chain>, V, Form> (std::get<i> (stages), ch)...,
        RunningStage<Last, V, Form> (last, ch));
}

/** As above, with `last` standing in for the chain's last stage: a lighter form of it, on the same
    states, for a block that needs less of it. */
template <typename V, typename Form, typename Last, typename... Stages>
auto startStages (std::tuple<Stages...>& stages, int ch, Last& last) noexcept
{
    return startStagesWithLast<V, Form> (stages, ch, last, std::make_index_sequence<sizeof...(Stages) - 1>());
}

template <typename Running> void saveStages (const Running& running, int ch) noexcept
{
    std::apply ([ch] (const auto&... s) { (s.save (ch), ...); }, running);
}

/** How a chain's stages share the slots of the skew: Slots<2, 1, 3> runs the first two stages
    one after the other in slot 0, the third in slot 1, the next three in slot 2. Stages too small
    to pay for a slot of their own (a load, a store and their controls) share one. */
template <int... stagesPerSlot> struct Slots
{
    static constexpr int count = (int)sizeof...(stagesPerSlot);
    static constexpr int stages = (stagesPerSlot + ... + 0);
    static constexpr std::array<int, count + 1> firstStages()
    {
        std::array<int, count + 1> first{};
        const int sizes[] = {stagesPerSlot...};
        for (int slot = 0; slot < count; ++slot)
            first[(std::size_t)slot + 1] = first[(std::size_t)slot] + sizes[slot];
        return first;
    }
};

/** One set of controls for every value of a block: its steps then read them at fixed places
    rather than through a pointer per value. */
template <typename Controls> struct SameControls
{
    const Controls* controls;
    QVR_HOT_INLINE const Controls* operator[] (int) const noexcept { return controls; }
};

/** Runs stages first to last - 1 of the running stages on x, in order. */
template <int first, int last, typename Running, typename V, typename Controls>
QVR_HOT_INLINE V runStages (Running& running, V x, const Controls& k, int value) noexcept
{
    if constexpr (first == last)
        return x;
    else
        return runStages<first + 1, last> (running, std::get<first> (running) (x, k, value), k, value);
}

/** Slot `slot` at time i: its stages, in order, on value i - slot (if inRange). */
template <typename Schedule, int slot, typename V, typename Running, typename ControlsAt, typename InRange>
QVR_HOT_INLINE void runSlot (Running& running, double (*rows)[maxChannels], int ch, int i, ControlsAt controls,
                             const InRange& inRange) noexcept
{
    constexpr auto first = Schedule::firstStages();
    if (const int at = i - slot; inRange (at))
        store (rows[at] + ch,
               runStages<first[slot], first[slot + 1]> (running, load<V> (rows[at] + ch), *controls[at], at));
}

template <typename Schedule, typename V, typename Running, typename ControlsAt, typename InRange, std::size_t... slot>
QVR_HOT_INLINE void runSlots (Running& running, double (*rows)[maxChannels], int ch, int i, ControlsAt controls,
                              const InRange& inRange, std::index_sequence<slot...>) noexcept
{
    (runSlot<Schedule, (int)slot, V> (running, rows, ch, i, controls, inRange), ...);
}

/** Runs the running stages, skewed by slot, over values 0 to total - 1 of the lane at ch, in
    place in rows; value t uses *controls[t] (controls: an array of pointers, or SameControls).
    At time i, slot g works on value i - g. Just before the last slot reaches value `eventValue`
    (if within the block), event() runs: the one point where a stage may change course mid-block. */
template <typename V, typename Schedule, typename Running, typename ControlsAt, typename Event>
QVR_HOT_INLINE void runSkewed (Running& running, double (*rows)[maxChannels], int ch, int total, ControlsAt controls,
                               int eventValue, const Event& event) noexcept
{
    static_assert (Schedule::stages == (int)std::tuple_size_v<Running>, "every stage in one slot");
    constexpr int depth = Schedule::count;

    // Only values inside the block are touched, or even pointed at.
    const auto runTime = [&] (int i, const auto& inRange) QVR_HOT_LAMBDA
    { runSlots<Schedule, V> (running, rows, ch, i, controls, inRange, std::make_index_sequence<depth>()); };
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

    // The last slot reaches value v at time v + depth - 1.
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
