#!/usr/bin/env bash
# Folder search: search_folder through the application's dispatcher (one
# engine per file, several side by side) against pdfgrep on the same folder
# and query, in the same run.
#
#   bench/folder_search_bench.sh BUILD_DIR FOLDER QUERY [RUNS]
#
# Needs the app_commands_bench target (cmake --build BUILD_DIR --target
# app_commands_bench) and pdfgrep.
set -euo pipefail
build=${1:?build directory}
folder=${2:?folder of PDF files}
query=${3:?query}
runs=${4:-3}

echo "== search_folder (${runs} runs)"
/usr/bin/time -f "all runs: wall %e s, cpu %U s user + %S s system" \
  "$build/bench/app_commands_bench" folder "$folder" "$query" "$runs" | grep '^run'

echo "== pdfgrep -r -i -c"
/usr/bin/time -f "wall %e s, cpu %U s user + %S s system" pdfgrep -r -i -c "$query" "$folder" > /dev/null || true
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
