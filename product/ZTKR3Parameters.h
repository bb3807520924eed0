#pragma once

/** The ZT-KR3 parameter indices: creation order, the host's order, the position of a value in a
    factory program, and what the engine's parameterChanged receives. */
namespace ZTKR3Parameter
{
enum Index : int
{
    power,
    phase,
    cab,
    mic,
    mod,
    amp,
    level,
    treble,
    bass,
    drive,
    mix,
    count
};
} // namespace ZTKR3Parameter
