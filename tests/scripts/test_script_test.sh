#!/usr/bin/env bash
# scripts/test against stand-in cmake and ctest (and a setup that does nothing): the
# builds get no load limit, each pass says what it is doing, a build step that is
# silent for 25 s still gets a progress line while it lasts, and the end is the
# "N passed, N failed" line with the exit status. Usage: test_script_test.sh REPO
set -uo pipefail
repo=$1
scratch=$(mktemp -d /tmp/zantry-test-script-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$scratch/repo/scripts" "$scratch/bin"
cp "$repo/scripts/test" "$repo/scripts/progress.sh" "$scratch/repo/scripts/" 2>/dev/null
printf '#!/bin/sh\nexit 0\n' >"$scratch/repo/scripts/setup"
calls=$scratch/calls
cat >"$scratch/bin/cmake" <<EOF2
#!/usr/bin/env bash
echo "cmake \$*" >>$calls
EOF2
cat >>"$scratch/bin/cmake" <<'EOF2'
[ "$1" = --build ] || { echo "-- Configuring done"; exit 0; }
echo "[1/2] Building CXX object a.o"
# The release pass's link is one long silent step: it waits (at most 60 s) for scripts/test
# to say something of its own meanwhile.
if [ "$2" = build/release ]; then
  for _ in $(seq 60); do
    grep -qE '^release build: 1/2 steps, [1-9][0-9]* s$' "$OUT" && { echo "heard while silent" >>"$CALLS"; break; }
    sleep 1
  done
fi
echo "[2/2] Linking CXX executable a"
EOF2
cat >"$scratch/bin/ctest" <<'EOF2'
#!/usr/bin/env bash
echo "1/2 Test #1: one .............   Passed    0.01 sec"
echo "2/2 Test #2: two .............   Passed    0.01 sec"
echo "100% tests passed, 0 tests failed out of 2"
EOF2
chmod +x "$scratch/bin/"*

OUT=$scratch/out CALLS=$calls PATH="$scratch/bin:$PATH" bash "$scratch/repo/scripts/test" >"$scratch/out" 2>&1
status=$?
out=$scratch/out

[ "$status" = 0 ] || fail "exit status $status"
[ "$(tail -1 "$out")" = "6 passed, 0 failed" ] || fail "last line: $(tail -1 "$out")"
grep -E '^cmake --build' "$calls" | grep -qE -- ' -l ?[0-9]' && fail "a load limit: $(grep -- --build "$calls")"
# The release build takes every processor; the two sanitizer builds, side by side,
# half of them each (rounded up).
half=$((($(nproc) + 1) / 2))
for pass in release sanitize tsan; do
  want=$(nproc)
  [ "$pass" = release ] || want=$half
  grep -qxE "cmake --build build/$pass -j $want" "$calls" ||
    fail "wanted build/$pass with -j $want: $(grep -- --build "$calls")"
  for step in "configuring build/$pass" "building with $want jobs" "testing with $(nproc) jobs" done; do
    grep -qxF "$pass: $step" "$out" || fail "no line \"$pass: $step\""
  done
done
grep -qx "heard while silent" "$calls" || fail "nothing said for a minute while the build was silent"
if [ "$failures" != 0 ]; then
  echo "scripts/test said:"
  cat "$out"
  exit 1
fi
echo "scripts/test checks passed"
