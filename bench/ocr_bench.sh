#!/usr/bin/env bash
# Text recognition, side by side with tesseract in the same run:
#
#   pages    the corpus's scanned book page and three corpus pages rendered at
#            300 dpi (grey): time per page and character error rate (white
#            space left aside) against the known text, for the engine's Scan
#            "ocr" (its second Scan of the page, the models loaded; the first,
#            with loading, beside it) and for tesseract (eng+fra)
#   tall     the largest page recognition renders (3,600 x 11,108 px, text
#            all over): the engine's peak resident memory; the engine runs
#            under its 3 GiB address-space limit, so finishing proves it held
#   chars    the characters of the known texts that the model's dictionary
#            cannot produce
#
#   bench/ocr_bench.sh [BUILD_DIR] [CORPUS_DIR]
#
# tesseract is installed here when missing (a benchmark peer, never part of
# the product).
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-/work/corpus}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/stats.sh
. "$HERE/stats.sh"

cmake --build "$BUILD" --target doc-engine stage ocr_bench >/dev/null
BENCH=$(cd "$BUILD/bench" && pwd)/ocr_bench
DICT=$(cd "$BUILD/stage/share/pdf-kavro/ocr" && pwd)/dict.txt
if ! command -v tesseract >/dev/null; then
  apt-get install -y --no-install-recommends tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra >/dev/null
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The book page and its text as printed (its last line is cut by the edge).
convert "$CORPUS/images/skimage-page.png" ppm:- >"$WORK/book.ppm"
cat >"$WORK/book.txt" <<'TEXT'
Region-based segmentation
Let us first determine markers of the coins and the
background. These markers are pixels that we can label
unambiguously as either object or background. Here,
the markers are found at the two extreme parts of the
histogram of grey values:
>>> markers = np.zeros_like(coins)
TEXT
# Three pages of running text (no tables of contents: pdftotext drops their
# dot leaders, which recognition reads): English, French, English with code.
pages="R-intro.pdf:12 PreviSat_fr.pdf:12 cplusplus.pdf:60"
names="book"
for entry in $pages; do
  file=${entry%%:*} page=${entry##*:} name=$(basename "$file" .pdf)-p$page
  pdftoppm -r 300 -gray -f "$page" -l "$page" -singlefile "$CORPUS/pdf/$file" "$WORK/$name"
  mv "$WORK/$name.pgm" "$WORK/$name.pnm"
  pdftotext -f "$page" -l "$page" "$CORPUS/pdf/$file" "$WORK/$name.txt"
  names="$names $name"
done

# The largest page: 864 x 2666 pt at 300 dpi, full of lines of text.
python3 - "$WORK/tall.pdf" <<'PY'
import sys
lines = []
for i in range(120):
    lines.append("BT /F1 14 Tf 36 %d Td (Line %d of the tallest page: recognition keeps within its limits.) Tj ET" % (2630 - i * 21, i))
content = "\n".join(lines).encode()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 864 2666] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out = b"%PDF-1.4\n"; offs = []
for n, o in enumerate(objs, 1):
    offs.append(len(out)); out += b"%d 0 obj\n" % n + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "wb").write(out)
PY
pdftoppm -r 300 -gray -singlefile "$WORK/tall.pdf" "$WORK/tall"
mv "$WORK/tall.pgm" "$WORK/tall.pnm"
mv "$WORK/book.ppm" "$WORK/book.pnm"

cer() {  # known recognised -> character error rate, white space left aside
  python3 - "$1" "$2" <<'PY'
import sys
a = "".join(open(sys.argv[1], encoding="utf-8", errors="replace").read().split())
b = "".join(open(sys.argv[2], encoding="utf-8", errors="replace").read().split())
row = list(range(len(b) + 1))
for i in range(1, len(a) + 1):
    prev, row[0] = row[0], i
    for j in range(1, len(b) + 1):
        cur = min(row[j] + 1, row[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
        prev, row[j] = row[j], cur
print("%.3f" % (row[len(b)] / max(1, len(a))))
PY
}

printf '%-22s %10s %10s %10s %8s %8s %8s\n' page engine_ms with_load tess_ms ratio cer cer_tess
for name in $names; do
  line=$("$BENCH" "$WORK" "$WORK/$name.pnm@300")
  ms=$(echo "$line" | sed -E 's/.*: ([0-9]+) ms, .*/\1/')
  load=$(echo "$line" | sed -E 's/.*, ([0-9]+) ms with loading.*/\1/')
  pdftotext "$WORK/$name.pnm.ocr.pdf" "$WORK/$name.engine.txt"
  s=$(date +%s%N)
  # One thread, as tesseract's own guidance advises for one page at a time:
  # its OpenMP threads spin for seconds on a loaded machine.
  OMP_THREAD_LIMIT=1 tesseract "$WORK/$name.pnm" "$WORK/$name.tess" --dpi 300 -l eng+fra >/dev/null 2>&1
  tess=$(( ($(date +%s%N) - s) / 1000000 ))
  printf '%-22s %10s %10s %10s %8s %8s %8s\n' "$name" "$ms" "$load" "$tess" "$(ratio "$ms" "$tess")" \
    "$(cer "$WORK/$name.txt" "$WORK/$name.engine.txt")" "$(cer "$WORK/$name.txt" "$WORK/$name.tess.txt")"
done

echo "tall: $("$BENCH" "$WORK" "$WORK/tall.pnm@300")"

python3 - "$DICT" "$WORK"/*.txt <<'PY'
import sys, glob
known = set(open(sys.argv[1], encoding="utf-8").read().split("\n")) | {" "}
missing = set()
for path in sys.argv[2:]:
    if path.endswith((".engine.txt", ".tess.txt")):
        continue
    missing |= {c for c in open(path, encoding="utf-8", errors="replace").read() if not c.isspace() and c not in known}
print("characters the dictionary cannot produce:", "".join(sorted(missing)) or "none")
PY
