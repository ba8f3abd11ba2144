#!/usr/bin/env bash
# Sets up and builds the checks' tree build-checks/: clang with AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests and the fuzz targets, no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --checks
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# Optimised as the sanitizers advise (-O1), with line tables only (-g1): reports
# still name files and lines, and the build takes much less time and disk.
[ -f build-checks/CMakeCache.txt ] || cmake -S . -B build-checks "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF -DORVANE_UNITY_BUILD=ON
cmake --build build-checks --parallel "$(nproc)"
