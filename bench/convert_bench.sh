#!/bin/sh
# Conversion to PDF side by side: the real doc-engine's ToPdf and LibreOffice
# headless (writer for the text, draw for the photos) on the same inputs in
# one run: a 1 MB plain-text file and ten photos. Cold: a fresh engine or a
# fresh LibreOffice profile; warm: the same engine again, LibreOffice with its
# profile already made. Wall time (median of REPS), peak memory, pages.
#
#   bench/convert_bench.sh [BUILD_DIR] [CORPUS_DIR]
#
# The photos are pages of the corpus's image-heavy PDFs rendered as JPEG
# (install-corpus.sh makes CORPUS_DIR, default $KAVRO_CORPUS or else /tmp/corpus).
set -eu

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
REPS=${REPS:-3}
. "$(dirname "$0")/stats.sh"

if ! command -v soffice >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends libreoffice-writer-nogui libreoffice-draw-nogui >/dev/null
fi

cmake --build "$BUILD" --target doc-engine engine_convert_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/engine_convert_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 1 MB of text in several scripts, lines of varying length.
python3 - "$WORK/text.txt" <<'PY'
import sys
words = ["Lorem", "ipsum", "dolor", "café", "crème", "Ελληνικά", "κείμενο", "Straße", "naïve", "sit", "amet"]
out, n = [], 0
while n < 1_000_000:
    line = " ".join(words[(n + i) % len(words)] for i in range(5 + n % 13))
    out.append(line)
    n += len(line.encode()) + 1
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY

# Ten photos: image-heavy pages rendered at 200 dpi as JPEG.
i=0
for doc in eyes17-cover-fr.pdf therion-cave1.pdf PreviSat_fr.pdf notation.fr.pdf octave.pdf cplusplus.pdf; do
  for page in 1 2 3; do
    [ "$i" -lt 10 ] || break
    if pdftoppm -q -jpeg -r 200 -f "$page" -l "$page" -singlefile "$CORPUS/pdf/$doc" "$WORK/photo$(printf %02d $((i + 1)))" \
      2>/dev/null; then
      i=$((i + 1))
    fi
  done
done
PHOTOS=$(ls "$WORK"/photo*.jpg)

kavro() {
  : >"$WORK/k.cold"; : >"$WORK/k.warm"; peak=0
  for _ in $(seq "$REPS"); do
    "$CLIENT" "$STAGE" "$WORK/kavro.pdf" "$@" >"$WORK/k.line"
    read -r cold warm kib <"$WORK/k.line"
    echo "$cold" >>"$WORK/k.cold"; echo "$warm" >>"$WORK/k.warm"
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$(median <"$WORK/k.cold") $(median <"$WORK/k.warm") $peak"
}

# LibreOffice: cold with a profile made afresh for every run, warm with one
# profile made beforehand and kept.
office() {
  filter=$1; shift
  : >"$WORK/o.cold"; peak=0
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/profile-cold" "$WORK/o"; mkdir "$WORK/o"
    s=$(date +%s%N)
    /usr/bin/time -f %M -o "$WORK/o.rss" soffice -env:UserInstallation=file://"$WORK/profile-cold" --headless \
      --convert-to "pdf:$filter" --outdir "$WORK/o" "$@" >/dev/null 2>&1
    echo "$(( ($(date +%s%N) - s) / 1000000 ))" >>"$WORK/o.cold"
    p=$(tail -n 1 "$WORK/o.rss"); [ "$p" -gt "$peak" ] && peak=$p
  done
  soffice -env:UserInstallation=file://"$WORK/profile-warm" --headless --convert-to "pdf:$filter" --outdir "$WORK/o" \
    "$@" >/dev/null 2>&1
  : >"$WORK/o.warm"
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/o"; mkdir "$WORK/o"
    s=$(date +%s%N)
    soffice -env:UserInstallation=file://"$WORK/profile-warm" --headless --convert-to "pdf:$filter" --outdir "$WORK/o" \
      "$@" >/dev/null 2>&1
    echo "$(( ($(date +%s%N) - s) / 1000000 ))" >>"$WORK/o.warm"
  done
  echo "$(median <"$WORK/o.cold") $(median <"$WORK/o.warm") $peak"
}

pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/{print $2}'; }
office_pages() { n=0; for f in "$WORK"/o/*.pdf; do n=$((n + $(pages "$f"))); done; echo $n; }

printf '%-12s %-12s %10s %10s %9s %6s\n' input tool cold_ms warm_ms peakMiB pages
row() { printf '%-12s %-12s %10s %10s %9.1f %6s\n' "$1" "$2" "$3" "$4" "$(echo "$5 / 1024" | bc -l)" "$6"; }

read -r kc kw kp <<EOT
$(kavro "$WORK/text.txt")
EOT
row text-1MB kavro "$kc" "$kw" "$kp" "$(pages "$WORK/kavro.pdf")"
read -r oc ow op <<EOT
$(office writer_pdf_Export "$WORK/text.txt")
EOT
row text-1MB libreoffice "$oc" "$ow" "$op" "$(office_pages)"
echo "text cold ratio $(ratio "$kc" "$oc"), warm ratio $(ratio "$kw" "$ow")"

# shellcheck disable=SC2086
read -r kc kw kp <<EOT
$(kavro $PHOTOS)
EOT
row photos-10 kavro "$kc" "$kw" "$kp" "$(pages "$WORK/kavro.pdf")"
# shellcheck disable=SC2086
read -r oc ow op <<EOT
$(office draw_pdf_Export $PHOTOS)
EOT
row photos-10 libreoffice "$oc" "$ow" "$op" "$(office_pages)"
echo "photos cold ratio $(ratio "$kc" "$oc"), warm ratio $(ratio "$kw" "$ow")"
