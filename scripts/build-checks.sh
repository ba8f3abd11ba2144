#!/usr/bin/env bash
# Sets up and builds the checks' tree build-checks/: clang with AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests and the fuzz targets, no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-checks.sh
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f build-checks/CMakeCache.txt ] || cmake -S . -B build-checks "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF
cmake --build build-checks --parallel "$(nproc)"
