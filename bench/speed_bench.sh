#!/usr/bin/env bash
# Where users feel speed, side by side with the usual tools in one run, each
# figure a ratio against its peer measured in the same run (medians):
#
#   replies    Open replies of this build against those of a reference stage
#              (OLD_STAGE, e.g. a staged build of the previous main), byte for
#              byte, on every corpus PDF and on rotated variants
#   open       Open of the 2,415-page manual / pdfinfo -f 1 -l 2415
#   first      engine start + Open + first page at 1000 px, then exit /
#              pdftoppm -f 1 -l 1 -scale-to-x 1000 -jpeg; wall time, peak memory
#              and CPU time (user + system, which a loaded machine disturbs
#              far less than wall time), both measured through wait4
#   photo      second render of the photo page at another width / the first
#   folder     search_folder through the dispatcher / pdfgrep -r -i -c, and
#              its matches against one whole search per file
#   sizes      page sizes of every corpus PDF: the engine's listing and the
#              quick reader's (whatever the page count) against PDFium's
#   crafted    Open of the page-size reader's hostile files (a root counting
#              100 pages over 1,000,000; 1,000 pages spread over five object
#              streams of some 60 MB each) / PDFium alone opening them and
#              asking every page's size, in a process started as the engine
#              is; wall time and peak memory
#
#   bench/speed_bench.sh [BUILD_DIR] [CORPUS_DIR] [OLD_STAGE]
#
# BUILD_DIR defaults to build, CORPUS_DIR to $KAVRO_CORPUS or else /tmp/corpus (made by
# install-corpus.sh). RUNS (default 5) sets the repetitions; SECTIONS picks
# some of: replies open first photo folder sizes crafted. pdfgrep is installed
# here when missing (benchmark peers are never part of the product).
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
OLD_STAGE=${3:-}
RUNS=${RUNS:-5}
SECTIONS=${SECTIONS:-"replies open first photo folder sizes crafted"}
MANUAL=$CORPUS/pdf/fullrefman.pdf
PHOTO=$CORPUS/pdf/eyes17-cover-fr.pdf
QUERY=${QUERY:-function}

cmake --build "$BUILD" --target doc-engine stage engine_open_bench app_commands_bench >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
OPEN=$(cd "$BUILD/bench" && pwd)/engine_open_bench
APP=$(cd "$BUILD/bench" && pwd)/app_commands_bench
command -v pdfgrep >/dev/null || apt-get install -y --no-install-recommends pdfgrep >/dev/null
WORK=$(mktemp -d /dev/shm/kavro-speed-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"
now() { date +%s.%N; }
ms_since() { awk -v s="$1" -v e="$(now)" 'BEGIN{printf "%.1f", (e - s) * 1000}'; }
row() { printf '%-44s %12s %12s %8s\n' "$@"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), runs: $RUNS"
row figure kavro peer ratio

# Rotated variants: every page turned by qpdf, an inherited /Rotate on the
# page tree, odd and negative angles, a crop box larger than the media box.
make_rotated() {
  mkdir -p "$WORK/rotated"
  local src=$CORPUS/pdf/R-intro.pdf
  for angle in 90 180 270; do qpdf "$src" --pages . 1-12 -- --rotate="+$angle:1-6" "$WORK/rotated/r$angle.pdf"; done
  python3 - "$WORK/rotated/tree.pdf" <<'EOF'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /Rotate 90 /MediaBox [0 0 612 792] >>",
        b"<< /Type /Page /Parent 2 0 R >>",
        b"<< /Type /Page /Parent 2 0 R /Rotate -90 /CropBox [-10 -10 700 900] >>",
        b"<< /Type /Page /Parent 2 0 R /Rotate 450 /MediaBox [0 0 200.5 100.25] >>",
        b"<< /Type /Page /Parent 2 0 R /Rotate 45 /MediaBox [100 100 50 50] >>"]
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
EOF
}

section() { [[ " $SECTIONS " == *" $1 "* ]]; }

if section replies && [ -n "$OLD_STAGE" ]; then
  make_rotated
  total=0; same=0
  for group in "$CORPUS/pdf" "$CORPUS/folder50" "$WORK/rotated"; do
    mkdir -p "$WORK/old" "$WORK/new"; rm -f "$WORK"/old/* "$WORK"/new/*
    "$OPEN" "$OLD_STAGE" replies "$WORK/old" "$group"/*.pdf >/dev/null
    "$OPEN" "$STAGE" replies "$WORK/new" "$group"/*.pdf >/dev/null
    for f in "$WORK"/old/*.reply; do
      total=$((total + 1))
      if cmp -s "$f" "$WORK/new/$(basename "$f")"; then same=$((same + 1)); else echo "  differs: $group/$(basename "$f" .reply)"; fi
    done
  done
  row "Open replies identical to the reference" "$same" "$total" "$(ratio "$same" "$total")"
fi

if section open; then
  pages=$(pdfinfo "$MANUAL" | awk '/^Pages:/{print $2}')
  for _ in $(seq "$RUNS"); do
    "$OPEN" "$STAGE" replies "$WORK" "$MANUAL" | awk '{print $3}' >> "$WORK/open.k"
    s=$(now); pdfinfo -f 1 -l "$pages" "$MANUAL" >/dev/null; ms_since "$s" >> "$WORK/open.p"; echo >> "$WORK/open.p"
  done
  k=$(median < "$WORK/open.k"); p=$(grep . "$WORK/open.p" | median)
  row "Open, $pages-page manual (ms) / pdfinfo" "$k" "$p" "$(ratio "$k" "$p")"
fi

first_page() {  # FILE: "<ms> <kib> <cpu ms>" medians of the engine's first page
  local file=$1
  : > "$WORK/first.t"; : > "$WORK/first.m"; : > "$WORK/first.c"
  for _ in $(seq "$RUNS"); do
    read -r _ t m c <<< "$("$OPEN" "$STAGE" first 1000 "$file")"
    echo "$t" >> "$WORK/first.t"; echo "$m" >> "$WORK/first.m"; echo "$c" >> "$WORK/first.c"
  done
  echo "$(median < "$WORK/first.t") $(median < "$WORK/first.m") $(median < "$WORK/first.c")"
}

if section first; then
  worst_t=0; worst_m=0; worst_c=0
  for file in "$CORPUS"/pdf/*.pdf; do
    name=$(basename "$file")
    [ "$name" = Fpdf_SetProtection.pdf ] && continue  # needs its password
    # The engine and pdftoppm in turn, so that a machine whose speed drifts
    # moves both alike.
    : > "$WORK/kav.t"; : > "$WORK/kav.m"; : > "$WORK/kav.c"
    : > "$WORK/ppm.t"; : > "$WORK/ppm.m"; : > "$WORK/ppm.c"
    for _ in $(seq "$RUNS"); do
      read -r _ kt km kc <<< "$("$OPEN" "$STAGE" first 1000 "$file")"
      echo "$kt" >> "$WORK/kav.t"; echo "$km" >> "$WORK/kav.m"; echo "$kc" >> "$WORK/kav.c"
      read -r _ pt pm pc <<< "$("$OPEN" "$STAGE" run pdftoppm -f 1 -l 1 -scale-to-x 1000 -scale-to-y -1 -jpeg -jpegopt quality=88 "$file" "$WORK/ppm")"
      echo "$pt" >> "$WORK/ppm.t"; echo "$pm" >> "$WORK/ppm.m"; echo "$pc" >> "$WORK/ppm.c"
    done
    kt=$(median < "$WORK/kav.t"); km=$(median < "$WORK/kav.m"); kc=$(median < "$WORK/kav.c")
    pt=$(median < "$WORK/ppm.t"); pm=$(median < "$WORK/ppm.m"); pc=$(median < "$WORK/ppm.c")
    rt=$(ratio "$kt" "$pt"); rm_=$(ratio "$km" "$pm"); rc=$(ratio "$kc" "$pc")
    row "first page $name (ms) / pdftoppm" "$kt" "$pt" "$rt"
    row "  peak memory (KiB) / pdftoppm" "$km" "$pm" "$rm_"
    row "  CPU time (ms) / pdftoppm" "$kc" "$pc" "$rc"
    worst_t=$(awk -v a="$worst_t" -v b="$rt" 'BEGIN{print (b > a ? b : a)}')
    worst_m=$(awk -v a="$worst_m" -v b="$rm_" 'BEGIN{print (b > a ? b : a)}')
    worst_c=$(awk -v a="$worst_c" -v b="$rc" 'BEGIN{print (b > a ? b : a)}')
  done
  row "first page, worst document: time / memory / CPU" "" "" "$worst_t $worst_m $worst_c"
fi

if section photo; then
  : > "$WORK/photo.1"; : > "$WORK/photo.2"
  for _ in $(seq "$RUNS"); do
    "$OPEN" "$STAGE" rerender "$PHOTO" 0 1000 1400 > "$WORK/photo"
    awk 'NR==1{print $3}' "$WORK/photo" >> "$WORK/photo.1"; awk 'NR==2{print $3}' "$WORK/photo" >> "$WORK/photo.2"
  done
  a=$(median < "$WORK/photo.1"); b=$(median < "$WORK/photo.2")
  row "photo page: render at 1400 after 1000 (ms)" "$b" "$a" "$(ratio "$b" "$a")"
fi

folder_search() {  # median ms of RUNS searches; the last reply in $WORK/folder.reply
  "$APP" folder "$CORPUS/folder50" "$QUERY" "$RUNS" > "$WORK/folder.out"
  tail -n 1 "$WORK/folder.out" > "$WORK/folder.reply"
  grep '^run' "$WORK/folder.out" | awk '{print $3}' | median
}

if section folder; then
  k=$(folder_search)
  : > "$WORK/grep.t"
  for _ in $(seq "$RUNS"); do
    s=$(now); pdfgrep -r -i -c "$QUERY" "$CORPUS/folder50" >/dev/null || true; ms_since "$s" >> "$WORK/grep.t"; echo >> "$WORK/grep.t"
  done
  p=$(grep . "$WORK/grep.t" | median)
  row "folder search, 50 PDFs (ms) / pdfgrep" "$k" "$p" "$(ratio "$k" "$p")"
  row "  speed-up over pdfgrep" "" "" "$(ratio "$p" "$k")"
  # The matches against one whole FindAll per file, totalled as the command does.
  "$OPEN" "$STAGE" find "$QUERY" "$CORPUS"/folder50/*.pdf > "$WORK/whole"
  python3 - "$WORK/whole" "$WORK/folder.reply" <<'EOF'
import json, sys
expected = []
for line in open(sys.argv[1], encoding="utf-8"):
    name, reply = line.rstrip("\n").split("\t", 1)
    hits = json.loads(reply).get("Hits", [])
    if hits:
        expected.append((name, sum(min(c, 1_000_000) for _, c in hits), hits[0][0]))
got = [(m["name"], m["total"], m["first"]) for m in json.loads(open(sys.argv[2], encoding="utf-8").read())]
print("%-44s %12s %12s %8s" % ("  matches identical to whole searches", len(got), len(expected),
                               "yes" if sorted(got) == sorted(expected) else "NO"))
EOF
fi

if section sizes; then
  "$OPEN" "$STAGE" sizes "$CORPUS"/pdf/*.pdf "$CORPUS"/folder50/*.pdf > "$WORK/sizes"
  grep DIFFERENT "$WORK/sizes" | sed 's/^sizes /  differs: /' || true
  total=$(wc -l < "$WORK/sizes"); same=$(grep -c ' same$' "$WORK/sizes" || true)
  row "corpus PDFs listed as PDFium lists them" "$same" "$total" "$(ratio "$same" "$total")"
  answered=$(grep -c ' answered ' "$WORK/sizes" || true)
  row "  read by the quick reader" "$answered" "$total" "$(ratio "$answered" "$total")"
fi

if section crafted; then
  "$OPEN" "$STAGE" crafted "$WORK"
  for name in count objstm; do
    : > "$WORK/crafted.kt"; : > "$WORK/crafted.km"; : > "$WORK/crafted.pt"; : > "$WORK/crafted.pm"
    # The engine and PDFium alone in turn, so that a drifting machine moves both alike.
    for _ in $(seq "$RUNS"); do
      read -r _ kt km _ _ <<< "$("$OPEN" "$STAGE" opened "$WORK/$name.pdf")"
      read -r _ pt pm _ <<< "$("$OPEN" "$STAGE" pdfium "$WORK/$name.pdf" | grep '^pdfium ')"
      echo "$kt" >> "$WORK/crafted.kt"; echo "$km" >> "$WORK/crafted.km"
      echo "$pt" >> "$WORK/crafted.pt"; echo "$pm" >> "$WORK/crafted.pm"
    done
    kt=$(median < "$WORK/crafted.kt"); km=$(median < "$WORK/crafted.km")
    pt=$(median < "$WORK/crafted.pt"); pm=$(median < "$WORK/crafted.pm")
    row "crafted $name.pdf, Open (ms) / PDFium alone" "$kt" "$pt" "$(ratio "$kt" "$pt")"
    row "  peak memory (KiB) / PDFium alone" "$km" "$pm" "$(ratio "$km" "$pm")"
  done
  rm -f "$WORK/count.pdf" "$WORK/objstm.pdf"
fi
