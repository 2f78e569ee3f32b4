#!/bin/bash
# Runs the README's runnable examples (its ```sh blocks) as a reader would:
# in order, in one shell, from a folder laid out as the project's (the demo
# archive and its update, demo-v2.dat, under examples/), with the built
# programs first on PATH. Any
# command that fails, the round trip's cmp included, fails the test.
set -euo pipefail

readme=$1
bin_dir=$2
demo=$3

script=$(awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$readme")
if [ -z "$script" ]; then
  echo "the README holds no runnable example" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples"
cp "$demo" "$work/examples/demo.dat"
cp "$(dirname "$demo")/demo-v2.dat" "$work/examples/demo-v2.dat"
cd "$work"
PATH="$bin_dir:$PATH" bash -euo pipefail -c "$script" >/dev/null
echo "ran $(grep -c 'kelvandor-cli' <<<"$script") example commands"
