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
cd "$root" # the presets are read from here
mode="${1:-all}"
jobs="${QVR_JOBS:-$(nproc)}"
xvfb=(xvfb-run -a -s "-screen 0 1600x900x24")

"$root/scripts/install.sh" clang libclang-rt-14-dev

configure() # preset (CMakePresets.json: clang -O1 with line tables, VST3 and benchmarks left out)
{
    cmake --preset "$1" > "$root/build-$1.configure.log"
}

# Tests that write settings or presets get a HOME of their own; the compiler cache stays the
# user's, so the sanitized builds reuse what earlier ones compiled.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export HOME="${TMPDIR:-/tmp}/qvr-sanitize-home.$$"
mkdir -p "$HOME"
trap 'rm -rf "$HOME"' EXIT

if [ "$mode" = asan ] || [ "$mode" = all ]; then
    configure asan
    cmake --build --preset asan --parallel "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$root/build-asan" && "${xvfb[@]}" ctest --output-on-failure --parallel "$jobs" --timeout 1800)
fi

if [ "$mode" = tsan ] || [ "$mode" = all ]; then
    configure tsan
    cmake --build --preset tsan --parallel "$jobs"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
    "${xvfb[@]}" "$root/build-tsan/tests/stress/ztkr3_stress_tests" --gtest_filter='HostThreads.*'
fi
