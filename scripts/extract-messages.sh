#!/usr/bin/env bash
# Writes the message template: every text the core and the command line
# pass to Tr, TrLater, TrFormat, TrPlural or TrPluralFormat, as xgettext
# finds them.
#   scripts/extract-messages.sh [OUT.pot]         (po/kelvandor.pot)
# The texts stay in the language they are written in (the core's Japanese,
# the command line's English); po/en.po and po/ja.po translate each into the
# other language. After adding a text, run this script, then
#   msgmerge --update --no-fuzzy-matching po/en.po po/kelvandor.pot   (and ja.po)
# and fill in the new translations; the test suite fails until every text
# has its entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/po/kelvandor.pot}
command -v xgettext >/dev/null || { echo "extract-messages.sh: xgettext is not installed (apt-get install gettext)" >&2; exit 77; }

cd "$root"
# The windows' own texts are not in the catalogues: they never change language.
mapfile -t sources < <(find src/archive src/formats src/platform src/cli -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
# xgettext warns of every msgid that is not ASCII, which half of them are
# by design; its messages are shown only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! LC_ALL=C.UTF-8 xgettext --from-code=UTF-8 --language=C++ --package-name=kelvandor --msgid-bugs-address= \
  --add-location=file --sort-by-file \
  --keyword= --keyword=Tr --keyword=TrLater --keyword=TrFormat --keyword=TrPlural:1,2 --keyword=TrPluralFormat:1,2 \
  -o "$out.new" "${sources[@]}" 2>"$log"; then
  cat "$log" >&2
  exit 1
fi
mv "$out.new" "$out"
