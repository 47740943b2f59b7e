#!/usr/bin/env bash
# Clients at a fixed rate against our zantry-bench-server, measured with Kea's perfdhcp
# on the topology of compare.sh (pool 192.168.99.10-.250). perfdhcp's clients do not
# answer ARP, so a server that asks the cable before it offers a new address waits its
# whole check for each of them.
#
#   bench/dhcp/new_clients.sh [runs, default 3] [clients, default 200] [rate, default 1000] [seconds, default 10]
#
# Each run starts a fresh server (an empty lease table) and sends DORA exchanges at
# `rate` a second for `seconds` from `clients` hardware addresses: each client is new at
# its first DISCOVER and known after. (A /24 pool cannot hold new clients at 1,000 a
# second for long: each held for a 500 ms check, 241 addresses last a quarter second.)
# Prints the exchanges completed, the server's CPU time per completed exchange (all its
# threads, from the scheduler's nanosecond counters) and, from a capture on perfdhcp's
# side, the DISCOVER-to-OFFER delay of each client's first DISCOVER (median, maximum).
# Needs root and tcpdump; everything runs inside namespaces of its own.
#
# BENCH_LOG_DIR=folder keeps perfdhcp's reports there. BENCH_SERVER=path runs that
# zantry-bench-server instead of building one (an older build, for a before and after).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
source bench/dhcp/common.sh
runs=${1:-3}
clients=${2:-200}
rate=${3:-1000}
secs=${4:-10}

for tool in /usr/sbin/perfdhcp /usr/bin/tcpdump; do
  [ -x "$tool" ] || { echo "missing $tool (run scripts/setup)" >&2; exit 2; }
done

if [ -n "${BENCH_SERVER:-}" ]; then
  ours_bin=$(realpath "$BENCH_SERVER")
else
  bench_build
fi

bench_lab

stop_ours() {
  kill -TERM "$OURS_PID" 2>/dev/null || true
  wait "$OURS_PID" 2>/dev/null || true
}

# CPU time of every thread of the server so far, in nanoseconds.
cpu_ns() { cat /proc/"$OURS_PID"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }

# run NAME: a fresh server, perfdhcp against it with a capture beside; adds its
# DISCOVERs, ACKs and the server's CPU meanwhile to the totals.
sent=0 acked=0 cpu=0
run() {
  local name=$1 out before after dump
  out="$LAB_SCRATCH/perf-$name.txt"
  dump="$LAB_SCRATCH/$name.pcap"
  start_ours
  lab_bg "$cli" "$LAB_SCRATCH/tcpdump-$name.log" /usr/bin/tcpdump -i cli0 -n -U -s 400 -w "$dump" udp port 67 or udp port 68
  local capture=${LAB_PIDS[-1]}
  for _ in $(seq 100); do grep -q "listening on" "$LAB_SCRATCH/tcpdump-$name.log" && break; sleep 0.05; done
  before=$(cpu_ns)
  (cd "$LAB_SCRATCH" && ip netns exec "$cli" /usr/sbin/perfdhcp -4 -l 192.168.99.255 -L 68 -r "$rate" \
    -R "$clients" -p "$secs" -W 1000000 192.168.99.1 >"$out" 2>&1) || true
  after=$(cpu_ns)
  kill -INT "$capture" 2>/dev/null || true
  wait "$capture" 2>/dev/null || true
  stop_ours
  cpu=$((cpu + after - before))
  sent=$((sent + $(awk '/^\*\*\*Statistics for: DISCOVER-OFFER/ {f = 1} f && /^sent packets:/ {print $3; exit}' "$out")))
  acked=$((acked + $(awk '/^\*\*\*Statistics for: REQUEST-ACK/ {f = 1} f && /^received packets:/ {print $3; exit}' "$out")))
  first_offer_delays "$dump" >>"$LAB_SCRATCH/delays"
}

# Milliseconds from each client's first DISCOVER to the OFFER for it, one a line; "none"
# for a first DISCOVER never offered.
first_offer_delays() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
little = data[:4] == b"\xd4\xc3\xb2\xa1"
endian = "<" if little else ">"
first, offers, at = {}, {}, 24
while at + 16 <= len(data):
    sec, usec, caplen, _ = struct.unpack(endian + "IIII", data[at:at + 16])
    frame = data[at + 16:at + 16 + caplen]
    at += 16 + caplen
    t = sec + usec / 1e6
    if len(frame) < 14 + 20 + 8 + 240 or frame[12:14] != b"\x08\x00":
        continue
    ip = 14 + (frame[14] & 0x0F) * 4
    dhcp = frame[ip + 8:]
    xid, chaddr, kind, o = dhcp[4:8], dhcp[28:34], None, 240
    while o + 2 <= len(dhcp) and dhcp[o] != 255:
        if dhcp[o] == 0:
            o += 1
            continue
        if dhcp[o] == 53:
            kind = dhcp[o + 2]
        o += 2 + dhcp[o + 1]
    if kind == 1 and chaddr not in first:
        first[chaddr] = (xid, t)
    elif kind == 2 and xid not in offers:
        offers[xid] = t
for xid, t in first.values():
    print("%.3f" % ((offers[xid] - t) * 1000) if xid in offers else "none")
PY
}

echo "perfdhcp at $rate exchanges/s for $secs s from $clients clients, $runs runs"
for i in $(seq "$runs"); do run "run-$i"; done
awk -v s="$sent" -v a="$acked" -v c="$cpu" 'BEGIN {
  printf "  %d sent, %d completed (%.2f %%), %.1f us CPU per completed exchange\n",
    s, a, (s > 0 ? 100 * a / s : 0), (a > 0 ? c / a / 1000 : 0) }'
grep -v none "$LAB_SCRATCH/delays" | sort -n | awk -v never="$(grep -c none "$LAB_SCRATCH/delays" || true)" '
  {d[NR] = $1} END {
    printf "  OFFER delay of a new client: median %.1f ms, maximum %.1f ms (%d clients, %d never offered)\n",
      d[int((NR + 1) / 2)], d[NR], NR, never }'

if [ -n "${BENCH_LOG_DIR:-}" ]; then
  mkdir -p "$BENCH_LOG_DIR"
  cp "$LAB_SCRATCH"/perf-*.txt "$BENCH_LOG_DIR"/ 2>/dev/null || true
fi
