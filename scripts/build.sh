#!/usr/bin/env bash
# Configures and builds Orvane into build/: everything, or only the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# Built to run and to test, not to debug: without debug information, and with
# the library compiled in batches of sources, a fresh build takes half the time.
[ -f build/CMakeCache.txt ] || cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORVANE_UNITY_BUILD=ON
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build build --parallel "$(nproc)" "${targets[@]}"
