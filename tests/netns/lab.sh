# Network lab for shell tests and scripts. Source it, then:
#   lab_init                       refuses without root; cleans up on exit, error or interrupt
#   ns=$(lab_ns server)            a namespace with loopback up (full unique name echoed)
#   lab_veth NS_A IF_A NS_B IF_B   a veth pair, created inside NS_A, both ends up
#   lab_addr NS IF CIDR [extra...] an address (e.g. valid_lft 30)
#   lab_exec NS CMD...             runs CMD inside NS
#   lab_bg NS LOG CMD...           starts CMD inside NS in the background (killed at cleanup)
# Nothing is ever created in, or changed on, the caller's own namespace.

LAB_PREFIX="zt$$-sh"
LAB_PIDS=()

lab_init() {
  if [ "$(id -u)" != 0 ]; then
    echo "lab: needs root (network namespaces)" >&2
    exit 2
  fi
  command -v ip >/dev/null || { echo "lab: iproute2 is missing (run scripts/setup)" >&2; exit 2; }
  LAB_SCRATCH=$(mktemp -d /tmp/zantry-lab-XXXXXX)
  trap lab_cleanup EXIT
  trap 'exit 130' INT TERM
  lab_sweep
}

# Removes namespaces of earlier runs whose creator is gone.
lab_sweep() {
  local name pid
  for name in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$name" in
      zt[0-9]*-*)
        pid=${name#zt}; pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null || ip netns delete "$name" 2>/dev/null || true
        ;;
    esac
  done
}

lab_cleanup() {
  local pid ns
  for pid in "${LAB_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.1
  for pid in "${LAB_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  # By prefix: lab_ns usually runs in a command substitution, so no list of its own survives.
  for ns in $(ip netns list 2>/dev/null | awk -v p="$LAB_PREFIX-" 'index($1, p) == 1 {print $1}'); do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
  [ -n "${LAB_SCRATCH:-}" ] && rm -rf "$LAB_SCRATCH"
}

lab_ns() {
  local name="$LAB_PREFIX-$1"
  ip netns add "$name"
  ip -n "$name" link set lo up
  echo "$name"
}

lab_veth() {
  ip -n "$1" link add "$2" type veth peer name "$4" netns "$3"
  ip -n "$1" link set "$2" up
  ip -n "$3" link set "$4" up
}

lab_addr() {
  local ns=$1 dev=$2 cidr=$3
  shift 3
  ip -n "$ns" addr add "$cidr" dev "$dev" "$@"
}

lab_exec() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}

lab_bg() {
  local ns=$1 log=$2
  shift 2
  ip netns exec "$ns" "$@" >"$log" 2>&1 </dev/null &
  LAB_PIDS+=($!)
}
