#!/usr/bin/env bash
# scripts/setup against stand-in dpkg-query, apt-get and systemctl that record their
# calls: on a machine that has the DHCP servers' services already (one of them the
# user's own dnsmasq), on one where this run installs them, and with an install that
# fails half-way. Usage: setup_test.sh REPO
set -uo pipefail
repo=$1
scratch=$(mktemp -d /tmp/zantry-setup-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

# Every package the script asks for.
wanted=$(bash -c 'eval "$(sed -n "/^build_packages=(/,/^)/p;/^test_packages=(/,/^)/p" "$1")"
  printf "%s\n" "${build_packages[@]}" "${test_packages[@]}"' _ "$repo/scripts/setup")
[ "$(wc -l <<<"$wanted")" -gt 20 ] || { echo "FAIL: could not read the package lists"; exit 1; }

# A fresh machine: the script alone (no lock files, so no npm), the stand-ins first on PATH.
make_machine() {
  m=$scratch/$1
  mkdir -p "$m/repo/scripts" "$m/bin" "$m/files"
  cp "$repo/scripts/setup" "$repo/scripts/progress.sh" "$m/repo/scripts/" 2>/dev/null
  : >"$m/installed"
  : >"$m/calls"
  # What the packages ship, as `dpkg-query -L` lists it.
  printf '/etc/init.d/isc-dhcp-server\n/usr/sbin/dhcpd\n' >"$m/files/isc-dhcp-server"
  printf '/etc/init.d/isc-dhcp-relay\n' >"$m/files/isc-dhcp-relay"
  printf '/etc/init.d/kea-dhcp4-server\n/lib/systemd/system/kea-dhcp4-server.service\n' >"$m/files/kea-dhcp4-server"
  printf '/usr/lib/systemd/system/kea-ctrl-agent.service\n' >"$m/files/kea-ctrl-agent"
  printf '/etc/init.d/dnsmasq\n/lib/systemd/system/dnsmasq.service\n' >"$m/files/dnsmasq"
  cat >"$m/bin/dpkg-query" <<STANDIN
#!/usr/bin/env bash
m=$m
STANDIN
  cat >>"$m/bin/dpkg-query" <<'STANDIN'
echo "dpkg-query $*" >>"$m/calls.dpkg"
if [ "$1" = -L ]; then cat "$m/files/$2" 2>/dev/null; exit 0; fi
format=${2#-f=}
if [ $# -ge 3 ]; then
  grep -qx "$3" "$m/installed" || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
  printf '%s' "install ok installed"
else
  while read -r p; do printf '%s install ok installed\n' "$p"; done <"$m/installed"
  echo "gone-package deinstall ok config-files"
fi
STANDIN
  cat >"$m/bin/apt-get" <<STANDIN
#!/usr/bin/env bash
m=$m
STANDIN
  cat >>"$m/bin/apt-get" <<'STANDIN'
echo "apt-get $*" >>"$m/calls"
[ "$1" = install ] || exit 0
"$ZANTRY_POLICY_RC_D" some-service start
echo "policy says $?" >>"$m/calls"
shift
for p in "$@"; do
  case $p in -*) continue ;; esac
  echo "$p" >>"$m/installed"
  # kea-dhcp4-server pulls in the control agent
  [ "$p" = kea-dhcp4-server ] && echo kea-ctrl-agent >>"$m/installed"
  [ "$p" = "${APT_FAIL_AFTER:-}" ] && { echo "E: failed" >&2; exit 100; }
done
exit 0
STANDIN
  cat >"$m/bin/systemctl" <<STANDIN
#!/usr/bin/env bash
echo "systemctl \$*" >>$m/calls
STANDIN
  chmod +x "$m/bin/"*
}

run_setup() {
  PATH="$m/bin:$PATH" ZANTRY_POLICY_RC_D="$m/policy-rc.d" bash "$m/repo/scripts/setup" >"$m/out" 2>&1
  status=$?
}

expect_line() {
  grep -qxF "$1" "$m/out" || fail "no line \"$1\"; the output: $(cat "$m/out")"
}

expect_calls() {
  local want=$1
  [ "$(cat "$m/calls")" = "$want" ] || fail "calls:
$(cat "$m/calls")
wanted:
$want"
}

# 1. The DHCP servers are installed already, dnsmasq among them as the user's own
#    service; two other packages are missing.
case=services-exist
make_machine "$case"
grep -vxE 'clang-16|wrk' <<<"$wanted" >"$m/installed"
echo dnsmasq >>"$m/installed"
run_setup
[ "$status" = 0 ] || fail "exit status $status: $(cat "$m/out")"
expect_calls "apt-get update
apt-get install -y --no-install-recommends clang-16 wrk
policy says 101"
expect_line "setup: installed 2 packages; kept their DHCP services off: none"
: >"$m/calls"
run_setup
expect_calls ""
expect_line "setup: all $(wc -l <<<"$wanted") packages are installed; no service touched"

# 2. Nothing is installed but the user's dnsmasq: this run installs the DHCP servers and
#    switches off their units (the pulled-in control agent's too), never dnsmasq.
case=newly-installed
make_machine "$case"
echo dnsmasq >"$m/installed"
run_setup
[ "$status" = 0 ] || fail "exit status $status: $(cat "$m/out")"
expect_calls "apt-get update
apt-get install -y --no-install-recommends $(tr '\n' ' ' <<<"$wanted" | sed 's/ $//')
policy says 101
systemctl disable --now isc-dhcp-server
systemctl disable --now isc-dhcp-relay
systemctl disable --now kea-dhcp4-server
systemctl disable --now kea-ctrl-agent"
expect_line "setup: installed $(wc -l <<<"$wanted") packages; kept their DHCP services off: isc-dhcp-server, isc-dhcp-relay, kea-dhcp4-server, kea-ctrl-agent"
[ ! -e "$m/policy-rc.d" ] || fail "the policy it made is still there"
: >"$m/calls"
run_setup
expect_calls ""

# 3. The install fails after the first DHCP server: that one is switched off all the same.
case=install-fails
make_machine "$case"
APT_FAIL_AFTER=isc-dhcp-server run_setup
[ "$status" = 1 ] || fail "exit status $status, wanted 1"
grep -qx "systemctl disable --now isc-dhcp-server" "$m/calls" || fail "isc-dhcp-server left on: $(cat "$m/calls")"
grep -q "^systemctl .*kea" "$m/calls" && fail "touched what was not installed: $(cat "$m/calls")"
[ ! -e "$m/policy-rc.d" ] || fail "the policy it made is still there"

# 4. A policy the machine has already stays.
case=own-policy
make_machine "$case"
printf '#!/bin/sh\nexit 101\n' >"$m/policy-rc.d"
chmod +x "$m/policy-rc.d"
run_setup
[ -e "$m/policy-rc.d" ] || fail "removed the machine's own policy"

if [ "$failures" = 0 ]; then echo "setup checks passed"; fi
exit $((failures > 0))
