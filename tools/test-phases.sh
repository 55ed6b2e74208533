#!/bin/bash
# make test: every phase of the test run, each timed, and at the end a table
# of their wall times (also kept in build/test-phases.txt), to see where the
# run's time goes. Stops at the first phase that fails, after printing the
# table so far.
#
#   tools/test-phases.sh [PHASE...]   only the phases named (see the list)
#
# A phase marked "beside" runs in the background while the phases after it
# run, up to the "wait" for it; its output is kept in build/test-logs/ and
# shown when it ends. Phases beside the main line run in lanes: within a
# lane, one after another, each once the one before it has ended (and not
# if it failed). The "wine" lane holds the runs of 32-bit programs, which
# leave a core idle or wait on wine and the browser, and the emulated
# Pentium II must not have another 32-bit program beside it; the "browser"
# lane the native half of the browser test, which waits on the browser more
# than it computes.
set -uo pipefail
cd "$(dirname "$0")/.."

WINE_RUN=./tools/wine-run
WINE_SUITE="ctest --preset windows --repeat after-timeout:2"
EXE=build/windows/host/gaugehost.exe

# [beside LANE:]name | command, or wait|name. A phase may use what an
# earlier one built. The suites run on both cores. While the Pentium II run
# goes, every 32-bit program of the machine is emulated: only native phases
# run beside it, and it comes last in its lane. Under wine a suite's process
# was once held some 50 s by a helper of wine's keeping its output pipe,
# well within each suite's 400 s. Under QEMU a new process of wine's was
# once left hanging between its fork and its start (the emulator's, not a
# test's: the suite waited for it to its time limit); a suite stopped at its
# time limit runs once more (WINE_SUITE), one that fails does not. The
# release has a wine prefix of its own.
PHASES=(
  "packages|./tools/install-deps.sh test && ./tools/i386-support \$I386_FLAG"
  "build windows|cmake --preset windows >/dev/null && cmake --build --preset windows"
  "beside wine:check dist|$WINE_RUN --session $WINE_RUN $EXE check --only-failed dist/*.gau"
  "beside wine:suite windows (wine)|$WINE_RUN --session $WINE_SUITE -j2"
  "beside wine:browser windows (wine)|$WINE_RUN --session node tests/browser/serve.test.mjs $WINE_RUN $EXE dist build/windows/fixtures"
  "beside wine:suite windows (Pentium II)|./tools/no-sse-run $WINE_RUN --session $WINE_SUITE -j2 -E \"\$NO_MODULE_CODE\""
  "build native|cmake --preset native >/dev/null && cmake --build --preset native"
  "suite native|ctest --preset native -j2"
  "beside browser:browser native|node tests/browser/serve.test.mjs build/native/host/gaugehost build/native/gauges build/native/fixtures"
  "build sanitized|cmake --preset native-asan >/dev/null && cmake --build --preset native-asan"
  "suite sanitized|ctest --preset native-asan -j2"
  "fuzz smoke|./fuzz/run.sh \${FUZZ_SMOKE_SECONDS:-5}"
  "wait|browser native"
  "wait|check dist"
  "wait|suite windows (wine)"
  "wait|browser windows (wine)"
  "wait|suite windows (Pentium II)"
  "release|./tools/install-deps.sh release && GAUGE_RELEASE_FILES=required ctest --preset native -R '^Release' && WINEPREFIX=\$PWD/build/wine-release ./tests/release_reproducible.sh && ./tests/release_fresh_wine.sh build/release-test/out-one/gauges-*-windows-x86.zip"
)

# The emulated Pentium II leaves out the suites that run neither a module's
# code nor the host's floating-point drawing: the Windows build names them
# as one group (tests/CMakeLists.txt).
NO_MODULE_CODE='^Suites without module code$'
export NO_MODULE_CODE

I386_FLAG=""
[ "${I386:-}" = emulate ] && I386_FLAG=--emulate
export I386_FLAG

wanted=("$@")
table=build/test-phases.txt
logs=build/test-logs
mkdir -p build "$logs"
: >"$table.new"
run_start=$(date +%s%N)
status=0
declare -A beside_pid beside_log lane_last  # lane_last: a lane's last log

is_wanted() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

record() {  # name seconds status [remark]
  printf '| %s | %d s%s%s |\n' "$1" "$2" "${4:-}" "$([ "$3" -ne 0 ] && echo ', failed')" >>"$table.new"
}

# Ends a phase started beside: its output, then its row.
finish() {
  local name=$1 phase_status
  wait "${beside_pid[$name]}"
  phase_status=$?
  echo "=== $name (ran beside the phases above)"
  cat "${beside_log[$name]}"
  record "$name" "$(cat "${beside_log[$name]}.seconds" 2>/dev/null || echo 0)" $phase_status " (beside)"
  unset "beside_pid[$name]"
  return $phase_status
}

for entry in "${PHASES[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  if [ "$name" = wait ]; then
    if [ -n "${beside_pid[$command]:-}" ]; then
      finish "$command" || status=$?
      [ $status -eq 0 ] || break
    fi
    continue
  fi
  lane=""
  case $name in beside\ *:*) lane=${name%%:*} lane=${lane#beside } name=${name#*:} ;; esac
  is_wanted "$name" || continue
  if [ -n "$lane" ]; then
    echo "=== $name (beside the phases after it; output when it ends)"
    log="$logs/${name//[^A-Za-z0-9]/_}.log"
    rm -f "$log.seconds" "$log.status"
    beside_log[$name]=$log
    (
      before=${lane_last[$lane]:-}
      if [ -n "$before" ]; then
        while [ ! -e "$before.status" ]; do sleep 1; done
        if [ "$(cat "$before.status")" != 0 ]; then
          echo "not run: the phase before it beside failed"
          echo 1 >"$log.status"
          exit 1
        fi
      fi
      start=$(date +%s%N)
      eval "$command"
      phase_status=$?
      echo $((($(date +%s%N) - start + 500000000) / 1000000000)) >"$log.seconds"
      echo $phase_status >"$log.status"
      exit $phase_status
    ) >"$log" 2>&1 &
    beside_pid[$name]=$!
    lane_last[$lane]=$log
    continue
  fi
  echo "=== $name"
  start=$(date +%s%N)
  eval "$command"
  status=$?
  record "$name" $((($(date +%s%N) - start + 500000000) / 1000000000)) $status
  [ $status -eq 0 ] || break
done
# A phase left beside (a failure above, or only it named) ends before the
# table.
for name in "${!beside_pid[@]}"; do
  finish "$name" || { [ $status -ne 0 ] || status=1; }
done
total=$((($(date +%s%N) - run_start + 500000000) / 1000000000))
{
  echo "| phase | wall time |"
  echo "|---|---|"
  cat "$table.new"
  printf '| all, from start to end | %d s (%d min %d s) |\n' "$total" $((total / 60)) $((total % 60))
} >"$table"
rm -f "$table.new"
echo
cat "$table"
exit $status
