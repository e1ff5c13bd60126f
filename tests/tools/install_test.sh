#!/bin/sh
# The installed zefo on its own, and the conventions of a Debian command-line
# tool in the installed prefix: `cmake --install --strip` into a fresh
# prefix, then the installed binary runs the demo without ZEFO_IMAGE_DIR or
# the build tree's paths, the "again with" line it prints runs as printed, and
# the man page, the completions, the licence, -V, the exit statuses, the
# default phone and TERM=dumb hold there.
set -eu
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
unset ZEFO_IMAGE_DIR ZEFO_PHONE XDG_DATA_HOME XDG_STATE_HOME
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip > /dev/null
zefo=$prefix/bin/zefo
test -x "$zefo" || fail "no bin/zefo"
test -f "$prefix/share/doc/zefo/README.md" || fail "no README.md"
test -f "$prefix/share/doc/zefo/zefo-command.md" || fail "no zefo-command.md"
if [ -f "$source_dir/LICENSE" ]; then
  cmp -s "$source_dir/LICENSE" "$prefix/share/doc/zefo/copyright" || fail "the licence is not installed"
fi
# --strip: no debug information left in the binary.
if readelf -S "$zefo" | grep -q '\.debug_info'; then fail "bin/zefo is not stripped"; fi

# -V, --version and the word agree, and name the copyright and the licence.
v=$("$zefo" --version)
case $v in "zefo "[0-9]*) ;; *) fail "--version printed: $v" ;; esac
printf '%s\n' "$v" | grep -q '^Copyright (c) ' || fail "--version has no copyright line: $v"
printf '%s\n' "$v" | grep -q '^Licence MIT' || fail "--version has no licence line: $v"
[ "$("$zefo" -V)" = "$v" ] || fail "-V differs from --version"
[ "$("$zefo" version)" = "$v" ] || fail "version differs from --version"

# The man page: where man finds it, a section per command, the README's
# examples, every environment variable zefo reads, the same exit statuses as
# --help, and groff has nothing to warn about.
test -f "$prefix/share/man/man1/zefo.1.gz" || fail "no share/man/man1/zefo.1.gz"
page=$prefix/zefo.1
gzip -dc "$prefix/share/man/man1/zefo.1.gz" > "$page"
for section in "zefo demo" "zefo run" "zefo organizer add" "zefo organizer import" \
               "zefo config set" "zefo help"; do
  grep -q "^\.SS $section\$" "$page" || fail "the man page has no section $section"
done
for section in EXAMPLES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^\.SH $section\$" "$page" || fail "the man page has no $section"
done
for variable in ZEFO_PHONE ZEFO_IMAGE_DIR XDG_DATA_HOME XDG_STATE_HOME HOME TZ NO_COLOR TERM; do
  grep -q "^\.B $variable\$" "$page" || fail "the man page's ENVIRONMENT lacks $variable"
done
grep -q 'zefo config set "Show Zefo" on' "$page" || fail "the man page lacks the README's examples"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(MANPATH=$prefix/share/man MANWIDTH=80 man zefo 2>/dev/null | col -b)
for line in "the work failed: a file" "the command line is wrong, any option value included" \
            "interrupted (Ctrl-C)"; do
  printf '%s\n' "$rendered" | grep -q "$line" || fail "man zefo lacks: $line"
  "$zefo" --help | grep -q "$line" || fail "zefo --help lacks: $line"
done

# The completions, where bash-completion and zsh look for them.
test -f "$prefix/share/bash-completion/completions/zefo" || fail "no bash completion"
test -f "$prefix/share/zsh/site-functions/_zefo" || fail "no zsh completion"
bash -n "$prefix/share/bash-completion/completions/zefo" || fail "bash completion: syntax"
if command -v zsh > /dev/null; then
  zsh -n "$prefix/share/zsh/site-functions/_zefo" || fail "zsh completion: syntax"
fi
test -f "$prefix/share/fish/vendor_completions.d/zefo.fish" || fail "no fish completion"

cd "$prefix"
# The default phone under the XDG data folder, said once when first made.
HOME=$prefix/home "$zefo" organizer add --start "2026-03-05 12:00" --end "2026-03-05 13:00" \
  --text Standup 2> made.txt > /dev/null
grep -q "made a new phone in $prefix/home/.local/share/zefo/phone" made.txt || fail "default phone: $(cat made.txt)"
[ "$(HOME=$prefix/home "$zefo" organizer list | cut -f5)" = Standup ] || fail "the default phone lost its entry"
# Exit statuses: 1 the work, 2 the command line.
status=0; "$zefo" organizer --phone missing list 2> /dev/null || status=$?
[ "$status" = 1 ] || fail "a missing phone gave status $status"
status=0; "$zefo" run --for soon 2> /dev/null || status=$?
[ "$status" = 2 ] || fail "a wrong --for gave status $status"
# TERM=dumb: not one escape code, even with a preview asked for.
TERM=dumb HOME=$prefix/home "$zefo" run --now "2026-03-05 09:00" --for 1s --preview > dumb.txt 2>&1
if grep -q "$(printf '\033')" dumb.txt; then fail "TERM=dumb got escape codes"; fi

PATH="$prefix/bin:$PATH" zefo demo --out demo --now "2026-03-05 10:00" --family el > demo.txt
grep -q "Design review" demo.txt
again=$(sed -n 's/^again with: //p' demo.txt)
case $again in
  "zefo run --phone demo/phone --family el --now '2026-03-05 10:00' "*) ;;
  *) fail "unexpected again line: $again" ;;
esac
PATH="$prefix/bin:$PATH" sh -c "$again" > again.txt
grep -q '"slot":0,' again.txt
# The phone's own ARM images are installed beside the host ones.
if [ -f "$build/images/Zefo_nsg.elf" ]; then
  PATH="$prefix/bin:$PATH" zefo demo --out demo-arm --now "2026-03-05 10:00" --cpu arm > arm.txt
  grep -q "Design review" arm.txt
fi
echo "installed zefo works"
