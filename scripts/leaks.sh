#!/usr/bin/env bash
# One whole plug-in life under valgrind: instantiate, prepare, ten seconds of processing with
# automation, open and close the editor, destroy. Fails on any definite or indirect leak, then
# prints the memory figures of a native run (engine object and buffers, peak resident memory).
#
#   scripts/leaks.sh           (builds ztkr3_leak_check in build-leaks; QVR_JOBS sets parallelism)
# Needs valgrind and xvfb-run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-leaks"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log"
ninja -C "$build" -j "${QVR_JOBS:-2}" ztkr3_leak_check

export HOME="${TMPDIR:-/tmp}/qvr-leaks-home.$$"
mkdir -p "$HOME"
trap 'rm -rf "$HOME"' EXIT

program="$build/tests/stress/ztkr3_leak_check"
xvfb-run -a valgrind --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 "$program" > /dev/null
echo "valgrind: no definite or indirect leaks"
xvfb-run -a "$program"
