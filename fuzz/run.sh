#!/bin/sh
# Runs libFuzzer harnesses of the fuzz build, each for SECONDS, from the
# seeds in fuzz/corpus/<harness>/ (read only) and what earlier runs found in
# build/fuzz/runs/corpus/<harness>/. Prints one line per harness: runs made,
# and whether it found a crash (the input is kept in build/fuzz/runs/); the
# same lines go to build/fuzz/runs/summary.txt.
# Exits non-zero if any did.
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
for h in $harnesses; do
  mkdir -p "$runs/corpus/$h"
  log="$runs/$h.log"
  if build/fuzz/fuzz/fuzz_$h -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$runs/artifacts/$h-" "$runs/corpus/$h" "fuzz/corpus/$h" >"$log" 2>&1; then
    result="no crash"
  else
    result="CRASH, see $log"
    failed=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$h: ${executions:-0} executions in $seconds s, $result" | tee -a "$summary"
  [ "$result" = "no crash" ] || tail -n 40 "$log"
done
exit $failed
