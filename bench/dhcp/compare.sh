#!/usr/bin/env bash
# Completed DORA exchanges per second, measured with Kea's perfdhcp in one run on one
# two-namespace topology and one pool (192.168.99.0/24, range .10-.250, router and DNS
# .1, one hour): our zantry-bench-server, dnsmasq (--no-ping) and kea-dhcp4 (memfile,
# not persisted). Then our server again, at the rate Kea sustained, for its drops.
# Prints each rate and drop count, our rate as a ratio to each peer, and our server's
# resident memory. Needs root; everything runs inside namespaces of its own.
#
#   bench/dhcp/compare.sh [seconds per run, default 10] [clients, default 200]
#
# BENCH_LOG_DIR=folder keeps perfdhcp's full reports and the servers' logs there.
#
# perfdhcp always acts as a relay: giaddr is its own address, and it listens there.
# Kea and dnsmasq answer a relay at giaddr:67; our server answers every request like a
# local one, to the subnet broadcast :68. The client side therefore holds the pool's
# broadcast address 192.168.99.255, so both kinds of answer reach perfdhcp; only its
# listening port differs (-L 68 for ours).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
secs=${1:-10}
clients=${2:-200}

for tool in /usr/sbin/perfdhcp /usr/sbin/dnsmasq /usr/sbin/kea-dhcp4; do
  [ -x "$tool" ] || { echo "missing $tool (run scripts/setup)" >&2; exit 2; }
done

source bench/dhcp/common.sh
bench_build
bench_lab
# Answers from Kea go to giaddr; keep the neighbour entry out of the measurement.
ip netns exec "$srv" ping -c 1 -W 1 -b 192.168.99.255 >/dev/null 2>&1 || true

stop_server() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# run_perf NAME PORT [extra perfdhcp args...]: sets RATE and DROPS.
run_perf() {
  local name=$1 port=$2 out
  shift 2
  out="$LAB_SCRATCH/perf-$name.txt"
  (cd "$LAB_SCRATCH" && ip netns exec "$cli" /usr/sbin/perfdhcp -4 -l 192.168.99.255 -L "$port" \
    -R "$clients" -p "$secs" "$@" 192.168.99.1 >"$out" 2>&1) || true
  RATE=$(awk '/^Rate:/ {print $2; exit}' "$out")
  DROPS=$(awk '/^drops:/ {s += $2} END {print s + 0}' "$out")
  if [ -z "$RATE" ]; then
    echo "perfdhcp against $name failed:" >&2
    cat "$out" >&2
    RATE=0
  fi
}

declare -A rate drops

# UDP datagrams the kernel dropped for a full receive buffer, in a namespace so far.
rcvbuf_errors() { ip netns exec "$1" nstat -az UdpRcvbufErrors 2>/dev/null | awk '/UdpRcvbufErrors/ {print $2 + 0}'; }

# Ours, as fast as perfdhcp can send.
start_ours
run_perf ours 68
rate[ours]=$RATE drops[ours]=$DROPS
rss_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$OURS_PID/status")
stop_server "$OURS_PID"

# dnsmasq: DHCP only, leases in memory.
lab_bg "$srv" "$LAB_SCRATCH/dnsmasq.log" /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null \
  --port=0 --no-ping --user=root --group=root --interface=srv0 --bind-interfaces --dhcp-authoritative \
  --dhcp-range=192.168.99.10,192.168.99.250,255.255.255.0,1h --dhcp-option=3,192.168.99.1 \
  --dhcp-option=6,192.168.99.1 --leasefile-ro --quiet-dhcp --pid-file="$LAB_SCRATCH/dnsmasq.pid" \
  --log-facility="$LAB_SCRATCH/dnsmasq.syslog"
pid=${LAB_PIDS[-1]}
wait_port67
run_perf dnsmasq 67
rate[dnsmasq]=$RATE drops[dnsmasq]=$DROPS
stop_server "$pid"

# kea-dhcp4: memfile, not persisted; its lock and pid files in the scratch folder. Raw
# sockets (its default): its UDP socket cannot send to the broadcast giaddr.
cat >"$LAB_SCRATCH/kea.json" <<JSON
{ "Dhcp4": {
  "interfaces-config": { "interfaces": [ "srv0" ], "dhcp-socket-type": "raw" },
  "lease-database": { "type": "memfile", "persist": false },
  "valid-lifetime": 3600,
  "subnet4": [ { "id": 1, "subnet": "192.168.99.0/24",
    "pools": [ { "pool": "192.168.99.10 - 192.168.99.250" } ],
    "option-data": [ { "name": "routers", "data": "192.168.99.1" },
                     { "name": "domain-name-servers", "data": "192.168.99.1" } ] } ],
  "loggers": [ { "name": "kea-dhcp4", "output_options": [ { "output": "stdout" } ], "severity": "WARN" } ]
} }
JSON
KEA_LOCKFILE_DIR=$LAB_SCRATCH KEA_PIDFILE_DIR=$LAB_SCRATCH \
  lab_bg "$srv" "$LAB_SCRATCH/kea.log" /usr/sbin/kea-dhcp4 -c "$LAB_SCRATCH/kea.json"
pid=${LAB_PIDS[-1]}
wait_port67
run_perf kea 67
rate[kea]=$RATE drops[kea]=$DROPS
stop_server "$pid"

# Ours again, at the rate Kea sustained.
kea_rate=$(awk -v r="${rate[kea]}" 'BEGIN {printf "%d", r}')
if [ "$kea_rate" -gt 0 ]; then
  start_ours
  srv_before=$(rcvbuf_errors "$srv") cli_before=$(rcvbuf_errors "$cli")
  # -W: answers still on their way when the period ends are waited for, not counted as drops.
  run_perf ours-at-kea-rate 68 -r "$kea_rate" -W 500000
  rate[ours_at_kea]=$RATE drops[ours_at_kea]=$DROPS
  srv_overflow=$(($(rcvbuf_errors "$srv") - srv_before)) cli_overflow=$(($(rcvbuf_errors "$cli") - cli_before))
  stop_server "$OURS_PID"
fi

if [ -n "${BENCH_LOG_DIR:-}" ]; then
  mkdir -p "$BENCH_LOG_DIR"
  cp "$LAB_SCRATCH"/perf-*.txt "$LAB_SCRATCH"/*.log "$BENCH_LOG_DIR"/ 2>/dev/null || true
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "perfdhcp: ${secs} s per run, ${clients} clients, as fast as each server answers"
printf '  %-22s %10.1f DORA/s  drops %s\n' "zantry-bench-server" "${rate[ours]}" "${drops[ours]}"
printf '  %-22s %10.1f DORA/s  drops %s\n' "dnsmasq" "${rate[dnsmasq]}" "${drops[dnsmasq]}"
printf '  %-22s %10.1f DORA/s  drops %s\n' "kea-dhcp4" "${rate[kea]}" "${drops[kea]}"
if [ -n "${rate[ours_at_kea]:-}" ]; then
  printf '  %-22s %10.1f DORA/s  drops %s (offered %s/s)\n' "zantry at Kea's rate" "${rate[ours_at_kea]}" \
    "${drops[ours_at_kea]}" "$kea_rate"
  echo "  (receive-buffer overflows in that run: server side $srv_overflow, perfdhcp side $cli_overflow)"
fi
echo "ratio ours/dnsmasq: $(ratio "${rate[ours]}" "${rate[dnsmasq]}")"
echo "ratio ours/kea-dhcp4: $(ratio "${rate[ours]}" "${rate[kea]}")"
echo "zantry-bench-server peak resident memory: $((rss_kib / 1024)).$(((rss_kib % 1024) * 10 / 1024)) MiB (${rss_kib} KiB)"
