#!/usr/bin/env bash
# Status page drain benchmark: the core in a lab namespace with DHCP stopped, so every
# status collection runs the fail-safe probe (0.8 s) under the state lock. For BURST
# seconds, CLIENTS impatient clients each send a status request, wait up to 0.2 s and give
# up (close); then REAL requests are sent one after another, each waited for up to
# 120 s. Prints how many burst requests were answered and each real request's time.
# Needs root. Usage: bench/webui/burst.sh [BUILD_DIR] [BURST] [CLIENTS] [REAL]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
burst=${2:-20}
clients=${3:-20}
real=${4:-10}
# shellcheck source=common.sh
source "$root/bench/webui/common.sh"
bench_lab

coproc BENCH { ip netns exec "$srv" env XDG_CONFIG_HOME="$config" "$build/bench/webui/webui_bench" field0 192.168.99.1 stopped; }
LAB_PIDS+=("$BENCH_PID")
read -r -t 60 first <&"${BENCH[0]}" || { echo "the bench server did not start" >&2; exit 1; }
url=${first#url }
echo "status server $url, DHCP stopped; ${burst}s burst of $clients clients giving up after 0.2 s, then $real real requests"
lab_exec "$srv" python3 - "$url" "$burst" "$clients" "$real" <<'PY'
import socket, sys, threading, time, urllib.parse
url, burst, clients, real = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
give_up = 0.2
u = urllib.parse.urlparse(url)
req = f"GET /api/status HTTP/1.1\r\nHost: {u.hostname}:{u.port}\r\n\r\n".encode()

def ask(patience):
    s = socket.create_connection((u.hostname, u.port))
    s.settimeout(patience)
    try:
        s.sendall(req)
        head = s.recv(64)
        return head[9:12].decode() if head.startswith(b"HTTP/1.1 ") else "closed"
    except OSError:
        return "no answer"
    finally:
        s.close()

sent = answered = 0
lock = threading.Lock()
end = time.monotonic() + burst
def impatient():
    global sent, answered
    while time.monotonic() < end:
        ok = ask(give_up) == "200"
        with lock:
            sent += 1
            answered += ok
threads = [threading.Thread(target=impatient) for _ in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
print(f"burst: {sent} requests, {answered} answered within {give_up} s")
times = []
for _ in range(real):
    t0 = time.monotonic()
    got = ask(120.0)
    times.append(f"{time.monotonic() - t0:.2f}" if got == "200" else f"{got} after {time.monotonic() - t0:.2f}")
print("real requests after the burst (s): " + ", ".join(times))
PY
