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
#   -u URI    our plug-in, one of the bundle's (default https://quorvel.com/plugins/zt-kr3)
#   -q NAME   our quality: standard, high or highest (default standard)
#   -d DIR    the build folder, absolute or from the current folder (default $QVR_BUILD_DIR,
#             else the repository's build)
#
# Ours is the bundle of that build folder and no other copy (~/.lv2 or elsewhere on LV2_PATH):
# the host sees only it and the peers' bundles. CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

ours=https://quorvel.com/plugins/zt-kr3
peers="gx_amp_stereo gx_amp gxmetal_head gx_jcm800pre_st"
build=${QVR_BUILD_DIR:-}
quality=standard
host_options=()
while getopts "r:b:R:n:p:c:u:q:d:h" option; do
    case "$option" in
    r) host_options+=(--rate "$OPTARG") ;;
    b) host_options+=(--block "$OPTARG") ;;
    R) host_options+=(--rounds "$OPTARG") ;;
    n) host_options+=(--frames "$OPTARG") ;;
    p) peers=$OPTARG ;;
    c) export ZTKR3_BLOCK_CODE=$OPTARG ;;
    u) ours=$OPTARG ;;
    q) quality=$OPTARG ;;
    d) build=$OPTARG ;;
    h)
        sed -n '2,25p' "$0"
        exit 0
        ;;
    *) exit 2 ;;
    esac
done

case "$build" in
"") build=$PWD/build ;;
/*) ;;
*) build=$caller/$build ;;
esac

scripts/install.sh guitarix-lv2
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ZTKR3_LV2 qvr-lv2-bench >&2

bundle=$build/product/ZTKR3_artefacts/Release/LV2/ZT-KR3.lv2
[ -f "$bundle/manifest.ttl" ] || {
    echo "no LV2 bundle at $bundle" >&2
    exit 1
}

# The host's LV2_PATH is a folder of its own that links our bundle and each peer's, nothing else.
# A home of its own too, whose settings choose the quality, whatever the user's settings say.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/lv2" "$scratch/home/.config/Quorvel"
printf '{"quality": "%s"}\n' "$quality" >"$scratch/home/.config/Quorvel/settings.json"
ln -s "$bundle" "$scratch/lv2/ZT-KR3.lv2"
installed=$(lv2ls)
uris=("$ours")
for peer in $peers; do
    case "$peer" in
    "$ours"/* | "$ours") # in our bundle
        uris+=("$peer")
        continue
        ;;
    *:*) uri=$peer ;;
    *)
        uri=$(grep -m 1 "/$peer#" <<<"$installed") || {
            echo "no installed LV2 plug-in is named $peer" >&2
            exit 2
        }
        ;;
    esac
    peer_bundle=$(lv2info "$uri" | sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' | head -n 1)
    [ -d "$peer_bundle" ] || {
        echo "no bundle found for $uri" >&2
        exit 2
    }
    link="$scratch/lv2/peer-${#uris[@]}.lv2"
    ln -s "$peer_bundle" "$link"
    uris+=("$uri")
done
echo "ours: $bundle"
LV2_PATH="$scratch/lv2" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" "$build/bench/qvr-lv2-bench" "${host_options[@]}" "${uris[@]}"
