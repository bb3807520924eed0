#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first under the sanitizers
# (AddressSanitizer with UndefinedBehaviorSanitizer over every test, ThreadSanitizer over the
# concurrency tests; scripts/sanitize.sh), then the ordinary build's tests, editor tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/no-sudo.sh
scripts/setup.sh
scripts/sanitize.sh all
cd build
exec xvfb-run -a -s "-screen 0 1600x900x24" ctest --output-on-failure --parallel 2 --timeout 600
