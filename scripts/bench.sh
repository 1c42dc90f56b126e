#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine; they print their figures (no pass/fail), each
# judged figure on one line starting with GOAL (grep ^GOAL for the summary). Each benchmark's GOAL
# lines end with the load average (one minute) at its start and at its end, so a figure taken beside
# other work says so.
#
# CORVANE_BENCH_BUSY=N runs N busy loops (yes > /dev/null) beside the whole run, started here and
# ended when the run ends, to see whether the goals still hold on a loaded machine.
# CORVANE_BENCH="word word" runs only the benchmarks whose name holds one of the words.
# CORVANE_BENCH_RUNS=N makes N whole runs one after the other and ends with every GOAL line's figures
# run by run, and whether it was met in all of them (a goal counts as met only then).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
# A prefix of their own: the startup manager's benchmark gives it a desktop's share of services and
# startup programs for its run, which the tests' prefix never sees.
export CORVANE_PREFIX=${CORVANE_PREFIX:-$BUILD_DIR/benchprefix}
. "$here/scripts/wine-env.sh"
busy=()
stop_busy() { [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null; busy=(); return 0; }
trap stop_busy EXIT
for _ in $(seq "${CORVANE_BENCH_BUSY:-0}"); do yes >/dev/null & busy+=($!); done
[ ${#busy[@]} -gt 0 ] && echo "${#busy[@]} busy loops run beside the benchmarks"
load() { cut -d' ' -f1 /proc/loadavg; }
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
# The process page's benchmark starts idle copies of itself, likewise from the C: drive.
[ -f "$BUILD_DIR/bench/bench_monitor_page_bench.exe" ] && cp "$BUILD_DIR/bench/bench_monitor_page_bench.exe" "$WINEPREFIX/drive_c/CorvaneBench/monitor_idle.exe"
# The tray benchmark starts itself as its idle window program, likewise from the C: drive.
[ -f "$BUILD_DIR/bench/bench_tray_idle_bench.exe" ] && cp "$BUILD_DIR/bench/bench_tray_idle_bench.exe" "$WINEPREFIX/drive_c/CorvaneBench/tray_idle.exe"
chosen() {
  local name=$1 word
  [ -z "${CORVANE_BENCH:-}" ] && return 0
  for word in $CORVANE_BENCH; do case "$name" in *"$word"*) return 0 ;; esac; done
  return 1
}
run_once() {
for exe in "$BUILD_DIR"/bench/bench_*.exe; do
  [ -e "$exe" ] || continue
  chosen "$(basename "$exe")" || continue
  echo "=== $(basename "$exe" .exe) (load at start $(load))"
  # A benchmark that fails says so and the others still run (and the server is still ended below).
  # Its output goes to a file (Wine's helper processes inherit a pipe and outlive the program) and is
  # printed when it ends, its GOAL lines with the load at its start and end.
  out="$BUILD_DIR/bench/$(basename "$exe" .exe).out"; start=$(load)
  (cd "$BUILD_DIR/bench" && wine "$exe" "$@" >"$out" 2>&1) || echo "warning: $(basename "$exe" .exe) ended with an error" >>"$out"
  end=$(load)
  sed -E "s/\r$//; s/^(GOAL .*)$/\1 [load $start -> $end]/" "$out"
  # The table scan with the table read cold as well: the system's cache of the image is emptied
  # (of that one file only) before each plain read and before each scan; the two take turns, five
  # rounds each, and the median of the rounds' ratios is the figure. A drop is proved by the pages
  # of the image still cached (fincore): a run whose drop left pages is said and not timed, so
  # its round does not count.
  img="$BUILD_DIR/bench-data/mft200k.img"
  if [ "$(basename "$exe")" = bench_mft_scan_bench.exe ] && [ -f "$img" ]; then
    # Without fincore (util-linux) the drop cannot be proved, and every round is timed.
    command -v fincore >/dev/null || echo "note: no fincore here: the cold rounds' cache drops are not proved"
    cached() { if command -v fincore >/dev/null; then fincore --bytes --noheadings --output RES "$img" | tr -d ' '; else echo 0; fi; }
    cold=$(for round in 1 2 3 4 5; do
      for mode in cold-read cold-scan; do
        dd if="$img" iflag=nocache count=0 status=none
        left=$(cached)
        if [ "$left" != 0 ]; then echo "round $round: the cache of the image was not emptied ($left bytes left): not timed"; continue; fi
        (cd "$BUILD_DIR/bench" && wine "$exe" "$mode")
      done
    done)
    echo "$cold"
    start=$end; end=$(load)
    echo "$cold" | awk -v ld="[load $start -> $end]" '/^round/ {r=0} /^cold plain read:/ {r=$4} /^cold scan:/ {if (r > 0) q[n++]=$3/r; r=0}
      END {if (n > 0) {for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (q[j] < q[i]) {t=q[i]; q[i]=q[j]; q[j]=t}
             m=q[int(n/2)]; printf "GOAL NTFS table scan of 200,000 files, table cold: %.2f x the cold plain read (median of %d rounds; goal: at most 2.00): %s\n", m, n, (m <= 2 ? "met" : "NOT met") " " ld}}'
  fi
done
}
runs=${CORVANE_BENCH_RUNS:-1}
summary="$BUILD_DIR/bench/goals.txt"; : >"$summary"
for run in $(seq "$runs"); do
  [ "$runs" -gt 1 ] && echo "##### whole run $run of $runs (load $(load))"
  run_once | tee "$BUILD_DIR/bench/run$run.txt"
  grep '^GOAL' "$BUILD_DIR/bench/run$run.txt" | sed "s/^/$run\t/" >>"$summary" || true
done
if [ "$runs" -gt 1 ]; then
  echo "##### GOAL lines of the $runs runs (${#busy[@]} busy loops beside them)"
  # The goal's name is the text before its figure; the figure the first number after the colon.
  awk -F'\t' '{ line=$2; name=line; sub(/: [0-9.]+ .*/, "", name); fig=line; sub(/^[^:]*: /, "", fig); sub(/ .*/, "", fig)
      met=(line ~ /: met( |$)/ || line ~ /: met \[/) ? "met" : "NOT met"
      if (!(name in seen)) { seen[name]=1; order[n++]=name }
      figs[name]=figs[name] " " fig " (" met ")"; if (met != "met") bad[name]=1 }
    END { for (i = 0; i < n; i++) printf "%s:%s -> %s\n", order[i], figs[order[i]], (order[i] in bad) ? "NOT met in every run" : "met in every run" }' "$summary"
fi
wineserver -k >/dev/null 2>&1 || true
# The junk scan's planted tree of 100,000 files, removed from outside (far faster than through Wine).
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/CorvaneBench_cleaning
