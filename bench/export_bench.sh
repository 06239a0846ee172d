#!/bin/sh
# PDF to Word side by side: the real doc-engine's FromPdf "docx" (and the
# Excel and PowerPoint writers) on the same documents, and LibreOffice's PDF
# import converting to .docx headless where it is installed (this script
# installs it only when asked: INSTALL_LIBREOFFICE=1). Median wall time over
# REPS runs, peak memory, the output's size, and whether python-docx opens it.
#
#   bench/export_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC...]
#
# BUILD_DIR defaults to build, CORPUS_DIR to /tmp/corpus (made by
# install-corpus.sh); DOC names files under CORPUS_DIR/pdf.
set -eu

BUILD=${1:-build}
CORPUS=${2:-/tmp/corpus}
[ $# -gt 2 ] && shift 2 || set --
DOCS=${*:-"R-intro.pdf PreviSat_fr.pdf"}
REPS=${REPS:-3}
KINDS=${KINDS:-"docx xlsx pptx"}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/stats.sh"

if [ "${INSTALL_LIBREOFFICE:-0}" = 1 ] && ! command -v soffice >/dev/null 2>&1; then
  apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui libreoffice-draw-nogui >/dev/null
fi

cmake --build "$BUILD" --target doc-engine engine_export_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_export_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

opens() {
  if /usr/bin/python3 "$HERE/../tests/frompdf/office_summary.py" "$1" "$2" 2>/dev/null | grep -q '^OK$'; then
    echo ok
  else
    echo BAD
  fi
}

printf '%-18s %-12s %9s %9s %10s %s\n' document tool ms peakMiB bytes opens
for doc in $DOCS; do
  src="$CORPUS/pdf/$doc"
  [ -f "$src" ] || { echo "missing $src" >&2; continue; }
  for kind in $KINDS; do
    : >"$WORK/ms"; peak=0
    for _ in $(seq "$REPS"); do
      rm -f "$WORK/out.$kind"
      "$CLIENT" "$STAGE" "$kind" "$WORK/out.$kind" "$src" >"$WORK/one" || { echo "$doc $kind failed" >&2; continue 2; }
      read -r ms kib <"$WORK/one"
      echo "$ms" >>"$WORK/ms"
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
    printf '%-18s %-12s %9s %9.1f %10s %s\n' "$doc" "kavro-$kind" "$(median <"$WORK/ms")" \
      "$(echo "$peak / 1024" | bc -l)" "$(stat -c %s "$WORK/out.$kind")" \
      "$( [ "$kind" = pptx ] && echo - || opens "$kind" "$WORK/out.$kind")"
  done
  if command -v soffice >/dev/null 2>&1; then
    # LibreOffice talks on both streams; only the timing line is kept.
    set -- $(tool sh -c 'soffice --headless --infilter=writer_pdf_import --convert-to docx --outdir "$1" "$2" >/dev/null 2>&1' \
      sh "$WORK/q" "$src")
    out=$(ls "$WORK"/q/*.docx 2>/dev/null | head -n 1)
    printf '%-18s %-12s %9s %9.1f %10s %s\n' "$doc" libreoffice "$1" "$(echo "$2 / 1024" | bc -l)" \
      "$( [ -n "$out" ] && stat -c %s "$out" || echo 0)" "$( [ -n "$out" ] && opens docx "$out" || echo BAD)"
  fi
done
