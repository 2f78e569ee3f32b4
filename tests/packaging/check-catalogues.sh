#!/usr/bin/env bash
# The message template po/kelvandor.pot holds exactly the texts the sources
# pass to Tr and its kin today, and po/en.po and po/ja.po hold every one of
# them (CatalogueTest checks their translations).
#   check-catalogues.sh SOURCE_DIR
set -euo pipefail
src=$1
command -v msgcmp >/dev/null || { echo "check-catalogues.sh: gettext is not installed" >&2; exit 77; }
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$src/scripts/extract-messages.sh" "$fresh/kelvandor.pot"

status=0
# msgcmp DEF REF: every text of REF is in DEF.
covers() {
  if ! LC_ALL=C.UTF-8 msgcmp --use-untranslated "$1" "$2"; then
    echo "$3" >&2
    status=1
  fi
}
covers "$src/po/kelvandor.pot" "$fresh/kelvandor.pot" "po/kelvandor.pot lacks texts of the sources: run scripts/extract-messages.sh"
covers "$fresh/kelvandor.pot" "$src/po/kelvandor.pot" "po/kelvandor.pot holds texts the sources no longer have: run scripts/extract-messages.sh"
for language in en ja; do
  covers "$src/po/$language.po" "$fresh/kelvandor.pot" \
    "po/$language.po lacks texts of the sources: msgmerge --update --no-fuzzy-matching po/$language.po po/kelvandor.pot, then translate them"
done
exit $status
