#!/usr/bin/env bash
# Checks the plug-in in Ardour 7 itself, by hand (the test command installs no DAW): Ardour headless
# (ardour7-lua, Dummy backend) loads the LV2 and the VST3 from a build folder, lists what it makes of
# each parameter, loads a program as a preset, sets a switch and a knob by value and exports, then
# reopens the session and exports again, and with Drive stepped on a discrete automation lane.
# The exports are compared with zt-kr3-render's output for the same input. Exits non-zero when the
# LV2's controls show other values than it plays, when an export differs from the renderer by more
# than 1e-6 of the peak, or when the step lands nowhere the renderer's step (`--at`) matches
# exactly, or more than the plug-in's latency from its point. Needs Debian's `ardour`.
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
# The plug-in reads the user's settings (quality) from HOME, whatever XDG_CONFIG_HOME says.
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LV2_PATH="$artefacts/LV2"
export CHECK_FOLDER="$work" CHECK_EXPORT_PRESET="$preset" CHECK_STEP_AT=70025

# Ardour finds VST3 plug-ins through its scanner's cache, which its GUI fills.
LD_LIBRARY_PATH=/usr/lib/ardour7 xvfb-run -a /usr/lib/ardour7/ardour-vst3-scanner -q "$artefacts/VST3/ZT-KR3.vst3"
quiet() { grep -v "call-slot\|call slot\|No synth\|Falling back\|Ignored format\|drops pool trash" || true; }
# Ardour 7.3 headless now and then aborts while it tears down an export's graph (in AudioGrapher's
# Limiter and SampleFormatConverter, on its audio engine thread), with or without a plug-in in the
# session: each step is tried up to five times.
for step in create reopen; do
    for attempt in 1 2 3 4 5; do
        if CHECK_STEP=$step stdbuf -oL ardour7-lua scripts/ardour-check.lua 2>&1 | quiet | tee -a "$work/ardour.log"; then
            break
        fi
        [ "$attempt" -lt 5 ] || { echo "Ardour failed five times" >&2; exit 1; }
        echo "(Ardour stopped abnormally; trying again)"
        [ "$step" = reopen ] || rm -rf "$work/session"
    done
done

status=0
if grep -q '^MISMATCH' "$work/ardour.log"; then
    echo "Ardour shows values the LV2 does not play:" >&2
    grep '^MISMATCH' "$work/ardour.log" >&2
    status=1
fi

"$render" "$work/dry.wav" --float --program "Killer Metal" --set Mic=2 --set Drive=0.8 -o "$work/render.wav"
python3 - "$work" "$render" <<'PY' || status=1
import os, struct, subprocess, sys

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

def compare(name, reference_path):
    reference_channels, reference = samples(reference_path)
    channels, output = samples(folder + "/" + name + ".wav")
    assert channels == reference_channels, name
    length = min(len(output), len(reference))
    peak = max(abs(x) for x in reference[:length])
    difference = max(abs(a - b) for a, b in zip(output[:length], reference[:length]))
    return channels, length, peak, difference

folder, render = sys.argv[1], sys.argv[2]
failed = False
for name in ("lv2", "vst3", "lv2-reopened"):
    channels, length, peak, difference = compare(name, folder + "/render.wav")
    print("%-15s %d frames, %d channels, peak %.3f, largest difference from zt-kr3-render %.2g"
          % (name, length // channels, channels, peak, difference))
    failed = failed or difference > 1e-6 * peak

# Where a step landed: near the first sample that leaves the render at Drive 0.8 (the wet path's
# linear-phase filters show a change up to 32 samples early), the renderer's step (--at) that
# matches exactly.
def render_step(at):
    subprocess.run([render, folder + "/dry.wav", "--float", "--program", "Killer Metal", "--set", "Mic=2",
                    "--set", "Drive=0.8"] + (["--at", "%dsmp" % at, "Drive=0.3"] if at is not None else [])
                   + ["-o", folder + "/step.wav"], check=True)
    return samples(folder + "/step.wav")[1]

flat = render_step(None)
for line in open(folder + "/steps.txt"):
    lane, point = line.split()[0], int(line.split()[1])
    channels, output = samples(folder + "/lv2-" + lane + ".wav")
    leaves = next(i for i in range(len(output) // channels) if abs(output[i * channels] - flat[i * channels]) > 1e-6)
    landing, difference = None, None
    for at in range(leaves - 64, leaves + 65):
        step = render_step(at)
        peak = max(abs(x) for x in step)
        difference = max(abs(a - b) for a, b in zip(output, step))
        if difference <= 1e-6 * peak:
            landing = at
            break
    if landing is None:
        print("%-15s Drive step at %d matches no step of the renderer's" % ("lv2-" + lane, point))
        failed = True
        continue
    print("%-15s Drive step at %d lands at %d (%+d), largest difference then %.2g"
          % ("lv2-" + lane, point, landing, landing - point, difference))
    failed = failed or abs(landing - point) > 32
sys.exit(1 if failed else 0)
PY
exit $status
