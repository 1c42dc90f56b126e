#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine; they print their figures (no pass/fail).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
. "$here/scripts/wine-env.sh"
# The master-file-table benchmark reads an NTFS image made by the Linux tools.
# It is kept in the build folder (the test runs start from a fresh prefix) and seen as C:\mftbench.
"$here/bench/make-mft-bench-image.sh" "$BUILD_DIR/bench-data" || echo "warning: the benchmark image could not be made"
ln -sfn "$BUILD_DIR/bench-data" "$WINEPREFIX/drive_c/mftbench"
for exe in "$BUILD_DIR"/bench/bench_*.exe; do
  [ -e "$exe" ] || continue
  echo "=== $(basename "$exe" .exe)"
  (cd "$BUILD_DIR/bench" && wine "$exe" "$@")
done
wineserver -k >/dev/null 2>&1 || true
