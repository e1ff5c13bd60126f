#!/bin/sh
# The applet never bases a decision on memory it did not fill: both families'
# host images run a store load, a settings change, the reload timer and the
# close under valgrind's memcheck, which sees a read of an uninitialised local
# or block that the address sanitizer cannot (a record handed to the firmware
# without being cleared, a field left unset on one path). Leaks are the phone
# model's own report, not memcheck's.
set -eu
zefo=$1
command -v valgrind > /dev/null || { echo "memcheck test: valgrind is not installed (scripts/install-deps test)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/scenario.zs" <<'SCRIPT'
add "2026-03-10 09:30" "2026-03-10 10:00" "Call from the garage" voice
add "2026-03-11 00:00" "2026-03-11 23:59" "Holiday" holi
reload
set "Show App type" on
advance 11m
lines
close
SCRIPT

for family in nsg el; do
  "$zefo" demo --family "$family" --out "$work/$family" --now "2026-03-10 09:00" > /dev/null
  if ! valgrind -q --error-exitcode=99 --leak-check=no --track-origins=yes \
      "$zefo" run --family "$family" --phone "$work/$family/phone" --now "2026-03-10 09:00" \
      --script "$work/scenario.zs" > "$work/lines" 2> "$work/memcheck"; then
    echo "memcheck test: $family: the run under memcheck failed:" >&2
    grep -v '^--[0-9]*-- ' "$work/memcheck" >&2
    exit 1
  fi
  grep -q '"text":"Call from the garage' "$work/lines" ||
    { echo "memcheck test: $family: the added entry is not on the lines:" >&2; cat "$work/lines" >&2; exit 1; }
done
