#!/bin/sh
# Image compression side by side: the real doc-engine's Compress (levels 1 to
# 3) and `qpdf --optimize-images --object-streams=generate` on the same
# image-heavy documents, in one run: sizes, wall time and peak memory, and
# whether each result passes `qpdf --check` and renders its first page. Each
# document ends with our levels' time and peak memory as ratios of qpdf's.
#
#   bench/compress_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC...]
#
# BUILD_DIR defaults to build, CORPUS_DIR to /tmp/corpus (made by
# install-corpus.sh); DOC names files under CORPUS_DIR/pdf.
set -eu

BUILD=${1:-build}
CORPUS=${2:-/tmp/corpus}
[ $# -gt 2 ] && shift 2 || set --
DOCS=${*:-"cplusplus.pdf PreviSat_fr.pdf notation.fr.pdf eyes17-cover-fr.pdf therion-cave1.pdf octave.pdf"}
LEVELS=${LEVELS:-"1 2 3"}

cmake --build "$BUILD" --target doc-engine engine_compress_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_compress_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# "ok" when qpdf finds nothing wrong and pdftoppm renders page 1.
verdict() {
  if qpdf --check "$1" >/dev/null 2>&1 && pdftoppm -q -r 20 -f 1 -l 1 "$1" "$WORK/probe" >/dev/null 2>&1; then
    echo ok
  else
    echo BAD
  fi
}

printf '%-22s %-6s %12s %12s %7s %9s %9s %s\n' document tool before after ratio ms peakMiB check
for doc in $DOCS; do
  src="$CORPUS/pdf/$doc"
  [ -f "$src" ] || { echo "missing $src" >&2; continue; }
  : >"$WORK/ours"
  for level in $LEVELS; do
    mkdir -p "$WORK/l$level"
    "$CLIENT" "$STAGE" "$level" "$WORK/l$level" "$src" | while read -r name before after ms peak; do
      printf '%-22s %-6s %12s %12s %7.3f %9s %9.1f %s\n' "$name" "kavro$level" "$before" "$after" \
        "$(echo "$after / $before" | bc -l)" "$ms" "$(echo "$peak / 1024" | bc -l)" "$(verdict "$WORK/l$level/$name")"
      echo "$level $ms $peak" >>"$WORK/ours"
    done
  done
  out="$WORK/qpdf-$doc"
  # qpdf exits with 3 after warnings; time then writes a line about it first.
  /usr/bin/time -f '%e %M' -o "$WORK/time" qpdf --optimize-images --object-streams=generate "$src" "$out" \
    2>/dev/null || true
  read -r secs kib <<EOT
$(tail -n 1 "$WORK/time")
EOT
  before=$(stat -c %s "$src")
  after=$(stat -c %s "$out")
  printf '%-22s %-6s %12s %12s %7.3f %9.1f %9.1f %s\n' "$doc" qpdf "$before" "$after" \
    "$(echo "$after / $before" | bc -l)" "$(echo "$secs * 1000" | bc -l)" "$(echo "$kib / 1024" | bc -l)" \
    "$(verdict "$out")"
  while read -r level ms peak; do
    printf '%-22s %-6s time %.2f x qpdf, peak memory %.2f x qpdf\n' "$doc" "kavro$level" \
      "$(echo "$ms / ($secs * 1000)" | bc -l)" "$(echo "$peak / $kib" | bc -l)"
  done <"$WORK/ours"
done
