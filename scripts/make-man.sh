#!/usr/bin/env bash
# Writes the manual pages kelvandor.1 and kelvandor-cli.1 from the programs'
# own --help and --version, through help2man; every command of kelvandor-cli
# gets its own part, made from `kelvandor-cli COMMAND --help`. The exit
# statuses and examples come from docs/man/*.h2m, which must hold an example
# for every command.
#   scripts/make-man.sh [BUILD_DIR [OUT_DIR]]      (build and docs/man)
# The test suite runs it into a temporary folder and compares the result with
# docs/man, so a change to the help text needs this script run again.
set -euo pipefail
# help2man writes text in its locale's character set, "C" unless told:
# every byte of a Hangul or Japanese example would become a question mark.
# Under this locale the programs' help is English, as the pages are.
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs/man}
mkdir -p "$out"
command -v help2man >/dev/null || { echo "make-man.sh: help2man is not installed (apt-get install help2man)" >&2; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# CLI11 writes "-o,--output"; help2man expects a space after the comma.
tidy() { sed -E 's/^(  -[A-Za-z]),--/\1, --/'; }

# Roff for one command's help: its usage as a subsection, the description,
# then each positional and option as a tagged paragraph.
command_roff() {
  awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function flush() {
      if (term != "") { print ".TP"; print "\\fB" esc(term) "\\fR"; print esc(desc) }
      term = ""; desc = ""
    }
    NR == 1 { first = $0; next }
    /^Usage: / { sub(/^Usage: /, ""); print ".SS \"" esc($0) "\""; print esc(first); next }
    /^[A-Za-z].*:$/ { flush(); next }
    /^$/ { next }
    /^    / { sub(/^ +/, ""); desc = desc == "" ? $0 : desc " " $0; next }
    /^  [^ ]/ {
      flush(); line = substr($0, 3)
      if (match(line, /   +/)) { term = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
      else term = line
      next
    }
    END { flush() }'
}

# help2man runs the program as named on its command line; these wrappers
# give it the tidied help under the program's own name.
wrap() {
  local name=$1 real=$2
  cat > "$tmp/$name" <<WRAP
#!/bin/sh
"$real" "\$@" | sed -E 's/^(  -[A-Za-z]),--/\\1, --/'
WRAP
  chmod +x "$tmp/$name"
}

page() {
  local name=$1 summary=$2 include=$3
  help2man --locale=C.UTF-8 --no-info --section 1 --name "$summary" --include "$include" "$tmp/$name" > "$out/$name.1.new"
  mv "$out/$name.1.new" "$out/$name.1"
}

if [ -x "$build/kelvandor-cli" ]; then
  cli="$build/kelvandor-cli"
  wrap kelvandor-cli "$cli"
  commands=$("$cli" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 }')
  {
    echo "[COMMANDS]"
    for c in $commands; do
      if ! grep -q "^kelvandor-cli $c\\b" "$root/docs/man/kelvandor-cli.h2m"; then
        echo "make-man.sh: docs/man/kelvandor-cli.h2m has no example of \"kelvandor-cli $c\"" >&2
        exit 1
      fi
      "$cli" "$c" --help | tidy | command_roff
    done
    cat "$root/docs/man/kelvandor-cli.h2m"
  } > "$tmp/kelvandor-cli.h2m"
  page kelvandor-cli "list, extract and inspect the game's DAT archives, sprites and portal tables" "$tmp/kelvandor-cli.h2m"
fi
if [ -x "$build/kelvandor" ]; then
  wrap kelvandor "$build/kelvandor"
  page kelvandor "viewer for the game's DAT archives, sprites and portal tables" "$root/docs/man/kelvandor.h2m"
fi
