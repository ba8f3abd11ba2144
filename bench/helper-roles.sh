#!/usr/bin/env bash
# What starting the whole program in a helper's role costs beside the small
# helper itself: each pair runs alternately RUNS times on the same input, a
# page of a PDF drawn and a small BMP decoded; prints the median wall and CPU
# time (user + system, its threads included) and the median peak resident
# memory of each process, with the machine's load before and after.
#   bash bench/helper-roles.sh [RUNS (default 20)] [BUILD FOLDER (default build)]
# Not a test: the figures swing with the machine's load, printed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${2:-build}

bash scripts/setup.sh --bench >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORVANE_UNITY_BUILD=ON >/dev/null
fi
cmake --build "$build" --target orvane orvane-pages orvane-decode orvane-work >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench/orvane-work" inputs "$scratch" 2>/dev/null
convert -size 640x480 plasma:fractal "$scratch/small.bmp"

python3 - "$runs" "$(realpath "$build/src")" "$scratch" <<'PY'
import os, statistics, subprocess, sys, time
runs, programs, inputs = int(sys.argv[1]), sys.argv[2], sys.argv[3]
pdf, bmp = inputs + "/deck50.pdf", inputs + "/small.bmp"
cases = [
    ("orvane-pages, one page", [programs + "/orvane-pages", pdf, "1", "640", "0"], None),
    ("orvane --pages, one page", [programs + "/orvane", "--pages", pdf, "1", "640", "0"], None),
    ("orvane-decode, 640x480 BMP", [programs + "/orvane-decode", "bmp", "1024", "1000000", "upright"], bmp),
    ("orvane --decode, 640x480 BMP", [programs + "/orvane", "--decode", "bmp", "1024", "1000000", "upright"], bmp),
]
print("load before:", " ".join(open("/proc/loadavg").read().split()[:3]))
seen = {name: [] for name, _, _ in cases}
for _ in range(runs):
    for name, command, given in cases:
        started = time.time()
        child = subprocess.Popen(command, stdin=open(given, "rb") if given else subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit(f"{name}: ended with {status}")
        seen[name].append((time.time() - started, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024))
print("load after: ", " ".join(open("/proc/loadavg").read().split()[:3]))
print(f"{'median of %d, alternating' % runs:32} {'wall ms':>9} {'cpu ms':>9} {'peak MiB':>9}")
for name, _, _ in cases:
    wall, cpu, peak = (statistics.median(run[i] for run in seen[name]) for i in range(3))
    print(f"{name:32} {wall * 1000:9.0f} {cpu * 1000:9.0f} {peak:9.1f}")
PY
