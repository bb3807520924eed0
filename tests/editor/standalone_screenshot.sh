#!/usr/bin/env bash
# End-to-end check of the panel in the standalone program: start it on a virtual screen, take a
# screenshot, check the window size and a few telling pixels, click the logo and see the About
# overlay. Usage: standalone_screenshot.sh <ZT-KR3 binary> <output folder>
# Run it under xvfb-run (the CTest entry does); HOME is a fresh temporary folder.
set -euo pipefail

binary=$1
out=$2
mkdir -p "$out"
export HOME
HOME=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$HOME"' EXIT

editorWidth=1280
editorHeight=204
footerHeight=29

fail() { echo "FAIL: $*" >&2; exit 1; }

# "r g b" of pixel x,y of an image
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }

"$binary" >"$out/standalone.log" 2>&1 &
app=$!

window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^ZT-KR3$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no ZT-KR3 window appeared"
sleep 2 # let it paint

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window ${WIDTH}x${HEIGHT} at ${X},${Y}"
# The standalone frame adds a border of a pixel or two around the editor and its own bars above it.
[ "$WIDTH" -ge "$editorWidth" ] && [ "$WIDTH" -le $((editorWidth + 4)) ] || fail "window width $WIDTH"
[ "$HEIGHT" -ge "$editorHeight" ] || fail "window height $HEIGHT"
border=$(((WIDTH - editorWidth) / 2))
left=$((X + border))
top=$((Y + HEIGHT - border - editorHeight))

import -window root "$out/screen.png"
convert "$out/screen.png" -crop "${editorWidth}x${editorHeight}+${left}+${top}" +repage "$out/panel.png"

# Footer black (away from banner and gear), the POWER lamp lit red, the panel full of detail.
read -r r g b <<<"$(pixel "$out/panel.png" 640 $((editorHeight - footerHeight / 2)))"
[ "$r$g$b" = "000" ] || fail "footer not black: $r $g $b"
read -r r g b <<<"$(pixel "$out/panel.png" 1270 190)"
[ "$r$g$b" = "000" ] || fail "footer right edge not black: $r $g $b"
read -r r g b <<<"$(pixel "$out/panel.png" 110 86)"
[ "$r" -gt 200 ] && [ "$b" -lt 150 ] || fail "POWER lamp not lit: $r $g $b"
colours=$(convert "$out/panel.png" -crop "${editorWidth}x$((editorHeight - footerHeight))+0+0" -format %k info:)
[ "$colours" -gt 2000 ] || fail "panel looks empty ($colours colours)"
read -r r g b <<<"$(pixel "$out/panel.png" 640 160)"
[ "$r" -lt 100 ] || fail "panel below the frame is not the dark face: $r $g $b"

# Click the product name: the About overlay covers the panel, the footer stays.
xdotool mousemove --sync $((left + 146)) $((top + 29)) click 1
sleep 1
import -window root "$out/screen-about.png"
convert "$out/screen-about.png" -crop "${editorWidth}x${editorHeight}+${left}+${top}" +repage "$out/about.png"
read -r r g b <<<"$(pixel "$out/about.png" 640 160)"
[ "$r" -gt 150 ] && [ "$g" -gt 150 ] || fail "About overlay not shown: $r $g $b"
read -r r g b <<<"$(pixel "$out/about.png" 640 $((editorHeight - footerHeight / 2)))"
[ "$r$g$b" = "000" ] || fail "footer covered by the overlay: $r $g $b"
dark=$(convert "$out/about.png" -crop 110x14+1140+15 -threshold 40% -negate -format "%[fx:int(mean*w*h)]" info:)
[ "$dark" -gt 40 ] || fail "no version line in the top-right corner ($dark dark pixels)"

# A click on the overlay sends it back.
xdotool mousemove --sync $((left + 640)) $((top + 100)) click 1
sleep 1
import -window root "$out/screen-back.png"
read -r r g b <<<"$(pixel "$out/screen-back.png" $((left + 640)) $((top + 160)))"
[ "$r" -lt 100 ] || fail "About overlay did not close: $r $g $b"

echo "PASS: panel and About overlay as expected; screenshots in $out"
