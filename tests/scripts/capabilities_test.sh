#!/usr/bin/env bash
# cmake/keep_capabilities.sh around a stand-in link, with stand-in getcap, setcap and id
# on PATH: as root the new file gets what the old one held; as a user the setcap line is
# printed; a program that held nothing is left alone. Usage: capabilities_test.sh REPO
set -uo pipefail
repo=$1
scratch=$(mktemp -d /tmp/zantry-caps-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

bin=$scratch/bin
mkdir -p "$bin"
# The capabilities of FILE live in FILE.caps; a link removes them with the file.
cat >"$bin/getcap" <<'EOF2'
#!/bin/sh
[ -s "$1.caps" ] && echo "$1 $(cat "$1.caps")"
exit 0
EOF2
cat >"$bin/setcap" <<EOF2
#!/bin/sh
echo "setcap \$*" >>$scratch/calls
echo "\$1" >"\$2.caps"
EOF2
cat >"$bin/id" <<'EOF2'
#!/bin/sh
echo "$UID_OF_TEST"
EOF2
chmod +x "$bin/"*

program=$scratch/zantry
link() {
  : >"$scratch/calls"
  PATH="$bin:$PATH" bash "$repo/cmake/keep_capabilities.sh" before "$program" >"$scratch/out"
  rm -f "$program" "$program.caps"
  echo new >"$program"
  PATH="$bin:$PATH" bash "$repo/cmake/keep_capabilities.sh" after "$program" >>"$scratch/out"
}

case=root
echo old >"$program"
echo "cap_net_bind_service,cap_net_raw=ep" >"$program.caps"
UID_OF_TEST=0 link
[ "$(cat "$program.caps" 2>/dev/null)" = "cap_net_bind_service,cap_net_raw=ep" ] || fail "not given again: $(cat "$scratch/calls")"
grep -qxF "zantry: gave the new $program its capabilities again (cap_net_bind_service,cap_net_raw=ep)" "$scratch/out" ||
  fail "said: $(cat "$scratch/out")"
UID_OF_TEST=0 link
[ -s "$program.caps" ] || fail "lost at the second link"

case=user
UID_OF_TEST=1000 link
[ ! -s "$scratch/calls" ] || fail "ran setcap as a user: $(cat "$scratch/calls")"
grep -qxF "zantry: the link dropped the capabilities of $program; give them again: sudo setcap cap_net_bind_service,cap_net_raw=ep $program" "$scratch/out" ||
  fail "said: $(cat "$scratch/out")"

case=none-held
UID_OF_TEST=0 link
[ ! -s "$scratch/calls" ] && [ ! -s "$scratch/out" ] || fail "touched a program that held nothing: $(cat "$scratch/calls" "$scratch/out")"
[ ! -e "$program.capabilities" ] || fail "left its note"

[ "$failures" = 0 ] && echo "capability checks passed"
exit $((failures > 0))
