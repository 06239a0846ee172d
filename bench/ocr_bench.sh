#!/usr/bin/env bash
# Text recognition, side by side with tesseract (eng+fra, one thread) in the
# same run, on the same pages, interleaved:
#
#   pages    the corpus's scanned book page and three corpus pages rendered at
#            300 dpi (grey): time of a page (the engine's second Scan of it,
#            the models loaded), the processor time it took (user and system,
#            all threads), peak resident memory and character error rate
#            (white space left aside) against the known text (what pdftotext
#            reads, with the words the page's pictures show), with the ratios
#            ours / tesseract; medians of REPS runs. Twice: as the machine is,
#            then under a load of LOAD busy processes started here (3 per core
#            by default), the load average shown beside. A busy machine
#            shares its cores among runnable threads, so the processor time is
#            what the loaded ratio follows.
#   largest  the largest pages recognition draws: 3,600 px wide (its width cap
#            at 300 dpi) and 40 million pixels (the render limit), that is
#            864 x 2,666 pt, and a 864 x 864 pt square (the largest detection
#            input), text all over: time (median) and the engine's peak
#            resident memory (the highest of REPS runs) against the 600 MB
#            bound, as the machine is and loaded, as the pages are. The
#            engine runs under its 3 GiB address-space limit, so finishing
#            proves it held.
#   accents  twenty French and German words chosen for their accented letters
#            (ß â ç ê î ï ô ö ù û œ è à ü ë ä é), printed at 12 pt and scanned
#            at 300 dpi: the words read exactly and the character error rate,
#            ours beside tesseract -l fra+deu, and the words we read wrong (as
#            read); not timed
#   chars    the characters of the known texts that the model's dictionary
#            cannot produce
#
#   bench/ocr_bench.sh [BUILD_DIR] [CORPUS_DIR]     (env: REPS=3 LOAD=3*cores)
#
# tesseract is installed here when missing (a benchmark peer, never part of
# the product).
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
REPS=${REPS:-3}
LOAD=${LOAD:-$((3 * $(nproc)))}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/stats.sh
. "$HERE/stats.sh"

cmake --build "$BUILD" --target doc-engine stage ocr_bench >/dev/null
BENCH=$(cd "$BUILD/bench" && pwd)/ocr_bench
DICT=$(cd "$BUILD/stage/share/pdf-kavro/ocr" && pwd)/dict.txt
if ! command -v tesseract >/dev/null || ! tesseract --list-langs 2>/dev/null | grep -qx deu; then
  apt-get install -y --no-install-recommends tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra tesseract-ocr-deu >/dev/null
fi
WORK=$(mktemp -d)
BUSY=()
stop_load() {
  for pid in "${BUSY[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${BUSY[@]}"; do wait "$pid" 2>/dev/null || true; done
  BUSY=()
}
trap 'stop_load; rm -rf "$WORK"' EXIT

# The book page and its text as printed (its last line is cut by the edge).
convert "$CORPUS/images/skimage-page.png" ppm:- >"$WORK/book.pnm"
cat >"$WORK/book.txt" <<'TEXT'
Region-based segmentation
Let us first determine markers of the coins and the
background. These markers are pixels that we can label
unambiguously as either object or background. Here,
the markers are found at the two extreme parts of the
histogram of grey values:
>>> markers = np.zeros_like(coins)
TEXT
# Words drawn in a page's pictures: pdftotext cannot see them, a reader of
# the page does, and so must recognition (in reading order: they stand above
# the text).
pictured() {  # name -> the words
  case $1 in
    PreviSat_fr-p12) printf 'Nord\nOuest Est\nSud\n' ;;  # the radar's cardinal points
  esac
}
# Three pages of running text (no tables of contents: pdftotext drops their
# dot leaders, which recognition reads): English, French, English with code.
names="book"
for entry in R-intro.pdf:12 PreviSat_fr.pdf:12 cplusplus.pdf:60; do
  file=${entry%%:*} page=${entry##*:} name=$(basename "$file" .pdf)-p$page
  pdftoppm -r 300 -gray -f "$page" -l "$page" -singlefile "$CORPUS/pdf/$file" "$WORK/$name"
  mv "$WORK/$name.pgm" "$WORK/$name.pnm"
  { pictured "$name"; pdftotext -f "$page" -l "$page" "$CORPUS/pdf/$file" -; } >"$WORK/$name.txt"
  names="$names $name"
done

# A one-page PDF of W x H pt drawn from the content stream on standard input
# (in Windows-1252), with Helvetica as F1, scanned at 300 dpi as
# $WORK/name.pnm.
scanned_page() {  # name width height
  python3 -c '
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
content = sys.stdin.buffer.read().decode("utf-8").encode("cp1252")
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>" % (w, h),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
out = b"%PDF-1.4\n"; offs = []
for n, o in enumerate(objs, 1):
    offs.append(len(out)); out += b"%d 0 obj\n" % n + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(path, "wb").write(out)
' "$WORK/$1.pdf" "$2" "$3"
  pdftoppm -r 300 -gray -singlefile "$WORK/$1.pdf" "$WORK/$1"
  mv "$WORK/$1.pgm" "$WORK/$1.pnm"
}

# Pages of W x H pt full of lines of text.
text_page() {  # name width height
  local i
  for ((i = 0; i < ($3 - 40) / 21; i++)); do
    echo "BT /F1 14 Tf 36 $(($3 - 36 - i * 21)) Td (Line $i of the largest page: recognition keeps within its limits.) Tj ET"
  done | scanned_page "$@"
}
text_page tall 864 2666
text_page square 864 864

# The accented words, five a line, in Helvetica (its Windows encoding has
# every one of their letters).
ACCENTED="français Genève Straße château forêt île naïve hôtel Köln où sûr cœur voilà Müller Größe Noël déjà \
Fußgänger Bäckerei sœur"
read -ra words <<<"$ACCENTED"
for ((i = 0; i < ${#words[@]}; i += 5)); do
  echo "BT /F1 12 Tf 60 $((760 - 24 * i / 5)) Td (${words[*]:i:5}) Tj ET"
done | scanned_page accents 595 842
printf '%s\n' "$ACCENTED" >"$WORK/accents.txt"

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

ours() {  # name -> "ms cpu_ms MiB", the text written to $WORK/name.engine.txt
  local line
  line=$("$BENCH" "$WORK" "$WORK/$1.pnm@300")
  pdftotext "$WORK/$1.pnm.ocr.pdf" "$WORK/$1.engine.txt"
  echo "$line" | sed -E 's/.*: ([0-9]+) ms, .* ([0-9]+) ms processor time, engine peak ([0-9]+) MiB resident.*/\1 \2 \3/'
}

# One thread, as tesseract's own guidance advises for one page at a time: its
# OpenMP threads spin for seconds on a loaded machine.
tess() {  # name [languages] -> "ms cpu_ms MiB", the text written to $WORK/name.tess.txt
  local s ms kib user system
  s=$(date +%s%N)
  OMP_THREAD_LIMIT=1 /usr/bin/time -f '%M %U %S' -o "$WORK/t.rss" \
    tesseract "$WORK/$1.pnm" "$WORK/$1.tess" --dpi 300 -l "${2:-eng+fra}" >/dev/null 2>&1
  ms=$(( ($(date +%s%N) - s) / 1000000 ))
  read -r kib user system <<<"$(tail -n 1 "$WORK/t.rss")"
  echo "$ms $(awk -v u="$user" -v s="$system" 'BEGIN{printf "%d", (u + s) * 1000}') $(( kib / 1024 ))"
}

table() {  # condition
  local name om tm oc tc op tp m
  printf '%-8s %-18s %6s %8s %8s %6s %8s %8s %6s %8s %8s %6s %6s %6s\n' condition page load ours_ms tess_ms ratio \
    ours_cpu tess_cpu ratio ours_MiB tess_MiB ratio cer cer_t
  for name in $names; do
    : >"$WORK/o.ms"; : >"$WORK/t.ms"; : >"$WORK/o.cpu"; : >"$WORK/t.cpu"; op=0; tp=0
    for _ in $(seq "$REPS"); do
      read -r om oc m <<<"$(ours "$name")"; echo "$om" >>"$WORK/o.ms"; echo "$oc" >>"$WORK/o.cpu"
      [ "$m" -gt "$op" ] && op=$m
      read -r tm tc m <<<"$(tess "$name")"; echo "$tm" >>"$WORK/t.ms"; echo "$tc" >>"$WORK/t.cpu"
      [ "$m" -gt "$tp" ] && tp=$m
    done
    om=$(median <"$WORK/o.ms") tm=$(median <"$WORK/t.ms") oc=$(median <"$WORK/o.cpu") tc=$(median <"$WORK/t.cpu")
    printf '%-8s %-18s %6s %8s %8s %6s %8s %8s %6s %8s %8s %6s %6s %6s\n' "$1" "$name" \
      "$(cut -d' ' -f1 /proc/loadavg)" "$om" "$tm" "$(ratio "$om" "$tm")" "$oc" "$tc" "$(ratio "$oc" "$tc")" \
      "$op" "$tp" "$(ratio "$op" "$tp")" \
      "$(cer "$WORK/$name.txt" "$WORK/$name.engine.txt")" "$(cer "$WORK/$name.txt" "$WORK/$name.tess.txt")"
  done
}

# 600 MB is 572 MiB.
largest() {  # condition
  local name om op m
  for name in tall square; do
    : >"$WORK/o.ms"; op=0
    for _ in $(seq "$REPS"); do
      read -r om _ m <<<"$(ours "$name")"; echo "$om" >>"$WORK/o.ms"
      [ "$m" -gt "$op" ] && op=$m
    done
    printf '%-8s %-8s %6s %14s %8s %9s %s\n' "$1" "$name" "$(cut -d' ' -f1 /proc/loadavg)" \
      "$(head -c 20 "$WORK/$name.pnm" | sed -n 2p | tr ' ' x)" "$(median <"$WORK/o.ms")" "$op" \
      "$([ "$op" -le 572 ] && echo within || echo EXCEEDED)"
  done
}

table as-is
largest as-is >"$WORK/largest.txt"
for _ in $(seq "$LOAD"); do
  yes >/dev/null &
  BUSY+=($!)
done
sleep 5
table loaded
largest loaded >>"$WORK/largest.txt"
stop_load

echo
printf '%-8s %-8s %6s %14s %8s %9s %s\n' condition page load pixels ours_ms peak_MiB "bound 572 MiB (600 MB)"
cat "$WORK/largest.txt"

ours accents >/dev/null
tess accents fra+deu >/dev/null
echo
printf '%-10s %12s %6s  %s\n' accents "words right" cer "words read wrong (as read, in order)"
for who in engine tess; do
  read -r right wrong < <(python3 - "$WORK/accents.txt" "$WORK/accents.$who.txt" <<'PY'
import sys
def words(path):
    return [w.strip(".,;:!?()\"'") for w in open(path, encoding="utf-8", errors="replace").read().split()]
known, read = words(sys.argv[1]), words(sys.argv[2])
wrong = [w for w in read if w and w not in known]
print("%d/%d" % (sum(1 for w in known if w in read), len(known)), " ".join(wrong) or "-")
PY
  )
  printf '%-10s %12s %6s  %s\n' "$([ "$who" = engine ] && echo ours || echo tesseract)" "$right" \
    "$(cer "$WORK/accents.txt" "$WORK/accents.$who.txt")" "$wrong"
done

python3 - "$DICT" "$WORK"/*.txt <<'PY'
import sys
known = set(open(sys.argv[1], encoding="utf-8").read().split("\n")) | {" "}
missing = set()
for path in sys.argv[2:]:
    if path.endswith((".engine.txt", ".tess.txt")):
        continue
    missing |= {c for c in open(path, encoding="utf-8", errors="replace").read() if not c.isspace() and c not in known}
print("characters the dictionary cannot produce:", "".join(sorted(missing)) or "none")
PY
