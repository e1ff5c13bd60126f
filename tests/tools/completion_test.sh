#!/bin/bash
# The generated bash, zsh and fish completions answer as a user expects:
# commands, actions, options, fixed values in any case, setting names, help's
# words, file names whole. zsh's completion system is stood in for by
# functions that print what they were given; bash's and fish's are their own.
set -eu
build=$(cd "$1" && pwd)
bash_script=$build/tools/zefo.bash
zsh_script=$build/tools/_zefo
fish_script=$build/tools/zefo.fish
failures=0

# shellcheck source=/dev/null
. "$bash_script"
bash_complete() {  # words of the line, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _zefo
  printf '%s\n' "${COMPREPLY[@]}"
}
check() {  # shell, line (words, the last completed; '' for an empty word), expected...
  local shell=$1 line=$2 got want
  shift 2
  if [ "$shell" = bash ]; then
    got=$(eval "bash_complete $line")
  elif [ "$shell" = fish ]; then
    # fish completes the line as typed; '' stands for the empty last word.
    got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_script" \
            "$(printf '%s' "$line" | sed "s/''\$//")" | cut -f1)
  else
    got=$(zsh -f -c '
      # Words that match the typed prefix, in any case under -M; marked "=".
      compadd() {
        local any_case=0 w
        while [[ $# -gt 0 && $1 != -- ]]; do [[ $1 == -M ]] && { any_case=1; shift; }; shift; done
        shift
        for w; do
          if ((any_case)); then [[ ${(L)w} == ${(L)PREFIX}* ]] && print -r -- "=$w"
          else [[ $w == $PREFIX* ]] && print -r -- "=$w"; fi
        done
      }
      _files() { print -r -- "<files $*>"; }
      _message() { print -r -- "<message $*>"; }
      _describe() { local name=${@[-1]}; local e; for e in "${(@P)name}"; do print -r -- "${e%%:*}"; done; }
      eval "words=($1)"; CURRENT=${#words}
      PREFIX=${words[CURRENT]}
      source "$2" | awk -v p="$PREFIX" '"'"'/^=/ { print substr($0, 2); next } index($0, p) == 1 || /^</'"'"' 
    ' zsh "$line" "$zsh_script")
  fi
  for want in "$@"; do
    if [ "${want#!}" != "$want" ]; then
      if printf '%s\n' "$got" | grep -qxF -- "${want#!}"; then
        echo "$shell: '$line' offers ${want#!}" >&2
        failures=$((failures + 1))
      fi
    elif ! printf '%s\n' "$got" | grep -qxF -- "$want"; then
      echo "$shell: '$line' does not offer $want; it offers: $(echo $got)" >&2
      failures=$((failures + 1))
    fi
  done
}

for shell in bash zsh fish; do
  if ! command -v $shell > /dev/null; then
    echo "$shell is not installed (scripts/install-deps test installs it)" >&2
    exit 1
  fi
  check $shell "zefo ''" demo run organizer config help version
  # fish offers options once a dash is typed.
  [ $shell = fish ] || check $shell "zefo ''" --color -V
  check $shell "zefo -" --color --quiet -V
  check $shell "zefo org" organizer '!run'
  check $shell "zefo organizer ''" add list remove import '!demo'
  check $shell "zefo organizer --phone dir ''" add list import
  check $shell "zefo organizer add --" --start --end --text --type --place '!--preview'
  check $shell "zefo run --fa" --family
  check $shell "zefo run --family ''" nsg el
  check $shell "zefo --colour ''" auto always never
  check $shell "zefo run --preview-mode s" symbols sixels
  check $shell "zefo config set ENA_S" ENA_START_DMN
  check $shell "zefo config --phone p get MAX_" MAX_APP_SHOWED MAX_DAY_BEFORE
  check $shell "zefo config set TXT_" TXT_X TXT_Y TXT_X,TXT_Y
  check $shell "zefo config set ENA_START_DMN ENA_S" '!ENA_START_DMN'
  check $shell "zefo help o" organizer
  check $shell "zefo help ''" organizer help version
  check $shell "zefo help organizer ''" add list remove import '!demo' '!run'
  check $shell "zefo organizer add --type m" MEET
  check $shell "zefo run --color always --preview-mode S" symbols sixels
done
# A folder is offered for --phone, a file for --script, a name with a space
# as one word.
mkdir -p "${TMPDIR:-/tmp}/zefo-completion.$$/phone-dir"
cd "${TMPDIR:-/tmp}/zefo-completion.$$"
touch script.zs "my script.zs" "calendar one.ics"
check bash "zefo run --phone ph" phone-dir
check bash "zefo run --script sc" script.zs
check bash "zefo run --script my" "my script.zs"
check bash "zefo run --script my\\ s" "my script.zs"
check bash "zefo organizer import cal" "calendar one.ics"
check fish "zefo run --script my" "my script.zs"
check fish "zefo run --phone ph" "phone-dir/"
check fish "zefo organizer import cal" "calendar one.ics"
check zsh "zefo run --phone ph" "<files -/>"
cd / && rm -rf "${TMPDIR:-/tmp}/zefo-completion.$$"

[ "$failures" -eq 0 ] || exit 1
echo "completions answer"
