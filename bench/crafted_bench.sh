#!/bin/sh
# Crafted inputs at full size: the real doc-engine on each (crafted_bench,
# one engine a request), then the peers on the same files, in one run: wall
# time, processor time (user and system) and peak memory.
#
#   bench/crafted_bench.sh [BUILD_DIR]
#
# The files: a page of 300,000 one-letter text objects (letters.pdf); a page
# whose two unused objects lie in object streams that inflate to a gibibyte
# each (unused.pdf, saved with one redaction zone); a page drawing 500
# pictures of 1000 x 1000 pixels 60,000 times (pictures.pdf); a note of 6 MB
# of text (note.pdf); a white PNG of 7700 x 7700 pixels (large.png), over the
# 40-megapixel limit of a converted image; a scanned page under 64,000
# invisible one-letter text objects (ocrlayer.pdf, enhanced); a page of
# 20,000 short words in a grid (grid.pdf, to Word); a form whose field's
# script of 8 MB names it some 286,000 times inside 4 million open brackets
# (script.pdf, merged after itself, so that the field and its script are
# renamed); a page drawing one form of 100 white words, each under a black
# square, 1000 times (forms.pdf, its privacy report examining 60,000 objects
# through the form); a page whose text lies under a layer-visibility
# expression of 20 arrays each naming the next three times (shared.pdf: the
# engine only, as the peers that draw it walk its 3^20 paths for hours).
# Peers: pdftotext (text, and boxes of blocks with -bbox-layout), mutool draw
# (structured text, and the page at 1000 pixels wide), pdftoppm (the page at
# 1000 pixels wide) and qpdf --json (every object read, as the privacy report
# reads a file); mutool clean rewriting unused.pdf; qpdf merging script.pdf
# after itself (without renaming).
set -eu

BUILD=${1:-build}

cmake --build "$BUILD" --target doc-engine crafted_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/crafted_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "doc-engine"
"$CLIENT" "$STAGE" "$WORK"

# "<ms> <cpu ms> <peak MiB>" of one command, killed after 600 s.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" timeout 600 "$@" >/dev/null 2>&1 || true
  read -r secs user sys kib <<EOT
$(tail -n 1 "$WORK/time")
EOT
  printf '%10.1f %10.1f %10.1f' "$(echo "$secs * 1000" | bc -l)" "$(echo "($user + $sys) * 1000" | bc -l)" \
    "$(echo "$kib / 1024" | bc -l)"
}

peer() {
  name=$1 file=$2
  shift 2
  printf '%-24s %-14s %s\n' "$name" "$file" "$(measure "$@")"
}

echo
printf '%-24s %-14s %10s %10s %10s\n' peer file ms 'cpu ms' 'peak MiB'
peer 'pdftotext' letters.pdf pdftotext "$WORK/letters.pdf" "$WORK/out.txt"
peer 'pdftotext -bbox-layout' letters.pdf pdftotext -bbox-layout "$WORK/letters.pdf" "$WORK/out.html"
peer 'mutool draw -F stext' letters.pdf mutool draw -F stext -o "$WORK/out.stext" "$WORK/letters.pdf"
peer 'qpdf --json' letters.pdf qpdf --json "$WORK/letters.pdf" "$WORK/out.json"
peer 'mutool clean' unused.pdf mutool clean "$WORK/unused.pdf" "$WORK/out.pdf"
for file in pictures.pdf note.pdf; do
  peer 'mutool draw -w 1000' $file mutool draw -w 1000 -o "$WORK/out.png" "$WORK/$file"
  peer 'pdftoppm -scale-to 1000' $file pdftoppm -jpeg -scale-to 1000 -singlefile "$WORK/$file" "$WORK/out"
done
peer 'qpdf --json' note.pdf qpdf --json "$WORK/note.pdf" "$WORK/out.json"
peer 'pdftotext' ocrlayer.pdf pdftotext "$WORK/ocrlayer.pdf" "$WORK/out.txt"
peer 'qpdf --pages' script.pdf qpdf "$WORK/script.pdf" --pages . "$WORK/script.pdf" -- "$WORK/out.pdf"
peer 'pdftotext' forms.pdf pdftotext "$WORK/forms.pdf" "$WORK/out.txt"
peer 'mutool draw -w 1000' forms.pdf mutool draw -w 1000 -o "$WORK/out.png" "$WORK/forms.pdf"
