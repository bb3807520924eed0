#!/usr/bin/env bash
# The signal-to-alias ratio of ZT-KR3's factory programs at each quality, and of Debian's amplifier
# plug-ins beside them (guitarix-lv2 through lilv, caps through LADSPA), as a table: zt-kr3-alias.
# Installs the peers' packages (and the LADSPA header) when missing and builds the tool first.
#
#   scripts/alias.sh [zt-kr3-alias options]     (see scripts/alias.sh --help)
#
# QVR_BUILD_DIR names the build folder (default build); CMAKE_BUILD_PARALLEL_LEVEL limits its jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QVR_BUILD_DIR:-build}
scripts/install.sh guitarix-lv2 caps ladspa-sdk
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# A folder configured before the LADSPA header was there looks for it again.
grep -q "QVR_LADSPA_HEADER:PATH=.*NOTFOUND" "$build/CMakeCache.txt" && cmake -U QVR_LADSPA_HEADER "$build" >/dev/null
cmake --build "$build" --target zt-kr3-alias >&2
exec "$build/tools/alias/zt-kr3-alias" "$@"
