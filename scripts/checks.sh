#!/usr/bin/env bash
# The checks CI runs after the tests: the whole suite once more, built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz corpus
# replayed through its target, then the page pictures' memory rows in the
# release build, whose renderer is held to its data limit (the sanitized one
# cannot be). Any report fails the run, a child process's too: each test
# process collects its children's reports in a folder of its own under
# build-checks/child-reports, named after its test, and fails that test on
# them. A process ctest ended (past its time limit) or that crashed leaves
# them there: they are shown here as part of that test's failure, and any
# report left by a test that did not fail fails the run in its name. A failed
# step still lets the others run, so that one run tells all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-checks.sh
source scripts/sanitizer-options.sh
failed=()
export ORVANE_CHILD_REPORTS="$PWD/build-checks/child-reports"
rm -rf "$ORVANE_CHILD_REPORTS"
failedTests=build-checks/Testing/Temporary/LastTestsFailed.log
rm -f "$failedTests"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-checks --output-on-failure --parallel "$(nproc)" --timeout 300 ||
  failed+=("the sanitized tests")
for folder in "$ORVANE_CHILD_REPORTS"/*/; do
  reports=("$folder"report.*)
  [ -e "${reports[0]}" ] || continue
  test=$(basename "$folder")
  test=${test%.*}  # without the process id
  echo "== $test: what the processes it started reported, which it did not live to claim" >&2
  for report in "${reports[@]}"; do
    echo "-- $(basename "$report")" >&2
    cat "$report" >&2
  done
  if ! cut -d: -f2- "$failedTests" 2>/dev/null | grep -qxF -- "$test"; then
    failed+=("$test: the sanitizer reports of its processes")
  fi
done
bash scripts/fuzz.sh replay || failed+=("the fuzz replay")
bash scripts/build.sh orvane_tests >/dev/null
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --timeout 300 -R '^PagesBounds\.' ||
  failed+=("the page pictures' memory in the release build")
if ((${#failed[@]})); then
  echo "checks failed: ${failed[*]}" >&2
  exit 1
fi
