#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine; they print their figures (no pass/fail).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
. "$here/scripts/wine-env.sh"
for exe in "$BUILD_DIR"/bench/bench_*.exe; do
  [ -e "$exe" ] || continue
  echo "=== $(basename "$exe" .exe)"
  (cd "$BUILD_DIR/bench" && wine "$exe" "$@")
done
wineserver -k >/dev/null 2>&1 || true
