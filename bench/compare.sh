#!/usr/bin/env bash
# The program's work beside the standard tools, on the same inputs: each pair
# runs alternately RUNS times; prints the median wall and CPU times, the
# program/tool ratios and the median peak memory. CPU is user + system time of
# every thread and of every child process. The tool's side is its whole
# process, its start included (its peak resident memory, as GNU time tells
# it); the program's side is the work from its call to its return, as the
# running program does it (the page renderer and the picture decoder it starts
# included), which the bench program measures itself (getrusage of itself and
# of its children; its peak is what the work added to its resident memory plus
# its largest child's peak): its own start, loading the whole program, is
# printed apart.
#   bash bench/compare.sh [RUNS (default 5)] [BUILD FOLDER (default build)] [WORD]
# With WORD, only the pairs whose name holds it ("pictures", "slides").
# On two cores, both sides alike:
#   taskset -c 0,1 bash bench/compare.sh
# Builds as scripts/build.sh does. Not a test: the figures swing with the
# machine's load, printed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${2:-build}
only=${3:-}

bash scripts/setup.sh --bench >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORVANE_UNITY_BUILD=ON >/dev/null
fi
cmake --build "$build" --target orvane-work orvane-pages >/dev/null
work=$(realpath "$build/bench/orvane-work")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
inputs=$scratch/inputs
out=$scratch/out
echo "making the inputs…"
"$work" inputs "$inputs" 2>/dev/null

# A reader of the same .pptx parts with a zip library and an XML parser.
cat >"$scratch/pptx.py" <<'EOF'
import sys, zipfile, xml.etree.ElementTree as ET
P = "{p}"
with zipfile.ZipFile(sys.argv[1]) as z:
    rels = ET.fromstring(z.read("ppt/_rels/presentation.xml.rels"))
    target = {r.get("Id"): r.get("Target") for r in rels}
    order = [s.get("{r}id") for s in ET.fromstring(z.read("ppt/presentation.xml")).iter(P + "sldId")]
    titles, alts, images = [], [], []
    for rid in order:
        part = "ppt/" + target[rid]
        slide = ET.fromstring(z.read(part))
        texts = ["".join(t.text or "" for t in sp.iter("{a}t")) for sp in slide.iter(P + "sp")]
        titles.append(texts[0] if texts else "")
        alts.append([c.get("descr") for c in slide.iter(P + "cNvPr") if c.get("descr")])
        name = part.replace("slides/", "slides/_rels/") + ".rels"
        images.append([r.get("Target") for r in ET.fromstring(z.read(name)) if r.get("Type") == "image"])
    assert len(titles) == 200
EOF

# Times one command: appends "wall cpu peak" in seconds and KiB to the file $1.
timed() {
    local file=$1
    shift
    rm -rf "$out" && mkdir -p "$out"
    # What the last command wrote is on disk before this one starts, so that
    # neither pays for the other's writing.
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
    awk 'NF == 4 { printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$scratch/time" >>"$file"
}

# Times the program's work: appends "wall cpu peak" in seconds and KiB, as
# the bench program tells them, to the file $1.
told() {
    local file=$1
    shift
    rm -rf "$out" && mkdir -p "$out"
    sync
    "$@" >/dev/null 2>"$scratch/took" || true
    awk '$1 == "took" { printf "%.3f %.3f %d\n", $2, $3, $5 }' "$scratch/took" >>"$file"
}

median() {  # of column $2 in file $1
    awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

pair() {  # name, program command, then "--", then the tool's command
    local name=$1
    shift
    [[ "$name" == *"$only"* ]] || return 0
    local program=() tool=()
    while [ "$1" != "--" ]; do program+=("$1"); shift; done
    shift
    tool=("$@")
    : >"$scratch/p" && : >"$scratch/t"
    for _ in $(seq "$runs"); do
        told "$scratch/p" "${program[@]}"
        timed "$scratch/t" "${tool[@]}"
    done
    local pw pc pm tw tc tm
    pw=$(median "$scratch/p" 1) pc=$(median "$scratch/p" 2) pm=$(median "$scratch/p" 3)
    tw=$(median "$scratch/t" 1) tc=$(median "$scratch/t" 2) tm=$(median "$scratch/t" 3)
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    awk -v n="$name" -v pw="$pw" -v pc="$pc" -v pm="$pm" -v tw="$tw" -v tc="$tc" -v tm="$tm" -v l="$load" 'BEGIN {
        printf "%-42s %7.2f %7.2f   %7.2f %7.2f   %6.2f %6.2f   %6d %6d   %5s\n", n, pw, pc, tw, tc, pw / tw, pc / tc,
            pm / 1024, tm / 1024, l }'
}

echo "before: $(uptime)"
echo "$(nproc) cores; $runs runs of each, alternating"
printf "%-42s %15s   %15s   %13s   %13s   %5s\n" "" "program (s)" "tool (s)" "program/tool" "peak (MiB)" "load"
printf "%-42s %7s %7s   %7s %7s   %6s %6s   %6s %6s   %5s\n" "work" "wall" "cpu" "wall" "cpu" "wall" "cpu" "prog." "tool" "(1 min)"
pair "page pictures, 50 photos (pdftoppm)" "$work" pages "$inputs/photos50.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/photos50.pdf" "$out/p"
pair "page pictures, 50 slides (pdftoppm)" "$work" pages "$inputs/deck50.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/deck50.pdf" "$out/p"
pair "page pictures, 200 text pages (pdftoppm)" "$work" pages "$inputs/text200.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/text200.pdf" "$out/p"
pair "page pictures, 30 vector pages (pdftoppm)" "$work" pages "$inputs/vector30.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/vector30.pdf" "$out/p"
pair "page pictures, 40 pages of inline pictures" "$work" pages "$inputs/inline40.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/inline40.pdf" "$out/p"
pair "page pictures, 30 pages of 20,000 curves" "$work" pages "$inputs/curves30.pdf" "$out" -- \
    pdftoppm -cropbox -hide-annotations -jpeg -jpegopt quality=80 -scale-to 1280 "$inputs/curves30.pdf" "$out/p"
# The tool's side does the same work: the pictures taken out (pdfimages -j
# copies JPEG streams and writes the others' pixels), decoded, shrunk to 1024
# across and written as JPEG at quality 80.
pair "PDF pictures, 160 (pdfimages+mogrify)" "$work" pdf-pictures "$inputs/pictures160.pdf" "$out" -- \
    sh -c 'pdfimages -j "$1" "$2/i" && mogrify -resize "1024x1024>" -quality 80 -format jpg "$2"/i-*' - \
    "$inputs/pictures160.pdf" "$out"
# Phone photographs in JPEG 2000, one a page: pdfimages -j writes them decoded
# whole (PPM), the conversion shrinks each as the program does.
pair "PDF pictures, 200 JPX (pdfimages+mogrify)" "$work" pdf-pictures "$inputs/photos200.jpx.pdf" "$out" -- \
    sh -c 'pdfimages -j "$1" "$2/i" && mogrify -resize "1024x1024>" -quality 80 -format jpg "$2"/i-*' - \
    "$inputs/photos200.jpx.pdf" "$out"
pair "JPEG of 4000x3000 at 1024 (convert)" "$work" jpeg "$inputs/photo4000.jpg" -- \
    /usr/bin/convert "$inputs/photo4000.jpg" -resize 1024x1024 -quality 80 "$out/photo.jpg"
# The tool converts at full size, as heif-convert can only.
pair "HEIC of 48 MP at 1024 (heif-convert)" "$work" jpeg "$inputs/phone48mp.heic" -- \
    heif-convert -q 80 "$inputs/phone48mp.heic" "$out/phone.jpg"
pair "first read of a .pptx (python3)" "$work" pptx "$inputs/bench.pptx" -- \
    /usr/bin/python3 "$scratch/pptx.py" "$inputs/bench.pptx"
: >"$scratch/s"
for _ in $(seq "$runs"); do timed "$scratch/s" "$work" start; done
echo "the bench program's own start, in none of the above: wall $(median "$scratch/s" 1) s, cpu $(median "$scratch/s" 2) s"
echo "after: $(uptime)"
