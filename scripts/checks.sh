#!/usr/bin/env bash
# The checks CI runs after the tests: the whole suite once more, built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz corpus
# replayed through its target. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-checks.sh
source scripts/sanitizer-options.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build-checks --output-on-failure --parallel "$(nproc)" --timeout 300
bash scripts/fuzz.sh replay
