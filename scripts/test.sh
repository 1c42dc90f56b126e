#!/usr/bin/env bash
# Builds everything and runs every test program under Wine, one process per program.
# Ends with "N passed, N failed, N skipped" and exits non-zero on any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" || { echo "0 passed, 1 failed (build)"; exit 1; }
# Every run starts from a fresh prefix, as CI does: tests judge the prefix's own registry and files.
# The server to end is this build folder's own, so the prefix is named before it is asked to stop.
WINEPREFIX="$BUILD_DIR/wineprefix" wineserver -k >/dev/null 2>&1 || true
rm -rf "$BUILD_DIR/wineprefix"
. "$here/scripts/wine-env.sh"

# Optional: $1 selects test programs whose name contains it, $2 is a GoogleTest filter;
# GTEST_EXTRA adds GoogleTest options (for example --gtest_repeat=40 to shake out a race).
filter=${1:-}
gfilter="${2:+--gtest_filter=$2} ${GTEST_EXTRA:-}"
# The programs run from a folder inside the prefix's C: drive, so their own paths are plain drive paths.
wintests="$WINEPREFIX/drive_c/tests"; rm -rf "$wintests"; mkdir -p "$wintests/results"
results="$wintests/results"
# The programs themselves (with their language files) and the stand-in for the tray and notice
# programs, for the tests that drive the real programs.
[ -d "$BUILD_DIR/bin" ] && cp -r "$BUILD_DIR/bin" "$wintests/bin"
[ -f "$BUILD_DIR/tests/ProtocolPeer.exe" ] && cp "$BUILD_DIR/tests/ProtocolPeer.exe" "$wintests/"
# The volume images (and the drive letter R: mapped to a copy of one image's files) take half a
# minute: they are made only when the raw-volume tests are among those run.
imgs="$here/tests/system/rawvolume/make-images.sh"
if [ -x "$imgs" ] && { [ -z "$filter" ] || [[ "test_system_rawvolume" == *"$filter"* ]] || [[ "test_app_bigfile" == *"$filter"* ]]; }; then
  "$imgs" "$wintests/images" "$WINEPREFIX/dosdevices" || echo "warning: the volume images could not be made"
fi
# The disk-wiping library's tests wipe two small FAT volumes mounted (FUSE) as the drive letters V:
# and W:. They are mounted before any program runs (Wine sees the drives it finds at its start),
# that program runs first, and they are unmounted right after it: the other programs list drives
# too, and a user-space volume left mounted through the whole run did not always survive them.
wipevol="$here/tests/system/eraserdll/wipe-volume.sh"
if [ -x "$wipevol" ] && { [ -z "$filter" ] || [[ "test_system_eraserdll" == *"$filter"* ]]; }; then
  "$wipevol" start "$wintests/eraser" "$WINEPREFIX/dosdevices" || echo "warning: the volumes to wipe could not be made"
fi
# The defragmentation library's images (the raw volumes of M: and N:), likewise only for its tests
# and the disk defragmenter page's.
dimgs="$here/tests/system/defragdll/make-images.sh"
if [ -x "$dimgs" ] && { [ -z "$filter" ] || [[ "test_system_defragdll" == *"$filter"* ]] || [[ "test_app_defrag" == *"$filter"* ]]; }; then
  "$dimgs" "$wintests/defragimages" "$WINEPREFIX/dosdevices" || echo "warning: the defragmentation images could not be made"
fi
passed=0; failed=0; skipped=0; ran=0
for exe in "$BUILD_DIR"/tests/test_system_eraserdll.exe $(ls "$BUILD_DIR"/tests/test_*.exe | grep -v '/test_system_eraserdll\.exe$'); do
  [ -e "$exe" ] || continue
  name=$(basename "$exe" .exe)
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  rm -f "$WINEPREFIX/dosdevices/z:"
  echo "=== $name"
  xml="$results/$name.xml"
  cp "$exe" "$wintests/"
  # Output goes to a file, not a pipe: Wine's helper processes inherit the handles and outlive the test.
  (cd "$wintests" && timeout 1200 wine "C:\\tests\\$name.exe" --gtest_brief=1 $gfilter \
      "--gtest_output=xml:C:\\tests\\results\\$name.xml" >"$results/$name.log" 2>&1 </dev/null)
  rc=$?
  grep -v -E '^[0-9a-f]{4}:(fixme|err|warn):' "$results/$name.log"
  if [ "$name" = test_system_eraserdll ] && [ -d "$wintests/eraser" ]; then
    "$wipevol" stop "$wintests/eraser"
    rm -f "$WINEPREFIX/dosdevices/v:" "$WINEPREFIX/dosdevices/w:" "$WINEPREFIX/dosdevices/v::" "$WINEPREFIX/dosdevices/w::"
  fi
  ran=$((ran + 1))
  t=""
  [ -f "$xml" ] && t=$(grep -m1 -o '<testsuites tests="[0-9]*" failures="[0-9]*" disabled="[0-9]*" errors="[0-9]*"' "$xml" \
        | sed -E 's/.*tests="([0-9]*)" failures="([0-9]*)" disabled="([0-9]*)" errors="([0-9]*)"/\1 \2 \3 \4/')
  if [ -n "$t" ]; then
    read -r n f d e <<<"$t"
    # A skipped test is reported as run; it is counted apart, never as passed.
    s=$(grep -o '<skipped' "$xml" | wc -l)
    passed=$((passed + n - f - d - e - s)); failed=$((failed + f + e)); skipped=$((skipped + s))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && [ "$e" -eq 0 ]; then
      echo "FAILED: $name exited with $rc"; failed=$((failed + 1))
    fi
  elif [ -f "$xml" ]; then
    echo "FAILED: $name left a report that cannot be read (exit code $rc)"; failed=$((failed + 1))
  else
    echo "FAILED: $name ended without a report (exit code $rc)"; failed=$((failed + 1))
  fi
done
wineserver -k >/dev/null 2>&1 || true
if [ "$ran" -eq 0 ]; then
  echo "FAILED: no test program ran${filter:+ (none matches \"$filter\")}"; failed=$((failed + 1))
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
