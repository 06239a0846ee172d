#!/bin/sh
# The privacy report and cleaning side by side with the tools that read the
# same things: the real doc-engine's Privacy and Sanitize (every option) on
# each document, then `pdfinfo -meta`, `pdfdetach -list`, `pdftotext` of the
# first 400 pages (the report's page limit) and a `qpdf` rewrite, in one run:
# wall time, processor time (user and system) and peak memory.
#
#   bench/privacy_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC...]
#
# BUILD_DIR defaults to build, CORPUS_DIR to /tmp/corpus (made by
# install-corpus.sh); DOC names files under CORPUS_DIR/pdf.
set -eu

BUILD=${1:-build}
CORPUS=${2:-/tmp/corpus}
[ $# -gt 2 ] && shift 2 || set --
DOCS=${*:-"fullrefman.pdf"}

cmake --build "$BUILD" --target doc-engine engine_privacy_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_privacy_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# "<ms> <cpu ms> <peak MiB>" of one command.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$@" >/dev/null 2>&1 || true
  read -r secs user sys kib <<EOT
$(tail -n 1 "$WORK/time")
EOT
  printf '%9.1f %9.1f %9.1f' "$(echo "$secs * 1000" | bc -l)" "$(echo "($user + $sys) * 1000" | bc -l)" \
    "$(echo "$kib / 1024" | bc -l)"
}

printf '%-20s %-26s %9s %9s %9s %s\n' document step ms cpuMs peakMiB notes
for doc in $DOCS; do
  src="$CORPUS/pdf/$doc"
  [ -f "$src" ] || { echo "missing $src" >&2; continue; }
  "$CLIENT" "$STAGE" "$src" | while read -r name rms rcpu rpeak pages hits cms ccpu cpeak; do
    printf '%-20s %-26s %9.1f %9.1f %9.1f pages examined: %s, hits: %s\n' "$name" "kavro report" "$rms" "$rcpu" \
      "$(echo "$rpeak / 1024" | bc -l)" "$pages" "$hits"
    printf '%-20s %-26s %9.1f %9.1f %9.1f\n' "$name" "kavro clean (all options)" "$cms" "$ccpu" \
      "$(echo "$cpeak / 1024" | bc -l)"
  done
  printf '%-20s %-26s %s\n' "$doc" "pdfinfo -meta" "$(measure pdfinfo -meta "$src")"
  printf '%-20s %-26s %s\n' "$doc" "pdfdetach -list" "$(measure pdfdetach -list "$src")"
  printf '%-20s %-26s %s\n' "$doc" "pdftotext pages 1-400" "$(measure pdftotext -l 400 "$src" "$WORK/text.txt")"
  printf '%-20s %-26s %s\n' "$doc" "qpdf rewrite" "$(measure qpdf "$src" "$WORK/rewrite.pdf")"
done
