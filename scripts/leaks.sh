#!/usr/bin/env bash
# One whole plug-in life under valgrind: instantiate, prepare, ten seconds of processing with
# automation, open and close the editor, destroy. Fails on any definite or indirect leak, then
# prints the memory figures of a native run (engine object and buffers, peak resident memory).
# (The AddressSanitizer run of scripts/sanitize.sh checks the same program with LeakSanitizer.)
#
#   scripts/leaks.sh           (builds ztkr3_leak_check in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh valgrind
QVR_TARGETS=ztkr3_leak_check scripts/setup.sh

export HOME="${TMPDIR:-/tmp}/qvr-leaks-home.$$"
mkdir -p "$HOME"
trap 'rm -rf "$HOME"' EXIT

program=build/tests/stress/ztkr3_leak_check
xvfb-run -a valgrind --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 "$program" > /dev/null
echo "valgrind: no definite or indirect leaks"
xvfb-run -a "$program"
