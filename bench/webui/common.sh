# Sourced by the status page bench scripts with $root and $build set: the lab they all
# measure in.
# shellcheck source=../../tests/netns/lab.sh
source "$root/tests/netns/lab.sh"

# bench_lab: builds webui_bench if it is missing and sets up a lab namespace (srv) whose
# pool interface field0 (192.168.99.1/24) is cabled to a second namespace, so nothing
# leaves the lab; config is an empty configuration folder for the bench.
bench_lab() {
  lab_init
  if [ ! -x "$build/bench/webui/webui_bench" ]; then
    cmake --build "$build" --target webui_bench >/dev/null
  fi
  srv=$(lab_ns srv)
  local dev
  dev=$(lab_ns dev)
  lab_veth "$srv" field0 "$dev" eth0
  lab_addr "$srv" field0 192.168.99.1/24
  config=$LAB_SCRATCH/config
  mkdir -p "$config"
}
