#!/bin/sh
# Runs libFuzzer harnesses of the sanitized build (build/native-asan, whose
# preset fuzz names the same build), each for SECONDS, from the
# seeds in fuzz/corpus/<harness>/ (read only) and a working corpus in
# build/fuzz/runs/corpus/<harness>/: what earlier runs found, and the real
# files when they are there (the four modules of dist/*.gau for pe_file, the
# bitmaps of the source tree for bitmap). Prints one line per harness: runs
# made, the longest input allowed beside the longest seed, and whether it
# found a crash (the input is kept in build/fuzz/runs/); the same lines go
# to build/fuzz/runs/summary.txt.
# Exits non-zero if any did.
#
# Without dist/*.gau (make gauges builds them; make test does so before it
# fuzzes) pe_file runs from its small seeds alone and says so.
#
#   fuzz/run.sh SECONDS [HARNESS...]
set -eu
cd "$(dirname "$0")/.."
seconds=$1
shift
harnesses=${*:-bitmap pe_file version_info panel_file arguments modules}
runs=build/fuzz/runs
mkdir -p "$runs/artifacts"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=0
summary="$runs/summary.txt"
: >"$summary"

# The longest input each harness is given: well past its largest seed and
# past every bound of its reader. A module file up to twice the largest
# module (300 KiB); a bitmap past the largest a module holds (272 x 272 at
# 24 bits, 217 KiB); a version resource past its 16-bit node length; a panel
# file of hundreds of lines; an argument past any number's digits; enough
# steps for the modules harness to run all its 200.
max_len() {
  case $1 in
    pe_file) echo 655360 ;;
    bitmap) echo 327680 ;;
    version_info) echo 131072 ;;
    panel_file) echo 16384 ;;
    arguments) echo 512 ;;
    modules) echo 4096 ;;
    *) echo 4096 ;;
  esac
}

# The real files, copied into the working corpus under names of their own.
add_real_files() {
  h=$1
  case $h in
    pe_file)
      found=0
      for f in dist/*.gau; do
        [ -f "$f" ] || continue
        cp "$f" "$runs/corpus/$h/module-$(basename "$f")"
        found=$((found + 1))
      done
      if [ "$found" -eq 0 ]; then
        echo "fuzz_$h: no dist/*.gau (make gauges builds them): from its seeds alone" | tee -a "$summary"
      fi
      ;;
    bitmap)
      for f in */bitmaps/*.bmp; do
        [ -f "$f" ] || continue
        cp "$f" "$runs/corpus/$h/source-$(dirname "$(dirname "$f")")-$(basename "$f")"
      done
      ;;
  esac
}

# One harness for its time; its line goes to $runs/$h.line, and its log is
# shown when it crashed.
fuzz_one() {
  h=$1
  log="$runs/$h.log"
  dict=""
  [ -f "fuzz/$h.dict" ] && dict="-dict=fuzz/$h.dict"
  # -len_control=0: inputs of any length up to -max_len from the start, not
  # only after a long run has grown them.
  # shellcheck disable=SC2086
  if build/native-asan/fuzz/fuzz_$h -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -max_len="$(max_len "$h")" -len_control=0 $dict \
      -artifact_prefix="$runs/artifacts/$h-" "$runs/corpus/$h" "fuzz/corpus/$h" >"$log" 2>&1; then
    result="no crash"
  else
    result="CRASH, see $log"
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  largest_seed=$(sed -n 's/^INFO: seed corpus: .* max: \([0-9]*\)b.*/\1/p' "$log" | tail -n 1)
  echo "fuzz_$h: ${executions:-0} executions in $seconds s, inputs up to $(max_len "$h") bytes" \
    "(largest seed ${largest_seed:-?}), $result" >"$runs/$h.line"
}

for h in $harnesses; do
  mkdir -p "$runs/corpus/$h"
  add_real_files "$h"
done
# Each harness runs on one processor for a fixed time: as many at once as
# there are processors, the lines then said in the harnesses' order.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
# shellcheck disable=SC2086
set -- $harnesses
while [ $# -gt 0 ]; do
  batch="" taken=0
  while [ $# -gt 0 ] && [ "$taken" -lt "$jobs" ]; do
    batch="$batch $1" taken=$((taken + 1))
    shift
  done
  for h in $batch; do
    rm -f "$runs/$h.line"
    fuzz_one "$h" &
  done
  wait
  for h in $batch; do
    [ -f "$runs/$h.line" ] || echo "fuzz_$h: did not run, CRASH" >"$runs/$h.line"
    tee -a "$summary" <"$runs/$h.line"
    case $(cat "$runs/$h.line") in
      *CRASH*) failed=1; tail -n 40 "$runs/$h.log" ;;
    esac
  done
done
exit $failed
