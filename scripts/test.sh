#!/usr/bin/env bash
# Builds everything and runs every test program under Wine, one process per program.
# Ends with "N passed, N failed, N skipped" and exits non-zero on any failure.
#
# The programs run side by side in a few lanes (half the processors, at least two, at most six;
# CORVANE_TEST_LANES sets another count). Each lane has its own fresh Wine prefix, its own wineserver
# and its own virtual display, so programs in different lanes share no registry, files, windows or
# clipboard; a lane takes the next program from one queue (the slowest first, by the times of the
# last run) when its program ends. Each program's log is printed whole when it ends.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
# One run per build folder: a second run would build over the first one's programs and remove its
# prefixes while its programs run in them.
runpid="$BUILD_DIR/test-run.pid"
if [ -s "$runpid" ] && kill -0 "$(cat "$runpid")" 2>/dev/null &&
   grep -q 'test\.sh' "/proc/$(cat "$runpid")/cmdline" 2>/dev/null; then
  echo "another test run (process $(cat "$runpid")) is using $BUILD_DIR: wait for it to end" >&2
  echo "0 passed, 1 failed (build folder in use)"; exit 1
fi
mkdir -p "$BUILD_DIR" && echo "$$" >"$runpid"
"$here/scripts/build.sh" || { echo "0 passed, 1 failed (build)"; exit 1; }
# Every delete, move, write by name, access-list change and registry import goes through the one
# door: the check lists raw calls outside it; a finding counts as a failed test in the summary.
door_failed=0
"$here/scripts/check-door.sh" || { echo "FAILED: scripts/check-door.sh"; door_failed=1; }

# Optional: $1 selects test programs whose name contains it, $2 is a GoogleTest filter;
# GTEST_EXTRA adds GoogleTest options (for example --gtest_repeat=40 to shake out a race).
filter=${1:-}
gfilter="${2:+--gtest_filter=$2} ${GTEST_EXTRA:-}"

imgs="$here/tests/system/rawvolume/make-images.sh"
wipevol="$here/tests/system/eraserdll/wipe-volume.sh"
dimgs="$here/tests/system/defragdll/make-images.sh"

# Every run starts from fresh prefixes, as CI does: tests judge the prefix's own registry and files.
# The servers to end are this build folder's own, so each prefix is named before it is asked to stop;
# a wiping volume a broken run left mounted is unmounted before its folder goes.
for old in "$BUILD_DIR"/wineprefix "$BUILD_DIR"/wineprefix-*; do
  [ -d "$old" ] || continue
  # Waited for: a server still ending could be found by a new prefix made in the same place.
  WINEPREFIX="$old" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$old" wineserver -w >/dev/null 2>&1 || true
  [ -d "$old/drive_c/tests/eraser" ] && "$wipevol" stop "$old/drive_c/tests/eraser" >/dev/null 2>&1
  rm -rf "$old"
done

# The programs to run: the disk-wiping library's first (see below), then the others.
programs=()
# Only the programs of today's test folders (named as tests/CMakeLists.txt names them): a program
# left in the build folder by a folder that was moved or removed is not run.
current=" $(cd "$here/tests" && find . -mindepth 2 -name '*.cpp' -printf '%h\n' | sed 's|^\./||' | sort -u \
            | grep -v -x -E 'support|peer|hooks' | tr '/' '_' | sed 's/^/test_/' | tr '\n' ' ')"
for exe in "$BUILD_DIR"/tests/test_system_eraserdll.exe $(ls "$BUILD_DIR"/tests/test_*.exe | grep -v '/test_system_eraserdll\.exe$'); do
  [ -e "$exe" ] || continue
  name=$(basename "$exe" .exe)
  [[ "$current" == *" $name "* ]] || continue
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  programs+=("$name")
done
# The programs that need the volume set-ups run in the first lane, whose prefix has them:
# the volume images and R: (raw-volume tests, big-file finder), the wiping volumes V: and W:
# (disk-wiping library) and the defragmentation images M: and N: (its library, the defragmenter pages).
pinned() { [[ "$1" == test_system_eraserdll || "$1" == test_system_rawvolume* || "$1" == test_app_cleaner_bigfile* ||
              "$1" == test_system_defragdll* || "$1" == test_app_tuneup_defrag* ]]; }

# The slowest programs start first, so no lane is left with a long one at the end. The times of the
# last run in this build folder decide; a fresh folder uses the times kept beside the tests.
times="$BUILD_DIR/test-times.txt"; [ -s "$times" ] || times="$here/tests/program-times.txt"
queue=$(for n in "${programs[@]}"; do
          pinned "$n" && continue
          t=$(awk -v n="$n" '$1 == n { print $2 }' "$times" 2>/dev/null | tail -n 1)
          echo "${t:-100000} $n"
        done | sort -k1,1nr -k2 | cut -d' ' -f2)
lane1=$(for n in "${programs[@]}"; do pinned "$n" && echo "$n"; done)
# The programs that judge the whole prefix (the registry scan and the junk rules, which must find
# nothing but what they plant) run in a prefix no other program has touched: they go first in the
# queue, and a lane that has already run something makes its prefix anew before one of them.
fresh() { [[ "$1" == test_engines_regchecks || "$1" == test_engines_cleaning ]]; }
queue="$(for n in $queue; do fresh "$n" && echo "$n"; done) $(for n in $queue; do fresh "$n" || echo "$n"; done)"

ncpu=$(nproc 2>/dev/null || echo 2)
lanes=${CORVANE_TEST_LANES:-$(( ncpu / 2 ))}
[ "$lanes" -lt 2 ] && lanes=2
[ -z "${CORVANE_TEST_LANES:-}" ] && [ "$lanes" -gt 6 ] && lanes=6
[ "$lanes" -gt "${#programs[@]}" ] && lanes=${#programs[@]}

work="$BUILD_DIR/test-run"; rm -rf "$work"; mkdir -p "$work/claim" "$work/out"; : >"$work/done"

# One lane: its prefix (the first lane's is build/wineprefix, where the results of all lanes are
# gathered), its display, then programs until the queue is empty.
run_lane() {
  local lane=$1 prefix="$BUILD_DIR/wineprefix" xpid="" fd
  [ "$lane" -gt 1 ] && prefix="$BUILD_DIR/wineprefix-$lane"
  export CORVANE_PREFIX="$prefix"
  # A display of the lane's own: the server picks a free number and says which.
  exec {fd}>"$work/display-$lane"
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!; exec {fd}>&-
  echo "$xpid" >"$work/xvfb-$lane.pid"
  for _ in $(seq 600); do [ -s "$work/display-$lane" ] && break; sleep 0.1; done
  if [ -s "$work/display-$lane" ]; then
    export DISPLAY=":$(head -n 1 "$work/display-$lane")"
    for _ in $(seq 600); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
  else
    echo "warning: lane $lane's virtual display did not start" >&2; unset DISPLAY
  fi
  # A small program proves the prefix starts programs (a run once found a lane's prefix answering
  # "could not load kernel32.dll"), else the prefix is made again.
  new_prefix() {
    local try
    . "$here/scripts/wine-env.sh"
    for try in 1 2 3; do
      if (cd "$WINEPREFIX/drive_c" && timeout 300 wine cmd /c exit 0 >/dev/null 2>&1); then
        # The system processes the probe started are ended, so the first test program starts Wine
        # afresh and sees the drives the lane mounts now.
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        wineserver -p >/dev/null 2>&1 || true
        return 0
      fi
      echo "warning: lane $lane's prefix did not start a program; it is made again" >&2
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
      . "$here/scripts/wine-env.sh"
    done
  }
  new_prefix
  # The programs run from a folder inside the prefix's C: drive, so their own paths are plain drive paths.
  local wintests="$WINEPREFIX/drive_c/tests"; rm -rf "$wintests"; mkdir -p "$wintests/results"
  local results="$wintests/results"
  # The programs themselves (with their language files) and the stand-in for the tray and notice
  # programs, for the tests that drive the real programs.
  tests_folder() {
    [ -d "$BUILD_DIR/bin" ] && cp -r "$BUILD_DIR/bin" "$wintests/bin"
    [ -f "$BUILD_DIR/tests/ProtocolPeer.exe" ] && cp "$BUILD_DIR/tests/ProtocolPeer.exe" "$wintests/"
    # The test builds of the main and tray programs (answered dialogs, a short notice countdown).
    [ -d "$BUILD_DIR/tests/hooked" ] && cp -r "$BUILD_DIR/tests/hooked" "$wintests/hooked"
    # The two DLLs of the tests of where a DLL's own needs are looked for.
    [ -d "$BUILD_DIR/tests/dllprobe" ] && cp -r "$BUILD_DIR/tests/dllprobe" "$wintests/dllprobe"
  }
  tests_folder
  local mine=""
  if [ "$lane" -eq 1 ]; then
    mine=$lane1
    # The volume images (and the drive letter R: mapped to a copy of one image's files) take half a
    # minute: they are made only when the raw-volume tests are among those run.
    if [ -x "$imgs" ] && grep -q -E '^test_(system_rawvolume|app_cleaner_bigfile)' <<<"$mine"; then
      "$imgs" "$wintests/images" "$WINEPREFIX/dosdevices" >"$work/setup-images.log" 2>&1 \
        || echo "warning: the volume images could not be made" >>"$work/setup-images.log"
    fi
    # The disk-wiping library's tests wipe two small FAT volumes mounted (FUSE) as the drive letters
    # V: and W:. They are mounted before any program of the lane runs (Wine sees the drives it finds
    # at its start), that program runs first, and they are unmounted right after it: the other
    # programs list drives too, and a user-space volume left mounted through the whole run did not
    # always survive them.
    if [ -x "$wipevol" ] && grep -q -x test_system_eraserdll <<<"$mine"; then
      "$wipevol" start "$wintests/eraser" "$WINEPREFIX/dosdevices" >"$work/setup-eraser.log" 2>&1 \
        || echo "warning: the volumes to wipe could not be made" >>"$work/setup-eraser.log"
    fi
    # The defragmentation library's images (the raw volumes of M: and N:), likewise only for its
    # tests and the disk defragmenter pages'.
    if [ -x "$dimgs" ] && grep -q -E '^test_(system_defragdll|app_tuneup_defrag)' <<<"$mine"; then
      "$dimgs" "$wintests/defragimages" "$WINEPREFIX/dosdevices" >"$work/setup-defrag.log" 2>&1 \
        || echo "warning: the defragmentation images could not be made" >>"$work/setup-defrag.log"
    fi
  fi
  local name rc start took xml out cnt t n f d e s ran=0 anew
  for name in $mine $queue; do
    mkdir "$work/claim/$name" 2>/dev/null || continue
    anew=""
    if fresh "$name" && [ "$ran" -gt 0 ]; then
      # A new prefix in the same place; the results so far are kept.
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      mv "$results" "$work/results-$lane"
      rm -rf "$WINEPREFIX"
      new_prefix
      mkdir -p "$wintests"; mv "$work/results-$lane" "$results"
      tests_folder
      anew="(in a prefix made anew for it)"
    fi
    ran=$((ran + 1))
    rm -f "$WINEPREFIX/dosdevices/z:" "$WINEPREFIX/dosdevices/z::"
    xml="$results/$name.xml"; out="$work/out/$name.txt"; cnt="$work/out/$name.count"
    cp "$BUILD_DIR/tests/$name.exe" "$wintests/"; rm -f "$wintests/$name.running"
    start=$(date +%s)
    # Output goes to a file, not a pipe: Wine's helper processes inherit the handles and outlive the test.
    # The time limit is only a safety net for a program that hangs.
    (cd "$wintests" && timeout 2400 wine "C:\\tests\\$name.exe" --gtest_brief=1 $gfilter \
        "--gtest_output=xml:C:\\tests\\results\\$name.xml" >"$results/$name.log" 2>&1 </dev/null)
    rc=$?
    local again=""
    if [ ! -f "$xml" ] && [ ! -e "$wintests/$name.running" ] && ! grep -q '^\[' "$results/$name.log"; then
      # The program ended before its first test began and printed nothing of its own: Wine did not
      # start it (a run once ended so with exit code 1). What Wine printed is kept, and the program
      # runs once more; a fault of the program itself shows again the same way.
      again="(started again: its first start ended with exit code $rc before any test, Wine printed: $(tail -n 5 "$results/$name.log" | tr -d '\r' | tr '\n' ' '))"
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      (cd "$wintests" && timeout 2400 wine "C:\\tests\\$name.exe" --gtest_brief=1 $gfilter \
          "--gtest_output=xml:C:\\tests\\results\\$name.xml" >"$results/$name.log" 2>&1 </dev/null)
      rc=$?
    fi
    took=$(( $(date +%s) - start ))
    if [ "$name" = test_system_eraserdll ] && [ -d "$wintests/eraser" ]; then
      "$wipevol" stop "$wintests/eraser" >>"$work/setup-eraser.log" 2>&1
      rm -f "$WINEPREFIX/dosdevices/v:" "$WINEPREFIX/dosdevices/w:" "$WINEPREFIX/dosdevices/v::" "$WINEPREFIX/dosdevices/w::"
    fi
    {
      echo "=== $name${anew:+ $anew}"
      [ -n "$again" ] && echo "$again"
      grep -v -E '^[0-9a-f]{4}:(fixme|err|warn):' "$results/$name.log"
    } >"$out"
    # passed failed skipped
    local p=0 fl=0 sk=0
    t=""
    [ -f "$xml" ] && t=$(grep -m1 -o '<testsuites tests="[0-9]*" failures="[0-9]*" disabled="[0-9]*" errors="[0-9]*"' "$xml" \
          | sed -E 's/.*tests="([0-9]*)" failures="([0-9]*)" disabled="([0-9]*)" errors="([0-9]*)"/\1 \2 \3 \4/')
    if [ -n "$t" ]; then
      read -r n f d e <<<"$t"
      # A skipped test is reported as run; it is counted apart, never as passed.
      s=$(grep -o '<skipped' "$xml" | wc -l)
      p=$((n - f - d - e - s)); fl=$((f + e)); sk=$s
      if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && [ "$e" -eq 0 ]; then
        echo "FAILED: $name exited with $rc" >>"$out"; fl=$((fl + 1))
      fi
    elif [ -f "$xml" ]; then
      echo "FAILED: $name left a report that cannot be read (exit code $rc)" >>"$out"; fl=$((fl + 1))
    else
      echo "FAILED: $name ended without a report (exit code $rc)" >>"$out"; fl=$((fl + 1))
      [ -s "$wintests/$name.running" ] && echo "  the test it was running: $(tr -d '\r' <"$wintests/$name.running")" >>"$out"
      { echo "  its last lines, Wine's own included:"; tail -n 12 "$results/$name.log" | tr -d '\r' | sed 's/^/    /'; } >>"$out"
    fi
    echo "$p $fl $sk $took" >"$cnt"
    echo "$name" >>"$work/done"
  done
  wineserver -k >/dev/null 2>&1 || true
}

lanepids=()
stop_lanes() {
  for pid in "${lanepids[@]}"; do kill -- "$pid" 2>/dev/null; done
  for f in "$work"/xvfb-*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  exit 130
}
trap stop_lanes INT TERM
[ "${#programs[@]}" -eq 0 ] && lanes=0
for lane in $(seq "$lanes"); do
  run_lane "$lane" </dev/null &
  lanepids+=("$!")
done

# Prints each program's log as its program ends, one whole log at a time.
printed=0
print_new() {
  local total name
  total=$(wc -l <"$work/done")
  while [ "$printed" -lt "$total" ]; do
    printed=$((printed + 1))
    name=$(sed -n "${printed}p" "$work/done")
    cat "$work/out/$name.txt"
  done
}
for pid in "${lanepids[@]}"; do
  while kill -0 "$pid" 2>/dev/null; do print_new; sleep 1; done
  wait "$pid"
done
print_new
for f in "$work"/setup-*.log; do [ -f "$f" ] && grep -i -E 'warning|error|fail' "$f"; done

# Every lane's results in one place (build/wineprefix/drive_c/tests/results); the other lanes'
# prefixes go again, and so do the displays this run started.
results="$BUILD_DIR/wineprefix/drive_c/tests/results"; mkdir -p "$results"
for lane in $(seq 2 "$lanes"); do
  [ -d "$BUILD_DIR/wineprefix-$lane/drive_c/tests/results" ] &&
    cp -r "$BUILD_DIR/wineprefix-$lane/drive_c/tests/results/." "$results/"
  CORVANE_PREFIX= WINEPREFIX="$BUILD_DIR/wineprefix-$lane" wineserver -k >/dev/null 2>&1 || true
  CORVANE_PREFIX= WINEPREFIX="$BUILD_DIR/wineprefix-$lane" wineserver -w >/dev/null 2>&1 || true
  rm -rf "$BUILD_DIR/wineprefix-$lane"
done
for f in "$work"/xvfb-*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done

passed=0; failed=$door_failed; skipped=0; ran=0
# The environment check of the shipped code counts as one more test.
if ! "$here/scripts/check-env.sh"; then
  echo "FAILED: scripts/check-env.sh"; failed=$((failed + 1))
fi
for name in "${programs[@]}"; do
  cnt="$work/out/$name.count"
  if [ -f "$cnt" ]; then
    read -r p fl sk took <"$cnt"
    passed=$((passed + p)); failed=$((failed + fl)); skipped=$((skipped + sk)); ran=$((ran + 1))
  elif [ -d "$work/claim/$name" ]; then
    echo "FAILED: $name did not finish"; failed=$((failed + 1)); ran=$((ran + 1))
  else
    echo "FAILED: $name was never run"; failed=$((failed + 1))
  fi
done
# The times of this run order the next one (a run of a few programs keeps the others' times; a run
# of some of their tests, or of repeated tests, says nothing about them).
if [ "$ran" -gt 0 ] && [ -z "${2:-}${GTEST_EXTRA:-}" ]; then
  { for name in "${programs[@]}"; do
      [ -f "$work/out/$name.count" ] && echo "$name $(cut -d' ' -f4 "$work/out/$name.count")"
    done
    [ -f "$BUILD_DIR/test-times.txt" ] && cat "$BUILD_DIR/test-times.txt"
  } | awk '!seen[$1]++' | sort >"$work/times.new"
  mv "$work/times.new" "$BUILD_DIR/test-times.txt"
fi
if [ "$ran" -eq 0 ]; then
  echo "FAILED: no test program ran${filter:+ (none matches \"$filter\")}"; failed=$((failed + 1))
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
