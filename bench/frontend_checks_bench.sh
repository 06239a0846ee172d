#!/bin/sh
# The front end's checks where their cost grows with the text: the deadlines
# check on long lines (frontend/src/checks/*.bench.ts, Vitest's benchmarks,
# which `make test` leaves out). Each row is the mean time of one run of the
# check over the line, with its spread; a line four times as long should take
# about four times as long.
#
#   bench/frontend_checks_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default build) is a configured build: it writes the page's
# generated command types first.
set -eu

BUILD=${1:-build}
cmake --build "$BUILD" --target page_types_ts >/dev/null
cd "$(dirname "$0")/../frontend"
exec npx --no-install vitest bench --run src/checks/
