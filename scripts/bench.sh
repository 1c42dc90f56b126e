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
# The start-up benchmark starts the main program installed as a user would have it (see run.sh).
dest="$WINEPREFIX/drive_c/Program Files (x86)/Corvane Helmstrand"
mkdir -p "$dest"; cp -r "$BUILD_DIR"/bin/. "$dest/"
# and, as the minimal Win32 program it is measured against, its own program started with --minimal-window.
mkdir -p "$WINEPREFIX/drive_c/CorvaneBench"
[ -f "$BUILD_DIR/bench/bench_startup_bench.exe" ] && cp "$BUILD_DIR/bench/bench_startup_bench.exe" "$WINEPREFIX/drive_c/CorvaneBench/minimal.exe"
# The tray benchmark starts itself as its idle window program, likewise from the C: drive.
[ -f "$BUILD_DIR/bench/bench_tray_idle_bench.exe" ] && cp "$BUILD_DIR/bench/bench_tray_idle_bench.exe" "$WINEPREFIX/drive_c/CorvaneBench/tray_idle.exe"
for exe in "$BUILD_DIR"/bench/bench_*.exe; do
  [ -e "$exe" ] || continue
  echo "=== $(basename "$exe" .exe)"
  # A benchmark that fails says so and the others still run (and the server is still ended below).
  (cd "$BUILD_DIR/bench" && wine "$exe" "$@") || echo "warning: $(basename "$exe" .exe) ended with an error"
  # The table scan with the table read cold as well: the system's cache of the image is emptied
  # (of that one file only) before the scan and before the plain read.
  img="$BUILD_DIR/bench-data/mft200k.img"
  if [ "$(basename "$exe")" = bench_mft_scan_bench.exe ] && [ -f "$img" ]; then
    cold=$(for mode in cold-scan cold-read; do
      dd if="$img" iflag=nocache count=0 status=none
      (cd "$BUILD_DIR/bench" && wine "$exe" "$mode")
    done)
    echo "$cold"
    echo "$cold" | awk '/^cold scan:/ {s=$3} /^cold plain read:/ {r=$4}
      END {if (r > 0) printf "scanner, table cold: %.2f x the cold plain read (target: at most 2)\n", s / r}'
  fi
done
wineserver -k >/dev/null 2>&1 || true
