#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (editor tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
exec xvfb-run -a -s "-screen 0 1600x900x24" ctest --output-on-failure --parallel 2 --timeout 600
