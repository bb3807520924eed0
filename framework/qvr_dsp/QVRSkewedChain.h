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
//
// A lone channel (a pair's register with one lane idle) may fold two stages of one kind into one
// register (Folds): the earlier stage's value in lane 0, the later one's in lane 1, each lane
// with its own stage's states. Folds run while every slot has a value; as the skew fills and
// drains, each stage runs alone. Such a stage also has
//     template <typename Form, typename V>
//     V stepFolded (const Later&, std::array<Section<V>, numSections>&, V x, const Controls& mine,
//                   const Controls& later's);
// with lane 0 doing exactly what step does and lane 1 what Later's step does.

#include "QVRSections.h"

#include <array>
#include <tuple>
#include <type_traits>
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

    /** This stage in lane 0 and `later` in lane 1, whose states this one holds meanwhile. */
    template <typename Later, typename Controls>
    QVR_HOT_INLINE V folded (const Later& later, V x, const Controls& k, const Controls& laterK) noexcept
    {
        return stage->template stepFolded<Form> (*later.stage, sections, x, k, laterK);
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
    /** The slot that runs stage `stage`. */
    static constexpr int slotOf (int stage)
    {
        const auto first = firstStages();
        int slot = 0;
        while (first[(std::size_t)slot + 1] <= stage)
            ++slot;
        return slot;
    }
    static constexpr std::array<int, count + 1> firstStages()
    {
        std::array<int, count + 1> first{};
        const int sizes[] = {stagesPerSlot...};
        for (int slot = 0; slot < count; ++slot)
            first[(std::size_t)slot + 1] = first[(std::size_t)slot] + sizes[slot];
        return first;
    }
};

/** Where a type first stands in a tuple. */
template <typename T, typename... Types> constexpr int indexIn (std::tuple<Types...>*) noexcept
{
    int index = 0;
    const bool found = ((std::is_same_v<T, Types> || (++index, false)) || ...);
    return found ? index : -1;
}
template <typename T, typename Tuple> constexpr int indexOf = indexIn<T> ((Tuple*)nullptr);

/** The stages in slots `first` and `second` (each alone in its slot) folded into one register. */
template <int first, int second> struct Fold
{
    static_assert (first < second, "the earlier slot first");
};
template <typename... Fold> struct Folds
{
};

/** The later slot of the fold that `slot` is the first of, or -1. */
template <int slot, int... first, int... second> constexpr int partnerOf (Folds<Fold<first, second>...>) noexcept
{
    int partner = -1;
    ((partner = slot == first ? second : partner), ...);
    return partner;
}
template <int slot, typename Folding> constexpr bool foldsSecond = false;
template <int slot, int... first, int... second>
constexpr bool foldsSecond<slot, Folds<Fold<first, second>...>> = ((slot == second) || ...);

/** Moves the states of each fold's second stage into lane 1 of its first stage's (in), and back
    (out, before the stages are saved). */
template <typename Schedule, bool in, typename Running, int... first, int... second>
void moveFolded (Running& running, Folds<Fold<first, second>...>) noexcept
{
    [[maybe_unused]] constexpr auto stage = Schedule::firstStages();
    [[maybe_unused]] const auto move = [] (auto& a, auto& b)
    {
        using Sections = std::decay_t<decltype (a.sections)>;
        static_assert (std::is_same_v<Sections, std::decay_t<decltype (b.sections)>>, "folded stages of one kind");
        for (std::size_t j = 0; j < std::tuple_size_v<Sections>; ++j)
        {
            auto &sa = a.sections[j], &sb = b.sections[j];
            if constexpr (in)
                sa = {firstLanes (sa.s1, sb.s1), firstLanes (sa.s2, sb.s2)};
            else
                sb = {secondLanes (sa.s1, sb.s1), secondLanes (sa.s2, sb.s2)};
        }
    };
    (move (std::get<stage[first]> (running), std::get<stage[second]> (running)), ...);
}

/** The fold of slots first and second at time i, where both values are inside the block: lane 0
    on value i - first, lane 1 on i - second. Each value goes back as a whole register (the lane
    beside it is scratch): the next slot loads it whole, which a narrower store would stall. */
template <typename Schedule, int first, int second, typename Running, typename ControlsAt>
QVR_HOT_INLINE void runFold (Running& running, double (*rows)[maxChannels], int ch, int i, ControlsAt controls) noexcept
{
    constexpr auto stage = Schedule::firstStages();
    static_assert (stage[first + 1] - stage[first] == 1 && stage[second + 1] - stage[second] == 1,
                   "a folded stage has its slot alone");
    double* const atA = rows[i - first] + ch;
    double* const atB = rows[i - second] + ch;
    const auto y = std::get<stage[first]> (running).folded (std::get<stage[second]> (running), loadLanes (atA, atB),
                                                            *controls[i - first], *controls[i - second]);
    store (atA, y);
    store (atB, secondLanes (y, y));
}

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
template <typename Schedule, typename Folding, int slot, typename V, typename Running, typename ControlsAt,
          typename InRange>
QVR_HOT_INLINE void runSlot (Running& running, double (*rows)[maxChannels], int ch, int i, ControlsAt controls,
                             const InRange& inRange) noexcept
{
    constexpr auto first = Schedule::firstStages();
    if constexpr (constexpr int partner = partnerOf<slot> (Folding()); partner >= 0)
        runFold<Schedule, slot, partner> (running, rows, ch, i, controls); // every value inside
    else if constexpr (!foldsSecond<slot, Folding>)
        if (const int at = i - slot; inRange (at))
            store (rows[at] + ch,
                   runStages<first[slot], first[slot + 1]> (running, load<V> (rows[at] + ch), *controls[at], at));
}

template <typename Schedule, typename Folding, typename V, typename Running, typename ControlsAt, typename InRange,
          std::size_t... slot>
QVR_HOT_INLINE void runSlots (Running& running, double (*rows)[maxChannels], int ch, int i, ControlsAt controls,
                              const InRange& inRange, std::index_sequence<slot...>) noexcept
{
    (runSlot<Schedule, Folding, (int)slot, V> (running, rows, ch, i, controls, inRange), ...);
}

/** Runs the running stages, skewed by slot, over values 0 to total - 1 of the lane at ch, in
    place in rows; value t uses *controls[t] (controls: an array of pointers, or SameControls).
    At time i, slot g works on value i - g. Just before the last slot reaches value `eventValue`
    (if within the block), event() runs: the one point where a stage may change course mid-block.
    Folding (Folds<...>, for a lone channel's Pair) names the slots whose stages share a register. */
template <typename V, typename Schedule, typename Folding = Folds<>, typename Running, typename ControlsAt,
          typename Event>
QVR_HOT_INLINE void runSkewed (Running& running, double (*rows)[maxChannels], int ch, int total, ControlsAt controls,
                               int eventValue, const Event& event) noexcept
{
    static_assert (Schedule::stages == (int)std::tuple_size_v<Running>, "every stage in one slot");
    constexpr int depth = Schedule::count;

    // Only values inside the block are touched, or even pointed at. While the skew fills and
    // drains, some slots have no value; in between every slot has one, and the folds run.
    const auto runTime = [&] (auto folding, int i, const auto& inRange) QVR_HOT_LAMBDA
    {
        runSlots<Schedule, decltype (folding), V> (running, rows, ch, i, controls, inRange,
                                                   std::make_index_sequence<depth>());
    };
    const auto anywhere = [total] (int at) { return at >= 0 && at < total; };
    const auto always = [] (int) { return true; };
    const auto runTimes = [&] (int from, int to) QVR_HOT_LAMBDA
    {
        for (int i = from; i < to; ++i)
            if (i >= depth - 1 && i < total)
            {
                if (i == depth - 1)
                    moveFolded<Schedule, true> (running, Folding());
                runTime (Folding(), i, always);
                if (i == total - 1)
                    moveFolded<Schedule, false> (running, Folding());
            }
            else
                runTime (Folds<>(), i, anywhere);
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
