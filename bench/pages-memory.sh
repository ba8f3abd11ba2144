#!/usr/bin/env bash
# The page pictures of large photo decks beside the standard tool's: peak
# memory and wall time of pdftoppm (as the figures are taken: the crop box at
# 1280 pixels, JPEG of quality 80, no annotations) and of the program's work
# (the test's peak tool: the program's own peak and its largest renderer's,
# which together are the program's), each pair run alternately RUNS times;
# prints the medians, and the machine's load. Memory in MB as GNU time gives
# it, kibibytes over a thousand.
#   bash bench/pages-memory.sh [RUNS (default 3)] [BUILD FOLDER (default build)]
# Builds as scripts/build.sh does. Not a test: the times swing with the load.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${2:-build}

bash scripts/setup.sh --bench >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORVANE_UNITY_BUILD=ON >/dev/null
fi
cmake --build "$build" --target orvane-work orvane-peak orvane-pages >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "making the decks…"
"$build/bench/orvane-work" decks "$scratch" 2>/dev/null

median() {  # of column $2 in file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "load before: $(uptime | sed 's/.*load average: //'); $(nproc) cores; $runs runs of each, alternating"
printf "%-44s %21s   %21s   %5s\n" "" "program" "pdftoppm" "load"
printf "%-44s %10s %10s   %10s %10s   %5s\n" "deck" "wall (s)" "peak (MB)" "wall (s)" "peak (MB)" "(1 min)"
for deck in "jpeg24mp:8 pages of 6000x4000 progressive JPEG 4:4:4" "jpx60:60 pages of 4032x3024 JPEG 2000" \
  "jpx48mp:1 page of 8064x6048 JPEG 2000"; do
  name=${deck%%:*}
  pdf=$scratch/$name.pdf
  : >"$scratch/p" && : >"$scratch/t"
  for _ in $(seq "$runs"); do
    rm -rf "$scratch/out" && mkdir -p "$scratch/out" && sync
    start=$(date +%s.%N)
    told=$("$build/tests/orvane-peak" pages "$pdf" "$scratch/out")
    told=${told%%$'\n'*}  # its first line
    end=$(date +%s.%N)
    # peak <program KiB> before <KiB> pictures <n> failed <n> renderer <KiB>
    echo "$told" | awk -v s="$start" -v e="$end" '{ printf "%.2f %.0f %d %d\n", e - s, ($2 + $10) / 1000, $6, $8 }' >>"$scratch/p"
    rm -rf "$scratch/out" && mkdir -p "$scratch/out" && sync
    /usr/bin/time -f '%e %M' -o "$scratch/time" pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 \
      -scale-to 1280 "$pdf" "$scratch/out/p"
    awk '{ printf "%.2f %.0f\n", $1, $2 / 1000 }' "$scratch/time" >>"$scratch/t"
  done
  load=$(cut -d' ' -f1 /proc/loadavg)
  printf "%-44s %10s %10s   %10s %10s   %5s   (pages drawn %s, not drawn %s)\n" "${deck#*:}" \
    "$(median "$scratch/p" 1)" "$(median "$scratch/p" 2)" "$(median "$scratch/t" 1)" "$(median "$scratch/t" 2)" "$load" \
    "$(median "$scratch/p" 3)" "$(median "$scratch/p" 4)"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
