#!/usr/bin/env bash
# Builds the front end (npm run build in apps/desktop/web, output apps/desktop/dist) and
# turns the output into the asset table source. The update and web-site bases reach the
# front-end build in its environment.
#   build_front_end.sh <npm> <web folder> <dist folder> <embed_assets> <output .cc> \
#                      <download base> <site base>
# Build folders of the same tree share the one dist folder: the lock keeps one build's
# output from being emptied under another's generator.
set -euo pipefail
npm=$1 web=$2 dist=$3 embed=$4 out=$5
export ZANTRY_DOWNLOAD_BASE=$6 ZANTRY_SITE_BASE=$7

if [ ! -d "$web/node_modules" ]; then
  echo "front end: $web/node_modules is missing; run scripts/setup first" >&2
  exit 1
fi
exec 9<"$web"
flock 9
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$web" && "$npm" run build) >"$log" 2>&1; then
  cat "$log" >&2
  echo "front end: npm run build failed" >&2
  exit 1
fi
"$embed" "$dist" "$out"
