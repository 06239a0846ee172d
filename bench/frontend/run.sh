#!/usr/bin/env bash
# Runs the front end's benchmarks (bench/frontend/*.bench.ts) with Vitest's
# bench mode, from the front end's own folder so its packages resolve.
# Usage: bench/frontend/run.sh [NAME_FILTER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/frontend"
exec npx --no-install vitest bench --run --dir "$root/bench/frontend" ${1:+-t "$1"}
