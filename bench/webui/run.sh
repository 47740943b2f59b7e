#!/usr/bin/env bash
# Status server load benchmark: the core in a namespace of its own with a veth as the
# pool interface (the far end in a second namespace, so nothing leaves the lab), the
# DHCP server running, and wrk on /api/status over 1, 16 and 64 keep-alive connections
# for SECONDS each. Prints wrk's requests/s, latency percentiles and errors, and how
# long a command waited for the state lock meanwhile.
# Needs root. Usage: bench/webui/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
seconds=${2:-10}
# shellcheck source=common.sh
source "$root/bench/webui/common.sh"
command -v wrk >/dev/null || { echo "wrk is missing (run scripts/setup)" >&2; exit 2; }
bench_lab

coproc BENCH { ip netns exec "$srv" env XDG_CONFIG_HOME="$config" "$build/bench/webui/webui_bench" field0 192.168.99.1; }
LAB_PIDS+=("$BENCH_PID")
read -r -t 30 first <&"${BENCH[0]}" || { echo "the bench server did not start" >&2; exit 1; }
url=${first#url }
echo "status server $url, DHCP running; wrk ${seconds}s per run"
printf '%5s %9s %9s %9s %9s %9s %s\n' conns requests req/s p50 p99 errors "lock waits of a command"
for conns in 1 16 64; do
  threads=$((conns < 4 ? conns : 4))
  echo begin >&"${BENCH[1]}"
  out=$(lab_exec "$srv" wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency "$url/api/status")
  echo end >&"${BENCH[1]}"
  read -r -t 10 lock <&"${BENCH[0]}"
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  sock=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  printf '%5s %9s %9s %9s %9s %9s %s\n' "$conns" "$requests" "$rps" "$p50" "$p99" "$((${non2xx:-0} + ${sock:-0}))" \
    "${lock#lock waits }"
done
