#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and its renderer, installs the LV2 bundle into
# ~/.lv2 and the standalone program into ~/.local/bin, then renders the built-in guitar demo
# through every factory program into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
QVR_TARGETS="ZTKR3_All zt-kr3-render" scripts/setup.sh

artefacts=build/product/ZTKR3_artefacts/Release
mkdir -p "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.lv2/ZT-KR3.lv2"
cp -r "$artefacts/LV2/ZT-KR3.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/ZT-KR3" "$HOME/.local/bin/ZT-KR3"
echo "Installed $HOME/.lv2/ZT-KR3.lv2 and $HOME/.local/bin/ZT-KR3"

render=build/tools/render/zt-kr3-render
mkdir -p out
printf '\n%-3s %-14s %10s %10s %8s\n' "#" "Program" "Peak dBFS" "RMS dBFS" "x RT"
while IFS=$'\t' read -r index name; do
    file=$(printf 'out/%02d-%s.wav' "$index" "$name")
    read -r peak rms rtf < <("$render" --demo --program "$index" --stats -o "$file")
    printf '%-3s %-14s %10s %10s %8s\n' "$index" "$name" "$peak" "$rms" "$rtf"
done < <("$render" --list-programs)
echo "Rendered the demo through every program into out/"
