#!/usr/bin/env bash
# The fuzz targets of fuzz/, from the checks' tree (scripts/build-checks.sh).
#   bash scripts/fuzz.sh replay              every corpus once through its target
#   bash scripts/fuzz.sh SECONDS [READER...] fuzz each reader (all by default) that long
# Fuzzing keeps what it finds in build-checks/fuzz-work/READER and writes inputs
# that fail to build-checks/fuzz-findings/; once mended, such an input belongs
# in fuzz/corpus/READER/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n '2,8p' "$0"; exit 2; }
[ -d build-checks/fuzz ] || bash scripts/build-checks.sh
source scripts/sanitizer-options.sh

readers=()
for corpus in fuzz/corpus/*/; do readers+=("$(basename "$corpus")"); done

if [ "$1" = replay ]; then
  failed=()
  for reader in "${readers[@]}"; do
    inputs=(fuzz/corpus/"$reader"/*)
    echo "replaying ${#inputs[@]} inputs through fuzz_$reader"
    build-checks/fuzz/"fuzz_$reader" -timeout=60 -rss_limit_mb=2048 "${inputs[@]}" >"build-checks/fuzz-$reader.log" 2>&1 ||
      { tail -n 40 "build-checks/fuzz-$reader.log"; failed+=("$reader"); }
  done
  if ((${#failed[@]})); then
    echo "fuzz replay failed for: ${failed[*]}" >&2
    exit 1
  fi
  exit 0
fi

seconds="$1"
shift
(($#)) && readers=("$@")
mkdir -p build-checks/fuzz-findings
for reader in "${readers[@]}"; do
  mkdir -p "build-checks/fuzz-work/$reader"
  build-checks/fuzz/"fuzz_$reader" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="build-checks/fuzz-findings/$reader-" "build-checks/fuzz-work/$reader" "fuzz/corpus/$reader"
done
