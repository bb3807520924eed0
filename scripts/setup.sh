#!/usr/bin/env bash
# Installs what is missing, then configures and builds the given targets (all by default) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh

if [ ! -f build/build.ninja ]; then
    cmake --preset release >/dev/null
fi
cmake --build --preset release --parallel "$(nproc)" ${QVR_TARGETS:+--target $QVR_TARGETS}
