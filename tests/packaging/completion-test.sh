#!/usr/bin/env bash
# kelvandor-cli's bash completion, driven as bash drives it on Tab.
#   completion-test.sh KELVANDOR_CLI COMPLETION_SCRIPT
set -uo pipefail
cli=$1
# Typed as a user types it: the program's name, found on PATH.
PATH=$(dirname "$cli"):$PATH
source /usr/share/bash-completion/bash_completion
source "$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" && touch "$work/data.dat" "$work/body.ypf"
cd "$work"

# Completes LINE (the cursor at its end) and prints the candidates, sorted,
# on one line. Words are split as bash splits them, "=" apart.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"${1//=/ = }"
  [[ $1 == *" " || $1 == *= ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelvandor_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

# The commands offered are those of the program's help, whatever they are.
commands=$("$cli" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 }' | sort | paste -sd' ')

passed=0 failed=0
check() {
  local line=$1 want=$2 got
  got=$(complete_line "$line")
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' completed to '$got', expected '$want'"
  fi
}

check "kelvandor-cli " "$commands"
check "kelvandor-cli por" "portals"
check "kelvandor-cli --v" "--version"
check "kelvandor-cli list --e" "--encoding"
check "kelvandor-cli extract data.dat --o" "--output"
check "kelvandor-cli list data.dat --encoding " "cp949 euc-kr gbk shift-jis utf-8"
check "kelvandor-cli info body.ypf --encoding s" "shift-jis"
check "kelvandor-cli list data.dat --encoding=c" "cp949"
check "kelvandor-cli portals data.dat --format " "csv json text"
check "kelvandor-cli render body.ypf --def " ""
check "kelvandor-cli list " "body.ypf data.dat out"
check "kelvandor-cli export data.dat --all-sprites -o o" "out"
check "kelvandor-cli export data.dat --all-sprites --sh" "--sheet"
check "kelvandor-cli render d" "data.dat"
check "kelvandor-cli export body.ypf --g" "--gif"
check "kelvandor-cli export body.ypf -o out --gif --matte " ""

# The list of commands must not be empty by accident of parsing.
[[ " $commands " == *" list "* && " $commands " == *" portals "* ]] || { echo "FAIL: commands read from --help: '$commands'"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
