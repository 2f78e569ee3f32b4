#!/usr/bin/env bash
# The manual pages in docs/man are what scripts/make-man.sh makes from the
# programs' help today (the month in the title line aside).
#   check-man-pages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$src/scripts/make-man.sh" "$build" "$fresh"

# .TH NAME SECTION "DATE" "VERSION" ...: the date is when the page was made.
undated() { sed -E '/^\.TH /s/"[^"]*"/"DATE"/2' "$1"; }
status=0
made=0
for page in "$fresh"/*.1; do
  made=$((made + 1))
  name=$(basename "$page")
  if ! diff -u <(undated "$src/docs/man/$name") <(undated "$page"); then
    echo "docs/man/$name is stale: run scripts/make-man.sh $build" >&2
    status=1
  fi
done
# Text help2man could not carry: U+FFFD, or question marks standing in for
# the bytes of a character (the sources' examples hold Hangul); every
# non-ASCII word of the examples must come through as written.
for page in "$src"/docs/man/*.1 "$fresh"/*.1; do
  if LC_ALL=C.UTF-8 grep -n -e $'\xEF\xBF\xBD' -e '??' "$page"; then
    echo "$page holds characters replaced by ? or U+FFFD: make it under a UTF-8 locale" >&2
    status=1
  fi
  h2m="$src/docs/man/$(basename "$page" .1).h2m"
  [ -f "$h2m" ] || continue
  while IFS= read -r word; do
    if ! grep -qF -- "$word" "$page"; then
      echo "$page lacks \"$word\" of $(basename "$h2m")" >&2
      status=1
    fi
  done < <(LC_ALL=C.UTF-8 grep -oP '[^\x00-\x7F]+' "$h2m" | sort -u)
done
if [ "$made" -eq 0 ]; then
  echo "no manual page was made from $build" >&2
  exit 1
fi
exit $status
