#!/usr/bin/env bash
# Runs the tests under the sanitizers, built with clang (it builds JUCE under a sanitizer several
# times faster than GCC does).
#
#   scripts/sanitize.sh [asan|tsan|all]      (default: all)
#
# asan: builds the plug-in, its tools and every test with AddressSanitizer (leak checking
#       included) and UndefinedBehaviorSanitizer in build-asan and runs every test under Xvfb;
#       any report fails. VST3 and the benchmarks are left out: no test uses them.
# tsan: builds the host-conformance stress tests with ThreadSanitizer in build-tsan and runs the
#       concurrency tests (audio, automation and message threads at once). Reports inside JUCE
#       itself are suppressed by scripts/tsan.supp, where each entry is explained.
# QVR_JOBS sets the build parallelism (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-all}"
jobs="${QVR_JOBS:-$(nproc)}"
xvfb=(xvfb-run -a -s "-screen 0 1600x900x24")

"$root/scripts/install.sh" clang libclang-rt-14-dev

configure() # folder, sanitizer flags, further cmake arguments
{
    # -O1 with line tables only: readable reports at a fraction of a full debug build's time.
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
        -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" \
        -DCMAKE_MODULE_LINKER_FLAGS="$2" \
        -DQVR_BUILD_VST3=OFF -DQVR_BENCHMARKS=OFF "${@:3}" > "$1.configure.log"
}

# Tests that write settings or presets get a HOME of their own.
export HOME="${TMPDIR:-/tmp}/qvr-sanitize-home.$$"
mkdir -p "$HOME"
trap 'rm -rf "$HOME"' EXIT

if [ "$mode" = asan ] || [ "$mode" = all ]; then
    configure "$root/build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-ignorelist=$root/scripts/ubsan.ignore -fno-omit-frame-pointer"
    ninja -C "$root/build-asan" -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$root/build-asan" && "${xvfb[@]}" ctest --output-on-failure --parallel "$jobs" --timeout 1800)
fi

if [ "$mode" = tsan ] || [ "$mode" = all ]; then
    configure "$root/build-tsan" "-fsanitize=thread -fno-omit-frame-pointer"
    ninja -C "$root/build-tsan" -j "$jobs" ztkr3_stress_tests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
    "${xvfb[@]}" "$root/build-tsan/tests/stress/ztkr3_stress_tests" --gtest_filter='HostThreads.*'
fi
