#pragma once

namespace QVR
{

/** One op-amp stage's static transfer curve: its output for 2048 inputs spaced evenly from
    -9 (entry 0) to +9 (entry 2047). */
struct OpampTable
{
    double inputScale;
    double values[2048];
};

extern const OpampTable ZTKR3OPAMP1A, ZTKR3OPAMP1B, ZTKR3OPAMP2, ZTKR3OPAMP3,
                        ZTKR3OPAMP4, ZTKR3OPAMP5, ZTKR3OPAMP6;

/** The stage's output for input x, interpolated linearly between neighbouring entries and
    clamped at both rails. A NaN input reads as 0. Audio thread, no side effects. */
double opampLookup (const OpampTable& table, double x) noexcept;

} // namespace QVR
