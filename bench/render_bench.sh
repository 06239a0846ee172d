#!/bin/sh
# Page rendering side by side: every page of a few real documents rendered at
# 1000 and 2000 pixels wide by the real doc-engine (Render requests, JPEG
# replies), by pdftoppm (JPEG, quality 88) and by mutool draw, in one run.
#
#   bench/render_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC...]
#
# BUILD_DIR defaults to build, CORPUS_DIR to /tmp/corpus (made by
# install-corpus.sh); DOC names files under CORPUS_DIR/pdf.
#
# Per page:
#   engine          request to last reply byte, the document already open
#   engine 1 cpu    the same, the engine pinned to one CPU (its JPEG encoding
#                   then runs on one thread, as pdftoppm and mutool do)
#   pdftoppm        time between the openings of consecutive output files in
#                   one run over the whole document (seen through strace)
#   mutool          the same with mutool draw; this mutool (1.21) writes no JPEG,
#                   so it writes PNM, i.e. it pays for no encoder at all
# Medians are over pages 2..n (page 1 for one-page documents, start included
# for the tools). "whole" is the wall time of one run over the document,
# start and open included. "encode" is the in-process share of JPEG encoding
# in render_page_jpeg when encoded on one thread (render_split_bench).
set -eu

BUILD=${1:-build}
CORPUS=${2:-/tmp/corpus}
[ $# -gt 2 ] && shift 2 || set --
DOCS=${*:-"R-intro.pdf PreviSat_fr.pdf gnuplot.pdf notation.fr.pdf therion-cave1.pdf eyes17-cover-fr.pdf"}
WIDTHS=${WIDTHS:-"1000 2000"}

cmake --build "$BUILD" --target doc-engine engine_render_bench render_split_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_render_bench
SPLIT=$(cd "$BUILD/bench" && pwd)/render_split_bench
WORK=$(mktemp -d /dev/shm/kavro-render-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

# median of the numbers on stdin, skipping the first line when there are more
median() {
  awk 'NR==1{first=$1; next} {print} END{if (NR==1) print first}' | sort -g |
    awk '{v[n++]=$1} END{print (n%2 ? v[(n-1)/2] : (v[n/2-1]+v[n/2])/2)}'
}

# Runs a tool under strace, noting when it opens each output file: file
# timestamps are too coarse (a clock tick), these are to the microsecond.
# Prints the per-page milliseconds between consecutive openings of files
# whose path starts with PREFIX, the first one counted from the start.
traced() {
  prefix=$1; shift
  s=$(now)
  strace -f --seccomp-bpf -ttt -e trace=openat -o "$WORK/trace" "$@" 2>/dev/null
  grep -F "\"$prefix" "$WORK/trace" | awk -v s="$s" '{t=$2; printf "%.3f\n", (t-s)*1000; s=t}'
}

printf '%-20s %5s %5s | %8s %8s %8s %8s | %7s %7s | %8s %8s %8s | %6s\n' \
  document pages width engine eng1cpu pdftoppm mutool e/ppm e/mu \
  'whole e' 'whole p' 'whole m' encode
for doc in $DOCS; do
  pdf="$CORPUS/pdf/$doc"
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/{print $2}')
  for width in $WIDTHS; do
    rm -rf "$WORK"/*
    "$CLIENT" "$STAGE" "$width" "$pdf" > "$WORK/engine.txt"
    taskset -c 0 "$CLIENT" "$STAGE" "$width" "$pdf" > "$WORK/engine1.txt"
    e=$(awk '$1=="page"{print $3}' "$WORK/engine.txt" | median)
    e1=$(awk '$1=="page"{print $3}' "$WORK/engine1.txt" | median)
    ew=$(awk '$1=="total"{print $2}' "$WORK/engine.txt")

    mkdir "$WORK/p"
    s=$(now)
    traced "$WORK/p/p-" pdftoppm -jpeg -jpegopt quality=88 -scale-to-x "$width" -scale-to-y -1 "$pdf" "$WORK/p/p" \
      > "$WORK/ppm.txt"
    pw=$(awk -v s="$s" -v e="$(now)" 'BEGIN{printf "%.1f", (e-s)*1000}')
    p=$(median < "$WORK/ppm.txt")
    rm -rf "$WORK/p"

    mkdir "$WORK/m"
    s=$(now)
    traced "$WORK/m/m" mutool draw -q -w "$width" -o "$WORK/m/m%06d.pnm" "$pdf" > "$WORK/mu.txt"
    mw=$(awk -v s="$s" -v e="$(now)" 'BEGIN{printf "%.1f", (e-s)*1000}')
    m=$(median < "$WORK/mu.txt")
    rm -rf "$WORK/m"

    split=$(taskset -c 0 "$SPLIT" "$STAGE/share/pdf-kavro/pdfium" "$width" "$pdf" | awk '$1=="median"{print $2, $4}')
    share=$(echo "$split" | awk '{printf "%.0f%%", ($1 > 0 ? 100 * $2 / $1 : 0)}')

    printf '%-20s %5s %5s | %8.2f %8.2f %8.2f %8.2f | %7.2f %7.2f | %8.0f %8.0f %8.0f | %6s\n' \
      "$doc" "$pages" "$width" "$e" "$e1" "$p" "$m" \
      "$(awk -v a="$e" -v b="$p" 'BEGIN{print a/b}')" "$(awk -v a="$e" -v b="$m" 'BEGIN{print a/b}')" \
      "$ew" "$pw" "$mw" "$share"
  done
done
echo "times in ms; e/ppm and e/mu: engine median over the tool's median (below 1: the engine is faster)"
