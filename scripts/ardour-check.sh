#!/usr/bin/env bash
# Checks the plug-in in Ardour 7 itself, by hand (the test command installs no DAW): Ardour headless
# (ardour7-lua, Dummy backend) loads the LV2 and the VST3 from a build folder, lists what it makes of
# each parameter, loads a program as a preset, sets a switch and a knob by value and exports; the
# exports are compared with zt-kr3-render's output for the same input. Needs Debian's `ardour`.
#
#   scripts/ardour-check.sh [BUILD_FOLDER]   # default build
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
artefacts="$build/product/ZTKR3_artefacts/Release"
render="$build/tools/render/zt-kr3-render"
for needed in ardour7-lua "$render" "$artefacts/LV2/ZT-KR3.lv2" "$artefacts/VST3/ZT-KR3.vst3"; do
    command -v "$needed" >/dev/null || [ -e "$needed" ] || { echo "missing: $needed" >&2; exit 1; }
done

# Ardour's configuration, cache and session live in a folder of their own, not the user's.
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/ardour7/export"
cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$artefacts/VST3"/>
  </Config>
</Ardour>
XML
preset=5a3e0c1e-7d2b-4f0a-9c55-2e1f3b8d6a41
# Ardour's own 32-bit float WAV format, no dither, no normalising.
cat > "$work/config/ardour7/export/zt-kr3-check.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="ZT-KR3 check">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
  </ExportFilename>
</ExportPreset>
XML
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LV2_PATH="$artefacts/LV2"
export CHECK_FOLDER="$work" CHECK_EXPORT_PRESET="$preset"

# Ardour finds VST3 plug-ins through its scanner's cache, which its GUI fills.
LD_LIBRARY_PATH=/usr/lib/ardour7 xvfb-run -a /usr/lib/ardour7/ardour-vst3-scanner -q "$artefacts/VST3/ZT-KR3.vst3"
quiet() { grep -v "call-slot\|call slot\|No synth\|Falling back\|Ignored format\|drops pool trash" || true; }
# Ardour 7.3 headless now and then aborts while it tears down an export's graph (in AudioGrapher's
# Limiter and SampleFormatConverter, on its audio engine thread), with or without a plug-in in the
# session: each step is tried up to three times.
for step in create reopen; do
    for attempt in 1 2 3; do
        if CHECK_STEP=$step stdbuf -oL ardour7-lua scripts/ardour-check.lua 2>&1 | quiet; then
            break
        fi
        [ "$attempt" -lt 3 ] || { echo "Ardour failed three times" >&2; exit 1; }
        echo "(Ardour stopped abnormally; trying again)"
        [ "$step" = reopen ] || rm -rf "$work/session"
    done
done

"$render" "$work/dry.wav" --float --program "Killer Metal" --set Mic=2 --set Drive=0.8 -o "$work/render.wav"
python3 - "$work" <<'PY'
import struct, sys

def samples(path):
    data = open(path, "rb").read()
    position, channels, bits, frames = 12, 0, 0, b""
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels, bits = struct.unpack("<H", body[2:4])[0], struct.unpack("<H", body[14:16])[0]
        elif chunk == b"data":
            frames = body
        position += 8 + size + (size & 1)
    assert bits == 32, path + ": not 32-bit float"
    return channels, struct.unpack("<%df" % (len(frames) // 4), frames)

folder = sys.argv[1]
reference_channels, reference = samples(folder + "/render.wav")
for name in ("lv2", "vst3", "lv2-reopened"):
    channels, output = samples(folder + "/" + name + ".wav")
    assert channels == reference_channels, name
    length = min(len(output), len(reference))
    peak = max(abs(x) for x in reference[:length])
    difference = max(abs(a - b) for a, b in zip(output[:length], reference[:length]))
    print("%-13s %d frames, %d channels, peak %.3f, largest difference from zt-kr3-render %.2g"
          % (name, length // channels, channels, peak, difference))
PY
