#!/bin/sh
# Word documents to PDF: our converter beside LibreOffice headless, in one run.
#
#   bench/word_bench.sh [BUILD_DIR] [CORPUS_DIR]
#
# BUILD_DIR defaults to build, CORPUS_DIR to $KAVRO_CORPUS or else /tmp/corpus; every .docx under
# CORPUS_DIR/office is converted. LibreOffice is a peer for the comparison
# only: this script installs it (Debian's libreoffice-writer-nogui) when it
# is missing; nothing in the project depends on it.
#
# Per file: pages and median wall time of 5 conversions for each converter
# (ours in process, without process start-up; LibreOffice as a fresh
# soffice process, which is how it is used headless), their ratio, and the
# peak resident memory of one conversion each (/usr/bin/time, ours as a whole
# process doing one round), and how close our text is to LibreOffice's: the
# words of `pdftotext` of both outputs compared in order (difflib's ratio;
# 1.00 = the same words in the same order).
set -eu

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
ROUNDS=${ROUNDS:-5}

if ! command -v soffice >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libreoffice-writer-nogui >/dev/null
fi
cmake --build "$BUILD" --target word_convert_bench stage >/dev/null
TOOL=$(cd "$BUILD/bench" && pwd)/word_convert_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/ours" "$WORK/lo" "$WORK/profile"

peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# similarity OURS.pdf LO.pdf: the ratio, two decimals.
similarity() {
  pdftotext "$1" "$WORK/a.txt" && pdftotext "$2" "$WORK/b.txt"
  python3 - "$WORK/a.txt" "$WORK/b.txt" <<'PY'
import difflib, sys
a, b = (open(p, encoding="utf-8", errors="replace").read().split() for p in sys.argv[1:3])
print("%.2f" % (difflib.SequenceMatcher(None, a, b, autojunk=False).ratio() if a or b else 1.0))
PY
}

printf '%-24s %6s %6s %10s %10s %7s %9s %9s %6s\n' file pages lo_pg ours_ms lo_ms ratio ours_MB lo_MB text
for docx in "$CORPUS"/office/*.docx; do
  name=$(basename "$docx")
  line=$("$TOOL" --rounds "$ROUNDS" "$WORK/ours" "$docx")
  pages=$(echo "$line" | cut -f2)
  ours=$(echo "$line" | cut -f3)
  ours_kb=$(peak_kb "$TOOL" --rounds 1 "$WORK/ours" "$docx")
  lo_times=""
  for _ in $(seq "$ROUNDS"); do
    start=$(date +%s.%N)
    soffice -env:UserInstallation=file://"$WORK/profile" --headless --convert-to pdf --outdir "$WORK/lo" "$docx" >/dev/null 2>&1
    end=$(date +%s.%N)
    lo_times="$lo_times $(echo "($end - $start) * 1000" | bc)"
  done
  lo=$(echo "$lo_times" | tr ' ' '\n' | grep . | median)
  lo_kb=$(peak_kb soffice -env:UserInstallation=file://"$WORK/profile" --headless --convert-to pdf --outdir "$WORK/lo" "$docx")
  lo_pages=$(pdfinfo "$WORK/lo/${name%.docx}.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  text=$(similarity "$WORK/ours/$name.pdf" "$WORK/lo/${name%.docx}.pdf")
  printf '%-24s %6s %6s %10.1f %10.1f %7.2f %9.1f %9.1f %6s\n' "$name" "$pages" "$lo_pages" "$ours" "$lo" \
    "$(echo "$ours / $lo" | bc -l)" "$(echo "$ours_kb / 1024" | bc -l)" "$(echo "$lo_kb / 1024" | bc -l)" "$text"
done
