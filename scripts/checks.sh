#!/usr/bin/env bash
# The checks CI runs after the tests: the whole suite once more, built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz corpus
# replayed through its target. Any report fails the run.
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

source scripts/sanitizer-options.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-checks --output-on-failure --parallel "$(nproc)" --timeout 300
bash scripts/fuzz.sh replay
