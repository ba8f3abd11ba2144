#!/usr/bin/env bash
# The checks CI runs after the tests: the whole suite once more, built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz corpus
# replayed through its target. Any report fails the run; a failed test still
# lets the corpora be replayed, so that one run tells both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-checks.sh
source scripts/sanitizer-options.sh
failed=()
QT_QPA_PLATFORM=offscreen ctest --test-dir build-checks --output-on-failure --parallel "$(nproc)" --timeout 300 ||
  failed+=("the sanitized tests")
bash scripts/fuzz.sh replay || failed+=("the fuzz replay")
if ((${#failed[@]})); then
  echo "checks failed: ${failed[*]}" >&2
  exit 1
fi
