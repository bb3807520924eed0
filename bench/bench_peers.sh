#!/usr/bin/env bash
# The ZT-KR3 LV2 bundle beside Debian's amplifier plug-ins (guitarix-lv2) in qvr-lv2-bench, the
# repository's lilv host: one process runs the same guitar-like input through each, in rounds
# that alternate between them, and prints each one's real-time factor and ours over it.
# Installs guitarix-lv2 when it is missing and builds the bundle and the host first.
#
#   bench/bench_peers.sh [options]
#
#   -r RATE   sample rate (default 48000)
#   -b N      frames per run (default 256)
#   -R N      rounds (default 7)
#   -n N      frames measured per plug-in and round (default 10 seconds)
#   -p PEERS  the peers, space-separated: LV2 URIs, or guitarix-lv2 plug-in names (a URI's last
#             path segment before '#'; default "gx_amp_stereo gx_amp gxmetal_head gx_jcm800pre_st")
#   -c CODE   our engine's block code: baseline, avx2 or avx512vl (sets ZTKR3_BLOCK_CODE; by
#             default the best the processor runs)
#   -d DIR    the build folder (default $QVR_BUILD_DIR, else build)
#
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

ours=https://quorvel.com/plugins/zt-kr3
peers="gx_amp_stereo gx_amp gxmetal_head gx_jcm800pre_st"
build=${QVR_BUILD_DIR:-build}
host_options=()
while getopts "r:b:R:n:p:c:d:h" option; do
    case "$option" in
    r) host_options+=(--rate "$OPTARG") ;;
    b) host_options+=(--block "$OPTARG") ;;
    R) host_options+=(--rounds "$OPTARG") ;;
    n) host_options+=(--frames "$OPTARG") ;;
    p) peers=$OPTARG ;;
    c) export ZTKR3_BLOCK_CODE=$OPTARG ;;
    d) build=$OPTARG ;;
    h)
        sed -n '2,19p' "$0"
        exit 0
        ;;
    *) exit 2 ;;
    esac
done

scripts/install.sh guitarix-lv2
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ZTKR3_LV2 qvr-lv2-bench >&2

# Our bundle's folder comes first; the peers are where Debian installs them.
export LV2_PATH="$PWD/$build/product/ZTKR3_artefacts/Release/LV2:${LV2_PATH:-$HOME/.lv2:/usr/local/lib/lv2:/usr/lib/lv2}"
installed=$(lv2ls)
uris=("$ours")
for peer in $peers; do
    case "$peer" in
    *:*) uris+=("$peer") ;;
    *)
        uri=$(grep -m 1 "/$peer#" <<<"$installed") || {
            echo "no installed LV2 plug-in is named $peer" >&2
            exit 2
        }
        uris+=("$uri")
        ;;
    esac
done
# A home of its own: the plug-in runs at Standard, whatever quality the user's settings choose.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" "$build/bench/qvr-lv2-bench" "${host_options[@]}" "${uris[@]}"
