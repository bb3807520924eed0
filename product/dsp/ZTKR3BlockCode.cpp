// Which build of the block code an engine runs: the best this processor has, or, for diagnosis,
// the one the environment variable ZTKR3_BLOCK_CODE names.
#include "ZTKR3Dsp.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace QVR
{

ZTKR3Dsp::Build ZTKR3Dsp::chooseBuild()
{
    static_assert (std::size (blockCodeNames) == (size_t)Build::wideRegisters + 1);
    auto best = Build::baseline;
#if QVR_WIDE_BUILD
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        best = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") ? Build::wideRegisters
                                                                                         : Build::wide;
#endif
    const char* requested = std::getenv ("ZTKR3_BLOCK_CODE");
    if (requested == nullptr || *requested == '\0')
        return best;

    int named = -1;
    for (int i = 0; i < (int)std::size (blockCodeNames); ++i)
        if (std::strcmp (requested, blockCodeNames[i]) == 0)
            named = i;
    if (named >= 0 && named <= (int)best)
        return (Build)named;

    // Said once a process: every engine made after it falls back the same way.
    static std::atomic<bool> told{false};
    if (!told.exchange (true))
        std::fprintf (stderr, "ZT-KR3: ZTKR3_BLOCK_CODE=%s %s; running %s\n", requested,
                      named >= 0 ? "is not available on this processor" : "names no build (baseline, avx2, avx512vl)",
                      blockCodeNames[(int)best]);
    return best;
}

} // namespace QVR
