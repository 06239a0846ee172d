#!/usr/bin/env bash
# Presentations to PDF: the corpus's decks and a generated 60-slide deck
# converted by our converter (whole process, cold) and by LibreOffice
# headless in the same run, medians of REPS runs with peak memory, and page
# counts side by side. LibreOffice is installed here only, as a peer.
#
#   bench/slide_bench.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
REPS=${REPS:-5}

cmake --build "$BUILD" --target to_pdf_bench stage >/dev/null
BENCH=$(cd "$BUILD/bench" && pwd)/to_pdf_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/stats.sh"

if ! dpkg -s libreoffice-impress-nogui >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends libreoffice-impress-nogui >/dev/null
fi

# A larger deck: the example presentation's slides repeated 20 times.
python3 - "$CORPUS/office/officer-example.pptx" "$WORK/sixty.pptx" <<'PY'
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(src)
names = z.namelist()
slides = sorted(n for n in names if re.fullmatch(r"ppt/slides/slide\d+\.xml", n))
out = zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED)
for n in names:
    if n in ("ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "[Content_Types].xml"): continue
    if re.fullmatch(r"ppt/slides/(_rels/)?slide\d+\.xml(\.rels)?", n): continue
    out.writestr(n, z.read(n))
pres = z.read("ppt/presentation.xml").decode()
rels = z.read("ppt/_rels/presentation.xml.rels").decode()
types = z.read("[Content_Types].xml").decode()
ids, rel_entries, type_entries, k = [], [], [], 0
for rep in range(20):
    for s in slides:
        k += 1
        out.writestr(f"ppt/slides/slide{k}.xml", z.read(s))
        r = s.replace("slides/", "slides/_rels/") + ".rels"
        out.writestr(f"ppt/slides/_rels/slide{k}.xml.rels", z.read(r))
        ids.append(f'<p:sldId id="{1000 + k}" r:id="rIdS{k}"/>')
        rel_entries.append(f'<Relationship Id="rIdS{k}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide{k}.xml"/>')
        type_entries.append(f'<Override PartName="/ppt/slides/slide{k}.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>')
pres = re.sub(r"<p:sldIdLst>.*?</p:sldIdLst>", "<p:sldIdLst>" + "".join(ids) + "</p:sldIdLst>", pres, flags=re.S)
rels = re.sub(r'<Relationship [^>]*relationships/slide"[^>]*/>', "", rels).replace("</Relationships>", "".join(rel_entries) + "</Relationships>")
types = re.sub(r'<Override PartName="/ppt/slides/slide\d+\.xml"[^>]*/>', "", types).replace("</Types>", "".join(type_entries) + "</Types>")
out.writestr("ppt/presentation.xml", pres)
out.writestr("ppt/_rels/presentation.xml.rels", rels)
out.writestr("[Content_Types].xml", types)
out.close()
PY

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), runs: $REPS"
DECKS=("$CORPUS/office/officer-example.pptx" "$CORPUS/office/officer-template.pptx" "$WORK/sixty.pptx")
compare_to_pdf "$BENCH" "${DECKS[@]}"

# Text beside LibreOffice's (its PDFs are left in $WORK by the table above):
# how much of the word sequence pdftotext reads from both PDFs is shared.
printf '\n%-34s %10s\n' file "text sim."
for file in "${DECKS[@]}"; do
  name=$(basename "$file")
  "$BENCH" "$file" "$WORK/k.pdf" 2>/dev/null || continue
  [ -f "$WORK/${name%.*}.pdf" ] || continue
  similarity=$(python3 - "$WORK/k.pdf" "$WORK/${name%.*}.pdf" <<'PY'
import difflib, subprocess, sys
words = [subprocess.run(["pdftotext", "-layout", p, "-"], capture_output=True, text=True).stdout.split()
         for p in sys.argv[1:3]]
print("%.3f" % difflib.SequenceMatcher(None, *words, autojunk=False).ratio())
PY
)
  printf '%-34s %10s\n' "$name" "$similarity"
done
