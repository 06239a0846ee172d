#!/usr/bin/env bash
# Page-structure operations through the real doc-engine side by side with the
# qpdf command line on the same inputs, in one run:
#   merge    the open document followed by two others (about 3,300 pages)
#   split    fullrefman.pdf into parts of 100 pages
#   extract  100 pages of fullrefman.pdf
#   rotate   every page of fullrefman.pdf
#   move     100 pages of fullrefman.pdf (a nested page tree) to the front
#   delete   100 pages of fullrefman.pdf
#
#   bench/pages_bench.sh [BUILD_DIR] [CORPUS_DIR]
#
# "engine ms" is request to reply with the document already open (the
# operation reads the file again itself); "qpdf ms" is the whole qpdf run.
# Both are medians of REPS runs (default 3). Peak memory is the maximum
# resident size: of the engine over its life (the PDFium document included),
# of the qpdf process. "engine KB" and "qpdf KB" are the bytes written in all
# (every part of a split) and their ratio "size". OPS (default all six) picks
# the operations. Outputs go to a RAM directory when there is one.
set -eu

BUILD=${1:-build}
CORPUS=${2:-${KAVRO_CORPUS:-/tmp/corpus}}
REPS=${REPS:-3}
OPS=${OPS:-merge split extract rotate move delete}
PDF=$CORPUS/pdf

cmake --build "$BUILD" --target doc-engine pages_engine_bench stage >/dev/null
STAGE=$(cd "$BUILD/stage" && pwd)
CLIENT=$(cd "$BUILD/bench" && pwd)/pages_engine_bench
WORK=$(mktemp -d /dev/shm/kavro-pages-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT

. "$(dirname "$0")/stats.sh"

seq_json() { awk -v a="$1" -v b="$2" 'BEGIN{for(i=a;i<=b;i++) printf "%s%d", (i>a?",":""), i}'; }

# engine NAME SOURCE REQUEST: median ms and the largest peak KiB
engine() {
  name=$1 source=$2 request=$3
  : >"$WORK/e.ms"; peak=0
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/eng"; mkdir "$WORK/eng"
    line=$("$CLIENT" "$STAGE" "$WORK/eng" "$source" "$(printf '%s' "$request" | sed "s|@D@|$WORK/eng|g")")
    case $line in *'"Done"'*) ;; *) echo "$name: $line" >&2; exit 1 ;; esac
    echo "$line" | awk '{print $1}' >>"$WORK/e.ms"
    p=$(echo "$line" | awk '{print $2}'); [ "$p" -gt "$peak" ] && peak=$p
  done
  echo "$(median <"$WORK/e.ms") $peak"
}

# bytes DIR: what the PDF files of DIR hold in all
bytes() { cat "$1"/*.pdf | wc -c; }

# row NAME ENGINE_RESULT QPDF_RESULT, with the outputs still in place
row() {
  echo "$1 $2 $3 $(bytes "$WORK/eng") $(bytes "$WORK/q")" | awk '{printf "%-8s %10.1f %10.1f %6.2f %10d %10d %10d %10d %6.2f\n",
    $1, $2, $4, $2/$4, $3/1024, $5/1024, $6/1000, $7/1000, $6/$7}'
}

wanted() { case " $OPS " in *" $1 "*) return 0 ;; esac; return 1; }

printf '%-8s %10s %10s %6s %10s %10s %10s %10s %6s\n' op 'engine ms' 'qpdf ms' ratio 'engine MiB' 'qpdf MiB' \
  'engine KB' 'qpdf KB' size

outs=$(awk 'BEGIN{for(i=1;i<=25;i++) printf "%s\"@D@/part-%02d.pdf\"", (i>1?",":""), i}')
if wanted merge; then
  e=$(engine merge "$PDF/cplusplus.pdf" \
    "{\"Merge\":{\"others\":[\"$PDF/octave.pdf\",\"$PDF/notation.fr.pdf\"],\"dest\":\"@D@/out.pdf\"}}")
  row merge "$e" "$(tool qpdf "$PDF/cplusplus.pdf" --pages . "$PDF/octave.pdf" "$PDF/notation.fr.pdf" -- "$WORK/q/out.pdf")"
fi
if wanted split; then
  e=$(engine split "$PDF/fullrefman.pdf" "{\"Split\":{\"every\":100,\"outs\":[$outs]}}")
  row split "$e" "$(tool qpdf --split-pages=100 "$PDF/fullrefman.pdf" "$WORK/q/part-%d.pdf")"
fi
if wanted extract; then
  e=$(engine extract "$PDF/fullrefman.pdf" \
    "{\"Extract\":{\"indices\":[$(seq_json 1000 1099)],\"dest\":\"@D@/out.pdf\"}}")
  row extract "$e" "$(tool qpdf "$PDF/fullrefman.pdf" --pages . 1001-1100 -- "$WORK/q/out.pdf")"
fi
if wanted rotate; then
  e=$(engine rotate "$PDF/fullrefman.pdf" \
    "{\"PageOp\":{\"op\":\"rotate\",\"indices\":[$(seq_json 0 2414)],\"to\":0,\"margins\":[],\"out\":\"@D@/out.pdf\"}}")
  row rotate "$e" "$(tool qpdf --rotate=+90 "$PDF/fullrefman.pdf" "$WORK/q/out.pdf")"
fi
if wanted move; then
  e=$(engine move "$PDF/fullrefman.pdf" \
    "{\"PageOp\":{\"op\":\"move\",\"indices\":[$(seq_json 1000 1099)],\"to\":0,\"margins\":[],\"out\":\"@D@/out.pdf\"}}")
  row move "$e" "$(tool qpdf "$PDF/fullrefman.pdf" --pages . 1001-1100,1-1000,1101-z -- "$WORK/q/out.pdf")"
fi
if wanted delete; then
  e=$(engine delete "$PDF/fullrefman.pdf" \
    "{\"PageOp\":{\"op\":\"delete\",\"indices\":[$(seq_json 1000 1099)],\"to\":0,\"margins\":[],\"out\":\"@D@/out.pdf\"}}")
  row delete "$e" "$(tool qpdf "$PDF/fullrefman.pdf" --pages . 1-1000,1101-z -- "$WORK/q/out.pdf")"
fi
