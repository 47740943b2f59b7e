# Sourced by the DHCP bench scripts, from the repository root with $root set: the
# release build of our server and the two-namespace cable they all measure on.
source tests/netns/lab.sh

# bench_build: builds zantry-bench-server in build/bench and sets ours_bin.
bench_build() {
  local build=build/bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target zantry-bench-server >/dev/null
  ours_bin="$root/$build/bench/dhcp/zantry-bench-server"
}

# bench_lab: namespaces $srv (srv0, 192.168.99.1) and $cli (cli0) on one veth. The
# client side holds the subnet broadcast, where our answers go and perfdhcp listens.
bench_lab() {
  lab_init
  srv=$(lab_ns server)
  cli=$(lab_ns client)
  lab_veth "$srv" srv0 "$cli" cli0
  lab_addr "$srv" srv0 192.168.99.1/24
  lab_addr "$cli" cli0 192.168.99.255/24
}

wait_port67() {
  for _ in $(seq 100); do
    ip netns exec "$srv" ss -Hlun 'sport = :67' | grep -q . && return 0
    sleep 0.05
  done
  echo "server did not bind port 67" >&2
  return 1
}

# start_ours: our server on srv0, serving the pool; sets OURS_PID once it listens.
start_ours() {
  lab_bg "$srv" "$LAB_SCRATCH/ours.log" "$ours_bin" --interface srv0 --server-ip 192.168.99.1 \
    --subnet-mask 255.255.255.0 --range-start 192.168.99.10 --range-end 192.168.99.250 \
    --gateway 192.168.99.1 --dns 192.168.99.1 --lease-secs 3600
  OURS_PID=${LAB_PIDS[-1]}
  wait_port67
}
