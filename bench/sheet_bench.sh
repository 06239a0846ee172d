#!/usr/bin/env bash
# Workbooks to PDF: the corpus's workbooks, a generated 20,000-row sheet and a
# generated 60-column sheet converted by our converter (whole process, cold)
# and by LibreOffice headless in the same run, medians of REPS runs with peak
# memory, page counts side by side, then how alike the two PDFs' words are.
# LibreOffice is installed here only, as a peer.
#
#   bench/sheet_bench.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
REPS=${REPS:-5}

cmake --build "$BUILD" --target to_pdf_bench stage >/dev/null
BENCH=$(cd "$BUILD/bench" && pwd)/to_pdf_bench
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/stats.sh"

if ! dpkg -s libreoffice-calc-nogui >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends libreoffice-calc-nogui >/dev/null
fi

# A larger workbook: 20,000 rows of ten numbers and a label; a wider one:
# 300 rows of 60 columns, more than a page's width at half size.
python3 - "$WORK/rows.xlsx" "$WORK/wide.xlsx" <<'PY'
import sys, zipfile

def letters(c):
    out = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        out = chr(65 + r) + out
    return out

def write(path, rows):
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             + "".join(rows) + "</sheetData></worksheet>")
    ns = "http://schemas.openxmlformats.org"
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    z.writestr("[Content_Types].xml", f'<Types xmlns="{ns}/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels", f'<Relationships xmlns="{ns}/package/2006/relationships">'
               f'<Relationship Id="r1" Type="{ns}/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
               '</Relationships>')
    z.writestr("xl/workbook.xml", f'<workbook xmlns="{ns}/spreadsheetml/2006/main" xmlns:r="{ns}/officeDocument/2006/relationships">'
               '<sheets><sheet name="Rows" sheetId="1" r:id="s1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{ns}/package/2006/relationships">'
               f'<Relationship Id="s1" Type="{ns}/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
               '</Relationships>')
    z.writestr("xl/worksheets/sheet1.xml", sheet)
    z.close()

rows = []
for r in range(1, 20001):
    cells = f'<c r="A{r}" t="inlineStr"><is><t>Row {r}</t></is></c>'
    cells += "".join(f'<c r="{chr(66 + c)}{r}"><v>{r * (c + 1) / 7:.4f}</v></c>' for c in range(10))
    rows.append(f'<row r="{r}">{cells}</row>')
write(sys.argv[1], rows)
rows = []
for r in range(1, 301):
    cells = "".join(f'<c r="{letters(c)}{r}"><v>{r * 100 + c}</v></c>' for c in range(60))
    rows.append(f'<row r="{r}">{cells}</row>')
write(sys.argv[2], rows)
PY

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), runs: $REPS"
BOOKS=("$CORPUS/office/readxl-datasets.xlsx" "$CORPUS/office/readxl-deaths.xlsx" "$WORK/rows.xlsx" "$WORK/wide.xlsx")
compare_to_pdf "$BENCH" "${BOOKS[@]}"

echo
printf '%-34s %6s\n' file text
for file in "${BOOKS[@]}"; do
  name=$(basename "$file")
  "$BENCH" "$file" "$WORK/k.pdf"
  printf '%-34s %6s\n' "$name" "$(similarity "$WORK/k.pdf" "$WORK/${name%.*}.pdf")"
done
