#!/usr/bin/env bash
# LAN scan benchmark: a /24 of namespaces on one bridge (hosts that listen, refuse,
# drop, answer multicast DNS, or carry a hosts-file name), scanned by our scan_lan with
# the application's options and by `nmap -sn -PS80,443,22,445,5353`, each from a cold
# ARP cache, ROUNDS times in turn (plus nmap with -n for reference). Prints the hosts each found and its wall time.
# Needs root. Usage: bench/scan/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
rounds=${2:-3}
# shellcheck source=../../tests/netns/lab.sh
source "$root/tests/netns/lab.sh"
lab_init

if [ ! -x "$build/bench/scan/scan_bench" ]; then
  cmake --build "$build" --target scan_bench >/dev/null
fi
bench=$build/bench/scan/scan_bench
command -v nmap >/dev/null || { echo "nmap is missing (run scripts/setup)" >&2; exit 2; }

# lab_ns runs in a command substitution here, so record its namespaces for cleanup.
sw=$(lab_ns sw)
LAB_NAMESPACES+=("$sw")
ip -n "$sw" link add br0 type bridge
ip -n "$sw" link set br0 up
scan=$(lab_ns scan)
LAB_NAMESPACES+=("$scan")
lab_veth "$scan" eth0 "$sw" p0
ip -n "$sw" link set p0 master br0
lab_addr "$scan" eth0 10.88.0.1/24
etc=/etc/netns/$scan
mkdir -p "$etc"
trap 'rm -rf "$etc"; lab_cleanup' EXIT
printf '127.0.0.1 localhost\n10.88.0.40 printer.lab\n' >"$etc/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$etc/resolv.conf"

# kind:last-octet pairs. listen: port 80 open; refuse: nothing listens;
# drop: answers ARP but its IP replies vanish; mdns: names itself; named: hosts file.
hosts="listen:10 listen:11 listen:12 refuse:20 refuse:21 refuse:22 refuse:23 drop:30 drop:31
named:40 mdns:50 refuse:200 refuse:254"
i=0
for h in $hosts; do
  kind=${h%%:*}
  octet=${h##*:}
  i=$((i + 1))
  ns=$(lab_ns "h$octet")
  LAB_NAMESPACES+=("$ns")
  lab_veth "$ns" eth0 "$sw" "p$i"
  ip -n "$sw" link set "p$i" master br0
  ip -n "$ns" link set eth0 address "$(printf '00:03:93:00:00:%02x' "$octet")"
  lab_addr "$ns" eth0 "10.88.0.$octet/24"
  case $kind in
    listen)
      lab_bg "$ns" /dev/null python3 -c "import socket,time
s=socket.socket(); s.bind(('0.0.0.0', 80)); s.listen(64); time.sleep(3600)" ;;
    drop) ip -n "$ns" route add blackhole 10.88.0.1/32 ;;
    mdns) lab_bg "$ns" /dev/null python3 "$root/components/scan/tests/netns/mdns_responder.py" \
            "10.88.0.$octet" "phone.local" ;;
  esac
done
sleep 1

now_ms() { date +%s%3N; }
for r in $(seq 1 "$rounds"); do
  echo "== round $r"
  ip -n "$scan" neigh flush all
  t0=$(now_ms)
  out=$(lab_exec "$scan" "$bench" 10.88.0.1 255.255.255.0)
  t1=$(now_ms)
  echo "-- scan_lan: $(grep '^hosts' <<<"$out" | cut -d' ' -f2) hosts, $((t1 - t0)) ms (in-process $(grep '^wall_ms' <<<"$out" | cut -d' ' -f2) ms)"
  grep '^  ' <<<"$out"

  ip -n "$scan" neigh flush all
  t0=$(now_ms)
  out=$(lab_exec "$scan" nmap -sn -PS80,443,22,445,5353 -oG - 10.88.0.0/24)
  t1=$(now_ms)
  echo "-- nmap -sn -PS80,443,22,445,5353: $(grep -c 'Status: Up' <<<"$out") hosts, $((t1 - t0)) ms"
  grep 'Status: Up' <<<"$out" | awk '{print "  " $2, $3}'

  # For reference: the same without nmap's own reverse DNS, which waits on the lab's
  # dead resolver.
  ip -n "$scan" neigh flush all
  t0=$(now_ms)
  out=$(lab_exec "$scan" nmap -sn -n -PS80,443,22,445,5353 -oG - 10.88.0.0/24)
  t1=$(now_ms)
  echo "-- nmap -sn -n -PS80,443,22,445,5353: $(grep -c 'Status: Up' <<<"$out") hosts, $((t1 - t0)) ms"
done
