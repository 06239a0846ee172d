#!/usr/bin/env bash
# Redaction through the real engine against mutool applying the same zones in
# the same run (`mutool run` with a script the benchmark writes: this mutool
# has no redaction command of its own), on the 2,415-page manual: every hit of
# WORD on the first N pages that have one becomes a zone. Medians of RUNS,
# peak memory, file sizes, and the growth against the pictures put on the
# redacted pages; then what one more zone page costs in a 1,000-page cut and
# in the whole manual, to show what the document's size adds to it.
# A redaction writes the whole file anew, so that no earlier revision keeps
# the words; the engine copies the objects it leaves unchanged as they lie.
# The rewrite row is qpdf alone reading and rewriting the same file through
# its object model (streams as stored, object streams kept, the engine's
# allocator and its setting), what a save costs when the file is not plain
# enough to be copied, against the same mutool runs.
#
# Find and redact on the 1,000-page cut, every "Description" on the first 50
# pages that hold it (53 zones over text alone), measured on 8 shared cores
# under a load of 20 to 40, RUNS=3, two runs: the Save 447 and 497 ms
# against mutool's 420 and 410 ms, 1.07x and 1.21x (0.89x and 0.77x at
# best); CPU, the engine's Open included, 1.13x and 1.49x. Under callgrind
# the engine's Open and Save take 2.06 G instructions (2.22 G when each
# zone page was loaded five times over, not three), mutool's run 0.85 G.
#
#   bench/redact_bench.sh [BUILD_DIR] [CORPUS_DIR]     (RUNS=3, WORD=example)
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
RUNS=${RUNS:-3}
WORD=${WORD:-example}
MANUAL=$CORPUS/pdf/fullrefman.pdf

cmake --build "$BUILD" --target doc-engine stage engine_redact_bench >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
REDACT=$(cd "$BUILD/bench" && pwd)/engine_redact_bench
# The engine's allocator, for qpdf alone on the same terms.
ALLOCATOR=$(ldd "$STAGE/bin/doc-engine" | awk '/libmimalloc/ { print $3 }')
WORK=$(mktemp -d /dev/shm/kavro-redact-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"
row() { printf '%-44s %12s %12s %8s\n' "$@"; }

# Bytes of the images drawn on the pages listed in $WORK/pages.txt of FILE
# (pdfimages rounds them to a tenth of a K or M).
picture_bytes() {
  pdfimages -list "$1" 2>/dev/null | awk -v list="$WORK/pages.txt" '
    BEGIN { while ((getline p < list) > 0) want[p] = 1 }
    NR > 2 && ($1 in want) {
      s = $(NF - 1); n = s + 0
      if (s ~ /K$/) n *= 1024; else if (s ~ /M$/) n *= 1048576
      total += n
    }
    END { printf "%d", total }'
}

# Hits of $WORD (letter case ignored) in the text of the pages listed in
# $WORK/pages.txt of FILE.
hits_left() {
  pdftotext "$1" - | awk -v list="$WORK/pages.txt" -v word="$WORD" '
    BEGIN { RS = "\f"; while ((getline p < list) > 0) want[p] = 1; word = tolower(word) }
    (NR in want) { t = tolower($0); while ((i = index(t, word)) > 0) { n++; t = substr(t, i + length(word)) } }
    END { print n + 0 }'
}

# compare LABEL FILE PAGES: ours and mutool's on the same zones, RUNS each.
compare() {
  local label=$1 file=$2 pages=$3 kt km kb kc qt qm qb qc ft fm zones zpages before
  : > "$WORK/k.t"; : > "$WORK/k.m"; : > "$WORK/k.c"; : > "$WORK/q.t"; : > "$WORK/q.m"; : > "$WORK/q.c"
  : > "$WORK/f.t"; : > "$WORK/f.m"
  for _ in $(seq "$RUNS"); do
    read -r t m kb zones zpages c <<< "$("$REDACT" "$STAGE" "$file" "$WORK" "$WORD" "$pages")"
    echo "$t" >> "$WORK/k.t"; echo "$m" >> "$WORK/k.m"; echo "$c" >> "$WORK/k.c"
    # Right after ours, so that both meet the same load.
    /usr/bin/time -f "%e %M %U %S" -o "$WORK/time" mutool run "$WORK/mutool.js" "$file" "$WORK/mutool.pdf" >/dev/null 2>&1
    awk '{printf "%.1f\n", $1 * 1000}' "$WORK/time" >> "$WORK/q.t"; awk '{print $2}' "$WORK/time" >> "$WORK/q.m"
    awk '{printf "%.1f\n", ($3 + $4) * 1000}' "$WORK/time" >> "$WORK/q.c"
    LD_PRELOAD=$ALLOCATOR MIMALLOC_LARGE_OS_PAGES=1 /usr/bin/time -f "%e %M" -o "$WORK/time" qpdf --decode-level=none \
      --compress-streams=n --object-streams=preserve "$file" "$WORK/floor.pdf" >/dev/null 2>&1 || [ $? -eq 3 ]
    awk '{printf "%.1f\n", $1 * 1000}' "$WORK/time" >> "$WORK/f.t"; awk '{print $2}' "$WORK/time" >> "$WORK/f.m"
  done
  kt=$(median < "$WORK/k.t"); km=$(median < "$WORK/k.m"); qt=$(median < "$WORK/q.t"); qm=$(median < "$WORK/q.m")
  ft=$(median < "$WORK/f.t"); fm=$(median < "$WORK/f.m"); kc=$(median < "$WORK/k.c"); qc=$(median < "$WORK/q.c")
  qb=$(stat -c %s "$WORK/mutool.pdf"); before=$(stat -c %s "$file")
  row "$label: $zones zones on $zpages pages (ms)" "$kt" "$qt" "$(ratio "$kt" "$qt")"
  row "  best of $RUNS (ms)" "$(best < "$WORK/k.t")" "$(best < "$WORK/q.t")" \
    "$(ratio "$(best < "$WORK/k.t")" "$(best < "$WORK/q.t")")"
  row "  CPU, user and system (ms; engine with Open)" "$kc" "$qc" "$(ratio "$kc" "$qc")"
  row "  per zone page (ms)" "$(awk -v t="$kt" -v n="$zpages" 'BEGIN{printf "%.1f", t / n}')" \
    "$(awk -v t="$qt" -v n="$zpages" 'BEGIN{printf "%.1f", t / n}')" ""
  row "  peak memory (KiB; engine includes Open)" "$km" "$qm" "$(ratio "$km" "$qm")"
  row "  output bytes (input $before)" "$kb" "$qb" "$(ratio "$kb" "$qb")"
  row "  rewrite: qpdf alone (ms, col. 1)" "$ft" "$qt" "$(ratio "$ft" "$qt")"
  row "  rewrite: qpdf alone (KiB, col. 1)" "$fm" "$qm" "$(ratio "$fm" "$qm")"
  local grown pictures
  grown=$((kb - before)); pictures=$(( $(picture_bytes "$WORK/saved.pdf") - $(picture_bytes "$file") ))
  row "  ours: growth, pictures on zone pages (bytes)" "$grown" "$pictures" "$(ratio "$grown" "$pictures")"
  row "  hits of '$WORD' left on the zone pages" "$(hits_left "$WORK/saved.pdf")" "$(hits_left "$WORK/mutool.pdf")" ""
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), runs: $RUNS, word: $WORD"
row figure kavro mutool ratio
compare "manual, first 10 pages with a hit" "$MANUAL" 10
compare "manual, first 200 pages with a hit" "$MANUAL" 200

# What one more zone page costs, from 10 to 150 pages with a hit, in a
# 1,000-page cut of the manual and in the whole of it.
qpdf --empty --pages "$MANUAL" 1-1000 -- "$WORK/cut.pdf"
marginal() {
  local t10 p10 t150 p150
  compare "$1, first 10 pages with a hit" "$2" 10 >/dev/null
  t10=$(median < "$WORK/k.t"); p10=$(wc -l < "$WORK/pages.txt")
  compare "$1, first 150 pages with a hit" "$2" 150 >/dev/null
  t150=$(median < "$WORK/k.t"); p150=$(wc -l < "$WORK/pages.txt")
  awk -v a="$t10" -v b="$t150" -v m="$p10" -v n="$p150" 'BEGIN{printf "%.1f", (b - a) / (n - m)}'
}
# Find and redact as the window does it: every "Description" on the first 50
# pages of the cut that hold it (text alone under the zones).
WORD=Description compare "1,000-page cut, 'Description'" "$WORK/cut.pdf" 50
cut_ms=$(marginal "1,000-page cut" "$WORK/cut.pdf")
whole_ms=$(marginal "whole manual" "$MANUAL")
row "one more zone page (ms): whole manual, cut" "$whole_ms" "$cut_ms" "$(ratio "$whole_ms" "$cut_ms")"
