#!/usr/bin/env bash
# What pages the engine writes carry of the document's pictures, against
# qpdf in the same run, and what a redaction's output grows by with the
# pages.
#
# 1. The corpus's French manual (PreviSat_fr.pdf, LibreOffice 5: 63 pages on
#    one resources object that the page tree also gives): the bytes of a split
#    into single pages against `qpdf --split-pages`, and of an extract of the
#    first page and a deletion of all other pages against
#    `qpdf FILE --pages . 1 --` (which keeps the catalog, as the engine does).
#    "pictures" counts the bytes of the image streams written (their
#    /Length), the part resources decide.
# 2. An album of N pages (250, 500, 1000) on one resources object listing
#    every picture: each page draws its own photo and one of two logos (odd
#    and even pages). Zones over the photo and the logo of pages 1 and 2 are
#    saved by copying what they leave, and with a highlight on page 3 through
#    the whole model. The output's size against the input's, which must not
#    grow faster than the pages (odd and even pages keep different logos: a
#    page that took a copy of the whole list grew with the pages' square).
#
#   bench/removed_bench.sh [BUILD_DIR] [CORPUS_DIR]      (PAGES="250 500 1000")
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
PAGES=${PAGES:-250 500 1000}
MANUAL=$CORPUS/folder50/PreviSat_fr.pdf

cmake --build "$BUILD" --target doc-engine pages_engine_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/pages_engine_bench
WORK=$(mktemp -d /dev/shm/kavro-removed-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"

# engine SOURCE REQUEST: runs one request in a fresh private directory
# ($WORK/e, named @D@ in the request), which then holds what it wrote.
engine() {
  rm -rf "$WORK/e" && mkdir "$WORK/e"
  line=$("$CLIENT" "$STAGE" "$WORK/e" "$1" "$(printf '%s' "$2" | sed "s|@D@|$WORK/e|g")")
  case $line in *'"Done"'*) ;; *) echo "engine: $line" >&2; exit 1 ;; esac
}

# bytes DIR: what the PDF files of DIR hold in all; pictures DIR: the
# stored bytes of their image streams.
bytes() { cat "$1"/*.pdf | wc -c; }
pictures() {
  for f in "$1"/*.pdf; do
    qpdf --json=2 --json-key=qpdf "$f" | python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
print(sum(v["stream"]["dict"].get("/Length", 0) for v in objects.values()
          if "stream" in v and v["stream"]["dict"].get("/Subtype") == "/Image"))'
  done | awk '{s += $1} END {print s + 0}'
}

if [ -f "$MANUAL" ]; then
  echo "$(basename "$MANUAL"): $(wc -c <"$MANUAL") bytes, $(qpdf --show-npages "$MANUAL") pages"
  printf '%-8s %12s %12s %7s %14s %14s %7s\n' op 'engine B' 'qpdf B' ratio 'engine pict.' 'qpdf pict.' ratio
  row() {
    e=$(bytes "$WORK/e") q=$(bytes "$WORK/q") ep=$(pictures "$WORK/e") qp=$(pictures "$WORK/q")
    printf '%-8s %12d %12d %7s %14d %14d %7s\n' "$1" "$e" "$q" "$(ratio "$e" "$q")" "$ep" "$qp" "$(ratio "$ep" "$qp")"
  }
  outs=$(awk 'BEGIN{for(i=1;i<=63;i++) printf "%s\"@D@/part-%02d.pdf\"", (i>1?",":""), i}')
  engine "$MANUAL" "{\"Split\":{\"every\":1,\"outs\":[$outs]}}"
  rm -rf "$WORK/q" && mkdir "$WORK/q" && qpdf --split-pages "$MANUAL" "$WORK/q/part-%d.pdf"
  row split
  rm -rf "$WORK/q" && mkdir "$WORK/q" && qpdf "$MANUAL" --pages . 1 -- "$WORK/q/out.pdf"
  engine "$MANUAL" '{"Extract":{"indices":[0],"dest":"@D@/out.pdf"}}'
  row extract
  others=$(seq -s, 1 62)
  engine "$MANUAL" "{\"PageOp\":{\"op\":\"delete\",\"indices\":[$others],\"to\":0,\"margins\":[],\"out\":\"@D@/out.pdf\"}}"
  row delete
else
  echo "no $MANUAL: the corpus rows are left out (../shared/bench/install-corpus.sh)"
fi

# album N FILE: the album of N pages.
album() {
  python3 - "$1" "$2" <<'PY'
import sys, zlib
pages, path = int(sys.argv[1]), sys.argv[2]
def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"
def picture(seed, side):
    data = zlib.compress(bytes((seed * 37 + i * 11 + (i // side) * 7) % 256 for i in range(side * side * 3)))
    return stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                  b"/BitsPerComponent 8 /Filter /FlateDecode" % (side, side), data)
first_page = 6
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, None, picture(1, 24), picture(2, 24)]
listed = b"/LogoOdd 4 0 R /LogoEven 5 0 R "
kids = b""
for i in range(pages):
    page = first_page + 3 * i
    kids += b"%d 0 R " % page
    listed += b"/Photo%d %d 0 R " % (i, page + 2)
    logo = b"LogoOdd" if i % 2 == 0 else b"LogoEven"
    content = (b"BT /F1 14 Tf 72 740 Td (Page %d) Tj ET q 200 0 0 150 72 500 cm /Photo%d Do Q "
               b"q 60 0 0 60 480 720 cm /%s Do Q" % (i + 1, i, logo))
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents %d 0 R >>"
                % (page + 1), stream(b"", content), picture(10 + i, 32)]
objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages)
objects[2] = b"<< /Font << /F1 %d 0 R >> /XObject << %s>> >>" % (len(objects), listed)
out, offsets = b"%PDF-1.7\n", []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(path, "wb").write(out)
PY
}

echo
echo "redaction of pages 1 and 2's photo and logo, output against input"
printf '%-6s %12s %12s %7s %12s %7s\n' pages 'input B' 'copying B' ratio 'model B' ratio
zones='{"k":"rd","page":0,"x":60,"y":0,"w":500,"h":300,"mode":"black"},{"k":"rd","page":1,"x":60,"y":0,"w":500,"h":300,"mode":"black"}'
highlight='{"k":"hl","page":2,"x":72,"y":40,"w":100,"h":20,"color":"#ffff00"}'
for n in $PAGES; do
  album "$n" "$WORK/album.pdf"
  in=$(wc -c <"$WORK/album.pdf")
  engine "$WORK/album.pdf" "{\"Save\":{\"out\":\"@D@/out.pdf\",\"add\":[$zones],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[]}}"
  copying=$(wc -c <"$WORK/e/out.pdf")
  engine "$WORK/album.pdf" \
    "{\"Save\":{\"out\":\"@D@/out.pdf\",\"add\":[$zones,$highlight],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[]}}"
  model=$(wc -c <"$WORK/e/out.pdf")
  printf '%-6d %12d %12d %7s %12d %7s\n' "$n" "$in" "$copying" "$(ratio "$copying" "$in")" "$model" "$(ratio "$model" "$in")"
done
