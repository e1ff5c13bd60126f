#!/bin/sh
# The installed zefo on its own: `cmake --install` into a fresh prefix, then
# the installed binary runs the demo without ZEFO_IMAGE_DIR or the build tree's
# paths, and the "again with" line it prints runs as printed.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
unset ZEFO_IMAGE_DIR
cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/zefo"
test -f "$prefix/share/doc/zefo/README.md"
test -f "$prefix/share/doc/zefo/zefo-command.md"
"$prefix/bin/zefo" --version | grep -q '^zefo [0-9]'

cd "$prefix"
PATH="$prefix/bin:$PATH" zefo demo --out demo --now "2026-03-05 10:00" --family el > demo.txt
grep -q "Design review" demo.txt
again=$(sed -n 's/^again with: //p' demo.txt)
case $again in
  "zefo run --phone demo/phone --family el --now '2026-03-05 10:00' "*) ;;
  *) echo "unexpected again line: $again" >&2; exit 1 ;;
esac
PATH="$prefix/bin:$PATH" sh -c "$again" > again.txt
grep -q '"slot":0,' again.txt
# The phone's own ARM images are installed beside the host ones.
if [ -f "$build/images/Zefo_nsg.elf" ]; then
  PATH="$prefix/bin:$PATH" zefo demo --out demo-arm --now "2026-03-05 10:00" --cpu arm > arm.txt
  grep -q "Design review" arm.txt
fi
echo "installed zefo works"
