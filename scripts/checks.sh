#!/usr/bin/env bash
# The checks CI runs after the tests: the whole suite once more, built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz corpus
# replayed through its target, then the page pictures' memory rows in the
# release build, whose renderer is held to its data limit (the sanitized one
# cannot be). Any report fails the run, a child process's too: the tests
# collect their children's reports in build-checks/child-reports and fail on
# them, and a report left there that no test claimed fails the run here. A
# failed step still lets the others run, so that one run tells all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-checks.sh
source scripts/sanitizer-options.sh
failed=()
export ORVANE_CHILD_REPORTS="$PWD/build-checks/child-reports"
rm -rf "$ORVANE_CHILD_REPORTS"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-checks --output-on-failure --parallel "$(nproc)" --timeout 300 ||
  failed+=("the sanitized tests")
unclaimed=$(find "$ORVANE_CHILD_REPORTS" -type f 2>/dev/null || true)
if [ -n "$unclaimed" ]; then
  for report in $unclaimed; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  failed+=("children's sanitizer reports")
fi
bash scripts/fuzz.sh replay || failed+=("the fuzz replay")
bash scripts/build.sh orvane_tests >/dev/null
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --timeout 300 -R '^PagesBounds\.' ||
  failed+=("the page pictures' memory in the release build")
if ((${#failed[@]})); then
  echo "checks failed: ${failed[*]}" >&2
  exit 1
fi
