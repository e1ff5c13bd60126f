#!/bin/sh
# The browser test as CTest runs it: installs puppeteer-core from the lockfile
# (npm ci) into the build folder once per lockfile, then drives chromium.
#   run.sh SOURCE_DIR WORK_DIR ZEFO_BINARY [SCREENSHOT_PNG]
# With ZEFO_LIVE_FIGURES=1 it also measures, into WORK_DIR/figures.json
# (scripts/live-bench); CTest checks behaviour only.
# Exit status 77 (a skip) only when chromium, node or npm is missing.
set -eu
src=$1
work=$2
zefo=$3
chromium=${ZEFO_CHROMIUM:-/usr/bin/chromium}
missing=""
[ -x "$chromium" ] || missing="$missing chromium ($chromium)"
command -v node > /dev/null 2>&1 || missing="$missing node"
command -v npm > /dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  echo "SKIPPED: the browser test needs$missing; scripts/install-deps installs them"
  exit 77
fi
mkdir -p "$work"
cp "$src/package.json" "$src/package-lock.json" "$src/live_test.mjs" "$src/calendar.ics" "$work/"
stamp="$work/node_modules/.zefo-package-lock.json"
if ! cmp -s "$src/package-lock.json" "$stamp"; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$src/package-lock.json" "$stamp"
fi
figures=-
[ "${ZEFO_LIVE_FIGURES:-0}" = 1 ] && figures="$work/figures.json"
exec node "$work/live_test.mjs" "$zefo" "$figures" ${4:+"$4"}
