#!/usr/bin/env bash
# Whole-program benchmark: RUNS times, a fresh namespace lab with an Xvfb display, the
# program started through WebKitWebDriver; prints exec to window mapped, exec to the
# first frame of the mounted page, bridge round trips of get_app_version and
# poll_status (p50/p99 of 200 calls from the page) and the PSS of all its processes.
# The program runs only inside the lab's namespaces.
# Needs root. Usage: bench/app/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
cmake --build "$build" --target app_bench zantry >/dev/null
exec "$build/bench/app/app_bench" "$build/apps/desktop/native/zantry" "$runs"
