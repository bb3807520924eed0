#!/usr/bin/env bash
# Installs the built plug-ins and the standalone program, with its desktop entry and icon, into the
# user's home, or removes exactly those files.
#
#   scripts/plugins.sh install [ARTEFACTS]   # ARTEFACTS: default build/product/ZTKR3_artefacts/Release
#   scripts/plugins.sh uninstall
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
lv2="$HOME/.lv2/ZT-KR3.lv2"
vst3="$HOME/.vst3/ZT-KR3.vst3"
program="$HOME/.local/bin/ZT-KR3"
entry="$data/applications/com.quorvel.zt-kr3.desktop"
icon="$data/icons/hicolor/256x256/apps/com.quorvel.zt-kr3.png"

case "${1:-}" in
install)
    artefacts="${2:-$repository/build/product/ZTKR3_artefacts/Release}"
    mkdir -p "$(dirname "$lv2")" "$(dirname "$program")" "$(dirname "$entry")" "$(dirname "$icon")"
    rm -rf "$lv2"
    cp -r "$artefacts/LV2/ZT-KR3.lv2" "$lv2"
    installed=("$lv2")
    if [ -d "$artefacts/VST3/ZT-KR3.vst3" ]; then # absent when built with -DQVR_BUILD_VST3=OFF
        mkdir -p "$(dirname "$vst3")"
        rm -rf "$vst3"
        cp -r "$artefacts/VST3/ZT-KR3.vst3" "$vst3"
        installed+=("$vst3")
    fi
    install -m 755 "$artefacts/Standalone/ZT-KR3" "$program"
    install -m 644 "$repository/resources/desktop/com.quorvel.zt-kr3.png" "$icon"
    # A desktop entry's Exec cannot name the home folder other than in full.
    while IFS= read -r line; do
        [[ $line == Exec=* ]] && line="Exec=\"$program\""
        printf '%s\n' "$line"
    done < "$repository/resources/desktop/com.quorvel.zt-kr3.desktop" > "$entry"
    installed+=("$program" "$entry" "$icon")
    printf 'Installed %s\n' "${installed[@]}"
    ;;
uninstall)
    for path in "$lv2" "$vst3" "$program" "$entry" "$icon"; do
        if [ -e "$path" ]; then
            rm -rf "$path"
            echo "Removed $path"
        fi
    done
    ;;
*)
    echo "usage: scripts/plugins.sh install [ARTEFACTS] | uninstall" >&2
    exit 2
    ;;
esac
