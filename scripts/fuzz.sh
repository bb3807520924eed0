#!/usr/bin/env bash
# Fuzzes the plug-in's input readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): the state block, the parameter texts, the renderer's command line
# and the editor's settings file.
#
#   scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]     (default: 60 s each, all harnesses)
#
# Builds in build-fuzz. The working corpus grows in build-fuzz/corpus/<harness>, seeded from
# fuzz/corpus/<harness>. A crash or broken invariant stops the run; its input is copied to
# tests/fuzz_regressions/<harness>/, where the ordinary test command replays it once fixed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" # the presets are read from here
build="$root/build-fuzz"
seconds="${1:-60}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(state text_to_value render_arguments settings_file)
jobs="${QVR_JOBS:-$(nproc)}"

"$root/scripts/install.sh" clang libclang-rt-14-dev

cmake --preset fuzz > "$build.configure.log"
ninja -C "$build" -j "$jobs" $(printf '%s_fuzzer ' "${harnesses[@]}")

# The plug-in's harnesses start JUCE's GUI layer; give them a display when there is none.
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    run=(xvfb-run -a)
fi

# A temporary HOME keeps the editor away from the user's own settings file.
export HOME="$build/home"
mkdir -p "$HOME"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for name in "${harnesses[@]}"; do
    corpus="$build/corpus/$name"
    artifacts="$build/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$root/fuzz/corpus/$name/"* "$corpus/" 2> /dev/null || true
    echo "== $name: ${seconds} s"
    if ! "${run[@]}" "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" > "$build/$name.log" 2>&1; then
        status=1
        mkdir -p "$root/tests/fuzz_regressions/$name"
        for crash in "$artifacts"/*; do
            [ -e "$crash" ] && cp "$crash" "$root/tests/fuzz_regressions/$name/"
        done
        echo "   FAILED: see $build/$name.log; input kept in tests/fuzz_regressions/$name/"
        grep -m3 -E 'ERROR|invariant|runtime error' "$build/$name.log" || true
    else
        grep -E 'stat::number_of_executed_units|stat::new_units_added' "$build/$name.log" | sed 's/^/   /'
    fi
done
exit $status
