#!/bin/sh
# PDF to Word page fidelity: extracts of corpus documents converted by the real
# doc-engine's FromPdf "docx", then laid out by an independent reader
# (LibreOffice headless converting the .docx back to PDF). A faithful Word
# file keeps about the source's page count; the table gives both counts and
# their ratio per extract, whether the count is within 10 % of the source's,
# and the words kept (pdftotext of the source against LibreOffice's PDF,
# difflib's ratio of the words in order).
#
#   bench/docx_pages_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC:FIRST-LAST ...]
#
# BUILD_DIR defaults to build, CORPUS_DIR to $KAVRO_CORPUS or else /tmp/corpus
# (where install-corpus.sh puts it by default). LibreOffice is a
# peer for the measure only: it is installed here when missing
# (libreoffice-writer-nogui); nothing in the project depends on it.
set -eu

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
[ $# -gt 2 ] && shift 2 || set --
EXTRACTS=${*:-"R-intro.pdf:10-14 R-intro.pdf:1-5 R-intro.pdf:60-64 cplusplus.pdf:100-104 gnuplot.pdf:30-34 \
PreviSat_fr.pdf:10-14 PreviSat_fr.pdf:40-44 octave.pdf:50-54 notation.fr.pdf:20-24 notation.fr.pdf:40-47 \
PreviSat_fr.pdf:10-17"}

if ! command -v soffice >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui >/dev/null
fi
cmake --build "$BUILD" --target doc-engine engine_export_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_export_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

words_kept() {
  pdftotext "$1" "$WORK/a.txt" && pdftotext "$2" "$WORK/b.txt"
  python3 - "$WORK/a.txt" "$WORK/b.txt" <<'PY'
import difflib, sys
a, b = (open(p, encoding="utf-8", errors="replace").read().split() for p in sys.argv[1:3])
print("%.2f" % (difflib.SequenceMatcher(None, a, b, autojunk=False).ratio() if a or b else 1.0))
PY
}

printf '%-28s %6s %6s %6s %6s %6s\n' extract source LO ratio fits words
for extract in $EXTRACTS; do
  doc=${extract%%:*}
  range=${extract#*:}
  name="${doc%.pdf}-$range"
  qpdf "$CORPUS/pdf/$doc" --pages . "$range" -- "$WORK/$name.pdf"
  "$CLIENT" "$STAGE" docx "$WORK/$name.docx" "$WORK/$name.pdf" >/dev/null
  mkdir -p "$WORK/lo"
  timeout 600 soffice -env:UserInstallation=file://"$WORK/profile" --headless --convert-to pdf \
    --outdir "$WORK/lo" "$WORK/$name.docx" >/dev/null 2>&1 || true
  source_pages=$(pdfinfo "$WORK/$name.pdf" | awk '/^Pages:/ { print $2 }')
  lo_pages=$(pdfinfo "$WORK/lo/$name.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  lo_pages=${lo_pages:-0}
  printf '%-28s %6s %6s %s %6s\n' "$name" "$source_pages" "$lo_pages" \
    "$(awk -v a="$lo_pages" -v b="$source_pages" \
      'BEGIN { r = a / b; printf "%6.2f %6s", r, (r >= 0.9 && r <= 1.1) ? "yes" : "no" }')" \
    "$( [ "$lo_pages" -gt 0 ] && words_kept "$WORK/$name.pdf" "$WORK/lo/$name.pdf" || echo -)"
done
