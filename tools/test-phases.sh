#!/bin/bash
# make test: every phase of the test run in turn, each timed, and at the end
# a table of their wall times (also kept in build/test-phases.txt), to see
# where the run's time goes before cutting it. Stops at the first phase that
# fails, after printing the table so far.
#
#   tools/test-phases.sh [PHASE...]   only the phases named (see the list)
set -uo pipefail
cd "$(dirname "$0")/.."

WINE_RUN=./tools/wine-run
EXE=build/windows/host/gaugehost.exe

# name | command. A phase may use what an earlier one built. The suites run
# on both cores, but on the emulated Pentium II: there every process runs
# through QEMU, where a suite once crashed on leaving after its tests had
# passed while another ran beside it. Under wine a suite's process was once
# held some 50 s by a helper of wine's keeping its output pipe, well within
# each suite's 900 s.
PHASES=(
  "packages|./tools/install-deps.sh test && ./tools/i386-support \$I386_FLAG"
  "build windows|cmake --preset windows >/dev/null && cmake --build --preset windows"
  "check dist|$WINE_RUN --session $WINE_RUN $EXE check --only-failed dist/*.gau"
  "build native|cmake --preset native >/dev/null && cmake --build --preset native"
  "suite native|ctest --preset native -j2"
  "build sanitized|cmake --preset native-asan >/dev/null && cmake --build --preset native-asan"
  "suite sanitized|ctest --preset native-asan -j2"
  "fuzz smoke|./fuzz/run.sh \${FUZZ_SMOKE_SECONDS:-5}"
  "suite windows (wine)|$WINE_RUN --session ctest --preset windows -j2"
  "suite windows (Pentium II)|./tools/no-sse-run $WINE_RUN --session ctest --preset windows -E \"\$NO_MODULE_CODE\""
  "browser|(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error) && node tests/browser/serve.test.mjs build/native/host/gaugehost build/native/gauges build/native/fixtures && $WINE_RUN --session node tests/browser/serve.test.mjs $WINE_RUN $EXE dist build/windows/fixtures"
  "release|./tools/install-deps.sh release && GAUGE_RELEASE_FILES=required ctest --preset native -R '^Release' && ./tests/release_reproducible.sh && ./tests/release_fresh_wine.sh build/release-test/out-one/gauges-*-windows-x86.zip"
)

# The suites the emulated Pentium II leaves out: they run neither a module's
# code nor the host's floating-point drawing (requests, access rules, file
# readers, the release's facts), so no instruction of theirs
# can tell that processor from this one; the run on this processor keeps
# them. Every suite that loads a module, draws or measures the processor
# runs on both.
NO_MODULE_CODE='^(ServeConnections|ServeAccess|ServeRequestHead|PanelFile|PeFile|VersionInfo|BitmapDecode|ReleaseVersion|ReleaseImports)$'
export NO_MODULE_CODE

I386_FLAG=""
[ "${I386:-}" = emulate ] && I386_FLAG=--emulate
export I386_FLAG

wanted=("$@")
table=build/test-phases.txt
mkdir -p build
: >"$table.new"
total=0
status=0
for entry in "${PHASES[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  if [ ${#wanted[@]} -gt 0 ]; then
    found=0
    for w in "${wanted[@]}"; do [ "$w" = "$name" ] && found=1; done
    [ $found = 1 ] || continue
  fi
  echo "=== $name"
  start=$(date +%s%N)
  eval "$command"
  status=$?
  seconds=$((($(date +%s%N) - start + 500000000) / 1000000000))
  total=$((total + seconds))
  printf '| %s | %d s |%s\n' "$name" "$seconds" "$([ $status -ne 0 ] && echo ' failed')" >>"$table.new"
  [ $status -eq 0 ] || break
done
{
  echo "| phase | wall time |"
  echo "|---|---|"
  cat "$table.new"
  printf '| all | %d s (%d min %d s) |\n' "$total" $((total / 60)) $((total % 60))
} >"$table"
rm -f "$table.new"
echo
cat "$table"
exit $status
