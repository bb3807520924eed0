#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, plus any named on the
# command line, installing only those missing: as root, or through sudo for an ordinary user.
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
    lilv-utils liblilv-dev lv2-dev sordi libsndfile1-dev ladspa-sdk
    jackd2
    xvfb xauth xdotool x11-utils imagemagick desktop-file-utils
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Only the package installation runs as root: through sudo for an ordinary user.
asRoot=()
if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]}), then run this again." >&2
        exit 1
    fi
    asRoot=(sudo)
fi
echo "Installing: ${missing[*]}"
"${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# apt's progress stays in view: a first install downloads several hundred megabytes.
"${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
