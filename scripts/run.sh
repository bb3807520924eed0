#!/usr/bin/env bash
# Installs what is missing (through sudo for an ordinary user), builds the plug-in and its renderer,
# installs the LV2 and VST3 bundles into ~/.lv2 and ~/.vst3 and the standalone program into
# ~/.local/bin with a desktop entry (scripts/plugins.sh; `scripts/plugins.sh uninstall` removes them),
# then renders the built-in guitar demo through every factory program into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/no-sudo.sh
QVR_TARGETS="ZTKR3_All zt-kr3-render" scripts/setup.sh

scripts/plugins.sh install

render=build/tools/render/zt-kr3-render
mkdir -p out
printf '\n%-3s %-14s %10s %10s %8s\n' "#" "Program" "Peak dBFS" "RMS dBFS" "x RT"
while IFS=$'\t' read -r index name; do
    file=$(printf 'out/%02d-%s.wav' "$index" "$name")
    read -r peak rms rtf < <("$render" --demo --program "$index" --stats -o "$file")
    printf '%-3s %-14s %10s %10s %8s\n' "$index" "$name" "$peak" "$rms" "$rtf"
done < <("$render" --list-programs)
echo "Rendered the demo through every program into out/"
