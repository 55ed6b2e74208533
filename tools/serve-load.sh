#!/bin/bash
# The live panel's server under load: Debian's `wrk` asks for the state and
# sends sets with 16 and 64 connections, then 40 slow clients each send a
# request line and a header line a second while the page asks for the state.
# Prints a Markdown table of requests/s and mean and p99 latency, and the
# page's slowest answer among the slow clients (docs/performance.md).
#
#   tools/serve-load.sh native  [GAUGEHOST]   the native host (build/native)
#   tools/serve-load.sh windows [GAUGEHOST]   the Windows host under wine
#
# SECONDS_EACH (10) is each wrk run's length, PORT (8471) the server's port.
# Outside `make test`; wrk is installed with apt when it is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

build=${1:-native}
SECONDS_EACH=${SECONDS_EACH:-10}
PORT=${PORT:-8471}
base="http://127.0.0.1:$PORT"

case "$build" in
  native)
    program=(${2:-build/native/host/gaugehost})
    modules=(build/native/gauges/*.so)
    ;;
  windows)
    # One wineserver for the run, stopped with everything it ran at the end.
    if [ -z "${WINE_RUN_SESSION:-}" ]; then exec ./tools/wine-run --session "$0" "$@"; fi
    program=(./tools/wine-run "${2:-build/windows/host/gaugehost.exe}")
    modules=(dist/*.gau)
    ;;
  *)
    echo "usage: tools/serve-load.sh native|windows [GAUGEHOST]" >&2
    exit 2
    ;;
esac

if ! command -v wrk >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends wrk >/dev/null
  else
    echo "wrk is missing: sudo apt-get install wrk" >&2
    exit 2
  fi
fi

work=$(mktemp -d)
server=""
drippers=""
cleanup() {
  [ -n "$drippers" ] && kill "$drippers" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"${program[@]}" serve "${modules[@]}" --port "$PORT" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 600); do
  curl -fs -o /dev/null "$base/api/state" && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.2
done
curl -fs -o /dev/null "$base/api/state" || { echo "the server did not answer" >&2; exit 1; }

# A set as the page sends it: its header, an empty body of length 0, the
# value changing each time (a token the gauges read, so that they draw).
cat >"$work/set.lua" <<'EOF'
local n = 0
wrk.method = "POST"
wrk.headers["X-Gaugehost"] = "1"
wrk.headers["Content-Type"] = "text/plain"
request = function()
  n = n + 1
  return wrk.format(nil, "/api/set?359=" .. (n % 100), nil, "")
end
EOF

# "12.34ms" or "1.20s" or "800.00us" in milliseconds.
to_ms() {
  awk -v t="$1" 'BEGIN {
    v = t + 0
    if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v = v; else if (t ~ /s$/) v *= 1000; else if (t ~ /m$/) v *= 60000
    printf "%.2f", v }'
}

echo "| $build | connections | requests/s | mean latency (ms) | p99 latency (ms) |"
echo "|---|---:|---:|---:|---:|"
for what in state set; do
  for connections in 16 64; do
    if [ "$what" = state ]; then
      args=("$base/api/state")
    else
      args=(-s "$work/set.lua" "$base")
    fi
    wrk -t2 -c"$connections" -d"${SECONDS_EACH}s" --timeout 10s --latency "${args[@]}" >"$work/wrk.txt" 2>&1
    rate=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.txt")
    mean=$(to_ms "$(awk '$1 == "Latency" {print $2; exit}' "$work/wrk.txt")")
    p99=$(to_ms "$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")")
    errors=$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' "$work/wrk.txt")
    echo "| $what | $connections | $rate | $mean | $p99 |${errors:+ $errors}"
  done
done

# 40 slow clients: each a request line, then a header line a second, for
# 12 s, while the page asks for the state once a second.
cat >"$work/drip.py" <<'EOF'
import socket, sys, time
port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    held.append(s)
end = time.time() + seconds
line = 0
while time.time() < end:
    time.sleep(1)
    line += 1
    for s in list(held):
        try:
            s.sendall(b"X-Line-%d: 1\r\n" % line)
        except OSError:
            held.remove(s)
            try:
                s = socket.create_connection(("127.0.0.1", port))
                s.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                held.append(s)
            except OSError:
                pass
EOF
python3 "$work/drip.py" "$PORT" 40 14 &
drippers=$!
sleep 2
slowest=0
failed=0
for _ in $(seq 10); do
  took=$(curl -s -o /dev/null -m 60 -w '%{http_code} %{time_total}' "$base/api/state" || true)
  [ "${took%% *}" = 200 ] || failed=$((failed + 1))
  slowest=$(awk -v a="$slowest" -v b="${took##* }" 'BEGIN { print (b > a ? b : a) }')
  sleep 1
done
kill "$drippers" 2>/dev/null || true
echo
echo "40 slow clients: slowest of 10 state requests $(awk -v s="$slowest" 'BEGIN { printf "%.3f", s }') s, $failed unanswered"
