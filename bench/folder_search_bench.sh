#!/usr/bin/env bash
# Folder search: search_folder through the application's dispatcher (one
# engine per file, several side by side) against `pdfgrep -r -i -c` on the
# same folder and query, in the same run: the median wall time of each over
# RUNS runs and how many times faster ours is, with the load it ran under.
#
#   bench/folder_search_bench.sh BUILD_DIR FOLDER QUERY [RUNS]
#
# Builds the app_commands_bench target; installs pdfgrep when it is missing.
set -euo pipefail
build=${1:?build directory}
folder=${2:?folder of PDF files}
query=${3:?query}
runs=${4:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/stats.sh"

if ! command -v pdfgrep >/dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y -qq pdfgrep >/dev/null; else sudo apt-get install -y -qq pdfgrep >/dev/null; fi
fi
cmake --build "$build" --target app_commands_bench >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
"$build/bench/app_commands_bench" folder "$folder" "$query" "$runs" | awk '/^run/{print $3}' >"$WORK/ours.ms"
REPS=$runs
read -r peer _ <<<"$(tool sh -c 'pdfgrep -r -i -c "$1" "$2" >/dev/null || true' sh "$query" "$folder")"
ours=$(median <"$WORK/ours.ms")
printf 'search_folder %.0f ms, pdfgrep -r -i -c %.0f ms: %.1f x faster\n' "$ours" "$peer" "$(ratio "$peer" "$ours")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
