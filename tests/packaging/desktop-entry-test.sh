#!/usr/bin/env bash
# The desktop entry validates, and the archive type it opens registers in a
# MIME database with a ".dat" glob that weighs less than a default glob.
#   desktop-entry-test.sh SOURCE_DIR
set -euo pipefail
src=$1
desktop-file-validate "$src/data/kelvandor.desktop"

db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
mkdir "$db/packages"
cp "$src/data/kelvandor-mime.xml" "$db/packages/kelvandor.xml"
update-mime-database "$db"
type=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$src/data/kelvandor.desktop")
[ "$type" = application/x-asdat ] || { echo "the desktop entry opens '$type'"; exit 1; }
[ -f "$db/$type.xml" ] || { echo "$type was not registered"; exit 1; }
grep -qx "10:$type:\*.dat" "$db/globs2" || { echo "no weight-10 *.dat glob for $type:"; cat "$db/globs2"; exit 1; }
