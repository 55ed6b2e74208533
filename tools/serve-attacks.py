#!/usr/bin/env python3
"""The attacks on `gaugehost serve` that must not swell it, with the figures
docs/performance.md keeps: for each, what the server answers, its peak
resident size (VmHWM, read from /proc, so the server runs natively here) and
the median time of /api/state asked meanwhile by a client of its own. Each
connection attacks again as soon as it is answered, for 20 s.

    tools/serve-attacks.py [GAUGEHOST] [MODULE]

Starts GAUGEHOST (build/native/host/gaugehost) serving MODULE
(build/native/gauges/rockets.so) anew for each attack, on a free port. The
Windows host under wine, in one wine session (the process that `wine`
becomes is the server's):

    tools/wine-run --session tools/serve-attacks.py \
      "tools/wine-run build/windows/host/gaugehost.exe" dist/rockets.gau
"""
import os
import re
import shlex
import socket
import statistics
import subprocess
import sys
import threading
import time

GAUGEHOST = sys.argv[1] if len(sys.argv) > 1 else "build/native/host/gaugehost"
MODULE = sys.argv[2] if len(sys.argv) > 2 else "build/native/gauges/rockets.so"
SECONDS = 20


def start():
    proc = subprocess.Popen(shlex.split(GAUGEHOST) + ["serve", MODULE, "--port", "0"], stdout=subprocess.PIPE,
                            text=True)
    line = proc.stdout.readline()
    port = int(re.search(r":(\d+)/", line).group(1))
    return proc, port


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    return s


def pour_for(port, head, piece, total, answers, until):
    """Pours again and again until `until`: a server that refuses at once is
    attacked without a pause."""
    while time.time() < until:
        pour(port, head, piece, total, answers)


def pour(port, head, piece, total, answers):
    """Sends head, then piece after piece up to total bytes or until the server
    answers or closes; keeps the first line of the answer."""
    s = connect(port)
    sent = 0
    s.settimeout(SECONDS)
    try:
        s.sendall(head)
        s.setblocking(False)
        while sent < total:
            try:
                sent += s.send(piece)
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                break
            try:
                got = s.recv(256)
                if got or got == b"":
                    answers.append(got.split(b"\r\n")[0].decode() or "closed")
                    return
            except BlockingIOError:
                pass
        s.setblocking(True)
        s.settimeout(10)
        got = s.recv(256)
        answers.append(got.split(b"\r\n")[0].decode() or "closed")
    except OSError as e:
        answers.append(f"closed ({e.__class__.__name__})")
    finally:
        s.close()


def state_times(port, stop, times):
    while not stop.is_set():
        start = time.perf_counter()
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            while s.recv(65536):
                pass
            s.close()
            times.append((time.perf_counter() - start) * 1000)
        except OSError:
            times.append(float("inf"))
        time.sleep(0.05)


def attack(name, connections, head, piece, total):
    proc, port = start()
    time.sleep(1)  # its worker started
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    head = head.replace(b"HOST\r\n", host)
    answers, times = [], []
    stop = threading.Event()
    timer = threading.Thread(target=state_times, args=(port, stop, times))
    timer.start()
    begun = time.time()
    threads = [threading.Thread(target=pour_for, args=(port, head, piece, total, answers, begun + SECONDS))
               for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.time() - begun
    stop.set()
    timer.join()
    peak = peak_kib(proc.pid)
    proc.terminate()
    proc.wait()
    finite = [t for t in times if t != float("inf")]
    median = statistics.median(finite) if finite else float("nan")
    kinds = sorted(set(answers))
    print(f"| {name} | {connections} | {', '.join(kinds)} | {len(answers)} in {took:.0f} s | {peak / 1024:.0f} MiB | {median:.1f} ms |")
    sys.stdout.flush()


def main():
    print("| attack | connections | answer | requests | server's peak resident size | state median meanwhile |")
    print("|---|---|---|---|---|---|")
    mb = 1 << 20
    line = b"a" * 65536
    attack("a request line that never ends", 1, b"GET /", line, 256 * mb)
    attack("a request line that never ends", 64, b"GET /", line, 64 * mb)
    attack("a header line that never ends", 32, b"GET / HTTP/1.1\r\nHOST\r\nX-Long: ", line, 64 * mb)
    attack("a chunked body of 1 GB", 1,
           b"POST /api/set?359=1 HTTP/1.1\r\nHOST\r\nX-Gaugehost: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
           b"10000\r\n" + line + b"\r\n", 1024 * mb)
    attack("a POST of 1 GB without a length", 1,
           b"POST /api/set?359=1 HTTP/1.1\r\nHOST\r\nX-Gaugehost: 1\r\nConnection: close\r\n\r\n", line, 1024 * mb)
    attack("a Content-Length of 100 MB", 1,
           b"POST /api/set?359=1 HTTP/1.1\r\nHOST\r\nX-Gaugehost: 1\r\nContent-Length: 104857600\r\n\r\n",
           line, 100 * mb)


if __name__ == "__main__":
    main()
