#!/bin/sh
# The Debian package from the built tree: cpack makes zefo_<version>_<arch>.deb
# (no second build), lintian finds no error in it, its files are in their
# Debian places with dependencies computed from the binaries, and the zefo it
# holds, unpacked into a temporary root, runs the demo from there.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset ZEFO_IMAGE_DIR ZEFO_PHONE XDG_DATA_HOME XDG_STATE_HOME
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/zefo_${version}_$(dpkg --print-architecture).deb
test -f "$deb" || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

# Dependencies from dpkg-shlibdeps: the C++ runtime and the libraries linked.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libical3 libchafa0; do
  printf '%s\n' "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

# lintian: no error (E:) at all; warnings are shown, not fatal.
lintian --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || true
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian: $(cat "$work/lintian.txt")"; fi

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/zefo usr/share/man/man1/zefo.1.gz usr/share/doc/zefo/copyright \
            usr/share/doc/zefo/changelog.gz usr/share/doc/zefo/README.md \
            usr/share/bash-completion/completions/zefo usr/share/zsh/vendor-completions/_zefo \
            usr/share/fish/vendor_completions.d/zefo.fish; do
  test -f "$root/$file" || fail "the package has no /$file"
done
cd "$work"
"$root/usr/bin/zefo" demo --out demo --now "2026-03-05 10:00" > demo.txt ||
  fail "the packaged zefo demo failed"
grep -q "Design review" demo.txt || fail "the packaged demo printed: $(cat demo.txt)"
echo "package $(basename "$deb") builds, passes lintian and runs"
