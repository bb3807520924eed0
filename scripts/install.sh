#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, plus any named on the
# command line, installing only those missing.
#
#   scripts/install.sh [PACKAGE...]
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache clang-format
    juce-modules-source libeigen3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev
    lilv-utils liblilv-dev libserd-dev lv2-dev libsndfile1-dev
    jackd2
    xvfb xauth xdotool x11-utils imagemagick
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
