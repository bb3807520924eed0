#!/usr/bin/env bash
# Installs what is missing, then configures and builds the given targets (all by default) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "Run this as yourself, without sudo: it asks for sudo only to install missing packages, and" >&2
    echo "builds and installs the plug-ins for your user, in your home." >&2
    exit 1
fi
scripts/install.sh

if [ ! -f build/build.ninja ]; then
    cmake --preset release >/dev/null
fi
cmake --build --preset release --parallel "$(nproc)" ${QVR_TARGETS:+--target $QVR_TARGETS}
