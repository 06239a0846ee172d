#!/bin/sh
# Password protection and its removal through the real doc-engine side by
# side with the qpdf command line, on the same document in one run:
#   protect    AES-256 (user and owner password) vs `qpdf --encrypt u o 256`
#   unprotect  the protected file decrypted vs `qpdf --decrypt`
#
#   bench/protect_bench.sh [BUILD_DIR] [CORPUS_DIR] [DOC]
#
# "engine ms" is request to reply with the document already open; it
# includes the engine's own check of the result (PDFium opens it again with
# the password and counts its pages). "qpdf ms" is the whole qpdf run. Both
# are medians of REPS runs (default 5); peak memory is the largest resident
# size of the engine over its life, of the qpdf process.
set -eu

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
DOC=${3:-fullrefman.pdf}
REPS=${REPS:-5}
SRC=$CORPUS/pdf/$DOC

cmake --build "$BUILD" --target doc-engine protect_engine_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/protect_engine_bench
WORK=$(mktemp -d /dev/shm/kavro-protect-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"

KEY=$(awk 'BEGIN{for(i=0;i<32;i++) printf "%s%d", (i?",":""), (i*37+11)%256}')
PROTECTED=$WORK/protected.pdf
qpdf --encrypt ouvrir gerer 256 -- "$SRC" "$PROTECTED"

# engine SOURCE PASSWORD REQUEST: median ms and the largest peak KiB
engine() {
  : >"$WORK/e.ms"; peak=0
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/eng"; mkdir "$WORK/eng"
    line=$("$CLIENT" "$STAGE" "$WORK/eng" "$1" "$2" "$(printf '%s' "$3" | sed "s|@D@|$WORK/eng|g")")
    case $line in *'"Done"'*) ;; *) echo "engine: $line" >&2; exit 1 ;; esac
    echo "$line" | awk '{print $1}' >>"$WORK/e.ms"
    p=$(echo "$line" | awk '{print $2}'); [ "$p" -gt "$peak" ] && peak=$p
  done
  echo "$(median <"$WORK/e.ms") $peak"
}

row() {
  echo "$1 $2 $3" | awk '{printf "%-10s %10.1f %10.1f %6.2f %10d %10d\n", $1, $2, $4, $2/$4, $3/1024, $5/1024}'
}

echo "$DOC, $(stat -c %s "$SRC") bytes, $REPS runs"
printf '%-10s %10s %10s %6s %10s %10s\n' op 'engine ms' 'qpdf ms' ratio 'engine MiB' 'qpdf MiB'
row protect "$(engine "$SRC" "" \
  "{\"Protect\":{\"user\":\"ouvrir\",\"owner\":\"gerer\",\"key\":[$KEY],\"out\":\"@D@/out.pdf\"}}")" \
  "$(tool qpdf --encrypt ouvrir gerer 256 -- "$SRC" "$WORK/q/out.pdf")"
row unprotect "$(engine "$PROTECTED" ouvrir "{\"Unprotect\":{\"out\":\"@D@/out.pdf\"}}")" \
  "$(tool qpdf --decrypt --password=ouvrir "$PROTECTED" "$WORK/q/out.pdf")"
