#!/usr/bin/env bash
# New clients at a fixed rate against our zantry-bench-server, measured with Kea's
# perfdhcp on the topology of compare.sh (pool 192.168.99.10-.250). perfdhcp's clients
# do not answer ARP, so a server that asks the cable before it offers a new address waits
# its whole check for each of them.
#
#   bench/dhcp/new_clients.sh [rounds, default 5] [clients per round, default 200] [rate, default 1000]
#
# Each round starts a fresh server (an empty lease table) and sends `clients` DORA
# exchanges at `rate` a second, each from a hardware address not seen before. Then one
# mixed run: 10 s at `rate` from 200 clients, new at their first exchange and known after.
# Prints the exchanges completed, the server's CPU time per completed exchange (all its
# threads, from the scheduler's nanosecond counters) and the DISCOVER-to-OFFER delay
# (median and maximum) of the new clients. Needs root; everything runs inside
# namespaces of its own.
#
# BENCH_LOG_DIR=folder keeps perfdhcp's reports there. BENCH_SERVER=path runs that
# zantry-bench-server instead of building one (an older build, for a before and after).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
rounds=${1:-5}
clients=${2:-200}
rate=${3:-1000}

[ -x /usr/sbin/perfdhcp ] || { echo "missing /usr/sbin/perfdhcp (run scripts/setup)" >&2; exit 2; }

if [ -n "${BENCH_SERVER:-}" ]; then
  ours_bin=$(realpath "$BENCH_SERVER")
else
  build=build/bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target zantry-bench-server >/dev/null
  ours_bin="$root/$build/bench/dhcp/zantry-bench-server"
fi

source tests/netns/lab.sh
lab_init
srv=$(lab_ns server)
cli=$(lab_ns client)
lab_veth "$srv" srv0 "$cli" cli0
lab_addr "$srv" srv0 192.168.99.1/24
# As in compare.sh: our answers go to the subnet broadcast, which perfdhcp holds.
lab_addr "$cli" cli0 192.168.99.255/24

wait_port67() {
  for _ in $(seq 100); do
    ip netns exec "$srv" ss -Hlun 'sport = :67' | grep -q . && return 0
    sleep 0.05
  done
  echo "server did not bind port 67" >&2
  return 1
}

start_ours() {
  lab_bg "$srv" "$LAB_SCRATCH/ours.log" "$ours_bin" --interface srv0 --server-ip 192.168.99.1 \
    --subnet-mask 255.255.255.0 --range-start 192.168.99.10 --range-end 192.168.99.250 \
    --gateway 192.168.99.1 --dns 192.168.99.1 --lease-secs 3600
  OURS_PID=${LAB_PIDS[-1]}
  wait_port67
}

stop_ours() {
  kill -TERM "$OURS_PID" 2>/dev/null || true
  wait "$OURS_PID" 2>/dev/null || true
}

# CPU time of every thread of the server so far, in nanoseconds.
cpu_ns() { cat /proc/"$OURS_PID"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }

# perf NAME ARGS...: runs perfdhcp; adds its DISCOVERs, ACKs and DO delays (ms, one a
# line, to $LAB_SCRATCH/delays-NAME) and the server's CPU meanwhile to the totals.
sent=0 acked=0 cpu=0
perf() {
  local name=$1 out before after
  shift
  out="$LAB_SCRATCH/perf-$name.txt"
  before=$(cpu_ns)
  (cd "$LAB_SCRATCH" && ip netns exec "$cli" /usr/sbin/perfdhcp -4 -l 192.168.99.255 -L 68 -r "$rate" \
    -W 2500000 -x t "$@" 192.168.99.1 >"$out" 2>&1) || true
  after=$(cpu_ns)
  cpu=$((cpu + after - before))
  sent=$((sent + $(awk '/^\*\*\*Statistics for: DISCOVER-OFFER/ {f = 1} f && /^sent packets:/ {print $3; exit}' "$out")))
  acked=$((acked + $(awk '/^\*\*\*Statistics for: REQUEST-ACK/ {f = 1} f && /^received packets:/ {print $3; exit}' "$out")))
  awk '/^\*\*\*Timestamps for packets: DISCOVER-OFFER/ {f = 1; next} /^\*\*\*/ {f = 0}
       f && /^sent \/ received:/ && $6 != "" {printf "%.3f\n", ($6 - $4) * 1000}' "$out" >>"$LAB_SCRATCH/delays-$name"
}

report() {
  local what=$1 delays=$2
  awk -v s="$sent" -v a="$acked" -v c="$cpu" -v w="$what" 'BEGIN {
    printf "  %-28s %6d sent, %6d completed (%.2f %%), %.1f us CPU per completed exchange\n",
      w, s, a, (s > 0 ? 100 * a / s : 0), (a > 0 ? c / a / 1000 : 0) }'
  if [ -n "$delays" ] && [ -s "$delays" ]; then
    sort -n "$delays" | awk '{d[NR] = $1} END {
      printf "  %-28s median %.1f ms, maximum %.1f ms (%d offers)\n", "OFFER delay, new clients",
        d[int((NR + 1) / 2)], d[NR], NR }'
  fi
}

echo "perfdhcp at $rate exchanges/s"
for i in $(seq "$rounds"); do
  start_ours
  # -R far above -n: each exchange comes from an address the server has not seen.
  perf "new-$i" -R 1000000 -n "$clients"
  cat "$LAB_SCRATCH/delays-new-$i" >>"$LAB_SCRATCH/delays-new"
  stop_ours
done
report "new clients ($rounds x $clients)" "$LAB_SCRATCH/delays-new"

sent=0 acked=0 cpu=0
start_ours
perf mixed -R 200 -p 10
stop_ours
report "200 clients for 10 s" ""

if [ -n "${BENCH_LOG_DIR:-}" ]; then
  mkdir -p "$BENCH_LOG_DIR"
  cp "$LAB_SCRATCH"/perf-*.txt "$BENCH_LOG_DIR"/ 2>/dev/null || true
fi
