# Sourced by the benchmark scripts: the median and the least of numbers on
# standard input, a / b to three decimals (0 when b is 0), and a peer tool's
# timing.
median() { sort -g | awk '{v[n++]=$1} END{print (n%2 ? v[(n-1)/2] : (v[n/2-1]+v[n/2])/2)}'; }
best() { sort -g | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", (b > 0 ? a / b : 0)}'; }

# similarity A.pdf B.pdf: how alike the words of two PDFs are, in order
# (difflib's ratio, two decimals; 1 when both are empty). Past 20,000 words
# the ratio costs minutes: the words are then compared as bags (difflib's
# quick ratio, the same figure when the order agrees), marked with "*".
similarity() {
  pdftotext "$1" "$WORK/sim-a.txt" && pdftotext "$2" "$WORK/sim-b.txt"
  python3 - "$WORK/sim-a.txt" "$WORK/sim-b.txt" <<'PY'
import difflib, sys
a, b = (open(p, encoding="utf-8", errors="replace").read().split() for p in sys.argv[1:3])
m = difflib.SequenceMatcher(None, a, b, autojunk=False)
if not a and not b:
    print("1.00")
elif max(len(a), len(b)) > 20000:
    print("%.2f*" % m.quick_ratio())
else:
    print("%.2f" % m.ratio())
PY
}

# tool COMMAND...: median ms and the largest peak KiB of the command over $REPS
# runs, each in an emptied $WORK/q (exit status 3, written with warnings, counts
# as success).
tool() {
  : >"$WORK/q.ms"; peak=0
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/q"; mkdir "$WORK/q"
    s=$(date +%s%N)
    /usr/bin/time -f %M -o "$WORK/q.rss" "$@" || [ $? -eq 3 ]
    echo "$(( ($(date +%s%N) - s) / 1000 ))" | awk '{printf "%.1f\n", $1/1000}' >>"$WORK/q.ms"
    # time notes a failing status on a line of its own before the figure
    p=$(tail -n 1 "$WORK/q.rss"); [ "$p" -gt "$peak" ] && peak=$p
  done
  echo "$(median <"$WORK/q.ms") $peak"
}

# Office files to PDF beside LibreOffice headless: a header, then one row per
# FILE (our in-process tool BENCH against soffice, whole runs each, with peak
# memory and page counts). Uses $WORK and $REPS.
compare_to_pdf() {
  local bench=$1 file name kt km kp lt lm lp
  shift
  printf '%-34s %10s %10s %7s %8s %8s %6s %6s\n' file "kavro ms" "LO ms" ratio "kavro KiB" "LO KiB" pages "LO p."
  for file in "$@"; do
    name=$(basename "$file")
    if "$bench" "$file" "$WORK/k.pdf" 2>"$WORK/k.err"; then
      read -r kt km <<<"$(tool "$bench" "$file" "$WORK/k.pdf")"
      kp=$(pdfinfo "$WORK/k.pdf" | awk '/^Pages:/{print $2}' || true)
    else
      kt="error"; km="-"; kp=$(tr -d '\n' <"$WORK/k.err")
    fi
    read -r lt lm <<<"$(tool sh -c 'soffice --headless "-env:UserInstallation=file://$1/lo" --convert-to pdf --outdir "$1/q" "$2" >/dev/null 2>&1' sh "$WORK" "$file")"
    soffice --headless -env:UserInstallation=file://$WORK/lo --convert-to pdf --outdir "$WORK" "$file" >/dev/null 2>&1 || true
    lp=$(pdfinfo "$WORK/${name%.*}.pdf" 2>/dev/null | awk '/^Pages:/{print $2}' || true)
    printf '%-34s %10s %10s %7s %8s %8s %6s %6s\n' "$name" "$kt" "$lt" "$(ratio "${kt/error/0}" "$lt")" "$km" "$lm" "$kp" "${lp:--}"
  done
}
