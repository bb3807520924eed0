#!/usr/bin/env bash
# Loads and frees the LV2 plug-in many times, as a session whose tracks come and go: lv2testhost
# keeps 12 instances alive, runs each a block with every control moved about every millisecond and
# frees one at random about every fifth round, on its own thread. Reports every batch's crashes and hangs and its resident memory after its first
# tenth and at its end. With --starve, any thread of the plug-in's is starved of CPU (lv2testhost
# --starve).
#
#   scripts/unload-soak.sh [--starve] [UNLOADS] [BATCH]   (defaults: 100000 unloads, batches of 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
starve=()
if [ "${1:-}" = --starve ]; then
    starve=(--starve)
    shift
fi
unloads="${1:-100000}"
batch="${2:-10000}"
QVR_TARGETS="ZTKR3_LV2 lv2testhost" scripts/setup.sh > /dev/null

bundle=build/product/ZTKR3_artefacts/Release/LV2
lv2testhost=build/tests/lv2/lv2testhost
export LV2_PATH="$PWD/$bundle:/usr/lib/lv2"
uri=https://quorvel.com/plugins/zt-kr3
hang_seconds=$((batch / 5 + 600)) # an unload takes about 15 ms, starved about 100
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

crashes=0 hangs=0 done_unloads=0 seed=0
printf '%-6s %-9s %-10s %-24s %s\n' "batch" "unloads" "result" "resident kB (tenth/end)" "seconds"
while [ "$done_unloads" -lt "$unloads" ]; do
    seed=$((seed + 1))
    count=$((unloads - done_unloads < batch ? unloads - done_unloads : batch))
    start=$SECONDS
    status=0
    timeout "$hang_seconds" "$lv2testhost" --lifetimes "$count" --live 12 --free-every 5 --seed "$seed" \
        ${starve[@]+"${starve[@]}"} "$uri" > "$log" 2>&1 || status=$?
    case $status in
        0) result=ok ;;
        124) result=hang; hangs=$((hangs + 1)) ;;
        *) result="exit $status"; crashes=$((crashes + 1)); grep -v manifest "$log" | head -40 >&2 ;;
    esac
    resident=$(sed -n 's/resident kB after the first tenth: \([0-9]*\), at the end: \([0-9]*\)/\1\/\2/p' "$log")
    printf '%-6s %-9s %-10s %-24s %s\n' "$seed" "$count" "$result" "${resident:--}" $((SECONDS - start))
    done_unloads=$((done_unloads + count))
done
echo "$done_unloads unloads${starve:+ (starved)}: $crashes batches crashed, $hangs hung"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ]
