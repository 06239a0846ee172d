#!/usr/bin/env bash
# Saving one highlight into the 2,415-page manual (about 24,600 existing
# annotations) through the real engine, against `qpdf in.pdf out.pdf` on the
# same file in the same run (medians of RUNS), with peak memory; and, when the
# pen writer is present, 1,000 pen strokes of 200 points (time and growth).
#
#   bench/save_bench.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
RUNS=${RUNS:-5}
MANUAL=$CORPUS/pdf/fullrefman.pdf

cmake --build "$BUILD" --target doc-engine stage engine_save_bench >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
SAVE=$(cd "$BUILD/bench" && pwd)/engine_save_bench
WORK=$(mktemp -d /dev/shm/kavro-save-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"
row() { printf '%-46s %12s %12s %8s\n' "$@"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), runs: $RUNS"
row figure kavro qpdf ratio
: > "$WORK/k.t"; : > "$WORK/k.m"; : > "$WORK/q.t"; : > "$WORK/q.m"
for _ in $(seq "$RUNS"); do
  read -r t m _ <<< "$("$SAVE" "$STAGE" "$MANUAL" "$WORK" highlight)"
  echo "$t" >> "$WORK/k.t"; echo "$m" >> "$WORK/k.m"
  /usr/bin/time -f "%e %M" -o "$WORK/time" qpdf "$MANUAL" "$WORK/qpdf.pdf" >/dev/null 2>&1 || true
  awk '{printf "%.1f\n", $1 * 1000}' "$WORK/time" >> "$WORK/q.t"; awk '{print $2}' "$WORK/time" >> "$WORK/q.m"
done
kt=$(median < "$WORK/k.t"); km=$(median < "$WORK/k.m"); qt=$(median < "$WORK/q.t"); qm=$(median < "$WORK/q.m")
row "one highlight into fullrefman.pdf (ms)" "$kt" "$qt" "$(ratio "$kt" "$qt")"
row "  peak memory (KiB; engine includes Open)" "$km" "$qm" "$(ratio "$km" "$qm")"
qpdf --check "$WORK/saved.pdf" >/dev/null 2>&1 && echo "saved file passes qpdf --check" || echo "saved file FAILS qpdf --check"

if out=$("$SAVE" "$STAGE" "$MANUAL" "$WORK" pen 1000 200 2>&1); then
  read -r t m size <<< "$out"
  before=$(stat -c %s "$MANUAL")
  row "1,000 pen strokes x 200 points (ms)" "$t" "" ""
  row "  output growth (bytes)" "$((size - before))" "" ""
else
  echo "pen strokes: $out"
fi
